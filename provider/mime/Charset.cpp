/*
 * Converts text in a named charset to UTF-8 through iconv, and repairs text that should already be
 * UTF-8 by putting kReplacement in place of each byte that starts no valid sequence. Charset names
 * are trimmed and lowercased first. An empty name and the ASCII and UTF-8 names skip iconv and
 * take the repair path. ToUtf8 returns no value only when iconv cannot open a converter for the
 * name.
 */
#include "provider/mime/Charset.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

namespace corvane::internet {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Strips spaces and double quotes from both ends, then lowercases byte by byte, so ` "ISO-8859-1"
// ` becomes `iso-8859-1`.
std::string Normalized(std::string_view charset) {
  while (!charset.empty() && (charset.front() == ' ' || charset.front() == '"')) charset.remove_prefix(1);
  while (!charset.empty() && (charset.back() == ' ' || charset.back() == '"')) charset.remove_suffix(1);
  std::string name(charset);
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return name;
}

// Length of the valid UTF-8 sequence at the start of `s`, or 0.
std::size_t Utf8SequenceLength(std::string_view s) {
  // `s` must not be empty; both callers pass `bytes.substr(i)` with `i` below the size.
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return 1;
  std::size_t length;
  unsigned min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    min = 0x10000;
  } else {
    return 0;
  }
  if (s.size() < length) return 0;
  // `0x7F >> length` keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07
  // for four.
  unsigned code = b0 & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return 0;
    code = (code << 6) | (b & 0x3F);
  }
  // `min` rejects overlong forms: E0 80 80 decodes to 0, which is below 0x800, so it yields 0.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

struct IconvCloser {
  void operator()(iconv_t cd) const { iconv_close(cd); }
};
using IconvHandle = std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvCloser>;

}  // namespace

bool IsAscii(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string ValidUtf8(std::string_view bytes) {
  // Most text is already valid: only copy once a bad byte turns up. ASCII is
  // skipped eight bytes at a time.
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::uint64_t word;
    // A zero AND with the high-bit mask means all eight bytes are ASCII; memcpy reads the word
    // without an alignment requirement.
    if (bytes.size() - i >= 8 && (std::memcpy(&word, bytes.data() + i, 8), (word & 0x8080808080808080u) == 0)) {
      i += 8;
      continue;
    }
    const std::size_t n = Utf8SequenceLength(bytes.substr(i));
    if (n == 0) break;
    i += n;
  }
  if (i == bytes.size()) return std::string(bytes);
  // Everything before `i` is valid, so it is copied unchanged.
  std::string out(bytes.substr(0, i));
  while (i < bytes.size()) {
    const std::size_t n = Utf8SequenceLength(bytes.substr(i));
    // Each bad byte gets its own replacement, and the scan resumes at the next byte, so a
    // truncated E2 82 at the end yields two replacements.
    if (n == 0) {
      out += kReplacement;
      ++i;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::optional<std::string> ToUtf8(std::string_view bytes, std::string_view charset) {
  const std::string name = Normalized(charset);
  if (name.empty() || name == "us-ascii" || name == "ascii" || name == "utf-8" || name == "utf8")
    return ValidUtf8(bytes);

  IconvHandle cd(iconv_open("UTF-8", name.c_str()));
  if (cd.get() == reinterpret_cast<iconv_t>(-1)) {
    // iconv_open signals failure with -1, so ownership is dropped to keep the deleter from closing
    // an invalid handle.
    cd.release();
    return std::nullopt;
  }
  std::string out;
  // A first guess at the output size; E2BIG doubles it as needed.
  out.resize(bytes.size() * 2 + 16);
  char* in = const_cast<char*>(bytes.data());
  std::size_t inLeft = bytes.size();
  std::size_t written = 0;
  while (inLeft > 0) {
    char* outPtr = out.data() + written;
    std::size_t outLeft = out.size() - written;
    const std::size_t rc = iconv(cd.get(), &in, &inLeft, &outPtr, &outLeft);
    written = out.size() - outLeft;
    // A result other than -1 means all input was consumed.
    if (rc != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
    } else {
      // An invalid or truncated sequence: mark it and go on behind its byte.
      if (out.size() - written < kReplacement.size()) out.resize(out.size() * 2);
      out.replace(written, kReplacement.size(), kReplacement);
      written += kReplacement.size();
      ++in;
      --inLeft;
      // Resets the shift state so the bytes after the skipped one convert from the initial state.
      iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
    }
  }
  // Flush a stateful encoding's shift back to the initial state.
  for (;;) {
    char* outPtr = out.data() + written;
    std::size_t outLeft = out.size() - written;
    if (iconv(cd.get(), nullptr, nullptr, &outPtr, &outLeft) != static_cast<std::size_t>(-1)) {
      written = out.size() - outLeft;
      break;
    }
    if (errno != E2BIG) break;
    out.resize(out.size() * 2);
  }
  // Trims the spare capacity down to the bytes actually produced.
  out.resize(written);
  return out;
}

}  // namespace corvane::internet
