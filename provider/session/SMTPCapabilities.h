#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::internet {

// The service extensions an SMTP server announced in its EHLO reply
// (RFC 5321 4.1.1.1), as far as the client uses them:
//
//   S: 250-mail.example.test greets you      (the first line names the host)
//   S: 250-SIZE 35882577                     (RFC 1870; 0 or none: no fixed limit)
//   S: 250-8BITMIME                          (RFC 6152)
//   S: 250-PIPELINING                        (RFC 2920)
//   S: 250-STARTTLS                          (RFC 3207)
//   S: 250 AUTH PLAIN LOGIN XOAUTH2          (RFC 4954; also "AUTH=..." of older servers)
//
// Keywords are matched without regard to case. A server that took only HELO
// announced nothing.
struct SMTPCapabilities {
  bool startTls = false;
  bool pipelining = false;
  bool eightBitMime = false;
  // SIZE with a limit: messages larger than this are refused by the server.
  std::optional<std::size_t> sizeLimit;
  // The AUTH line's mechanism names, blank-separated.
  std::string authMechanisms;

  // From the text of a 250 reply to EHLO (lines joined by LF).
  static SMTPCapabilities Parse(std::string_view ehloText);
};

}  // namespace corvane::internet
