#pragma once

#include <string>
#include <string_view>

#include "platform/strings/StringIds.h"

// The string table: every text the system shows the user or sends to a peer,
// addressed by number. Texts are UTF-8 and stored exactly as they are shown.
namespace corvane::strings {

// The text of `id`. An unknown number yields an empty text.
std::string_view Text(int id);

// The text of `id` with every "%1" replaced by `arg`.
std::string Format(int id, std::string_view arg);

// `text` with every "%1" replaced by `arg`; the substituted text is not
// scanned again.
std::string Substitute(std::string_view text, std::string_view arg);

}  // namespace corvane::strings
