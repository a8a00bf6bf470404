// The SMTP client and the service extensions a scripted server announces in
// its EHLO reply: the HELO fallback, AUTH (XOAUTH2 with a token command),
// STARTTLS that is asked for and missing, SIZE, 8BITMIME and PIPELINING.

#include <gtest/gtest.h>

#include <QFile>
#include <QHostInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <fstream>

#include "platform/strings/StringIds.h"
#include "platform/strings/Strings.h"
#include "platform/ui/MessageBox.h"
#include "provider/mime/Encoders.h"
#include "provider/mime/MessageText.h"
#include "provider/session/DataBlock.h"
#include "tests/provider/session/SessionTestSupport.h"
#include "tests/support/peers/LoopbackPeers.h"
#include "tests/support/peers/ScriptedSMTPServer.h"

namespace corvane::internet {
namespace {

using corvane::test::ScriptedSMTPServer;
using corvane::test::WaitUntil;
using test::MakeMessage;
using test::Subjects;
using test::TestOwner;
using Lines = std::vector<std::string>;

std::string Domain() { return QHostInfo::localHostName().toStdString(); }

std::string Base64Of(std::string_view text) {
  return Base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), false);
}

// A content as the server got it, dot-unstuffed.
std::string Unstuffed(const std::string& content) {
  // Feeds the captured content and the terminating ".\r\n" through the same reader the session
  // code uses for DATA, so dot-stuffed lines lose their leading dot. The limit of 1 << 24
  // (16777216 bytes) is far above any content these tests produce.
  DataBlockReader reader;
  reader.Start(std::size_t{1} << 24);
  reader.Feed(content + ".\r\n");
  return reader.TakeText();
}

// Each test fills owner_.outgoing, builds a ScriptedSMTPServer and calls Run, which returns once
// the owner has recorded a session end. Assertions then read the server's transcript and contents,
// and the owner's queues.
class SMTPExtensionsTest : public testing::Test {
 protected:
  void SetUp() override {
    test::PrepareSessionTest();
    ASSERT_TRUE(dir_.isValid());
  }

  // Listen must succeed before the server's port can be handed to the client. Authentication and
  // security are set before OpenClient. Waiting for owner_.ends to be non-empty means the whole
  // session, QUIT included, is over before the caller inspects results.
  void Run(ScriptedSMTPServer& server, SMTPSocket::Authentication auth = {},
           SessionSecurity security = {}) {
    ASSERT_TRUE(server.Listen());
    session_ = owner_.NewClient();
    session_->SetAuthentication(std::move(auth));
    session_->SetSecurity(security);
    session_->SetPort(server.Port());
    ASSERT_TRUE(session_->OpenClient("127.0.0.1"));
    ASSERT_TRUE(WaitUntil([&] { return !owner_.ends.empty(); }));
  }

  // A token command that prints `token`.
  std::string TokenCommand(const std::string& token) {
    // Writes a shell script that echoes `token` into the temporary directory and returns its path,
    // which the tests pass as the token command. The owner execute bit is what lets the script be
    // run.
    const QString path = dir_.filePath("token.sh");
    std::ofstream(path.toStdString()) << "#!/bin/sh\necho '" << token << "'\n";
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path.toStdString();
  }

  // Holds the token scripts; SetUp asserts that it was created.
  QTemporaryDir dir_;
  TestOwner owner_;
  std::unique_ptr<SMTPSocket> session_;
  // Collects the texts the session shows the user, so tests can check the wording and that no
  // secret appears in it.
  ui::ScopedScriptedPresenter presenter_;
};

TEST_F(SMTPExtensionsTest, AServerThatDoesNotKnowEhloIsGreetedWithHelo) {
  // Both a 500 and a 502 reply to EHLO must lead to a HELO on the same connection, after which the
  // message still goes out.
  for (const char* refusal : {"500 5.5.1 command unrecognized\r\n", "502 5.5.1 EHLO refused here\r\n"}) {
    SCOPED_TRACE(refusal);
    // ends is cleared each round; otherwise Run would return at once on the previous round's end.
    owner_.ends.clear();
    owner_.outgoing.push_back(MakeMessage("one", "ann@office.test", {{RecipientTo, "bob@far.test"}}, "1"));
    ScriptedSMTPServer server({.replies = {{"EHLO", {refusal}}}});
    Run(server);
    EXPECT_EQ(server.Transcript(),
              (Lines{"<connect>", "EHLO " + Domain(), "HELO " + Domain(), "MAIL FROM:<ann@office.test>",
                     "RCPT TO:<bob@far.test>", "DATA", "<content>", "QUIT"}));
    // A sent message leaves the outgoing queue.
    EXPECT_TRUE(owner_.outgoing.empty());
  }
}

TEST_F(SMTPExtensionsTest, XOAuth2SendsTheTokenFromTheCommand) {
  const std::string token = "ya29.a0-tok3n";
  // The expected XOAUTH2 initial response is user=, then \x01, auth=Bearer and the token, then two
  // \x01 bytes, all in base64. The script's echo adds a newline that does not appear here, so the
  // token is expected without it.
  const std::string sasl = Base64Of("user=group@office.test\x01" "auth=Bearer " + token + "\x01\x01");
  owner_.outgoing.push_back(MakeMessage("one", "ann@office.test", {{RecipientTo, "bob@far.test"}}, "1"));
  ScriptedSMTPServer server({.ehlo = "250-scripted.test\r\n250 AUTH LOGIN PLAIN XOAUTH2\r\n",
                             .replies = {{"AUTH", {"235 2.7.0 Accepted\r\n"}}}});
  // The fifth field is the token script. A password is set as well, yet the expected transcript
  // holds only the XOAUTH2 exchange.
  Run(server, {true, "group@office.test", "secret-pw", "", TokenCommand(token)});

  // Over plain text only XOAUTH2 may be used: the password never goes.
  EXPECT_EQ(server.Transcript(),
            (Lines{"<connect>", "EHLO " + Domain(), "AUTH XOAUTH2 " + sasl, "MAIL FROM:<ann@office.test>",
                   "RCPT TO:<bob@far.test>", "DATA", "<content>", "QUIT"}));
  EXPECT_TRUE(owner_.outgoing.empty());
  // Nothing shown means the send finished without an error text.
  EXPECT_TRUE(presenter_->Texts().empty());
}

TEST_F(SMTPExtensionsTest, AFailedLoginEndsTheSessionWithoutShowingTheSecret) {
  const std::string token = "ya29.secret-token";
  // The user here is "group", so this initial response differs from the one in the success test
  // only in its user part.
  const std::string sasl = Base64Of("user=group\x01" "auth=Bearer " + token + "\x01\x01");
  // Base64 of a JSON error body. The first case's server sends it as a 334 challenge, and the
  // client answers with an empty line, which appears as "" in the expected transcript.
  const std::string error = Base64Of(R"({"status":"401","schemes":"Bearer","scope":"mail"})");
  struct Case {
    const char* name;
    ScriptedSMTPServer::Script script;
    SMTPSocket::Authentication auth;
    Lines sent;  // after EHLO
    std::string shown;  // part of the text shown
  } cases[] = {
      {"token refused after the error challenge",
       {.ehlo = "250-scripted.test\r\n250 AUTH XOAUTH2\r\n",
        .replies = {{"AUTH", {"334 " + error + "\r\n"}},
                    // A server that repeats what it got must not get it shown.
                    {"", {"535 5.7.8 Username and Password not accepted " + sasl + " " + token + "\r\n"}}}},
       {true, "group", "secret-pw", "xoauth2", TokenCommand(token)},
       {"AUTH XOAUTH2 " + sasl, "", "QUIT"},
       "535 5.7.8 Username and Password not accepted *** ***"},
      {"token command fails", {.ehlo = "250-scripted.test\r\n250 AUTH XOAUTH2\r\n"},
       {true, "group", "secret-pw", "", "exit 7"},
       {"QUIT"},
       strings::Format(strings::IDS_TOKEN_FAILED, "7")},
      {"password refused to go in plain text", {.ehlo = "250-scripted.test\r\n250 AUTH PLAIN LOGIN\r\n"},
       {true, "group", "secret-pw", "", ""},
       {"QUIT"},
       strings::Format(strings::IDS_SASL_NEEDS_TLS, "127.0.0.1")},
      {"no AUTH offered", {}, {true, "group", "secret-pw", "", TokenCommand(token)}, {"QUIT"},
       strings::Format(strings::IDS_SASL_NOT_OFFERED, "127.0.0.1")},
  };
  // Each case covers one way authentication cannot go on: a refused token, a failing token
  // command, a password that would travel unencrypted, and a server offering no AUTH.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Ends, outgoing and presenter texts are reset so that Run and the checks see only this case's
    // session.
    owner_.ends.clear();
    owner_.outgoing.clear();
    presenter_->Clear();
    owner_.outgoing.push_back(MakeMessage("one", "ann@office.test", {{RecipientTo, "bob@far.test"}}, "1"));
    ScriptedSMTPServer server(c.script);
    Run(server, c.auth);

    Lines expected{"<connect>", "EHLO " + Domain()};
    expected.insert(expected.end(), c.sent.begin(), c.sent.end());
    EXPECT_EQ(server.Transcript(), expected);
    // In every failure case the message stays queued for a later attempt.
    EXPECT_EQ(Subjects(owner_.outgoing), Lines{"one"});
    ASSERT_TRUE(WaitUntil([&] { return !presenter_->Texts().empty(); }));
    // Exactly one text is shown for each failed session.
    ASSERT_EQ(presenter_->Texts().size(), 1u);
    EXPECT_NE(presenter_->Texts()[0].find(c.shown), std::string::npos) << presenter_->Texts()[0];
    // The first case's server repeats the SASL string and the token in its 535 reply. The shown
    // text must hold neither of them, nor the password or its base64 form: the expected text has
    // "***" in their places.
    for (const std::string& secret : {token, sasl, std::string("secret-pw"), Base64Of("secret-pw")})
      EXPECT_EQ(presenter_->Texts()[0].find(secret), std::string::npos) << presenter_->Texts()[0];
  }
}

TEST_F(SMTPExtensionsTest, WithoutStartTlsOfferedNothingFollowsEhloButQuit) {
  owner_.outgoing.push_back(MakeMessage("one", "ann@office.test", {{RecipientTo, "bob@far.test"}}, "1"));
  ScriptedSMTPServer server({.ehlo = "250-scripted.test\r\n250-AUTH PLAIN LOGIN\r\n250 PIPELINING\r\n"});
  // The security argument asks for STARTTLS, which this EHLO reply does not list. So neither AUTH
  // nor MAIL is sent, only QUIT, and the shown text nests the no-STARTTLS reason inside the
  // nothing-sent text.
  Run(server, {true, "group", "secret-pw", "", ""}, {Security::StartTls, {}, {}, {}});

  EXPECT_EQ(server.Transcript(), (Lines{"<connect>", "EHLO " + Domain(), "QUIT"}));
  EXPECT_EQ(Subjects(owner_.outgoing), Lines{"one"});
  ASSERT_TRUE(WaitUntil([&] { return !presenter_->Texts().empty(); }));
  EXPECT_EQ(presenter_->Texts(),
            Lines{strings::Format(strings::IDS_SMTP_NOTHING_SENT,
                                  strings::Format(strings::IDS_SMTP_NO_STARTTLS, "127.0.0.1"))});
}

TEST_F(SMTPExtensionsTest, AMessageOverTheAnnouncedSizeNeverReachesTheServer) {
  owner_.outgoing.push_back(MakeMessage("small", "ann@office.test", {{RecipientTo, "bob@far.test"}}, "1"));
  auto big = MakeMessage("big", "ann@office.test", {{RecipientTo, "bob@far.test"}}, "2");
  // A 4000-byte attachment puts the composed text above the announced SIZE of 3000, while the
  // small message stays under it.
  test::AddAttachment(*big, "big.bin", std::string(4000, 'b'));
  owner_.outgoing.push_back(std::move(big));
  owner_.outgoing.push_back(MakeMessage("after", "ann@office.test", {{RecipientTo, "cy@far.test"}}, "3"));
  for (const auto& message : owner_.outgoing) ASSERT_TRUE(message);
  // The SIZE= parameter must equal the length of the text composed as MIME for a 7-bit transport.
  // The EHLO reply offers no 8BITMIME, so that is the form the client sends.
  const std::size_t smallSize =
      ComposeMessageText(*owner_.outgoing.front(), AttachmentMode::Mime, Transport::SevenBit).text.size();
  ScriptedSMTPServer server({.ehlo = "250-scripted.test\r\n250 SIZE 3000\r\n"});
  Run(server);

  // Only "small" and "after" reach the server. "big" is set aside before any MAIL, so just two
  // MAIL lines appear.
  ASSERT_EQ(server.Contents().size(), 2u);
  Lines mails;
  for (const std::string& line : server.Transcript())
    if (line.starts_with("MAIL")) mails.push_back(line);
  ASSERT_EQ(mails.size(), 2u);
  EXPECT_EQ(mails[0], "MAIL FROM:<ann@office.test> SIZE=" + std::to_string(smallSize));
  // The body of "after" is "3", found right after the blank line that ends its headers.
  EXPECT_NE(server.Contents()[1].find("\r\n\r\n3"), std::string::npos);
  EXPECT_TRUE(owner_.outgoing.empty());
  // "big" goes to the refused list with delivered false and a single refusal. Its text is the
  // local size-limit message naming 3000, not a server reply.
  ASSERT_EQ(owner_.RefusedMessages().size(), 1u);
  const RefusedMessage& refused = owner_.RefusedMessages()[0];
  EXPECT_EQ(refused.message->subject, "big");
  EXPECT_FALSE(refused.delivered);
  EXPECT_EQ(refused.addresses, Lines{"bob@far.test"});
  ASSERT_EQ(refused.refusals.size(), 1u);
  EXPECT_EQ(refused.refusals[0].reply.text, strings::Format(strings::IDS_SMTP_OVER_SIZE_LIMIT, "3000"));
}

TEST_F(SMTPExtensionsTest, EightBitTextGoesQuotedPrintableToAServerWithout8BitMime) {
  // The body mixes bytes above 0x7F, a line holding "=" and a line holding a lone ".". That covers
  // 8-bit handling, quoted-printable escaping of "=" and dot-stuffing together.
  const std::string body = "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln \xE2\x80\x93 caf\xC3\xA9 =\r\n.\r\nEnde\r\n";
  for (bool offered : {false, true}) {
    SCOPED_TRACE(offered ? "8BITMIME offered" : "not offered");
    owner_.ends.clear();
    owner_.outgoing.push_back(MakeMessage("Gr\xC3\xBC\xC3\x9F" "e", "ann@office.test",
                                          {{RecipientTo, "bob@far.test"}}, body));
    ScriptedSMTPServer server(
        {.ehlo = offered ? "250-scripted.test\r\n250 8BITMIME\r\n" : "250-scripted.test\r\n250 SIZE\r\n"});
    Run(server);

    ASSERT_EQ(server.Contents().size(), 1u);
    const std::string content = Unstuffed(server.Contents()[0]);
    // The expected TravelsRaw result flips with offered: true only for the quoted-printable
    // content.
    EXPECT_EQ(TravelsRaw(content, false), !offered);
    EXPECT_NE(content.find(offered ? "Content-Transfer-Encoding: 8bit" : "Content-Transfer-Encoding: quoted-printable"),
              std::string::npos);
    // Transcript index 2 is the MAIL line, after "<connect>" at 0 and EHLO at 1.
    EXPECT_EQ(server.Transcript()[2].find(" BODY=8BITMIME") != std::string::npos, offered)
        << server.Transcript()[2];
    Message read;
    // Reading the unstuffed content back must give the original body byte for byte, whichever
    // transfer encoding was used.
    ReadSmtpContent(content, read);
    EXPECT_EQ(read.body, body);
  }
}

TEST_F(SMTPExtensionsTest, PipelinedRepliesAreMatchedInOrder) {
  // The 2nd RCPT and the 3rd MAIL of the session are refused.
  owner_.outgoing.push_back(MakeMessage("first", "ann@office.test",
                                        {{RecipientTo, "bob@far.test"}, {RecipientCc, "cy@far.test"},
                                         {RecipientBcc, "di@far.test"}}, "1"));
  owner_.outgoing.push_back(MakeMessage("second", "ann@office.test", {{RecipientTo, "bob@far.test"}}, "2"));
  owner_.outgoing.push_back(MakeMessage("third", "eve@office.test", {{RecipientTo, "bob@far.test"}}, "3"));
  owner_.outgoing.push_back(MakeMessage("fourth", "ann@office.test", {{RecipientTo, "di@far.test"}}, "4"));
  // Scripted replies per command are used in the order the commands arrive across the whole
  // session. So the second RCPT overall (cy, in "first") gets 550, and the third MAIL (eve's, in
  // "third") gets 553.
  ScriptedSMTPServer server({.ehlo = "250-scripted.test\r\n250-PIPELINING\r\n250 8BITMIME\r\n",
                             .replies = {{"RCPT", {"250 ok\r\n", "550 5.1.1 <cy@far.test> unknown\r\n"}},
                                         {"MAIL", {"250 ok\r\n", "250 ok\r\n", "553 5.7.1 <eve@office.test> not yours\r\n"}}},
                             .writeSize = 7});
  Run(server);

  // The RCPT and DATA of the third went out with its MAIL, before its
  // refusal was known; they were answered as the transaction stood.
  EXPECT_EQ(server.Transcript(),
            (Lines{"<connect>", "EHLO " + Domain(),
                   "MAIL FROM:<ann@office.test>", "RCPT TO:<bob@far.test>", "RCPT TO:<cy@far.test>",
                   "RCPT TO:<di@far.test>", "DATA", "<content>",
                   "MAIL FROM:<ann@office.test>", "RCPT TO:<bob@far.test>", "DATA", "<content>",
                   "MAIL FROM:<eve@office.test>", "RCPT TO:<bob@far.test>", "DATA", "RSET",
                   "MAIL FROM:<ann@office.test>", "RCPT TO:<di@far.test>", "DATA", "<content>", "QUIT"}));
  EXPECT_TRUE(owner_.outgoing.empty());
  const auto& refused = owner_.RefusedMessages();
  ASSERT_EQ(refused.size(), 2u);
  EXPECT_EQ(refused[0].message->subject, "first");
  // "first" reached bob and di, so it is listed as delivered, with only cy as a refused address.
  EXPECT_TRUE(refused[0].delivered);
  EXPECT_EQ(refused[0].addresses, Lines{"cy@far.test"});
  EXPECT_EQ(refused[1].message->subject, "third");
  // "third" was refused at MAIL. It counts as not delivered, and its single refusal records that
  // command and code 553.
  EXPECT_FALSE(refused[1].delivered);
  ASSERT_EQ(refused[1].refusals.size(), 1u);
  EXPECT_EQ(refused[1].refusals[0].command, "MAIL FROM:<eve@office.test>");
  EXPECT_EQ(refused[1].refusals[0].reply.code, 553);
}

TEST_F(SMTPExtensionsTest, APipelinedMessageThatOneRecipientDefersReachesNobody) {
  // DATA went out with the recipients; once one of them asks to try again
  // later, a content would reach the others now and again at the next
  // exchange. The session is cut instead, which drops the transaction.
  owner_.outgoing.push_back(MakeMessage("both", "ann@office.test",
                                        {{RecipientTo, "bob@far.test"}, {RecipientCc, "cy@far.test"}}, "1"));
  // The first RCPT gets 250 and the second a temporary 452.
  ScriptedSMTPServer server({.ehlo = "250-scripted.test\r\n250 PIPELINING\r\n",
                             .replies = {{"RCPT", {"250 ok\r\n", "452 4.2.2 mailbox full\r\n"}}}});
  Run(server);

  // No content was captured: the client sends nothing after the pipelined DATA once a recipient is
  // deferred.
  EXPECT_TRUE(server.Contents().empty());
  // The message stays queued and is not listed as refused, since 452 asks for a later retry.
  EXPECT_EQ(Subjects(owner_.outgoing), Lines{"both"});
  EXPECT_TRUE(owner_.RefusedMessages().empty());
  EXPECT_EQ(session_->State(), SMTPState::Batch);  // the next connection starts with RSET
  ASSERT_TRUE(WaitUntil([&] { return !presenter_->Texts().empty(); }));
  // The shown text carries the server's 452 reply.
  EXPECT_NE(presenter_->Texts()[0].find("452 4.2.2 mailbox full"), std::string::npos);
}

}  // namespace
}  // namespace corvane::internet
