// TLS of the sessions against scripted servers in this process that use the
// throw-away certificates: which certificates pass, what the user is told
// about the others, and that nothing is sent to a host that was refused.

#include <gtest/gtest.h>

#include <QSslSocket>

#include <algorithm>

#include "platform/strings/StringIds.h"
#include "platform/strings/Strings.h"
#include "platform/ui/MessageBox.h"
#include "tests/provider/session/CertificateTest.h"
#include "tests/provider/session/SessionTestSupport.h"
#include "tests/support/peers/LoopbackPeers.h"
#include "tests/support/peers/ScriptedPOP3Server.h"
#include "tests/support/peers/TestCertificates.h"

namespace corvane::internet {
namespace {

using corvane::test::ScriptedPOP3Server;
using corvane::test::TestCertificates;
using corvane::test::WaitUntil;
using test::TestOwner;
using Host = TestCertificates::Host;
using Lines = std::vector<std::string>;

class TlsTest : public test::CertificateTest {
 protected:
  static ScriptedPOP3Server::Script Served(Host host) {
    ScriptedPOP3Server::Script script;
    script.mailbox = {"Subject: one\r\n\r\nBody\r\n"};
    script.certificateFile = certificates_->CertificateFile(host).toStdString();
    script.keyFile = certificates_->KeyFile(host).toStdString();
    return script;
  }

  // Runs one POP3 session with `security` against `server` to its end.
  void Run(ScriptedPOP3Server& server, const SessionSecurity& security,
           const std::string& mechanism = {}, const std::string& tokenCommand = {}) {
    ASSERT_TRUE(server.Listen());
    session_ = owner_.NewPOP3("group", "secret");
    session_->SetAuthentication(mechanism, tokenCommand);
    session_->SetSecurity(security);
    session_->SetPort(server.Port());
    ASSERT_TRUE(session_->OpenClient("127.0.0.1"));
    ASSERT_TRUE(WaitUntil([&] { return !owner_.ends.empty(); }));
  }

  // No text shown to the user holds the password.
  void ExpectNoSecretShown() {
    for (const std::string& text : presenter_->Texts())
      EXPECT_EQ(text.find("secret"), std::string::npos) << text;
  }

  TestOwner owner_;
  std::unique_ptr<POP3Socket> session_;
  ui::ScopedScriptedPresenter presenter_;
};

std::string Reasons(const std::vector<int>& ids) {
  std::string text;
  for (const int id : ids) text += (text.empty() ? "" : "; ") + std::string(strings::Text(id));
  return text;
}

TEST_F(TlsTest, CertificatesAreCheckedBeforeAnythingIsSent) {
  struct Case {
    const char* name;
    Host served;
    std::string pin;  // as the user might paste it
    std::vector<int> reasons;  // none: the session runs
  };
  const std::string validPin = certificates_->Fingerprint(Host::Valid);
  std::string selfSignedPin = certificates_->Fingerprint(Host::SelfSigned);
  std::erase(selfSignedPin, ':');
  std::transform(selfSignedPin.begin(), selfSignedPin.end(), selfSignedPin.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  const Case cases[] = {
      {"trusted, right name", Host::Valid, "", {}},
      {"expired", Host::Expired, "", {strings::IDS_TLS_REASON_EXPIRED}},
      {"wrong name", Host::WrongName, "", {strings::IDS_TLS_REASON_WRONG_NAME}},
      {"untrusted issuer", Host::SelfSigned, "", {strings::IDS_TLS_REASON_UNTRUSTED}},
      {"pinned self-signed", Host::SelfSigned, selfSignedPin, {}},
      {"self-signed, another pin", Host::SelfSigned, validPin,
       {strings::IDS_TLS_REASON_NOT_PINNED, strings::IDS_TLS_REASON_UNTRUSTED}},
      {"trusted, another pin", Host::Valid, " " + selfSignedPin.substr(0, 62) + "00",
       {strings::IDS_TLS_REASON_NOT_PINNED}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    owner_.ends.clear();
    owner_.received.clear();
    presenter_->Clear();
    auto script = Served(c.served);
    script.implicitTls = true;
    ScriptedPOP3Server server(script);
    Run(server, {Security::Implicit, c.pin, {}, {}});

    if (c.reasons.empty()) {
      EXPECT_EQ(server.Transcript(), (Lines{"<connect>", "<tls>", "CAPA", "USER group",
                                            "PASS secret", "LIST", "RETR 1", "DELE 1", "QUIT"}));
      EXPECT_EQ(owner_.received.size(), 1u);
      EXPECT_EQ(owner_.ends, std::vector<SessionEnd>{SessionEnd::Ended});
      EXPECT_TRUE(presenter_->Texts().empty());
    } else {
      // Not a byte of the protocol reached the server.
      EXPECT_EQ(server.Transcript(), Lines{"<connect>"});
      EXPECT_EQ(owner_.ends, std::vector<SessionEnd>{SessionEnd::POP3ConnectFailed});
      EXPECT_EQ(presenter_->Texts(),
                Lines{strings::Format(strings::IDS_TLS_CERTIFICATE_REFUSED,
                                      "127.0.0.1\n" + Reasons(c.reasons) + "\n" +
                                          certificates_->Fingerprint(c.served))});
    }
    ExpectNoSecretShown();
  }
}

// Nothing listening is a failed connection, not a refused certificate.
TEST_F(TlsTest, NoServerIsAFailedConnection) {
  session_ = owner_.NewPOP3("group", "secret");
  session_->SetSecurity({Security::Implicit, {}, {}, {}});
  session_->SetPort(corvane::test::FreeLoopbackPort());
  ASSERT_TRUE(session_->OpenClient("127.0.0.1"));
  ASSERT_TRUE(WaitUntil([&] { return !owner_.ends.empty(); }));
  EXPECT_EQ(owner_.ends, std::vector<SessionEnd>{SessionEnd::POP3ConnectFailed});
  EXPECT_EQ(presenter_->Texts(), Lines{});
}

TEST_F(TlsTest, PlainServerFailsTheHandshake) {
  ScriptedPOP3Server server(ScriptedPOP3Server::Script{});
  Run(server, {Security::Implicit, {}, {}, {}});
  EXPECT_EQ(server.Transcript(), Lines{"<connect>"});
  EXPECT_EQ(owner_.ends, std::vector<SessionEnd>{SessionEnd::POP3ConnectFailed});
  ASSERT_EQ(presenter_->Texts().size(), 1u);
  const std::string shown = strings::Format(strings::IDS_TLS_HANDSHAKE_FAILED, "127.0.0.1\n");
  EXPECT_EQ(presenter_->Texts()[0].substr(0, shown.size()), shown);
}

// After STLS the capabilities are asked again, and the login goes out only
// under TLS, to a server that refuses it in plain text.
TEST_F(TlsTest, Pop3StartsTlsBeforeTheLogin) {
  auto script = Served(Host::Valid);
  script.mailbox.push_back("Subject: two\r\n\r\nBody\r\n");
  script.capabilities.push_back("PIPELINING");
  script.loginOnlyOverTls = true;
  ScriptedPOP3Server server(script);
  Run(server, {Security::StartTls, {}, {}, {}});
  EXPECT_EQ(server.Transcript(),
            (Lines{"<connect>", "CAPA", "STLS", "<tls>", "CAPA", "USER group", "PASS secret", "LIST",
                   "RETR 2", "RETR 1", "DELE 2", "DELE 1", "QUIT"}));
  EXPECT_EQ(owner_.received.size(), 2u);
  EXPECT_TRUE(server.Mailbox().empty());
  EXPECT_TRUE(presenter_->Texts().empty());
}

// Replies a server (or anyone on the path) puts behind the +OK to STLS are
// not taken as replies to what the session sends under TLS: here a refusal
// of CAPA would hide the SASL list and turn AUTH into USER and PASS.
TEST_F(TlsTest, Pop3DropsWhatCameBehindStls) {
  auto script = Served(Host::Valid);
  script.sasl = {"PLAIN"};
  script.afterStls = "-ERR injected\r\n-ERR half a line";
  ScriptedPOP3Server server(script);
  Run(server, {Security::StartTls, {}, {}, {}});
  const Lines& t = server.Transcript();
  ASSERT_GE(t.size(), 6u);
  EXPECT_EQ(Lines(t.begin(), t.begin() + 5), (Lines{"<connect>", "CAPA", "STLS", "<tls>", "CAPA"}));
  EXPECT_TRUE(t[5].starts_with("AUTH PLAIN ")) << t[5];
  EXPECT_EQ(owner_.received.size(), 1u);
}

TEST_F(TlsTest, Pop3WithoutStlsEndsBeforeTheLogin) {
  for (const bool refuseCapa : {false, true}) {
    SCOPED_TRACE(refuseCapa ? "CAPA refused, STLS refused" : "STLS not listed");
    owner_.ends.clear();
    presenter_->Clear();
    auto script = Served(Host::Valid);
    script.offerStls = false;
    script.refuseCapa = refuseCapa;
    ScriptedPOP3Server server(script);
    Run(server, {Security::StartTls, {}, {}, {}});
    const Lines expected = refuseCapa ? Lines{"<connect>", "CAPA", "STLS", "QUIT"}
                                      : Lines{"<connect>", "CAPA", "QUIT"};
    EXPECT_EQ(server.Transcript(), expected);
    EXPECT_EQ(presenter_->Texts(), Lines{strings::Format(strings::IDS_POP3_NO_STLS, "127.0.0.1")});
    EXPECT_EQ(owner_.ends, std::vector<SessionEnd>{SessionEnd::Ended});
  }
}

// SASL after TLS: the mechanism the setting names, or the best the server
// lists; the scripted server checks the exact decoded response.
TEST_F(TlsTest, Pop3AuthenticatesWithSasl) {
  struct Case {
    const char* name;
    std::vector<std::string> listed;
    std::string setting;
    std::string tokenCommand;
    std::string serverToken;
    std::string firstWords;  // of the AUTH line
    bool loggedIn;
  };
  const std::string tokenCommand = "printf ' tok-abc123\\n'";
  const Case cases[] = {
      {"PLAIN, best listed", {"PLAIN"}, "", "", "", "AUTH PLAIN ", true},
      {"XOAUTH2 set", {"PLAIN", "XOAUTH2"}, "XOAUTH2", tokenCommand, "tok-abc123", "AUTH XOAUTH2 ", true},
      {"XOAUTH2, best listed with a token command", {"PLAIN", "XOAUTH2"}, "", tokenCommand,
       "tok-abc123", "AUTH XOAUTH2 ", true},
      {"XOAUTH2, token refused", {"XOAUTH2"}, "XOAUTH2", tokenCommand, "tok-other", "AUTH XOAUTH2 ",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    owner_.ends.clear();
    owner_.received.clear();
    presenter_->Clear();
    auto script = Served(Host::Valid);
    script.implicitTls = true;
    script.sasl = c.listed;
    script.token = c.serverToken;
    ScriptedPOP3Server server(script);
    Run(server, {Security::Implicit, {}, {}, {}}, c.setting, c.tokenCommand);
    const Lines& t = server.Transcript();
    ASSERT_GE(t.size(), 4u);
    EXPECT_EQ(t[3].substr(0, c.firstWords.size()), c.firstWords);
    EXPECT_EQ(std::count_if(t.begin(), t.end(), [](const std::string& l) { return l.starts_with("USER"); }), 0);
    if (c.loggedIn) {
      EXPECT_EQ(Lines(t.begin() + 4, t.end()), (Lines{"LIST", "RETR 1", "DELE 1", "QUIT"}));
      EXPECT_EQ(owner_.received.size(), 1u);
      EXPECT_TRUE(presenter_->Texts().empty());
    } else {
      EXPECT_EQ(Lines(t.begin() + 4, t.end()), Lines{"QUIT"});
      EXPECT_EQ(presenter_->Texts(),
                Lines{strings::Format(strings::IDS_POP3_AUTH_FAILED,
                                      "127.0.0.1\n-ERR [AUTH] Authentication failed.")});
    }
    for (const std::string& text : presenter_->Texts())
      EXPECT_EQ(text.find("tok-abc123"), std::string::npos) << text;
    ExpectNoSecretShown();
  }
}

// A mechanism set that cannot be used is reported, and nothing secret is
// sent in its place.
TEST_F(TlsTest, Pop3ReportsAMechanismThatCannotBeUsed) {
  struct Case {
    const char* name;
    std::string setting;
    std::vector<std::string> listed;
    SaslChoice::Problem problem;
  };
  const Case cases[] = {
      {"unknown", "CRAM-MD5", {"PLAIN"}, SaslChoice::Problem::UnknownSetting},
      {"not listed", "XOAUTH2", {"PLAIN"}, SaslChoice::Problem::NotOffered},
      {"no token command", "XOAUTH2", {"XOAUTH2"}, SaslChoice::Problem::NoToken},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    presenter_->Clear();
    owner_.ends.clear();
    auto script = Served(Host::Valid);
    script.implicitTls = true;
    script.sasl = c.listed;
    ScriptedPOP3Server server(script);
    Run(server, {Security::Implicit, {}, {}, {}}, c.setting);
    EXPECT_EQ(server.Transcript(), (Lines{"<connect>", "<tls>", "CAPA", "QUIT"}));
    EXPECT_EQ(presenter_->Texts(), Lines{DescribeProblem(c.problem, "127.0.0.1")});
  }
}

// ---- The listener's STARTTLS ------------------------------------------------

class ListenerTlsTest : public TlsTest {
 protected:
  // A listener on a free port; with `tls`, the valid certificate and key.
  void Listen(bool tls) {
    listener_ = owner_.NewClient();
    listener_->SetPort(0);
    if (tls)
      listener_->SetSecurity({Security::None, {},
                              certificates_->CertificateFile(Host::Valid).toStdString(),
                              certificates_->KeyFile(Host::Valid).toStdString()});
    ASSERT_TRUE(listener_->OpenListener("127.0.0.1"));
    client_.connectToHost("127.0.0.1", listener_->ListeningPort());
    ASSERT_EQ(Reply(), "220 Tavrik Internet service ready\r\n");
  }

  // Sends `text` in one write and returns the reply lines up to the last
  // one of a reply ("NNN " rather than "NNN-").
  std::string Say(const std::string& text) {
    client_.write(text.data(), static_cast<qint64>(text.size()));
    client_.flush();
    return Reply();
  }

  std::string Reply() {
    std::string reply;
    bool done = false;
    const auto complete = [&] {
      while (!done && client_.canReadLine()) {
        const std::string line = client_.readLine().toStdString();
        reply += line;
        done = line.size() >= 4 && line[3] == ' ';
      }
      return done;
    };
    EXPECT_TRUE(WaitUntil(complete)) << reply;
    return reply;
  }

  std::unique_ptr<SMTPSocket> listener_;
  QSslSocket client_;
};

TEST_F(ListenerTlsTest, OffersStartTlsOnlyWithACertificate) {
  Listen(false);
  EXPECT_EQ(Say("EHLO client\r\n"), "250 Tavrik \r\n");
  EXPECT_EQ(Say("STARTTLS\r\n"), std::string(strings::Text(strings::IDS_SMTP_UNRECOGNIZED)));
}

// After the handshake the session starts over: the MAIL the client sent
// behind STARTTLS is dropped, EHLO no longer offers STARTTLS, and a
// message is taken under TLS.
TEST_F(ListenerTlsTest, StartsOverUnderTlsWithoutWhatCameBeforeTheHandshake) {
  Listen(true);
  EXPECT_EQ(Say("EHLO client\r\n"), "250-Tavrik \r\n250 STARTTLS\r\n");
  EXPECT_EQ(Say("STARTTLS\r\nMAIL FROM:<mallory@far.test>\r\n"), "220 Ready to start TLS\r\n");
  client_.setPeerVerifyName("localhost");
  client_.startClientEncryption();
  ASSERT_TRUE(WaitUntil([&] { return client_.isEncrypted(); }));
  EXPECT_EQ(Say("RCPT TO:<ann@office.test>\r\n"), "503 Bad sequence of commands\r\n");
  EXPECT_EQ(Say("EHLO client\r\n"), "250 Tavrik \r\n");
  EXPECT_EQ(Say("STARTTLS\r\n"), "503 Bad sequence of commands\r\n");
  EXPECT_EQ(Say("MAIL FROM:<sam@far.test>\r\n"), "250 OK\r\n");
  EXPECT_EQ(Say("RCPT TO:<ann@office.test>\r\n"), "250 OK\r\n");
  EXPECT_EQ(Say("DATA\r\n"), "354 Start Mail Input\r\n");
  EXPECT_EQ(Say("Subject: under TLS\r\n\r\nHello.\r\n.\r\n"), "250 OK\r\n");
  ASSERT_EQ(owner_.received.size(), 1u);
  EXPECT_EQ(owner_.received.front()->sender.address, "sam@far.test");
  EXPECT_EQ(owner_.received.front()->subject, "under TLS");
}

}  // namespace
}  // namespace corvane::internet
