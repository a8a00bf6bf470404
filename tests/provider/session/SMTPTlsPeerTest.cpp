// The SMTP client against aiosmtpd with the throw-away certificates:
// STARTTLS, or TLS from the first byte, then AUTH PLAIN or LOGIN with the
// workgroup's login; a refused login sends no mail and shows no password.

#include <gtest/gtest.h>

#include "platform/strings/StringIds.h"
#include "platform/strings/Strings.h"
#include "platform/ui/MessageBox.h"
#include "provider/mime/Encoders.h"
#include "tests/provider/session/CertificateTest.h"
#include "tests/provider/session/SessionTestSupport.h"
#include "tests/support/peers/LoopbackPeers.h"
#include "tests/support/peers/TestCertificates.h"

namespace corvane::internet {
namespace {

using corvane::test::PeerProcess;
using corvane::test::PeerScriptDir;
using corvane::test::TestCertificates;
using corvane::test::WaitUntil;
using test::MakeMessage;
using test::Subjects;
using test::TestOwner;
using Lines = std::vector<std::string>;

// Runs a Python SMTP peer with the valid test certificate and key, and checks what the client
// session sends to it. Server events are accumulated in output_, which each case must clear.
class SMTPTlsPeerTest : public test::CertificateTest {
 protected:
  // Starts the server for login group / `password`; its port, 0 on failure.
  std::uint16_t StartServer(PeerProcess& peer, bool implicit) {
    // StartListening hands the chosen port to the lambda, which builds the peer's command line.
    // The login the peer accepts is passed here, and the test's refusal check compares against the
    // same password.
    const std::uint16_t port = peer.StartListening("/usr/bin/python3", [&](std::uint16_t port) {
      QStringList arguments{PeerScriptDir() + "/smtp_tls_auth_peer.py", QString::number(port),
                            certificates_->CertificateFile(TestCertificates::Host::Valid),
                            certificates_->KeyFile(TestCertificates::Host::Valid), "group", "s3cret-pw"};
      // The extra flag is passed only for the implicit-TLS cases.
      if (implicit) arguments << "--implicit";
      return arguments;
    });
    // Each poll folds new peer output into output_ and then checks the accumulated text for the
    // READY marker.
    const auto ready = [&] {
      Events(peer);
      return output_.contains("READY");
    };
    // A port is returned only once READY has been seen. A failed start, or no READY before
    // WaitUntil gives up, both return 0.
    if (port != 0 && !WaitUntil(ready)) return 0;
    return port;
  }

  // The server's event lines so far, READY left out.
  Lines Events(PeerProcess& peer) {
    // Lines are cut from all the output gathered so far, so every call returns the full event list
    // rather than just the new lines.
    output_ += peer.Output();
    Lines lines;
    for (const QString& line : output_.split('\n', Qt::SkipEmptyParts))
      if (line != "READY") lines.push_back(line.toStdString());
    return lines;
  }

  QString output_;
  TestOwner owner_;
  ui::ScopedScriptedPresenter presenter_;
};

TEST_F(SMTPTlsPeerTest, SendsAfterTlsAndLoginOrNotAtAll) {
  struct Case {
    const char* name;
    Security security;
    std::string mechanism;
    std::string password;
    Lines events;
  } cases[] = {
      {"STARTTLS, PLAIN", Security::StartTls, "PLAIN", "s3cret-pw",
       {"EHLO", "STARTTLS", "EHLO", "AUTH PLAIN group ok", "MAIL ann@office.test", "DATA first",
        "MAIL ann@office.test", "DATA second", "QUIT"}},
      {"STARTTLS, LOGIN", Security::StartTls, "LOGIN", "s3cret-pw",
       {"EHLO", "STARTTLS", "EHLO", "AUTH LOGIN group ok", "MAIL ann@office.test", "DATA first",
        "MAIL ann@office.test", "DATA second", "QUIT"}},
      {"TLS from the first byte, best offered", Security::Implicit, "", "s3cret-pw",
       {"EHLO", "AUTH PLAIN group ok", "MAIL ann@office.test", "DATA first", "MAIL ann@office.test",
        "DATA second", "QUIT"}},
      {"wrong password", Security::StartTls, "", "wrong-pw",
       {"EHLO", "STARTTLS", "EHLO", "AUTH PLAIN group refused", "QUIT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The owner, presenter and output_ outlive the loop, so they are reset here; otherwise one
    // case's ends, texts or events would leak into the next.
    owner_.ends.clear();
    owner_.outgoing.clear();
    presenter_->Clear();
    output_.clear();
    PeerProcess peer;
    const std::uint16_t port = StartServer(peer, c.security == Security::Implicit);
    ASSERT_NE(port, 0);
    owner_.outgoing.push_back(MakeMessage("first", "ann@office.test", {{RecipientTo, "bob@far.test"}}, "1"));
    owner_.outgoing.push_back(MakeMessage("second", "ann@office.test", {{RecipientTo, "cy@far.test"}}, "2"));
    auto session = owner_.NewClient();
    session->SetSecurity({c.security, {}, {}, {}});
    // An empty mechanism leaves the choice to the session; the expected events show it picking
    // PLAIN.
    session->SetAuthentication({true, "group", c.password, c.mechanism, ""});
    session->SetPort(port);
    ASSERT_TRUE(session->OpenClient("localhost"));
    ASSERT_TRUE(WaitUntil([&] { return !owner_.ends.empty(); }, std::chrono::seconds(60)));
    EXPECT_EQ(owner_.ends, std::vector<SessionEnd>{SessionEnd::SMTPClientEnded});
    // The events are compared only once at least the expected count has arrived, so any extra or
    // missing event still fails the exact comparison below.
    ASSERT_TRUE(WaitUntil([&] { return Events(peer).size() >= c.events.size(); }));
    EXPECT_EQ(Events(peer), c.events);

    const bool refused = c.password != "s3cret-pw";
    // A refused login must leave both messages queued; a successful one must empty the queue.
    EXPECT_EQ(Subjects(owner_.outgoing), refused ? (Lines{"first", "second"}) : Lines{});
    if (refused) {
      ASSERT_TRUE(WaitUntil([&] { return !presenter_->Texts().empty(); }));
      EXPECT_NE(presenter_->Texts()[0].find("535 5.7.8 Authentication credentials invalid"), std::string::npos)
          << presenter_->Texts()[0];
    } else {
      EXPECT_TRUE(presenter_->Texts().empty());
    }
    const std::string secret = c.password;
    // Both the raw password and its Base64 form are checked, because AUTH PLAIN and AUTH LOGIN
    // send it Base64-encoded.
    const std::string secretBase64 = Base64Encode(
        std::span(reinterpret_cast<const std::uint8_t*>(secret.data()), secret.size()), false);
    for (const std::string& text : presenter_->Texts()) {
      EXPECT_EQ(text.find(secret), std::string::npos) << text;
      EXPECT_EQ(text.find(secretBase64), std::string::npos) << text;
    }
  }
}

}  // namespace
}  // namespace corvane::internet
