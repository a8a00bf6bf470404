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

class SMTPClientTest : public testing::Test {
 protected:
  void SetUp() override { test::PrepareSessionTest(); }

  // Runs one session of `session` against `server` to its end.
  void RunSession(SMTPSocket& session, const ScriptedSMTPServer& server) {
    const std::size_t endsBefore = owner_.ends.size();
    session.SetPort(server.Port());
    ASSERT_TRUE(session.OpenClient("127.0.0.1"));
    ASSERT_TRUE(WaitUntil([&] { return owner_.ends.size() > endsBefore; }));
  }

  void QueueTwo() {
    owner_.outgoing.push_back(MakeMessage("first", "ann@office.test",
                                          {{RecipientTo, "bob@example.test"},
                                           {RecipientCc, "cy@example.test"},
                                           {RecipientBcc, "di@example.test"}},
                                          "Hello.\r\n.\r\n.hidden\r\nend"));
    owner_.outgoing.push_back(
        MakeMessage("second", "ann@office.test", {{RecipientTo, "bob@example.test"}}, "Two."));
  }

  std::string Helo() const { return "HELO " + QHostInfo::localHostName().toStdString(); }

  TestOwner owner_;
  ui::ScopedScriptedPresenter presenter_;
};

TEST_F(SMTPClientTest, SendsEveryQueuedMessageInOneSession) {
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

    const std::vector<std::string> expected = {
        "<connect>", Helo(),
        "MAIL FROM:<ann@office.test>", "RCPT TO:<bob@example.test>", "RCPT TO:<cy@example.test>",
        "RCPT TO:<di@example.test>", "DATA", "<content>",
        "MAIL FROM:<ann@office.test>", "RCPT TO:<bob@example.test>", "DATA", "<content>",
        "QUIT"};
    EXPECT_EQ(server.Transcript(), expected);
    EXPECT_TRUE(owner_.outgoing.empty());
    EXPECT_EQ(owner_.ends, std::vector<SessionEnd>{SessionEnd::SMTPClientEnded});
    EXPECT_EQ(session->State(), SMTPState::Idle);
    EXPECT_FALSE(session->IsConnected());
    ASSERT_EQ(server.Contents().size(), 2u);
    // Leading dots are doubled on the wire, so the lone "." is no end.
    EXPECT_NE(server.Contents()[0].find("\r\nHello.\r\n..\r\n..hidden\r\nend\r\n"), std::string::npos);
    EXPECT_NE(server.Contents()[0].find("Subject: first\r\n"), std::string::npos);
  }
}

TEST_F(SMTPClientTest, ARefusalKeepsTheMessageQueuedAndQuits) {
  const struct {
    const char* name;
    std::map<std::string, std::deque<std::string>> replies;
    std::vector<std::string> lastLines;  // the end of the transcript
  } cases[] = {
      {"mail_from_refused", {{"MAIL", {"553 sender rejected\r\n"}}},
       {"MAIL FROM:<ann@office.test>", "QUIT"}},
      {"second_rcpt_refused", {{"RCPT", {"250 ok\r\n", "550 5.1.1 no such user\r\n"}}},
       {"RCPT TO:<bob@example.test>", "RCPT TO:<cy@example.test>", "QUIT"}},
      {"data_refused", {{"DATA", {"554 no valid recipients\r\n"}}}, {"DATA", "QUIT"}},
      {"content_refused", {{".", {"451 4.3.0 try again later\r\n"}}}, {"DATA", "<content>", "QUIT"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    owner_.outgoing.clear();
    owner_.ends.clear();
    QueueTwo();
    ScriptedSMTPServer::Script script;
    script.replies = c.replies;
    ScriptedSMTPServer server(script);
    ASSERT_TRUE(server.Listen());
    auto session = owner_.NewClient();
    RunSession(*session, server);

    const auto& transcript = server.Transcript();
    ASSERT_GE(transcript.size(), c.lastLines.size());
    EXPECT_EQ(std::vector<std::string>(transcript.end() - c.lastLines.size(), transcript.end()),
              c.lastLines);
    EXPECT_EQ(Subjects(owner_.outgoing), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(owner_.ends, std::vector<SessionEnd>{SessionEnd::SMTPClientEnded});
    EXPECT_EQ(session->State(), SMTPState::Idle);
  }
}

TEST_F(SMTPClientTest, ACutOffSessionIsFollowedByRsetThenHelo) {
  QueueTwo();
  ScriptedSMTPServer::Script script;
  script.cutInContentAfter = 10;
  ScriptedSMTPServer server(script);
  ASSERT_TRUE(server.Listen());
  auto session = owner_.NewClient();

  RunSession(*session, server);
  EXPECT_EQ(owner_.ends, std::vector<SessionEnd>{SessionEnd::SMTPClientEnded});
  EXPECT_EQ(Subjects(owner_.outgoing), (std::vector<std::string>{"first", "second"}));
  EXPECT_NE(session->State(), SMTPState::Idle);

  RunSession(*session, server);
  const auto& transcript = server.Transcript();
  const auto reconnect = std::find(transcript.begin() + 1, transcript.end(), "<connect>");
  const std::vector<std::string> second(reconnect, transcript.end());
  ASSERT_GE(second.size(), 4u);
  EXPECT_EQ(second[0], "<connect>");
  EXPECT_EQ(second[1], "RSET");
  EXPECT_EQ(second[2], Helo());
  EXPECT_EQ(second[3], "MAIL FROM:<ann@office.test>");
  EXPECT_TRUE(owner_.outgoing.empty());
  EXPECT_EQ(session->State(), SMTPState::Idle);
}

TEST_F(SMTPClientTest, AnAddressThatWouldBreakACommandIsNeverSent) {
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
    owner_.outgoing.push_back(MakeMessage("bad", "ann@office.test", {{RecipientTo, address}}, "x"));
    owner_.outgoing.push_back(MakeMessage("good", "ann@office.test", {{RecipientTo, "bob@example.test"}}, "y"));
    owner_.outgoing.push_back(MakeMessage("bad sender", address, {{RecipientTo, "bob@example.test"}}, "z"));
    ScriptedSMTPServer server({});
    ASSERT_TRUE(server.Listen());
    auto session = owner_.NewClient();
    RunSession(*session, server);

    for (const std::string& line : server.Transcript()) EXPECT_EQ(line.find("evil"), std::string::npos);
    EXPECT_EQ(server.Contents().size(), 1u);
    EXPECT_EQ(Subjects(owner_.outgoing), (std::vector<std::string>{"bad", "bad sender"}));
    ASSERT_TRUE(WaitUntil([&] { return presenter_->Shown().size() == 2; }));
    EXPECT_EQ(presenter_->Texts()[0], strings::Format(strings::IDS_SMTP_UNSAFE_ADDRESS, "bad"));
    EXPECT_EQ(presenter_->Texts()[1], strings::Format(strings::IDS_SMTP_UNSAFE_ADDRESS, "bad sender"));
  }
}

TEST_F(SMTPClientTest, EmptyQueueAndMessageWithoutRecipients) {
  {
    ScriptedSMTPServer server({});
    ASSERT_TRUE(server.Listen());
    auto session = owner_.NewClient();
    RunSession(*session, server);
    EXPECT_EQ(server.Transcript(), (std::vector<std::string>{"<connect>", Helo(), "QUIT"}));
  }
  {
    owner_.outgoing.push_back(MakeMessage("nobody", "ann@office.test", {}, "x"));
    ScriptedSMTPServer server({});
    ASSERT_TRUE(server.Listen());
    auto session = owner_.NewClient();
    RunSession(*session, server);
    EXPECT_EQ(server.Transcript(),
              (std::vector<std::string>{"<connect>", Helo(), "MAIL FROM:<ann@office.test>", "DATA",
                                        "<content>", "QUIT"}));
  }
}

TEST_F(SMTPClientTest, ConnectsByHostNameAndByDottedAddress) {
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
    EXPECT_EQ(server.Transcript(), (std::vector<std::string>{"<connect>", Helo(), "QUIT"}));
  }
}

TEST_F(SMTPClientTest, AFailedConnectionTouchesNothing) {
  QueueTwo();
  auto session = owner_.NewClient();
  session->SetPort(FreeLoopbackPort());
  ASSERT_TRUE(session->OpenClient("127.0.0.1"));
  ASSERT_TRUE(WaitUntil([&] { return !owner_.ends.empty(); }));
  EXPECT_EQ(owner_.ends, std::vector<SessionEnd>{SessionEnd::SMTPConnectFailed});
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
    session->SetTimeouts({std::chrono::milliseconds(300), std::chrono::milliseconds(300)});
    RunSession(*session, server);
    EXPECT_EQ(owner_.ends, std::vector<SessionEnd>{SessionEnd::SMTPClientEnded});
    EXPECT_EQ(owner_.outgoing.size(), 2u);
    EXPECT_FALSE(session->IsConnected());
    // Not a normal end: the next connection starts with RSET.
    EXPECT_NE(session->State(), SMTPState::Idle);
  }
}

}  // namespace
}  // namespace corvane::internet
