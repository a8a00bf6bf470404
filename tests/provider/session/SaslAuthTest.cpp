// The SASL mechanism choice, the responses each mechanism sends, and the
// token command.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <optional>

#include "provider/mime/Encoders.h"
#include "provider/session/SaslAuth.h"
#include "tests/provider/session/SessionTestSupport.h"
#include "tests/support/peers/LoopbackPeers.h"

namespace corvane::internet {
namespace {

using corvane::test::WaitUntil;
using Problem = SaslChoice::Problem;

// The string is built from the byte range, so embedded NUL bytes, as in a PLAIN response, survive.
std::string Decoded(std::string_view base64) {
  const Bytes bytes = Base64Decode(base64);
  return {bytes.begin(), bytes.end()};
}

// The situation fields are: the configured setting, the mechanisms the server offers, whether the
// channel is TLS, and whether a token command exists.
struct ChoiceCase {
  const char* name;
  SaslSituation situation;
  std::optional<SaslMechanism> mechanism;
  Problem problem;
};

constexpr auto kPlain = SaslMechanism::Plain;
constexpr auto kLogin = SaslMechanism::Login;
constexpr auto kXOAuth2 = SaslMechanism::XOAuth2;

TEST(SaslChoiceTest, ChoosesFromSettingOfferAndChannel) {
  const ChoiceCase cases[] = {
      {"best over TLS is PLAIN", {"", {kLogin, kPlain}, true, false}, kPlain, Problem::None},
      {"LOGIN when PLAIN is not offered", {"", {kLogin}, true, false}, kLogin, Problem::None},
      {"XOAUTH2 first with a token command", {"", {kPlain, kXOAuth2}, true, true}, kXOAuth2,
       Problem::None},
      {"XOAUTH2 without a token command is skipped", {"", {kXOAuth2, kPlain}, true, false}, kPlain,
       Problem::None},
      {"best over plain text sends no password", {"", {kPlain}, false, false}, std::nullopt,
       Problem::NeedsTls},
      {"XOAUTH2 needs no TLS", {"", {kPlain, kXOAuth2}, false, true}, kXOAuth2, Problem::None},
      {"nothing offered", {"", {}, true, true}, std::nullopt, Problem::NotOffered},
      {"setting in any case", {" login ", {kPlain, kLogin}, true, false}, kLogin, Problem::None},
      {"setting not offered", {"LOGIN", {kPlain}, true, false}, std::nullopt, Problem::NotOffered},
      {"setting PLAIN over plain text", {"PLAIN", {kPlain}, false, false}, std::nullopt,
       Problem::NeedsTls},
      {"setting XOAUTH2 without command", {"XOAUTH2", {kXOAuth2}, true, false}, std::nullopt,
       Problem::NoToken},
      {"setting XOAUTH2", {"XOAUTH2", {kPlain, kXOAuth2}, true, true}, kXOAuth2, Problem::None},
      {"unknown setting", {"CRAM-MD5", {kPlain}, true, false}, std::nullopt,
       Problem::UnknownSetting},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.name);
    const SaslChoice choice = ChooseMechanism(c.situation);
    EXPECT_EQ(choice.mechanism, c.mechanism);
    EXPECT_EQ(choice.problem, c.problem);
    // A description text is expected exactly when there is a problem, and an empty one when there
    // is none.
    EXPECT_EQ(DescribeProblem(choice.problem, "mail.test").empty(), c.problem == Problem::None);
  }
}

TEST(SaslChoiceTest, ParsesServerLists) {
  EXPECT_EQ(ParseMechanisms("PLAIN LOGIN"), (std::vector{kPlain, kLogin}));
  // Names match in any case and extra spaces are tolerated. Unknown names are dropped, and a
  // repeated name is kept once, in order of first appearance.
  EXPECT_EQ(ParseMechanisms("cram-md5 xoauth2  plain PLAIN"), (std::vector{kXOAuth2, kPlain}));
  EXPECT_TRUE(ParseMechanisms("").empty());
  EXPECT_TRUE(ParseMechanisms("GSSAPI OAUTHBEARER").empty());
}

TEST(SaslExchangeTest, SendsEachMechanismsResponses) {
  SaslExchange plain(kPlain, "ann", "pa55");
  const std::string command = plain.Command();
  ASSERT_EQ(command.rfind("PLAIN ", 0), 0u);
  // The PLAIN initial response is 9 bytes: an empty authorization identity, NUL, "ann", NUL,
  // "pa55".
  EXPECT_EQ(Decoded(command.substr(6)), std::string("\0ann\0pa55", 9));
  // "*" cancels the SASL exchange, so any challenge after the initial response ends the attempt.
  EXPECT_EQ(plain.Respond(), "*");

  SaslExchange xoauth2(kXOAuth2, "ann@example.test", "ya29.tok");
  const std::string oauthCommand = xoauth2.Command();
  ASSERT_EQ(oauthCommand.rfind("XOAUTH2 ", 0), 0u);
  // The XOAUTH2 fields are separated by \x01, and the response ends with two of them.
  EXPECT_EQ(Decoded(oauthCommand.substr(8)), "user=ann@example.test\x01" "auth=Bearer ya29.tok\x01\x01");
  EXPECT_EQ(xoauth2.Respond(), "");  // the error challenge is answered empty
  EXPECT_EQ(xoauth2.Respond(), "*");

  SaslExchange login(kLogin, "ann", "pa55");
  // LOGIN sends no initial response. The user name and the password each answer one challenge,
  // Base64-encoded.
  EXPECT_EQ(login.Command(), "LOGIN");
  EXPECT_EQ(Decoded(login.Respond()), "ann");
  EXPECT_EQ(Decoded(login.Respond()), "pa55");
  EXPECT_EQ(login.Respond(), "*");
}

class TokenCommandTest : public testing::Test {
 protected:
  void SetUp() override {
    test::PrepareSessionTest();
    ASSERT_TRUE(dir_.isValid());
  }

  // A shell script in the test's folder with `body`, made executable.
  std::string Script(const std::string& name, const std::string& body) {
    const std::string path = dir_.filePath(QString::fromStdString(name)).toStdString();
    std::ofstream(path) << "#!/bin/sh\n" << body;
    QFile::setPermissions(QString::fromStdString(path),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
  }

  std::optional<TokenCommand::Result> Run(const std::string& command) {
    std::optional<TokenCommand::Result> result;
    int calls = 0;
    // The callback counts its calls; exactly one result is expected per run.
    command_.Run(command, [&](TokenCommand::Result r) {
      ++calls;
      result = std::move(r);
    });
    // The command runs beside the event loop, not inside Run.
    EXPECT_TRUE(command_.IsRunning());
    // The command finishes beside the event loop, so the result is awaited here rather than
    // expected on return from Run.
    EXPECT_TRUE(WaitUntil([&] { return calls > 0; }));
    EXPECT_EQ(calls, 1);
    return result;
  }

  QTemporaryDir dir_;
  TokenCommand command_;
};

TEST_F(TokenCommandTest, TakesTrimmedStandardOutput) {
  // Standard error is ignored. Surrounding spaces and trailing blank lines are cut from standard
  // output, and arguments may follow the script path.
  const auto result = Run(Script("token", "echo 'ignored' >&2\nprintf '  ya29.tok-1 \\n\\n'\n") +
                          " --account 'ann'");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->token, "ya29.tok-1");
  EXPECT_TRUE(result->failure.empty());
}

TEST_F(TokenCommandTest, FailuresGiveAMessageWithoutTheOutput) {
  struct Case {
    const char* name;
    std::string body;
    std::string expected;
  } cases[] = {
      {"exit status", "echo secret-output\nexit 3\n", "exit status 3"},
      {"no output", "exit 0\n", "no token"},
      {"too much output", "head -c 70000 /dev/zero | tr '\\0' x\n", "more than a token"},
      {"cannot run", "", "exit status 126"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case's index in the array gives each case its own script file.
    std::string script = Script("case" + std::to_string(&c - cases), c.body);
    // Without execute permission, the shell reports status 126, the status for a file it cannot
    // execute.
    if (c.body.empty()) QFile::setPermissions(QString::fromStdString(script), QFileDevice::ReadOwner);
    const auto result = Run(script);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->token.empty());
    EXPECT_NE(result->failure.find(c.expected), std::string::npos) << result->failure;
    // A failure message must not carry anything the command printed.
    EXPECT_EQ(result->failure.find("secret-output"), std::string::npos);
  }
}

TEST_F(TokenCommandTest, StopsACommandThatTakesTooLong) {
  // The 200 ms timeout stops the 30-second sleep long before it ends. Afterwards the result must
  // say the token did not come in time, and nothing may still be running.
  command_.SetTimeout(std::chrono::milliseconds(200));
  const auto result = Run(Script("slow", "sleep 30\necho late\n"));
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->token.empty());
  EXPECT_NE(result->failure.find("in time"), std::string::npos) << result->failure;
  EXPECT_FALSE(command_.IsRunning());
}

}  // namespace
}  // namespace corvane::internet
