#pragma once

#include <string>
#include <string_view>

namespace corvane::internet {

// How a session protects its connection.
enum class Security {
  None = 0,      // plain text throughout
  StartTls = 1,  // plain text until the protocol's STARTTLS/STLS, then TLS
  Implicit = 2,  // TLS from the first byte
};

// The TLS settings of a session, given to CTVSocket::SetSecurity before it
// opens.
struct SessionSecurity {
  Security mode = Security::None;
  // Client: SHA-256 of the one certificate to accept in place of the
  // system's trust store, in hex as the user copied it from our message
  // (colons, blanks and case do not matter). Empty: the trust store and the
  // host name decide.
  std::string pinnedFingerprint;
  // Listener: PEM files of the certificate (with its chain) and private key
  // offered to clients that ask for STARTTLS; both empty: not offered.
  std::string certificateFile;
  std::string keyFile;
};

// `digest` (raw bytes) as the user sees a fingerprint: upper-case hex pairs
// joined by colons.
std::string FormatFingerprint(std::string_view digest);

// `fingerprint` reduced to lower-case hex digits, without separators; empty
// when it holds anything but hex digits, colons and blanks.
std::string NormalizeFingerprint(std::string_view fingerprint);

}  // namespace corvane::internet
