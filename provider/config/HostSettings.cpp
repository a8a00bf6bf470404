#include "provider/config/HostSettings.h"

#include <QSettings>

#include <limits>

namespace corvane::config {
namespace {

// The value of `key` when it is a whole number from `low` to `high`.
template <typename T>
T ReadNumber(const QSettings& settings, const char* key, T fallback, qulonglong low, qulonglong high) {
  bool ok = false;
  const qulonglong value = settings.value(key).toString().trimmed().toULongLong(&ok);
  return ok && value >= low && value <= high ? static_cast<T>(value) : fallback;
}

}  // namespace

HostSettings HostSettings::Load() {
  QSettings settings("Tavrik", "Corvane");
  return Load(settings);
}

HostSettings HostSettings::Load(QSettings& settings) {
  constexpr qulonglong kMaxPort = std::numeric_limits<std::uint16_t>::max();
  HostSettings host;
  settings.beginGroup("Host");
  host.smtpPort = ReadNumber(settings, "SMTPPort", host.smtpPort, 1, kMaxPort);
  host.pop3Port = ReadNumber(settings, "POP3Port", host.pop3Port, 1, kMaxPort);
  host.listenPort = ReadNumber(settings, "ListenPort", host.listenPort, 1, kMaxPort);
  host.listenAddress = settings.value("ListenAddress").toString().trimmed().toStdString();
  host.maxMessageSize = ReadNumber(settings, "MaxMessageSize", host.maxMessageSize, 1,
                                   std::numeric_limits<std::size_t>::max());
  settings.endGroup();
  return host;
}

}  // namespace corvane::config
