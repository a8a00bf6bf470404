// The settings sheet's connection test against scripted SMTP servers on
// loopback: a clean session says so, and every failure is told once, by the
// session or by the test, and never as success; no message is ever sent.
#include <gtest/gtest.h>

#include <QTcpServer>

#include "platform/strings/Strings.h"
#include "platform/ui/MessageBox.h"
#include "provider/xp/ConnectionTest.h"
#include "tests/support/peers/LoopbackPeers.h"
#include "tests/support/peers/ScriptedSMTPServer.h"

namespace corvane::xp {
namespace {

using namespace std::chrono_literals;

TEST(ConnectionTest, TellsTheOutcomeOnceAndSendsNothing) {
  test::EnsureQtApp();
  const std::string works = strings::Format(strings::IDS_SECURITY_TEST_PASSED, "127.0.0.1");
  const std::string failed = strings::Format(strings::IDS_SECURITY_TEST_FAILED, "127.0.0.1");
  const std::string offersPlain = "250-scripted.test\r\n250 AUTH PLAIN LOGIN\r\n";
  const struct {
    const char* name;
    test::ScriptedSMTPServer::Script script;
    bool logOn;
    bool clean;
    std::string told;  // the one message shown; empty: the session's own
  } cases[] = {
      {"clean_session", {}, false, true, works},
      {"greeting_refused", {.greeting = "554 no service here\r\n"}, false, false, ""},
      {"server_silent", {.silent = true}, false, false, failed},
      // The password never goes over plain text, so the test fails.
      {"logon_over_plain_text", {.replies = {{"EHLO", {offersPlain}}}}, true, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui::ScopedScriptedPresenter shown;
    test::ScriptedSMTPServer server(c.script);
    ASSERT_TRUE(server.Listen());
    internet::SMTPSocket::Authentication login{c.logOn, "group", "secret-pw", "", ""};
    EXPECT_EQ(RunConnectionTest({"127.0.0.1", server.Port(), {}, login}, 2s), c.clean);
    ASSERT_EQ(shown->Texts().size(), 1u);
    if (!c.told.empty()) {
      EXPECT_EQ(shown->Texts().front(), c.told);
    } else {
      EXPECT_NE(shown->Texts().front().find(c.logOn ? "127.0.0.1" : "no service here"), std::string::npos)
          << shown->Texts().front();
    }
    for (const std::string& line : server.Transcript()) {
      EXPECT_NE(line.rfind("MAIL", 0), 0u) << line;
      EXPECT_NE(line.rfind("AUTH", 0), 0u) << line;
      EXPECT_EQ(line.find("secret-pw"), std::string::npos) << line;
    }
  }
}

TEST(ConnectionTest, NoServerOrNoHostIsAFailure) {
  test::EnsureQtApp();
  ui::ScopedScriptedPresenter shown;
  // A port that was free a moment ago: nothing answers there.
  std::uint16_t port = 0;
  {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    port = probe.serverPort();
  }
  EXPECT_FALSE(RunConnectionTest({"127.0.0.1", port, {}, {}}, 2s));
  EXPECT_FALSE(RunConnectionTest({"", 25, {}, {}}, 2s));
  EXPECT_EQ(shown->Texts(), (std::vector<std::string>{strings::Format(strings::IDS_SECURITY_TEST_FAILED, "127.0.0.1"),
                                                      std::string(strings::Text(strings::IDS_NEED_HOST_ADDRESS))}));
}

}  // namespace
}  // namespace corvane::xp
