#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane::internet {

// `bytes` in `charset` (a MIME charset name, any case, quotes allowed)
// converted to UTF-8; bytes that are not valid in the charset become U+FFFD.
// US-ASCII (also an empty name) is read as UTF-8, since 8-bit text labelled
// US-ASCII is nearly always UTF-8 from a mailer that did not label it.
// Empty optional when the system does not know the charset.
std::optional<std::string> ToUtf8(std::string_view bytes, std::string_view charset);

// `bytes` with every sequence that is not valid UTF-8 replaced by U+FFFD.
std::string ValidUtf8(std::string_view bytes);

// True when `bytes` holds only 7-bit characters.
bool IsAscii(std::string_view bytes);

}  // namespace corvane::internet
