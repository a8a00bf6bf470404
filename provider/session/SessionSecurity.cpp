/*
 * Converts certificate fingerprints between raw digest bytes and the colon-separated hex the user
 * sees and types.
 */
#include "provider/session/SessionSecurity.h"

namespace corvane::internet {

std::string FormatFingerprint(std::string_view digest) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(digest.size() * 3);
  for (const char c : digest) {
    const auto byte = static_cast<unsigned char>(c);
    // A colon goes before every pair but the first, so bytes 0x0F and 0xA0 give "0F:A0".
    if (!text.empty()) text.push_back(':');
    text.push_back(kHex[byte >> 4]);
    text.push_back(kHex[byte & 0x0f]);
  }
  return text;
}

std::string NormalizeFingerprint(std::string_view fingerprint) {
  std::string hex;
  hex.reserve(fingerprint.size());
  for (const char c : fingerprint) {
    if (c == ':' || c == ' ' || c == '\t') continue;
    if (c >= '0' && c <= '9') {
      hex.push_back(c);
    } else if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) {
      // Setting bit 0x20 turns 'A'-'F' into 'a'-'f' and leaves lower case alone, so "AB:cd"
      // becomes "abcd".
      hex.push_back(static_cast<char>(c | 0x20));
    } else {
      return {};
    }
  }
  return hex;
}

}  // namespace corvane::internet
