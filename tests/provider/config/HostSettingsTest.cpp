/*
 * Tests how HostSettings reads the Host section of an INI-format QSettings. Numbers and texts are
 * trimmed, and a value that does not parse or is out of range keeps its default. The Security mode
 * chooses the default ports and whether SMTP AUTH is used, unless those keys are set. LoadFrom
 * writes the values into a new file in a temporary folder and loads from it, so each case starts
 * from an empty file. Further tests cover the client and listener session security, loading from
 * the application's own settings, and writing the security fields back.
 */
#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

#include <map>
#include <string>

#include "provider/config/HostSettings.h"

namespace corvane::config {
namespace {

// One row of the table test: the values written to the file and the settings they must give.
struct Case {
  const char* name;
  std::map<std::string, std::string> values;  // keys of section "Host"
  HostSettings expected;
};

// The settings loaded from a file whose section "Host" holds `values`.
HostSettings LoadFrom(const std::map<std::string, std::string>& values) {
  // The folder and its file are removed when LoadFrom returns; the settings come back by value,
  // already read.
  QTemporaryDir dir;
  EXPECT_TRUE(dir.isValid());
  QSettings settings(dir.filePath("Corvane.conf"), QSettings::IniFormat);
  // A key written as Host/<key> lands in section Host of the INI file.
  for (const auto& [key, value] : values)
    settings.setValue(QString("Host/%1").arg(key.c_str()), QString::fromStdString(value));
  return HostSettings::Load(settings);
}

// Builds the expected settings in the order that the braced initialization of HostSettings takes
// them, so the argument order matters.
HostSettings Expect(std::uint16_t smtp, std::uint16_t pop3, std::uint16_t listen,
                    std::string address, std::size_t maxSize) {
  return HostSettings{smtp, pop3, listen, std::move(address), maxSize};
}

TEST(HostSettings, ReadsTheHostSectionAndFallsBackToTheDefaults) {
  // 25 MiB, the size expected whenever MaxMessageSize is missing or invalid.
  const std::size_t kDefaultMax = 25 * 1024 * 1024;
  // Ports are accepted from 1 to 65535 and the size only above zero. "11O" ends in a letter O, so
  // a number followed by other characters is refused as well.
  const Case cases[] = {
      {"missing_section", {}, Expect(587, 110, 25, "", kDefaultMax)},
      {"all_set",
       {{"SMTPPort", "2525"}, {"POP3Port", "1110"}, {"ListenPort", "2526"},
        {"ListenAddress", "127.0.0.1"}, {"MaxMessageSize", "1048576"}},
       Expect(2525, 1110, 2526, "127.0.0.1", 1048576)},
      {"blanks_around_values", {{"SMTPPort", " 2525 "}, {"ListenAddress", " ::1 "}},
       Expect(2525, 110, 25, "::1", kDefaultMax)},
      {"not_numbers", {{"SMTPPort", "smtp"}, {"POP3Port", "11O"}, {"MaxMessageSize", "big"}},
       Expect(587, 110, 25, "", kDefaultMax)},
      {"out_of_range", {{"SMTPPort", "0"}, {"POP3Port", "65536"}, {"ListenPort", "-25"},
                        {"MaxMessageSize", "0"}},
       Expect(587, 110, 25, "", kDefaultMax)},
      {"highest_port", {{"ListenPort", "65535"}}, Expect(587, 110, 65535, "", kDefaultMax)},
  };
  // Only the five fields in the table are compared, and SCOPED_TRACE names the case that fails.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HostSettings host = LoadFrom(c.values);
    EXPECT_EQ(host.smtpPort, c.expected.smtpPort);
    EXPECT_EQ(host.pop3Port, c.expected.pop3Port);
    EXPECT_EQ(host.listenPort, c.expected.listenPort);
    EXPECT_EQ(host.listenAddress, c.expected.listenAddress);
    EXPECT_EQ(host.maxMessageSize, c.expected.maxMessageSize);
  }
}

// Security decides the default ports and whether SMTP AUTH is used; a port
// or SMTPAuth that is set stays as set.
TEST(HostSettings, SecurityGivesTheDefaultPortsAndAuthentication) {
  using internet::Security;
  struct SecurityCase {
    const char* name;
    std::map<std::string, std::string> values;
    Security security;
    std::uint16_t smtpPort;
    std::uint16_t pop3Port;
    bool smtpAuth;
  };
  // Security 0, 1 and 2 give None, StartTls and Implicit, and any other value falls back to
  // StartTls. Implicit moves the default ports to 465 and 995, and None moves SMTP to 25. SMTPAuth
  // is on by default except under None, and only 0 or 1 change it.
  const SecurityCase cases[] = {
      {"default", {}, Security::StartTls, 587, 110, true},
      {"plain", {{"Security", "0"}}, Security::None, 25, 110, false},
      {"starttls", {{"Security", "1"}}, Security::StartTls, 587, 110, true},
      {"tls", {{"Security", " 2 "}}, Security::Implicit, 465, 995, true},
      {"tls_ports_set", {{"Security", "2"}, {"SMTPPort", "2465"}, {"POP3Port", "1995"}},
       Security::Implicit, 2465, 1995, true},
      {"not_a_mode", {{"Security", "3"}}, Security::StartTls, 587, 110, true},
      {"auth_off", {{"SMTPAuth", "0"}}, Security::StartTls, 587, 110, false},
      {"auth_on_plain", {{"Security", "0"}, {"SMTPAuth", "1"}}, Security::None, 25, 110, true},
      {"auth_not_a_switch", {{"Security", "0"}, {"SMTPAuth", "yes"}}, Security::None, 25, 110,
       false},
  };
  for (const SecurityCase& c : cases) {
    SCOPED_TRACE(c.name);
    const HostSettings host = LoadFrom(c.values);
    EXPECT_EQ(host.security, c.security);
    EXPECT_EQ(host.smtpPort, c.smtpPort);
    EXPECT_EQ(host.pop3Port, c.pop3Port);
    EXPECT_EQ(host.smtpAuth, c.smtpAuth);
  }
}

TEST(HostSettings, TextsAreReadTrimmedAndHandedToTheSessions) {
  const HostSettings host = LoadFrom({{"Security", "2"},
                                      {"AuthMechanism", " XOAUTH2 "},
                                      {"TokenCommand", "/usr/local/bin/token --account office "},
                                      {"CertificateFingerprint", "AB:CD:EF"},
                                      {"ServerCertificate", "/etc/corvane/host.crt"},
                                      {"ServerKey", "/etc/corvane/host.key"}});
  // Texts are trimmed of leading and trailing blanks, just like numbers.
  EXPECT_EQ(host.authMechanism, "XOAUTH2");
  EXPECT_EQ(host.tokenCommand, "/usr/local/bin/token --account office");

  // The client side gets the mode and the pinned fingerprint, but no certificate file.
  const internet::SessionSecurity client = host.ClientSecurity();
  EXPECT_EQ(client.mode, internet::Security::Implicit);
  EXPECT_EQ(client.pinnedFingerprint, "AB:CD:EF");
  EXPECT_TRUE(client.certificateFile.empty());
  // The listener's STARTTLS depends only on its certificate and key.
  const internet::SessionSecurity listener = host.ListenerSecurity();
  // Security 2 does not reach the listener: its mode stays None, with no pinned fingerprint.
  EXPECT_EQ(listener.mode, internet::Security::None);
  EXPECT_TRUE(listener.pinnedFingerprint.empty());
  EXPECT_EQ(listener.certificateFile, "/etc/corvane/host.crt");
  EXPECT_EQ(listener.keyFile, "/etc/corvane/host.key");
}

TEST(HostSettings, LoadReadsTheApplicationsOwnSettings) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // Points the native user-scope settings at the temporary folder, so Load without arguments reads
  // this file and not the user's real settings.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
  {
    // Destroying this QSettings at the end of the block writes its values out before Load reads
    // them.
    QSettings settings("Tavrik", "Corvane");
    settings.setValue("Host/POP3Port", 1995);
    settings.setValue("Host/ListenAddress", "127.0.0.1");
  }
  const HostSettings host = HostSettings::Load();
  EXPECT_EQ(host.pop3Port, 1995);
  EXPECT_EQ(host.listenAddress, "127.0.0.1");
  // Keys that were never written still give their defaults.
  EXPECT_EQ(host.smtpPort, 587);
}

TEST(HostSettings, SecurityWrittenIsReadBackAndItsPortsFollowUnlessSet) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QSettings settings(dir.filePath("settings.ini"), QSettings::IniFormat);
  settings.setValue("Host/POP3Port", 1110);
  // The entered settings start from the file, which sets only the POP3 port.
  HostSettings entered = HostSettings::Load(settings);
  entered.security = internet::Security::Implicit;
  entered.smtpAuth = false;
  entered.authMechanism = "XOAUTH2";
  entered.tokenCommand = "token-helper --account group";
  entered.certificateFingerprint = "AB:CD";

  // Before saving: what a session would get, with the file untouched.
  const HostSettings resolved = entered.AsSavedIn(settings);
  EXPECT_EQ(resolved.smtpPort, 465);   // follows Security
  EXPECT_EQ(resolved.pop3Port, 1110);  // set: stays
  EXPECT_EQ(resolved.authMechanism, "XOAUTH2");
  EXPECT_FALSE(settings.contains("Host/Security"));

  // SaveSecurity writes the security fields but no ports, so SMTPPort stays absent and reads back
  // as Implicit's default.
  entered.SaveSecurity(settings);
  const HostSettings saved = HostSettings::Load(settings);
  EXPECT_EQ(saved.security, internet::Security::Implicit);
  EXPECT_FALSE(saved.smtpAuth);
  EXPECT_EQ(saved.authMechanism, "XOAUTH2");
  EXPECT_EQ(saved.tokenCommand, "token-helper --account group");
  EXPECT_EQ(saved.certificateFingerprint, "AB:CD");
  EXPECT_EQ(saved.smtpPort, 465);
  EXPECT_EQ(saved.pop3Port, 1110);
  EXPECT_FALSE(settings.contains("Host/SMTPPort"));
}

}  // namespace
}  // namespace corvane::config
