// The sessions against mail programs nobody here wrote: Postfix's smtp-sink
// and an aiosmtpd server as SMTP servers, Dovecot as the POP3 server, and
// swaks and Python's smtplib as clients of the server role. All of them run
// on free loopback ports for the length of one test.

#include <gtest/gtest.h>

#include <QFile>
#include <QHostInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>

#include "platform/strings/StringIds.h"
#include "platform/strings/Strings.h"
#include "platform/ui/MessageBox.h"
#include "provider/mime/MessageText.h"
#include "provider/mime/TextRoutines.h"
#include "tests/provider/session/SessionTestSupport.h"
#include "tests/support/peers/CuttingProxy.h"
#include "tests/support/peers/DovecotServer.h"
#include "tests/support/peers/LoopbackPeers.h"
#include "tests/support/peers/SmtpSink.h"
#include "tests/support/peers/TestCertificates.h"

namespace corvane::internet {
namespace {

using corvane::test::CuttingProxy;
using corvane::test::DovecotServer;
using corvane::test::PeerProcess;
using corvane::test::PeerScriptDir;
using corvane::test::RunClient;
using corvane::test::SinkMessage;
using corvane::test::SmtpSink;
using corvane::test::TestCertificates;
using corvane::test::WaitUntil;
using test::AddAttachment;
using test::AttachmentBytes;
using test::MakeMessage;
using test::Subjects;
using test::TestOwner;
using Lines = std::vector<std::string>;

// Drops each CR that directly precedes an LF and keeps lone CRs, so "a\r\nb\r" becomes "a\nb\r";
// the tests use it to compare composed CRLF text with smtp-sink's stored copy, which has LF line
// ends.
std::string LfLines(std::string text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out.push_back(text[i]);
  return out;
}

// Returns the rest of the line after the first "Date: " (for "Date: X\n" that is "X"), or an empty
// string when there is none; with no LF after it, substr's oversized count just runs to the end of
// the text.
std::string DateValueOf(const std::string& lfText) {
  const std::size_t at = lfText.find("Date: ");
  return at == std::string::npos ? "" : lfText.substr(at + 6, lfText.find('\n', at) - at - 6);
}

// The command lines at the start of what a client sent, up to DATA.
Lines CommandLines(const std::string& sent) {
  // Splits at CRLF only: a bare LF stays inside a line.
  Lines lines;
  std::size_t at = 0;
  while (at < sent.size()) {
    const std::size_t end = sent.find("\r\n", at);
    // A last piece with no CRLF after it is left out.
    if (end == std::string::npos) break;
    lines.push_back(sent.substr(at, end - at));
    // DATA itself is kept, but nothing after it, so message content is never read as commands.
    if (lines.back() == "DATA") break;
    at = end + 2;
  }
  return lines;
}

// Shared base for the sessions against outside peers; each test builds its own peer, and all
// sessions report to owner_.
class PeerTest : public testing::Test {
 protected:
  void SetUp() override { test::PrepareSessionTest(); }

  // Opens a client session to the loopback port and waits up to 60 seconds for owner_ to record
  // one more session end; a failed assertion here returns only from this helper, so the calling
  // test goes on to its own checks.
  void RunSession(CTVSocket& session, std::uint16_t port) {
    const std::size_t endsBefore = owner_.ends.size();
    session.SetPort(port);
    ASSERT_TRUE(session.OpenClient("127.0.0.1"));
    ASSERT_TRUE(WaitUntil([&] { return owner_.ends.size() > endsBefore; }, std::chrono::seconds(60)));
  }

  // The local host name, which the tests expect in the client's EHLO and in what smtp-sink records
  // as the HELO name.
  static std::string Helo() { return QHostInfo::localHostName().toStdString(); }

  // Holds the outgoing queue and collects received messages, session ends, refusals, secured batch
  // sizes and server sessions that the tests inspect.
  TestOwner owner_;
  // Catches message boxes instead of showing them; tests read them back through Shown() and
  // Texts().
  ui::ScopedScriptedPresenter presenter_;
};

// ---- SMTP client against smtp-sink and aiosmtpd ---------------------------------

std::vector<std::function<std::unique_ptr<Message>()>> SinkMessages() {
  // Factories rather than messages: each call builds a fresh, identical message, so a test can
  // queue one copy and still compose another for comparison after the queued one has been sent and
  // removed.
  return {
      [] {
        // Covers To, Cc and Bcc recipients, a lone "." line and lines that start with dots, so
        // dot-stuffing on the wire must be undone by the sink; the body has no final line end.
        auto m = MakeMessage("With attachment", "ann@office.test",
                             {{RecipientTo, "bob@far.test"}, {RecipientCc, "cy@far.test"},
                              {RecipientBcc, "di@far.test"}},
                             "Dear Bob,\r\n.\r\n..two dots\r\n.leading\r\nBye.");
        // The explicit length keeps the leading NUL, which the const char* constructor would stop
        // at; the attachment also holds CRLF "." CRLF sequences that must not end the DATA.
        AddAttachment(*m, "data.bin", std::string("\0\x01\xff.\r\n.\r\nbinary", 16));
        return m;
      },
      [] {
        // Unlike the first message, this body ends with its own line end.
        return MakeMessage("Plain", "ann@office.test", {{RecipientTo, "bob@far.test"}},
                           "One line\r\nand a last one with its line end\r\n");
      },
  };
}

TEST_F(PeerTest, SmtpSinkStoresExactlyWhatTheComposerWrote) {
  // Runs the same check once with MIME attachments and once with uuencoded ones, each against a
  // fresh sink.
  for (AttachmentMode mode : {AttachmentMode::Mime, AttachmentMode::Uuencode}) {
    SCOPED_TRACE(mode == AttachmentMode::Mime ? "MIME" : "uuencode");
    SmtpSink sink;
    ASSERT_TRUE(sink.Start());
    // Cleared so the single expected end below belongs to this pass of the loop.
    owner_.ends.clear();
    for (const auto& make : SinkMessages()) owner_.outgoing.push_back(make());
    auto session = owner_.NewClient();
    session->SetUseMIME(mode == AttachmentMode::Mime);
    RunSession(*session, sink.Port());

    EXPECT_TRUE(owner_.outgoing.empty());
    EXPECT_EQ(owner_.ends, std::vector<SessionEnd>{SessionEnd::SMTPClientEnded});
    // smtp-sink may finish storing after the client's session has ended, so the count is awaited
    // rather than read at once.
    ASSERT_TRUE(WaitUntil([&] { return sink.Count() == 2; }));
    std::vector<SinkMessage> stored = sink.Messages();
    for (const auto& make : SinkMessages()) {
      const auto original = make();
      SCOPED_TRACE(original->subject);
      // The sink's order is not relied on; each stored message is matched by its Subject line,
      // which ends in a bare LF in the stored copy.
      const auto it = std::find_if(stored.begin(), stored.end(), [&](const SinkMessage& s) {
        return s.content.find("Subject: " + original->subject + "\n") != std::string::npos;
      });
      ASSERT_NE(it, stored.end());
      EXPECT_EQ(it->helo, Helo());
      EXPECT_EQ(it->mailFrom, "<ann@office.test>");
      Lines expectedRecipients;
      // The envelope is expected to list every recipient, Bcc included, in the message's own
      // order: bob, cy, di for the first message.
      for (const auto& r : original->recipients) expectedRecipients.push_back("<" + r->address + ">");
      EXPECT_EQ(it->recipients, expectedRecipients);
      // Composed again with the Date value read from the stored copy, so the comparison does not
      // depend on the clock at send time.
      std::string composed = LfLines(ComposeMessageText(*original, mode, DateValueOf(it->content)).text);
      // The stored content always ends in a line end; the first message's body ends in "Bye."
      // without one, so it is added here before comparing.
      if (composed.back() != '\n') composed.push_back('\n');
      EXPECT_EQ(it->content, composed);
    }
  }
}

TEST_F(PeerTest, ALargeMessageReachesTheSinkWhole) {
  // Far more than the system takes in one send: the rest must follow in
  // order as the socket drains.
  std::string data(4 * 1024 * 1024, '\0');
  // A byte pattern that does not repeat in short cycles: i = 1 gives 131 >> 3 = 16 and i = 2 gives
  // 262 >> 3 = 32, so a lost or reordered chunk changes what the sink stores.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 131) >> 3);
  // Called twice, once to queue and once to compose the expected text, so both messages are built
  // the same way.
  auto make = [&] {
    auto m = MakeMessage("Large", "ann@office.test", {{RecipientTo, "bob@far.test"}}, "See attached.");
    AddAttachment(*m, "large.bin", data);
    return m;
  };
  SmtpSink sink;
  ASSERT_TRUE(sink.Start());
  owner_.outgoing.push_back(make());
  auto session = owner_.NewClient();
  RunSession(*session, sink.Port());
  EXPECT_TRUE(owner_.outgoing.empty());
  ASSERT_TRUE(WaitUntil([&] { return sink.Count() == 1; }));
  const std::string stored = sink.Messages().at(0).content;
  std::string composed = LfLines(ComposeMessageText(*make(), AttachmentMode::Mime, DateValueOf(stored)).text);
  if (composed.back() != '\n') composed.push_back('\n');
  // Shows that the comparison covers the whole attachment: its encoded form makes the composed
  // text longer than the 4 MiB of raw data.
  EXPECT_GT(composed.size(), data.size());
  // EXPECT_TRUE on the equality rather than EXPECT_EQ, so a failure reports only the two sizes
  // rather than printing megabytes of both texts.
  EXPECT_TRUE(stored == composed) << "stored " << stored.size() << " bytes, composed " << composed.size();
}

TEST_F(PeerTest, SmtpSinkSessionCutDuringDataIsFollowedByRsetAndEhlo) {
  SmtpSink sink;
  ASSERT_TRUE(sink.Start());
  // The proxy sits between client and sink, records what each connection sends and can drop a
  // connection at a chosen point.
  CuttingProxy proxy(sink.Port());
  ASSERT_TRUE(proxy.Listen());
  for (const auto& make : SinkMessages()) owner_.outgoing.push_back(make());
  auto session = owner_.NewClient();

  // Drops the first connection 40 bytes after the client has sent DATA toward the server.
  proxy.CutAfter("DATA", CuttingProxy::Direction::ToServer, 40);
  RunSession(*session, proxy.Port());
  EXPECT_TRUE(proxy.HasCut());
  // The cut costs neither message its place: both stay queued, in their order.
  EXPECT_EQ(Subjects(owner_.outgoing), (Lines{"With attachment", "Plain"}));

  // A second session through the same proxy; its bytes are the second entry in ClientBytes().
  RunSession(*session, proxy.Port());
  ASSERT_EQ(proxy.ClientBytes().size(), 2u);
  const Lines second = CommandLines(proxy.ClientBytes()[1]);
  ASSERT_GE(second.size(), 3u);
  // The previous session did not end normally, so the new one starts with RSET before EHLO.
  EXPECT_EQ(second[0], "RSET");
  EXPECT_EQ(second[1], "EHLO " + Helo());
  EXPECT_EQ(second[2], "MAIL FROM:<ann@office.test>");
  EXPECT_TRUE(owner_.outgoing.empty());
  // The cut session still ends as SMTPClientEnded, like the complete one after it.
  EXPECT_EQ(owner_.ends, (std::vector<SessionEnd>{SessionEnd::SMTPClientEnded, SessionEnd::SMTPClientEnded}));
  // smtp-sink keeps what came of the cut content in a file of its own (the
  // first 40 bytes, no Subject field); each message arrived whole once.
  for (const char* subject : {"Subject: With attachment\n", "Subject: Plain\n"}) {
    // Waits until each subject is stored exactly once: the cut attempt must not have left a whole
    // copy as well.
    ASSERT_TRUE(WaitUntil([&] {
      const auto stored = sink.Messages();
      return std::count_if(stored.begin(), stored.end(), [&](const SinkMessage& m) {
               return m.content.find(subject) != std::string::npos;
             }) == 1;
    })) << subject;
  }
}

TEST_F(PeerTest, ARecipientRefusedByTheServerIsReportedAndTheOthersGetTheMessage) {
  PeerProcess peer;
  // The peer script refuses the address given as its last argument; StartListening builds the
  // command line for the port it picked and returns 0 when it could not start.
  const std::uint16_t port = peer.StartListening("/usr/bin/python3", [](std::uint16_t port) {
    return QStringList{PeerScriptDir() + "/smtp_reject_peer.py", QString::number(port), "cy@far.test"};
  });
  ASSERT_NE(port, 0);
  QString output;
  // The peer's output is collected across calls until it reports that it is listening.
  ASSERT_TRUE(WaitUntil([&] {
    output += peer.Output();
    return output.contains("READY");
  }));
  // The first sink message, sent to bob, cy and di; only cy is refused.
  owner_.outgoing.push_back(SinkMessages()[0]());
  auto session = owner_.NewClient();
  RunSession(*session, port);

  EXPECT_TRUE(owner_.outgoing.empty());
  EXPECT_EQ(owner_.ends, std::vector<SessionEnd>{SessionEnd::SMTPClientEnded});
  ASSERT_EQ(owner_.RefusedMessages().size(), 1u);
  const RefusedMessage& refused = owner_.RefusedMessages()[0];
  // Marked delivered because the other recipients were accepted and the content went out.
  EXPECT_TRUE(refused.delivered);
  EXPECT_EQ(refused.addresses, Lines{"cy@far.test"});
  ASSERT_EQ(refused.refusals.size(), 1u);
  EXPECT_EQ(refused.refusals[0].reply.code, 550);
  EXPECT_EQ(refused.refusals[0].reply.text, "5.1.1 <cy@far.test>: Recipient address rejected");
  ASSERT_TRUE(WaitUntil([&] {
    output += peer.Output();
    return output.contains("QUIT");
  }));
  // The peer writes one line per command: all three RCPTs are sent, then DATA in spite of the
  // refusal, then QUIT.
  EXPECT_EQ(output.toStdString(),
            "READY\nEHLO " + Helo() +
                "\nRCPT bob@far.test\nRCPT cy@far.test\nRCPT di@far.test\nDATA\nQUIT\n");
}

// ---- POP3 against Dovecot ---------------------------------------------------------

std::string Pop3Text(int n, std::size_t bodySize = 0) {
  // A message with LF line ends whose subject and seconds follow n: n = 1 gives "message 1" and
  // "10:20:31"; it holds a lone "." line, a "..two" line and bodySize x's, so dot handling and
  // long bodies can be checked.
  return "From: Sam <sam@far.test>\nTo: group@office.test\nSubject: message " + std::to_string(n) +
         "\nDate: Tue, 7 Jan 1997 10:20:3" + std::to_string(n) + " +0100\n\nBody " +
         std::to_string(n) + "\n.\n..two\n" + std::string(bodySize, 'x') + "\nend\n";
}

// Starts a Dovecot with the account group and password "secret" before each test; if that fails,
// gtest skips the test body.
class DovecotTest : public PeerTest {
 protected:
  // The base SetUp runs first, so the session test setup is in place before Dovecot starts.
  void SetUp() override {
    PeerTest::SetUp();
    ASSERT_TRUE(dovecot_.Start("group", "secret"));
  }

  // One Dovecot per test, so each test begins with an empty mailbox unless it fills one.
  DovecotServer dovecot_;
};

// The proxy is never told to cut here; it only records what the client sends.
TEST_F(DovecotTest, RetrievesFromLastToFirstAndEmptiesTheMailbox) {
  ASSERT_TRUE(dovecot_.FillMailbox({Pop3Text(1), Pop3Text(2), Pop3Text(3)}));
  CuttingProxy recorder(dovecot_.Port());
  ASSERT_TRUE(recorder.Listen());
  auto session = owner_.NewPOP3("group", "secret");
  RunSession(*session, recorder.Port());

  // Messages are retrieved from the highest number down, so message 3 arrives first.
  EXPECT_EQ(Subjects(owner_.received), (Lines{"message 3", "message 2", "message 1"}));
  EXPECT_EQ(owner_.ends, std::vector<SessionEnd>{SessionEnd::Ended});
  EXPECT_EQ(dovecot_.MailboxCount(), 0u);
  // The whole command stream of the one connection, RETRs and DELEs from the highest number down.
  EXPECT_EQ(recorder.ClientBytes().at(0),
            "CAPA\r\nUSER group\r\nPASS secret\r\nLIST\r\nRETR 3\r\nRETR 2\r\nRETR 1\r\n"
            "DELE 3\r\nDELE 2\r\nDELE 1\r\nQUIT\r\n");
  // One batch, secured whole before any DELE; the server lists PIPELINING,
  // so its DELEs go in one write, and QUIT waits for the last answer.
  EXPECT_EQ(owner_.securedCounts, std::vector<std::size_t>{3});
  // Each entry is one read by the proxy, so a pipelined write shows up as one entry.
  const auto& reads = recorder.ClientReads();
  EXPECT_NE(std::find(reads.begin(), reads.end(), "DELE 3\r\nDELE 2\r\nDELE 1\r\n"), reads.end());
  // QUIT arrives in a read of its own, after the last DELE reply.
  EXPECT_EQ(reads.back(), "QUIT\r\n");
  const Message& m = *owner_.received.back();
  EXPECT_EQ(m.sender.address, "sam@far.test");
  // Message 1 is received last, and its Date field is the one Pop3Text(1) wrote.
  EXPECT_EQ(m.date, *ParseDate("Tue, 7 Jan 1997 10:20:31 +0100"));
  // LF line ends come out as CRLF, and the dots survive the server's stuffing and the client's
  // unstuffing: "." stays "." and "..two" stays "..two".
  EXPECT_NE(m.body.find("Body 1\r\n.\r\n..two\r\n"), std::string::npos);
  // No POP3 status line may leak into a message body.
  EXPECT_EQ(m.body.find("+OK"), std::string::npos);
}

// With nothing to list there is no RETR and no DELE: LIST is followed directly by QUIT.
TEST_F(DovecotTest, AnEmptyMailboxGoesStraightToQuit) {
  CuttingProxy recorder(dovecot_.Port());
  ASSERT_TRUE(recorder.Listen());
  auto session = owner_.NewPOP3("group", "secret");
  RunSession(*session, recorder.Port());
  EXPECT_TRUE(owner_.received.empty());
  EXPECT_EQ(owner_.ends, std::vector<SessionEnd>{SessionEnd::Ended});
  EXPECT_EQ(recorder.ClientBytes().at(0), "CAPA\r\nUSER group\r\nPASS secret\r\nLIST\r\nQUIT\r\n");
}

// A session with the wrong password must leave all three messages on the server.
TEST_F(DovecotTest, AWrongPasswordIsShownWithTheHostAndDeletesNothing) {
  ASSERT_TRUE(dovecot_.FillMailbox({Pop3Text(1), Pop3Text(2), Pop3Text(3)}));
  auto session = owner_.NewPOP3("group", "wrong");
  RunSession(*session, dovecot_.Port());
  EXPECT_TRUE(owner_.received.empty());
  EXPECT_EQ(dovecot_.MailboxCount(), 3u);
  // The box can appear after the session end has been recorded, so it is awaited.
  ASSERT_TRUE(WaitUntil([&] { return !presenter_->Shown().empty(); }));
  // The shown text is the access-failed string filled in with the host the session connected to.
  EXPECT_EQ(presenter_->Texts(), Lines{strings::Format(strings::IDS_POP3_ACCESS_FAILED, "127.0.0.1")});
}

// Dovecot with STLS on one port and TLS from the first byte on another,
// checking an XOAUTH2 token as if it were the password.
TEST_F(PeerTest, DovecotOverTlsWithSasl) {
  // Makes a test certificate authority and host certificates; TrustAuthority lets the client's TLS
  // checks accept them.
  TestCertificates certificates;
  ASSERT_TRUE(certificates.Make()) << certificates.Error().toStdString();
  certificates.TrustAuthority();
  DovecotServer dovecot;
  dovecot.UseTls(certificates.CertificateFile(TestCertificates::Host::Valid),
                 certificates.KeyFile(TestCertificates::Host::Valid));
  // Dovecot takes this token as the password of the account.
  const std::string token = "tok-abc123";
  ASSERT_TRUE(dovecot.Start("group", token));

  struct Case {
    const char* name;
    Security security;
    std::string password;
    std::string mechanism;
    std::string tokenCommand;
    std::string logged;  // Dovecot's account of the login
  };
  // The first case logs in with the token as a plain password over STLS; the second gives a wrong
  // password but a command that prints the token, so its login can only succeed through XOAUTH2.
  const Case cases[] = {
      {"STLS, SASL PLAIN", Security::StartTls, token, "", "", "method=PLAIN"},
      {"TLS from the first byte, XOAUTH2", Security::Implicit, "not the token", "XOAUTH2",
       "echo " + token, "method=XOAUTH2"},
  };
  // Counts logins made so far, since Dovecot's log keeps the lines of earlier cases.
  std::size_t logins = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    owner_.received.clear();
    owner_.ends.clear();
    ASSERT_TRUE(dovecot.FillMailbox({Pop3Text(1), Pop3Text(2)}));
    auto session = owner_.NewPOP3("group", c.password);
    // The case's security mode; the other members are left at their defaults.
    session->SetSecurity({c.security, {}, {}, {}});
    session->SetAuthentication(c.mechanism, c.tokenCommand);
    // Implicit TLS uses Dovecot's second port; STLS starts in plain text on the usual one.
    RunSession(*session, c.security == Security::Implicit ? dovecot.TlsPort() : dovecot.Port());
    EXPECT_EQ(Subjects(owner_.received), (Lines{"message 2", "message 1"})) << dovecot.Log();
    EXPECT_EQ(owner_.ends, std::vector<SessionEnd>{SessionEnd::Ended});
    EXPECT_EQ(dovecot.MailboxCount(), 0u);
    EXPECT_EQ(presenter_->Texts(), Lines{});
    // Each login is logged with its mechanism and as made over TLS.
    ++logins;
    std::vector<std::string> lines;
    // Dovecot writes its log on its own schedule, so the test waits until there is a login line
    // for every login so far; the last one belongs to this case.
    ASSERT_TRUE(WaitUntil([&] {
      lines.clear();
      const std::string log = dovecot.Log();
      std::size_t at = 0;
      while ((at = log.find("Login: user=<group>", at)) != std::string::npos) {
        lines.push_back(log.substr(at, log.find('\n', at) - at));
        // Moves past the match just found so the next search finds the next login line.
        ++at;
      }
      return lines.size() >= logins;
    })) << dovecot.Log();
    EXPECT_NE(lines.back().find(c.logged), std::string::npos) << lines.back();
    EXPECT_NE(lines.back().find("TLS"), std::string::npos) << lines.back();
  }
}

TEST_F(DovecotTest, AMessageCutOffDuringRetrIsFetchedAgainNextTime) {
  // Message 1 carries 200000 x's, so a cut 50000 bytes into its RETR reply falls inside it.
  ASSERT_TRUE(dovecot_.FillMailbox({Pop3Text(1, 200000), Pop3Text(2), Pop3Text(3)}));
  CuttingProxy proxy(dovecot_.Port());
  ASSERT_TRUE(proxy.Listen());
  auto session = owner_.NewPOP3("group", "secret");

  // Cuts the reply after RETR 1, the last RETR, when messages 3 and 2 have already arrived.
  proxy.CutAfter("RETR 1", CuttingProxy::Direction::ToClient, 50000);
  RunSession(*session, proxy.Port());
  EXPECT_TRUE(proxy.HasCut());
  // The batch was never secured: its messages stay with the server only.
  // Dovecot deletes only at QUIT.
  EXPECT_TRUE(owner_.received.empty());
  EXPECT_EQ(dovecot_.MailboxCount(), 3u);

  // The second session runs through the same proxy; the cut has already happened once.
  RunSession(*session, proxy.Port());
  // After the cut session the next one begins with RSET.
  EXPECT_EQ(CommandLines(proxy.ClientBytes().at(1)).at(0), "RSET");
  EXPECT_EQ(dovecot_.MailboxCount(), 0u);
  EXPECT_EQ(Subjects(owner_.received), (Lines{"message 3", "message 2", "message 1"}));
  ASSERT_FALSE(owner_.received.empty());
  const Message& last = *owner_.received.back();
  EXPECT_EQ(last.subject, "message 1");
  // The long body arrives whole on the second try, CRLF line ends included.
  EXPECT_NE(last.body.find(std::string(200000, 'x') + "\r\nend"), std::string::npos);
  EXPECT_EQ(owner_.ends, (std::vector<SessionEnd>{SessionEnd::Ended, SessionEnd::Ended}));
}

// ---- The server role with swaks and smtplib as clients ------------------------------

class ServerRolePeerTest : public PeerTest {
 protected:
  // Every test here needs a listening server role and the attachment file on disk, so both are
  // made before the test body runs.
  void SetUp() override {
    PeerTest::SetUp();
    listener_ = owner_.NewClient();
    // Port 0 leaves the choice to the system; ListeningPort() reports the port in use.
    listener_->SetPort(0);
    ASSERT_TRUE(listener_->OpenListener("127.0.0.1"));
    ASSERT_TRUE(dir_.isValid());
    attachment_ = dir_.filePath("report.bin");
    QFile file(attachment_);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(AttachmentData()));
  }

  // 3000 bytes of i * 7, so all byte values occur and a lost or altered byte shows.
  static std::string AttachmentData() {
    std::string data;
    for (int i = 0; i < 3000; ++i) data.push_back(static_cast<char>(i * 7));
    return data;
  }

  // The listening port as text for the client command lines.
  QString Port() const { return QString::number(listener_->ListeningPort()); }

  // Checks the envelope sender, both recipients, subject, body text and the single attachment byte
  // for byte against the file the client sent.
  void ExpectReceived(const Message& m, const std::string& subject) {
    EXPECT_EQ(m.sender.address, "sam@far.test");
    Lines recipients;
    for (const auto& r : m.recipients) recipients.push_back(r->address);
    EXPECT_EQ(recipients, (Lines{"ann@office.test", "bob@office.test"}));
    EXPECT_EQ(m.subject, subject);
    EXPECT_NE(m.body.find("Hello from the test."), std::string::npos);
    ASSERT_EQ(m.attachments.size(), 1u);
    EXPECT_EQ(m.attachments.front()->fileName, "report.bin");
    EXPECT_EQ(AttachmentBytes(*m.attachments.front()), AttachmentData());
  }

  // The server-role socket every client in these tests connects to.
  std::unique_ptr<SMTPSocket> listener_;
  // Holds the attachment file and is removed with the fixture.
  QTemporaryDir dir_;
  QString attachment_;
};

TEST_F(ServerRolePeerTest, MailFromSwaksArrivesWhole) {
  QString output;
  ASSERT_EQ(RunClient("/usr/bin/swaks",
                      {"--server", "127.0.0.1", "--port", Port(), "--from", "sam@far.test", "--to",
                       "ann@office.test,bob@office.test", "--header", "Subject: From swaks",
                       "--header", "Date: Tue, 07 Jan 1997 10:20:30 +0100", "--body",
                       "Hello from the test.", "--attach-type", "application/octet-stream",
                       "--attach-name", "report.bin", "--attach", "@" + attachment_},
                      &output),
            0)
      << output.toStdString();
  // Read without waiting: the test relies on the message being in owner_.received once swaks has
  // exited.
  ASSERT_EQ(owner_.received.size(), 1u);
  ExpectReceived(*owner_.received.front(), "From swaks");
  EXPECT_EQ(owner_.received.front()->date, *ParseDate("Tue, 07 Jan 1997 10:20:30 +0100"));
}

TEST_F(ServerRolePeerTest, MailFromSmtplibArrivesWholeAndHostileClientsDoNotStopTheListener) {
  const QString script = PeerScriptDir() + "/smtplib_send.py";
  const QStringList arguments = {script, Port(), "sam@far.test", "ann@office.test, bob@office.test",
                                 "From smtplib", "Hello from the test.", attachment_};
  QString output;
  ASSERT_EQ(RunClient("/usr/bin/python3", arguments, &output), 0) << output.toStdString();
  ASSERT_EQ(owner_.received.size(), 1u);
  ExpectReceived(*owner_.received.front(), "From smtplib");
  // The smtplib script sends the same Date value as the swaks test does, as this check requires.
  EXPECT_EQ(owner_.received.front()->date, *ParseDate("Tue, 07 Jan 1997 10:20:30 +0100"));

  // A client that opens a transaction and vanishes, one that floods a
  // command line, one that never speaks: the next client is served.
  std::vector<std::unique_ptr<QTcpSocket>> hostile;
  // The first client opens a transaction and sends half a message; the other two send nothing at
  // first.
  for (const char* bytes : {"MAIL FROM:<x@y>\r\nRCPT TO:<z@w>\r\nDATA\r\nhalf a mess", "", ""}) {
    hostile.push_back(std::make_unique<QTcpSocket>());
    hostile.back()->connectToHost(QHostAddress::LocalHost, listener_->ListeningPort());
    ASSERT_TRUE(hostile.back()->waitForConnected(5000));
    hostile.back()->write(bytes);
  }
  // 100000 bytes with no line end, one command line far longer than any the server should hold.
  hostile[1]->write(QByteArray(100000, 'z'));
  hostile[0]->flush();
  hostile[1]->flush();
  // All three connections must be accepted and have server sessions before the first one leaves.
  ASSERT_TRUE(WaitUntil([&] { return owner_.serverSessions.size() == 3; }));
  // Drops the first connection in the middle of its DATA.
  hostile[0]->abort();

  // The listener still serves a well-behaved client while the other two connections stay open.
  ASSERT_EQ(RunClient("/usr/bin/python3", arguments, &output), 0) << output.toStdString();
  // Exactly two: the half message from the dropped client must not have been added.
  ASSERT_EQ(owner_.received.size(), 2u);
  ExpectReceived(*owner_.received.back(), "From smtplib");
}

// With a certificate, the listener takes mail under STARTTLS from swaks and
// from smtplib.
TEST_F(ServerRolePeerTest, MailUnderStartTlsFromSwaksAndSmtplib) {
  TestCertificates certificates;
  ASSERT_TRUE(certificates.Make()) << certificates.Error().toStdString();
  // Security::None with a certificate and key: the listener starts in plain text and offers
  // STARTTLS.
  listener_->SetSecurity(
      {Security::None, {},
       certificates.CertificateFile(TestCertificates::Host::Valid).toStdString(),
       certificates.KeyFile(TestCertificates::Host::Valid).toStdString()});
  // Opened again so the listener uses the certificate set just above.
  ASSERT_TRUE(listener_->OpenListener("127.0.0.1"));

  QString output;
  ASSERT_EQ(RunClient("/usr/bin/swaks",
                      {"--tls", "--server", "127.0.0.1", "--port", Port(), "--from",
                       "sam@far.test", "--to", "ann@office.test,bob@office.test", "--header",
                       "Subject: From swaks", "--body", "Hello from the test.", "--attach-type",
                       "application/octet-stream", "--attach-name", "report.bin", "--attach",
                       "@" + attachment_},
                      &output),
            0)
      << output.toStdString();
  // swaks reports in its output that TLS began, showing the message did not go in plain text.
  EXPECT_TRUE(output.contains("TLS started")) << output.toStdString();
  ASSERT_EQ(owner_.received.size(), 1u);
  ExpectReceived(*owner_.received.front(), "From swaks");

  ASSERT_EQ(RunClient("/usr/bin/python3",
                      {PeerScriptDir() + "/smtplib_send.py", "--starttls", Port(), "sam@far.test",
                       "ann@office.test, bob@office.test", "From smtplib", "Hello from the test.",
                       attachment_},
                      &output),
            0)
      << output.toStdString();
  // The second message arrives through a separate STARTTLS session from smtplib.
  ASSERT_EQ(owner_.received.size(), 2u);
  ExpectReceived(*owner_.received.back(), "From smtplib");
}

}  // namespace
}  // namespace corvane::internet
