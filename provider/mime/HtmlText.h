#pragma once

#include <string>
#include <string_view>

namespace corvane::internet {

// A readable plain text of an HTML document, for messages that carry no
// plain-text part: markup, comments, scripts and styles are dropped; line
// and paragraph elements become line breaks (CR LF), list items start with
// "* ", the cells of a table row are separated by tabs; runs of white space elsewhere
// become one blank; character references are decoded to UTF-8. Linear in
// the size of the input.
std::string HtmlToText(std::string_view html);

}  // namespace corvane::internet
