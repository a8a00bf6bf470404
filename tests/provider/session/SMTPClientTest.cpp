// The SMTP client role against a scripted server in this process: what it
// sends, when a message leaves the queue, and how it ends.

#include <gtest/gtest.h>

#include <QHostInfo>

#include <algorithm>

#include "platform/strings/StringIds.h"
#include "platform/strings/Strings.h"
#include "platform/ui/MessageBox.h"
#include "tests/provider/session/SessionTestSupport.h"
#include "tests/support/peers/LoopbackPeers.h"
#include "tests/support/peers/ScriptedSMTPServer.h"

namespace corvane::internet {
namespace {

using corvane::test::FreeLoopbackPort;
using corvane::test::ScriptedSMTPServer;
using corvane::test::WaitUntil;
using test::MakeMessage;
using test::Subjects;
using test::TestOwner;

// Runs the client role against ScriptedSMTPServer, which replies from a script and records each
// command, connection and message content.
class SMTPClientTest : public testing::Test {
 protected:
  void SetUp() override { test::PrepareSessionTest(); }

  // Runs one session of `session` against `server` to its end.
  void RunSession(SMTPSocket& session, const ScriptedSMTPServer& server) {
    const std::size_t endsBefore = owner_.ends.size();
    session.SetPort(server.Port());
    ASSERT_TRUE(session.OpenClient("127.0.0.1"));
    // Waits with WaitUntil's default timeout for the session to report its end.
    ASSERT_TRUE(WaitUntil([&] { return owner_.ends.size() > endsBefore; }));
  }

  // "first" has To, Cc and Bcc recipients and a body with dot lines; "second" has a single
  // recipient.
  void QueueTwo() {
    owner_.outgoing.push_back(MakeMessage("first", "ann@office.test",
                                          {{RecipientTo, "bob@example.test"},
                                           {RecipientCc, "cy@example.test"},
                                           {RecipientBcc, "di@example.test"}},
                                          "Hello.\r\n.\r\n.hidden\r\nend"));
    owner_.outgoing.push_back(
        MakeMessage("second", "ann@office.test", {{RecipientTo, "bob@example.test"}}, "Two."));
  }

  // The EHLO line the client is expected to send: it names the local host.
  std::string Ehlo() const { return "EHLO " + QHostInfo::localHostName().toStdString(); }

  TestOwner owner_;
  ui::ScopedScriptedPresenter presenter_;
};

TEST_F(SMTPClientTest, SendsEveryQueuedMessageInOneSession) {
  // The server's write size varies, so the client must put replies together from pieces of
  // different sizes; the transcript must be the same each time.
  for (std::size_t writeSize : {0, 1, 16}) {
    SCOPED_TRACE("server writes of " + std::to_string(writeSize));
    owner_.outgoing.clear();
    owner_.ends.clear();
    QueueTwo();
    ScriptedSMTPServer::Script script;
    script.writeSize = writeSize;
    ScriptedSMTPServer server(script);
    ASSERT_TRUE(server.Listen());
    auto session = owner_.NewClient();
    RunSession(*session, server);

    // "<connect>" and "<content>" are the server's markers for the connection and for a message's
    // content; there is no RSET between two messages that both went through.
    const std::vector<std::string> expected = {
        "<connect>", Ehlo(),
        "MAIL FROM:<ann@office.test>", "RCPT TO:<bob@example.test>", "RCPT TO:<cy@example.test>",
        "RCPT TO:<di@example.test>", "DATA", "<content>",
        "MAIL FROM:<ann@office.test>", "RCPT TO:<bob@example.test>", "DATA", "<content>",
        "QUIT"};
    EXPECT_EQ(server.Transcript(), expected);
    EXPECT_TRUE(owner_.outgoing.empty());
    EXPECT_EQ(owner_.ends, std::vector<SessionEnd>{SessionEnd::SMTPClientEnded});
    // A normal end leaves the session Idle, so the next session starts with no RSET.
    EXPECT_EQ(session->State(), SMTPState::Idle);
    EXPECT_FALSE(session->IsConnected());
    ASSERT_EQ(server.Contents().size(), 2u);
    // Leading dots are doubled on the wire, so the lone "." is no end.
    EXPECT_NE(server.Contents()[0].find("\r\nHello.\r\n..\r\n..hidden\r\nend\r\n"), std::string::npos);
    EXPECT_NE(server.Contents()[0].find("Subject: first\r\n"), std::string::npos);
  }
}

TEST_F(SMTPClientTest, EveryMessageGetsAnOutcomeAndTheQueueMovesOn) {
  // Queued: "first" to bob, "second" to bob and cy, "third" to bob.
  struct Refused {
    std::string subject;
    bool delivered;
    std::vector<std::string> addresses;
    std::string command;  // the last refused command
    int code;
  };
  // Each case scripts the replies the server gives to a command, in order, with defaults after
  // them; in "one_of_two_recipients_refused" the RCPT replies go to first's bob, second's bob and
  // second's cy, so second is delivered to bob, listed as refused for cy, and three contents
  // arrive.
  const struct {
    const char* name;
    ScriptedSMTPServer::Script script;
    std::vector<std::string> leftQueued;
    std::size_t contents;  // contents the server received
    std::vector<Refused> refused;
    int box;  // the text shown, 0: none
    std::string shownReply;
  } cases[] = {
      {"only_recipient_refused", {.replies = {{"RCPT", {"550 5.1.1 no such user\r\n"}}}},
       {}, 2,
       {{"first", false, {"bob@example.test"}, "RCPT TO:<bob@example.test>", 550}},
       strings::IDS_SMTP_MESSAGE_REFUSED, "550 5.1.1 no such user"},
      {"one_of_two_recipients_refused",
       {.replies = {{"RCPT", {"250 ok\r\n", "250 ok\r\n", "550 5.1.1 unknown cy\r\n"}}}},
       {}, 3,
       {{"second", true, {"cy@example.test"}, "RCPT TO:<cy@example.test>", 550}},
       strings::IDS_SMTP_RECIPIENTS_REFUSED, "550 5.1.1 unknown cy"},
      {"recipient_deferred", {.replies = {{"RCPT", {"452 4.2.2 mailbox full\r\n"}}}},
       {"first"}, 2, {}, strings::IDS_SMTP_MESSAGE_DEFERRED, "452 4.2.2 mailbox full"},
      {"sender_refused", {.replies = {{"MAIL", {"553 5.7.1 sender rejected\r\n"}}}},
       {}, 2,
       {{"first", false, {"bob@example.test"}, "MAIL FROM:<ann@office.test>", 553}},
       strings::IDS_SMTP_MESSAGE_REFUSED, "553 5.7.1 sender rejected"},
      {"data_deferred", {.replies = {{"DATA", {"451 4.3.0 try later\r\n"}}}},
       {"first"}, 2, {}, strings::IDS_SMTP_MESSAGE_DEFERRED, "451 4.3.0 try later"},
      {"content_refused", {.replies = {{".", {"552 5.3.4 message too big\r\n"}}}},
       {}, 3,
       {{"first", false, {"bob@example.test"}, ".", 552}},
       strings::IDS_SMTP_MESSAGE_REFUSED, "552 5.3.4 message too big"},
      {"closing_mid_session", {.replies = {{"MAIL", {"250 ok\r\n", "421 4.3.2 shutting down\r\n"}}}},
       {"second", "third"}, 1, {}, strings::IDS_SMTP_HOST_CLOSING, "421 4.3.2 shutting down"},
      {"greeting_refused", {.greeting = "554 5.7.1 not here\r\n"},
       {"first", "second", "third"}, 0, {}, strings::IDS_SMTP_HOST_REFUSED, "554 5.7.1 not here"},
      {"ehlo_refused", {.replies = {{"EHLO", {"501 5.5.4 bad helo\r\n"}}}},
       {"first", "second", "third"}, 0, {}, strings::IDS_SMTP_HOST_REFUSED, "501 5.5.4 bad helo"},
      {"not_an_smtp_reply", {.replies = {{"DATA", {"hello there\r\n"}}}},
       {"first", "second", "third"}, 0, {}, 0, ""},
  };
  // The same outcomes whether the commands of a message go one at a time or
  // all at once to a server that offers PIPELINING.
  for (const auto& c : cases) {
    // Each case runs four times: two server write sizes, with and without PIPELINING offered.
    for (auto [writeSize, pipelining] : {std::pair{0, false}, {1, false}, {0, true}, {1, true}}) {
      SCOPED_TRACE(std::string(c.name) + ", server writes of " + std::to_string(writeSize) +
                   (pipelining ? ", pipelining" : ""));
      owner_.outgoing.clear();
      owner_.ends.clear();
      owner_.RefusedMessages().clear();
      presenter_->Clear();
      // Every pass starts from the same three messages, so the table's leftQueued and contents
      // counts hold for each pass.
      owner_.outgoing.push_back(
          MakeMessage("first", "ann@office.test", {{RecipientTo, "bob@example.test"}}, "1"));
      owner_.outgoing.push_back(MakeMessage(
          "second", "ann@office.test",
          {{RecipientTo, "bob@example.test"}, {RecipientCc, "cy@example.test"}}, "2"));
      owner_.outgoing.push_back(
          MakeMessage("third", "ann@office.test", {{RecipientTo, "bob@example.test"}}, "3"));
      ScriptedSMTPServer::Script script = c.script;
      script.writeSize = writeSize;
      // Offering PIPELINING in the EHLO reply lets the client send a message's commands together.
      if (pipelining) script.ehlo = "250-scripted.test\r\n250 PIPELINING\r\n";
      ScriptedSMTPServer server(script);
      ASSERT_TRUE(server.Listen());
      auto session = owner_.NewClient();
      RunSession(*session, server);

      // A refused message leaves the queue, while a deferred one or one the session never reached
      // stays in it.
      EXPECT_EQ(Subjects(owner_.outgoing), c.leftQueued);
      EXPECT_EQ(server.Contents().size(), c.contents);
      // Each content the server took is a real message with its headers, never part of one.
      for (const std::string& content : server.Contents())
        EXPECT_NE(content.find("\r\nSubject: "), std::string::npos) << content;
      // Every case ends with QUIT, even after a refused greeting or a 421.
      EXPECT_EQ(server.Transcript().back(), "QUIT");
      EXPECT_EQ(owner_.ends, std::vector<SessionEnd>{SessionEnd::SMTPClientEnded});
      EXPECT_EQ(session->State(), SMTPState::Idle);
      // Only refusals are recorded; deferrals and session-wide failures add nothing here.
      ASSERT_EQ(owner_.RefusedMessages().size(), c.refused.size());
      for (std::size_t i = 0; i < c.refused.size(); ++i) {
        const RefusedMessage& got = owner_.RefusedMessages()[i];
        ASSERT_TRUE(got.message);
        EXPECT_EQ(got.message->subject, c.refused[i].subject);
        EXPECT_EQ(got.delivered, c.refused[i].delivered);
        EXPECT_EQ(got.addresses, c.refused[i].addresses);
        ASSERT_FALSE(got.refusals.empty());
        EXPECT_EQ(got.refusals.back().command, c.refused[i].command);
        EXPECT_EQ(got.refusals.back().reply.code, c.refused[i].code);
      }
      // Box 0 means no text is expected, as in the case whose reply is not an SMTP reply at all.
      if (c.box == 0) {
        EXPECT_TRUE(presenter_->Texts().empty());
        continue;
      }
      ASSERT_TRUE(WaitUntil([&] { return !presenter_->Texts().empty(); }));
      const std::vector<std::string> texts = presenter_->Texts();
      ASSERT_EQ(texts.size(), 1u);
      const std::string_view template_ = strings::Text(c.box);
      // rfind at position 0 checks that the shown text starts with the template up to its "%1"
      // placeholder; the server's reply text must appear in it as well.
      EXPECT_EQ(texts[0].rfind(template_.substr(0, template_.find("%1")), 0), 0u) << texts[0];
      EXPECT_NE(texts[0].find(c.shownReply), std::string::npos) << texts[0];
    }
  }
}

// After the only recipient is refused, DATA is never sent for "first"; RSET clears the transaction
// before "second" starts.
TEST_F(SMTPClientTest, AfterARefusedMessageTheSessionResetsAndGoesOn) {
  owner_.outgoing.push_back(
      MakeMessage("first", "ann@office.test", {{RecipientTo, "bob@example.test"}}, "1"));
  owner_.outgoing.push_back(
      MakeMessage("second", "ann@office.test", {{RecipientTo, "cy@example.test"}}, "2"));
  ScriptedSMTPServer server({.replies = {{"RCPT", {"550 5.1.1 no such user\r\n"}}}});
  ASSERT_TRUE(server.Listen());
  auto session = owner_.NewClient();
  RunSession(*session, server);
  const std::vector<std::string> expected = {
      "<connect>", Ehlo(), "MAIL FROM:<ann@office.test>", "RCPT TO:<bob@example.test>", "RSET",
      "MAIL FROM:<ann@office.test>", "RCPT TO:<cy@example.test>", "DATA", "<content>", "QUIT"};
  EXPECT_EQ(server.Transcript(), expected);
}

TEST_F(SMTPClientTest, ASlowLinkNeverCutsAMessageThatIsStillMoving) {
  std::string body;
  const std::string line = std::string(78, 'x') + "\r\n";
  while (body.size() < 20'000'000) body += line;
  owner_.outgoing.push_back(
      MakeMessage("large", "ann@office.test", {{RecipientTo, "bob@example.test"}}, body));
  // About 6 MB a second: three seconds on the way, twice the content wait;
  // what is left in the system's buffers once all is written takes well
  // under it, and the pauses between reads (TCP's window probes included)
  // stay well under the idle wait.
  ScriptedSMTPServer server({.readPace = 128 * 1024});
  ASSERT_TRUE(server.Listen());
  auto session = owner_.NewClient();
  // Short waits of 1 s and 1.5 s: the session must not end while data is still moving, even though
  // the whole transfer takes longer than either.
  session->SetTimeouts({std::chrono::seconds(1), std::chrono::milliseconds(1500)});
  RunSession(*session, server);

  EXPECT_TRUE(owner_.outgoing.empty());
  ASSERT_EQ(server.Contents().size(), 1u);
  // More than the body, since the content also carries headers and the body's line end.
  EXPECT_GT(server.Contents()[0].size(), body.size());
  EXPECT_EQ(server.Transcript().back(), "QUIT");
  EXPECT_EQ(session->State(), SMTPState::Idle);
}

TEST_F(SMTPClientTest, ACutOffSessionIsFollowedByRsetThenEhlo) {
  QueueTwo();
  ScriptedSMTPServer::Script script;
  // The server drops the connection 10 bytes into the first message's content.
  script.cutInContentAfter = 10;
  ScriptedSMTPServer server(script);
  ASSERT_TRUE(server.Listen());
  auto session = owner_.NewClient();

  RunSession(*session, server);
  EXPECT_EQ(owner_.ends, std::vector<SessionEnd>{SessionEnd::SMTPClientEnded});
  // Neither message leaves the queue when the first one's content is cut off.
  EXPECT_EQ(Subjects(owner_.outgoing), (std::vector<std::string>{"first", "second"}));
  // A cut session is not left Idle; this is what makes the next session start with RSET.
  EXPECT_NE(session->State(), SMTPState::Idle);

  RunSession(*session, server);
  const auto& transcript = server.Transcript();
  // The search starts after the first "<connect>", so it finds the second session's.
  const auto reconnect = std::find(transcript.begin() + 1, transcript.end(), "<connect>");
  const std::vector<std::string> second(reconnect, transcript.end());
  ASSERT_GE(second.size(), 4u);
  EXPECT_EQ(second[0], "<connect>");
  EXPECT_EQ(second[1], "RSET");
  EXPECT_EQ(second[2], Ehlo());
  EXPECT_EQ(second[3], "MAIL FROM:<ann@office.test>");
  EXPECT_TRUE(owner_.outgoing.empty());
  EXPECT_EQ(session->State(), SMTPState::Idle);
}

TEST_F(SMTPClientTest, AnAddressThatWouldBreakACommandIsNeverSent) {
  // Addresses carrying CRLF, a bare LF, angle brackets or a NUL; the explicit length 21 keeps the
  // NUL and the text after it.
  const std::string unsafe[] = {
      "bob@example.test>\r\nRCPT TO:<evil@attacker.test",
      "bob@example.test\nDATA",
      "<evil@attacker.test>",
      std::string("bob@example.test\0evil", 21),
  };
  for (const std::string& address : unsafe) {
    SCOPED_TRACE(address);
    owner_.outgoing.clear();
    presenter_->Clear();
    // An unsafe recipient, then a good message, then an unsafe sender, so the good message must
    // get through between two refused ones.
    owner_.outgoing.push_back(MakeMessage("bad", "ann@office.test", {{RecipientTo, address}}, "x"));
    owner_.outgoing.push_back(MakeMessage("good", "ann@office.test", {{RecipientTo, "bob@example.test"}}, "y"));
    owner_.outgoing.push_back(MakeMessage("bad sender", address, {{RecipientTo, "bob@example.test"}}, "z"));
    ScriptedSMTPServer server({});
    ASSERT_TRUE(server.Listen());
    auto session = owner_.NewClient();
    RunSession(*session, server);

    // No part of any unsafe address reaches the wire in any form.
    for (const std::string& line : server.Transcript()) EXPECT_EQ(line.find("evil"), std::string::npos);
    EXPECT_EQ(server.Contents().size(), 1u);
    // Both unsafe messages stay queued; only "good" is sent.
    EXPECT_EQ(Subjects(owner_.outgoing), (std::vector<std::string>{"bad", "bad sender"}));
    // One box per unsafe message, shown in queue order and naming the message's subject.
    ASSERT_TRUE(WaitUntil([&] { return presenter_->Shown().size() == 2; }));
    EXPECT_EQ(presenter_->Texts()[0], strings::Format(strings::IDS_SMTP_UNSAFE_ADDRESS, "bad"));
    EXPECT_EQ(presenter_->Texts()[1], strings::Format(strings::IDS_SMTP_UNSAFE_ADDRESS, "bad sender"));
  }
}

TEST_F(SMTPClientTest, EmptyQueueAndMessageWithoutRecipients) {
  {
    // With an empty queue the session is just EHLO and QUIT.
    ScriptedSMTPServer server({});
    ASSERT_TRUE(server.Listen());
    auto session = owner_.NewClient();
    RunSession(*session, server);
    EXPECT_EQ(server.Transcript(), (std::vector<std::string>{"<connect>", Ehlo(), "QUIT"}));
  }
  {
    // A message with no recipients gets no RCPT command; the transcript goes from MAIL FROM
    // straight to DATA.
    owner_.outgoing.push_back(MakeMessage("nobody", "ann@office.test", {}, "x"));
    ScriptedSMTPServer server({});
    ASSERT_TRUE(server.Listen());
    auto session = owner_.NewClient();
    RunSession(*session, server);
    EXPECT_EQ(server.Transcript(),
              (std::vector<std::string>{"<connect>", Ehlo(), "MAIL FROM:<ann@office.test>", "DATA",
                                        "<content>", "QUIT"}));
  }
}

TEST_F(SMTPClientTest, ConnectsByHostNameAndByDottedAddress) {
  // The session must resolve "localhost" and also accept a dotted address.
  for (const char* host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    owner_.ends.clear();
    ScriptedSMTPServer server({});
    ASSERT_TRUE(server.Listen());
    auto session = owner_.NewClient();
    session->SetPort(server.Port());
    ASSERT_TRUE(session->OpenClient(host));
    ASSERT_TRUE(WaitUntil([&] { return !owner_.ends.empty(); }));
    EXPECT_EQ(owner_.ends, std::vector<SessionEnd>{SessionEnd::SMTPClientEnded});
    EXPECT_EQ(server.Transcript(), (std::vector<std::string>{"<connect>", Ehlo(), "QUIT"}));
  }
}

TEST_F(SMTPClientTest, AFailedConnectionTouchesNothing) {
  QueueTwo();
  auto session = owner_.NewClient();
  // A free port nobody listens on, so the connection is refused.
  session->SetPort(FreeLoopbackPort());
  ASSERT_TRUE(session->OpenClient("127.0.0.1"));
  ASSERT_TRUE(WaitUntil([&] { return !owner_.ends.empty(); }));
  // A refused connection ends as SMTPConnectFailed, not as SMTPClientEnded.
  EXPECT_EQ(owner_.ends, std::vector<SessionEnd>{SessionEnd::SMTPConnectFailed});
  // Both messages stay queued and the session stays Idle.
  EXPECT_EQ(owner_.outgoing.size(), 2u);
  EXPECT_EQ(session->State(), SMTPState::Idle);
}

TEST_F(SMTPClientTest, HostilePeersEndTheSessionAsCutOff) {
  const struct {
    const char* name;
    ScriptedSMTPServer::Script script;
  } cases[] = {
      {"silent", {.silent = true}},
      {"endless_reply_line", {.greeting = "220 " + std::string(10000, 'x')}},
      {"endless_multi_line_reply", {.greeting = [] {
         // 200 continuation lines and never a last line, so the reply never completes.
         std::string s;
         for (int i = 0; i < 200; ++i) s += "220-more\r\n";
         return s;
       }()}},
      {"silent_after_content", {.replies = {{".", {""}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    owner_.outgoing.clear();
    owner_.ends.clear();
    QueueTwo();
    ScriptedSMTPServer server(c.script);
    ASSERT_TRUE(server.Listen());
    auto session = owner_.NewClient();
    // Waits of 300 ms keep these cases short; each must end through the client's own time limits.
    session->SetTimeouts({std::chrono::milliseconds(300), std::chrono::milliseconds(300)});
    RunSession(*session, server);
    EXPECT_EQ(owner_.ends, std::vector<SessionEnd>{SessionEnd::SMTPClientEnded});
    // Even the case where the content went out keeps both messages queued, since no reply
    // confirmed it.
    EXPECT_EQ(owner_.outgoing.size(), 2u);
    EXPECT_FALSE(session->IsConnected());
    // Not a normal end: the next connection starts with RSET.
    EXPECT_NE(session->State(), SMTPState::Idle);
  }
}

}  // namespace
}  // namespace corvane::internet
