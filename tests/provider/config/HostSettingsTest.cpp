#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

#include <map>
#include <string>

#include "provider/config/HostSettings.h"

namespace corvane::config {
namespace {

struct Case {
  const char* name;
  std::map<std::string, std::string> values;  // keys of section "Host"
  HostSettings expected;
};

HostSettings Expect(std::uint16_t smtp, std::uint16_t pop3, std::uint16_t listen,
                    std::string address, std::size_t maxSize) {
  return HostSettings{smtp, pop3, listen, std::move(address), maxSize};
}

TEST(HostSettings, ReadsTheHostSectionAndFallsBackToTheDefaults) {
  const std::size_t kDefaultMax = 25 * 1024 * 1024;
  const Case cases[] = {
      {"missing_section", {}, Expect(25, 110, 25, "", kDefaultMax)},
      {"all_set",
       {{"SMTPPort", "2525"}, {"POP3Port", "1110"}, {"ListenPort", "2526"},
        {"ListenAddress", "127.0.0.1"}, {"MaxMessageSize", "1048576"}},
       Expect(2525, 1110, 2526, "127.0.0.1", 1048576)},
      {"blanks_around_values", {{"SMTPPort", " 2525 "}, {"ListenAddress", " ::1 "}},
       Expect(2525, 110, 25, "::1", kDefaultMax)},
      {"not_numbers", {{"SMTPPort", "smtp"}, {"POP3Port", "11O"}, {"MaxMessageSize", "big"}},
       Expect(25, 110, 25, "", kDefaultMax)},
      {"out_of_range", {{"SMTPPort", "0"}, {"POP3Port", "65536"}, {"ListenPort", "-25"},
                        {"MaxMessageSize", "0"}},
       Expect(25, 110, 25, "", kDefaultMax)},
      {"highest_port", {{"ListenPort", "65535"}}, Expect(25, 110, 65535, "", kDefaultMax)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QSettings settings(dir.filePath("Corvane.conf"), QSettings::IniFormat);
    for (const auto& [key, value] : c.values)
      settings.setValue(QString("Host/%1").arg(key.c_str()), QString::fromStdString(value));
    const HostSettings host = HostSettings::Load(settings);
    EXPECT_EQ(host.smtpPort, c.expected.smtpPort);
    EXPECT_EQ(host.pop3Port, c.expected.pop3Port);
    EXPECT_EQ(host.listenPort, c.expected.listenPort);
    EXPECT_EQ(host.listenAddress, c.expected.listenAddress);
    EXPECT_EQ(host.maxMessageSize, c.expected.maxMessageSize);
  }
}

TEST(HostSettings, LoadReadsTheApplicationsOwnSettings) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
  {
    QSettings settings("Tavrik", "Corvane");
    settings.setValue("Host/POP3Port", 1995);
    settings.setValue("Host/ListenAddress", "127.0.0.1");
  }
  const HostSettings host = HostSettings::Load();
  EXPECT_EQ(host.pop3Port, 1995);
  EXPECT_EQ(host.listenAddress, "127.0.0.1");
  EXPECT_EQ(host.smtpPort, 25);
}

}  // namespace
}  // namespace corvane::config
