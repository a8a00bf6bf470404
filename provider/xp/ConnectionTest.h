#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "provider/session/SMTPSocket.h"
#include "provider/session/SessionSecurity.h"

namespace corvane::xp {

// Where a connection test goes, how it protects the connection and how it
// logs on.
struct ConnectionTestTarget {
  std::string host;
  std::uint16_t port = 25;
  internet::SessionSecurity security;
  internet::SMTPSocket::Authentication authentication;
};

// One SMTP session to the mail host that sends no message: the greeting,
// EHLO, the TLS of the settings with its certificate check, the logon, and
// QUIT, as an exchange would make them. What goes wrong is told by the
// session through the message layer as in an exchange (a refused
// certificate with the fingerprint to pin); an end that nothing explained
// is told as a failure here, and a clean run as success. Runs an event loop
// of its own until the session ends or `timeout` passes without a reply.
// True for a clean run.
bool RunConnectionTest(const ConnectionTestTarget& target, std::chrono::milliseconds timeout);

}  // namespace corvane::xp
