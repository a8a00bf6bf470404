/*
 * Reads the "Host" settings group into a HostSettings, checking each number against its range and
 * falling back to a default when it is missing or out of range. Security is read first because the
 * SMTP AUTH and port defaults follow it. ClientSecurity and ListenerSecurity split the fields into
 * what each side of a session is given. SaveSecurity writes back only the user-edited security
 * fields, and AsSavedIn replays that save on a temporary copy so that Load alone works out the
 * resulting defaults.
 */
#include "provider/config/HostSettings.h"

#include <QSettings>
#include <QTemporaryDir>

#include <limits>

namespace corvane::config {
namespace {

// The value of `key` when it is a whole number from `low` to `high`.
template <typename T>
T ReadNumber(const QSettings& settings, const char* key, T fallback, qulonglong low, qulonglong high) {
  // The text is trimmed before parsing, so " 587 " is accepted; a sign, fraction or word fails
  // toULongLong, and 0 or 70000 for a port is outside 1..65535, so each gives `fallback`.
  bool ok = false;
  const qulonglong value = settings.value(key).toString().trimmed().toULongLong(&ok);
  return ok && value >= low && value <= high ? static_cast<T>(value) : fallback;
}

// Gives an empty string when the key is missing.
std::string ReadText(const QSettings& settings, const char* key) {
  return settings.value(key).toString().trimmed().toStdString();
}

}  // namespace

HostSettings HostSettings::Load() {
  QSettings settings("Tavrik", "Corvane");
  return Load(settings);
}

HostSettings HostSettings::Load(QSettings& settings) {
  using internet::Security;
  constexpr qulonglong kMaxPort = std::numeric_limits<std::uint16_t>::max();
  HostSettings host;
  // Every key below is relative to "Host" until endGroup.
  settings.beginGroup("Host");
  // Any value other than 0, 1 or 2 becomes StartTls.
  host.security = static_cast<Security>(
      ReadNumber(settings, "Security", static_cast<int>(Security::StartTls), 0, 2));
  const bool secure = host.security != Security::None;
  // With no stored value SMTP AUTH is on for STARTTLS or TLS from the first byte and off for plain
  // text.
  host.smtpAuth = ReadNumber(settings, "SMTPAuth", secure ? 1 : 0, 0, 1) == 1;
  // Submission (RFC 6409) with STARTTLS, submissions (RFC 8314) and POP3S
  // with TLS from the first byte.
  const std::uint16_t smtpDefault = host.security == Security::None       ? 25
                                    : host.security == Security::StartTls ? 587
                                                                          : 465;
  // STARTTLS (STLS) on POP3 stays on 110; only TLS from the first byte moves to 995.
  const std::uint16_t pop3Default = host.security == Security::Implicit ? 995 : 110;
  host.smtpPort = ReadNumber(settings, "SMTPPort", smtpDefault, 1, kMaxPort);
  host.pop3Port = ReadNumber(settings, "POP3Port", pop3Default, 1, kMaxPort);
  // The listener's port and size fall back to the struct's own defaults, not to Security.
  host.listenPort = ReadNumber(settings, "ListenPort", host.listenPort, 1, kMaxPort);
  host.listenAddress = ReadText(settings, "ListenAddress");
  host.maxMessageSize = ReadNumber(settings, "MaxMessageSize", host.maxMessageSize, 1,
                                   std::numeric_limits<std::size_t>::max());
  host.authMechanism = ReadText(settings, "AuthMechanism");
  host.tokenCommand = ReadText(settings, "TokenCommand");
  host.certificateFingerprint = ReadText(settings, "CertificateFingerprint");
  host.serverCertificate = ReadText(settings, "ServerCertificate");
  host.serverKey = ReadText(settings, "ServerKey");
  settings.endGroup();
  return host;
}

internet::SessionSecurity HostSettings::ClientSecurity() const {
  // Client sessions get the chosen security and the fingerprint to pin, with the last two members
  // empty.
  return {security, certificateFingerprint, {}, {}};
}

// Only the certificate and key files are passed; no fingerprint.
internet::SessionSecurity HostSettings::ListenerSecurity() const {
  // The listener offers STARTTLS whatever the client sessions use.
  return {internet::Security::None, {}, serverCertificate, serverKey};
}

void HostSettings::SaveSecurity(QSettings& settings) const {
  settings.beginGroup("Host");
  // The ports, listen address, size limit and listener files are not written, so values already
  // stored for them stay.
  settings.setValue("Security", static_cast<int>(security));
  settings.setValue("SMTPAuth", smtpAuth ? 1 : 0);
  settings.setValue("AuthMechanism", QString::fromStdString(authMechanism));
  settings.setValue("TokenCommand", QString::fromStdString(tokenCommand));
  settings.setValue("CertificateFingerprint", QString::fromStdString(certificateFingerprint));
  settings.endGroup();
  // sync writes the changes to storage now rather than when the QSettings is destroyed.
  settings.sync();
}

HostSettings HostSettings::AsSavedIn(const QSettings& settings) const {
  // A scratch copy, so that the defaults are worked out by Load alone.
  QTemporaryDir dir;
  QSettings scratch(dir.filePath("settings.ini"), QSettings::IniFormat);
  // Every key, including those outside "Host", is copied before the security fields are laid over
  // them; with SMTPPort unset and this object's Security 2, the reload gives 465 whatever smtpPort
  // holds here.
  for (const QString& key : settings.allKeys()) scratch.setValue(key, settings.value(key));
  SaveSecurity(scratch);
  return Load(scratch);
}

}  // namespace corvane::config
