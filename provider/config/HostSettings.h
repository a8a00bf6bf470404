#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "provider/session/SessionSecurity.h"

class QSettings;

namespace corvane::config {

// Where and how the mail sessions connect and listen, from the settings
// section "Host". The protocols' own ports are the defaults; other values
// let a user reach a host on another port and let tests use high loopback
// ports.
//
//   SMTPPort        port of the SMTP host the client session sends to
//                   (25, 587 or 465 by Security)
//   POP3Port        port of the POP3 host the mailbox is fetched from
//                   (110, or 995 with Security 2)
//   ListenPort      port of the SMTP listener in SMTP-only mode (25)
//   ListenAddress   local address the listener binds to; empty: all (empty)
//   MaxMessageSize  largest message the listener takes, bytes (25 MB)
//   Security        0 plain text, 1 STARTTLS/STLS, 2 TLS from the first
//                   byte (1)
//   SMTPAuth        0 none, 1 SMTP AUTH with the workgroup's login (1, or 0
//                   when Security is 0)
//   AuthMechanism   empty for the best the server offers, or PLAIN, LOGIN,
//                   XOAUTH2; kept as written, so that a session can tell
//                   the user about a name it does not know (empty)
//   TokenCommand    command whose output is an OAuth 2.0 access token,
//                   run for each session that uses XOAUTH2 (empty)
//   CertificateFingerprint  SHA-256 of the one host certificate to accept
//                   in place of the system's trust store (empty)
//   ServerCertificate, ServerKey  PEM files with which the listener offers
//                   STARTTLS (empty: not offered)
//
// A missing value, or one that is not a number in range, gives the default.
//
// A HostSettings made in code, not loaded, is plain text without AUTH on
// the protocols' first ports, as the sessions were before TLS.
struct HostSettings {
  std::uint16_t smtpPort = 25;
  std::uint16_t pop3Port = 110;
  std::uint16_t listenPort = 25;
  std::string listenAddress;
  std::size_t maxMessageSize = 25 * 1024 * 1024;
  internet::Security security = internet::Security::None;
  bool smtpAuth = false;
  std::string authMechanism;
  std::string tokenCommand;
  std::string certificateFingerprint;
  std::string serverCertificate;
  std::string serverKey;

  // What the client sessions and the listener are given.
  internet::SessionSecurity ClientSecurity() const;
  internet::SessionSecurity ListenerSecurity() const;

  // From QSettings("Tavrik", "Corvane").
  static HostSettings Load();
  static HostSettings Load(QSettings& settings);

  // Writes the connection security settings a user edits (Security,
  // SMTPAuth, AuthMechanism, TokenCommand, CertificateFingerprint) into
  // `settings`; the ports and the listener's files stay as they are there.
  void SaveSecurity(QSettings& settings) const;
  // These settings as Load would give them once SaveSecurity had written
  // them into `settings`, which stays unchanged: a port that is not set
  // follows the Security given here.
  HostSettings AsSavedIn(const QSettings& settings) const;
};

}  // namespace corvane::config
