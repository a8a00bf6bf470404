#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class QSettings;

namespace corvane::config {

// Where the mail sessions connect and listen, from the settings section
// "Host". The protocols' own ports are the defaults; other values let a
// user reach a host on another port and let tests use high loopback ports.
//
//   SMTPPort        port of the SMTP host the client session sends to (25)
//   POP3Port        port of the POP3 host the mailbox is fetched from (110)
//   ListenPort      port of the SMTP listener in SMTP-only mode (25)
//   ListenAddress   local address the listener binds to; empty: all (empty)
//   MaxMessageSize  largest message the listener takes, bytes (25 MB)
//
// A missing value, or one that is not a number in range, gives the default.
struct HostSettings {
  std::uint16_t smtpPort = 25;
  std::uint16_t pop3Port = 110;
  std::uint16_t listenPort = 25;
  std::string listenAddress;
  std::size_t maxMessageSize = 25 * 1024 * 1024;

  // From QSettings("Tavrik", "Corvane").
  static HostSettings Load();
  static HostSettings Load(QSettings& settings);
};

}  // namespace corvane::config
