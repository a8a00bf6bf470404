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
  const struct {
    const char* name;
    test::ScriptedSMTPServer::Script script;
    bool clean;
    std::string told;  // the start of the one message shown
  } cases[] = {
      {"clean_session", {}, true, works},
      {"greeting_refused", {.greeting = "554 no service here\r\n"}, false, ""},
      {"server_silent", {.silent = true}, false, failed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui::ScopedScriptedPresenter shown;
    test::ScriptedSMTPServer server(c.script);
    ASSERT_TRUE(server.Listen());
    EXPECT_EQ(RunConnectionTest({"127.0.0.1", server.Port(), {}}, 2s), c.clean);
    ASSERT_EQ(shown->Texts().size(), 1u);
    if (!c.told.empty()) {
      EXPECT_EQ(shown->Texts().front(), c.told);
    } else {
      // The session's own refusal, with the server's text.
      EXPECT_NE(shown->Texts().front().find("no service here"), std::string::npos) << shown->Texts().front();
    }
    for (const std::string& line : server.Transcript()) EXPECT_NE(line.rfind("MAIL", 0), 0u) << line;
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
  EXPECT_FALSE(RunConnectionTest({"127.0.0.1", port, {}}, 2s));
  EXPECT_FALSE(RunConnectionTest({"", 25, {}}, 2s));
  EXPECT_EQ(shown->Texts(), (std::vector<std::string>{strings::Format(strings::IDS_SECURITY_TEST_FAILED, "127.0.0.1"),
                                                      std::string(strings::Text(strings::IDS_NEED_HOST_ADDRESS))}));
}

}  // namespace
}  // namespace corvane::xp
