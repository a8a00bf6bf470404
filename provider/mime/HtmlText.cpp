/*
 * Converts HTML to plain text in one left-to-right pass. Character references are decoded by
 * CharacterReference. Tags are sorted by EffectOf into line breaks, paragraphs, list markers and
 * cells. Comments, and the content of script, style, head and title elements, are skipped. All
 * output goes through TextWriter, which turns each run of white space into one blank, puts no
 * blank at a line start, merges stacked breaks and drops trailing line ends in Finish.
 */
#include "provider/mime/HtmlText.h"

#include <array>
#include <cstdint>

#include "provider/mime/HeaderFields.h"

namespace corvane::internet {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }
bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

void AppendUtf8(std::uint32_t code, std::string& out) {
  // Zero, values above U+10FFFF and surrogate halves become U+FFFD. For example, 0xE9 is written
  // as the two bytes 0xC3 0xA9.
  if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Decodes the character reference at `html[i]` ('&'); returns the length
// taken, 0 when it is not one.
std::size_t CharacterReference(std::string_view html, std::size_t i, std::string& out) {
  struct Named {
    std::string_view name;
    std::uint32_t code;
  };
  static constexpr Named kNamed[] = {
      {"amp", '&'},     {"lt", '<'},       {"gt", '>'},       {"quot", '"'},
      {"apos", '\''},   {"nbsp", 0xA0},    {"copy", 0xA9},    {"reg", 0xAE},
      {"euro", 0x20AC}, {"ndash", 0x2013}, {"mdash", 0x2014}, {"hellip", 0x2026},
      {"lsquo", 0x2018}, {"rsquo", 0x2019}, {"ldquo", 0x201C}, {"rdquo", 0x201D},
      {"bull", 0x2022}, {"middot", 0xB7},  {"laquo", 0xAB},   {"raquo", 0xBB},
      {"auml", 0xE4},   {"ouml", 0xF6},    {"uuml", 0xFC},    {"Auml", 0xC4},
      {"Ouml", 0xD6},   {"Uuml", 0xDC},    {"szlig", 0xDF},   {"eacute", 0xE9},
      {"egrave", 0xE8}, {"agrave", 0xE0},  {"ccedil", 0xE7},  {"deg", 0xB0}};
  std::size_t j = i + 1;
  if (j < html.size() && html[j] == '#') {
    ++j;
    const bool hex = j < html.size() && (html[j] == 'x' || html[j] == 'X');
    if (hex) ++j;
    std::uint32_t code = 0;
    const std::size_t digits = j;
    // At most 8 digits are read, so the value cannot overflow uint32_t; out-of-range values are
    // replaced later in AppendUtf8. For example, "&#x41;" reads 4 and 1, giving code 0x41, takes
    // the ';' and returns 6.
    while (j < html.size() && j - digits < 8) {
      const char c = html[j];
      int value = -1;
      if (c >= '0' && c <= '9') value = c - '0';
      else if (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) value = (c | 0x20) - 'a' + 10;
      if (value < 0) break;
      code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(value);
      ++j;
    }
    // "&#" or "&#x" with no digit is not a reference, and the caller writes the '&' as text.
    if (j == digits) return 0;
    AppendUtf8(code, out);
  } else {
    while (j < html.size() && IsNameChar(html[j]) && j - i < 10) ++j;
    const std::string_view name = html.substr(i + 1, j - i - 1);
    bool found = false;
    for (const Named& named : kNamed) {
      if (named.name == name) {
        AppendUtf8(named.code, out);
        found = true;
        break;
      }
    }
    if (!found) return 0;
  }
  if (j < html.size() && html[j] == ';') ++j;
  return j - i;
}

enum class TagEffect { None, LineBreak, Paragraph, ListItem, Cell };

TagEffect EffectOf(std::string_view name, bool closing) {
  static constexpr std::string_view kParagraphs[] = {
      "p", "div", "h1", "h2", "h3", "h4", "h5", "h6", "table", "ul", "ol",
      "blockquote", "pre", "hr", "tr", "section", "article", "header", "footer"};
  if (EqualsIgnoreCase(name, "br")) return TagEffect::LineBreak;
  if (EqualsIgnoreCase(name, "li")) return closing ? TagEffect::LineBreak : TagEffect::ListItem;
  if (EqualsIgnoreCase(name, "td") || EqualsIgnoreCase(name, "th"))
    return closing ? TagEffect::None : TagEffect::Cell;
  for (std::string_view p : kParagraphs)
    if (EqualsIgnoreCase(name, p)) return EqualsIgnoreCase(name, "tr") ? TagEffect::LineBreak : TagEffect::Paragraph;
  return TagEffect::None;
}

class TextWriter {
 public:
  // White space only marks a pending blank. The blank is written before the next visible
  // character, but not at the start of the output or of a line.
  void Text(char c) {
    if (IsSpace(c)) {
      blank_ = true;
      return;
    }
    if (blank_ && !out_.empty() && !AtLineStart()) out_ += ' ';
    blank_ = false;
    out_ += c;
  }
  void Raw(std::string_view s) {
    if (blank_ && !out_.empty() && !AtLineStart()) out_ += ' ';
    blank_ = false;
    out_ += s;
  }
  // Counts the CR LF pairs already at the end, up to `lines`, and adds only the missing ones. For
  // example, "a</p><p>" gives "a" plus two CR LF, and the second Break(2) adds nothing. Nothing is
  // added to empty output, so leading block tags leave no blank lines.
  void Break(int lines) {
    blank_ = false;
    if (out_.empty()) return;
    int have = 0;
    for (std::size_t i = out_.size(); i >= 2 && out_.compare(i - 2, 2, "\r\n") == 0 && have < lines; i -= 2) ++have;
    for (; have < lines; ++have) out_ += "\r\n";
  }
  // Unlike Break, each call adds a line end, so consecutive <br> tags produce empty lines.
  void NewLine() {
    blank_ = false;
    if (!out_.empty()) out_ += "\r\n";
  }
  void Tab() {
    blank_ = false;
    if (!out_.empty() && !AtLineStart()) out_ += '\t';
  }
  std::string Finish() {
    while (out_.size() >= 2 && out_.compare(out_.size() - 2, 2, "\r\n") == 0) out_.resize(out_.size() - 2);
    return std::move(out_);
  }

 private:
  bool AtLineStart() const { return out_.size() >= 1 && out_.back() == '\n'; }
  std::string out_;
  bool blank_ = false;
};

}  // namespace

std::string HtmlToText(std::string_view html) {
  TextWriter writer;
  std::size_t i = 0;
  while (i < html.size()) {
    const char c = html[i];
    if (c == '&') {
      std::string decoded;
      const std::size_t taken = CharacterReference(html, i, decoded);
      if (taken > 0) {
        writer.Raw(decoded);
        i += taken;
        continue;
      }
      writer.Text(c);
      ++i;
      continue;
    }
    if (c != '<') {
      writer.Text(c);
      ++i;
      continue;
    }
    // An unclosed comment drops the rest of the input.
    if (html.compare(i, 4, "<!--") == 0) {
      const std::size_t end = html.find("-->", i + 4);
      i = end == std::string_view::npos ? html.size() : end + 3;
      continue;
    }
    std::size_t j = i + 1;
    const bool closing = j < html.size() && html[j] == '/';
    if (closing) ++j;
    const std::size_t nameStart = j;
    while (j < html.size() && IsNameChar(html[j])) ++j;
    const std::string_view name = html.substr(nameStart, j - nameStart);
    // A '<' without a following name is written as text, except for "<!" and "<?", which are
    // skipped like tags (a doctype, for example).
    if (name.empty() && !(j < html.size() && (html[j] == '!' || html[j] == '?'))) {
      writer.Text(c);  // a lone "<" in text
      ++i;
      continue;
    }
    // The tag ends at the next ">" outside quoted attribute values.
    char quote = 0;
    // A '>' inside a quoted attribute value does not end the tag. An unterminated tag consumes the
    // rest of the input.
    while (j < html.size() && (quote != 0 || html[j] != '>')) {
      if (quote != 0 && html[j] == quote) quote = 0;
      else if (quote == 0 && (html[j] == '"' || html[j] == '\'')) quote = html[j];
      ++j;
    }
    i = j < html.size() ? j + 1 : html.size();
    // Everything up to the matching closing tag, found without regard to case, is skipped; with no
    // closer, the rest of the input is dropped.
    if (!closing && (EqualsIgnoreCase(name, "script") || EqualsIgnoreCase(name, "style") ||
                     EqualsIgnoreCase(name, "head") || EqualsIgnoreCase(name, "title"))) {
      const std::string closer = "</" + std::string(name);
      const std::size_t end = FindIgnoreCase(html, closer, i);
      if (end == std::string_view::npos) {
        i = html.size();
      } else {
        const std::size_t gt = html.find('>', end);
        i = gt == std::string_view::npos ? html.size() : gt + 1;
      }
      continue;
    }
    switch (EffectOf(name, closing)) {
      case TagEffect::LineBreak:
        // <br> always adds a line end, while </li>, <tr> and </tr> add one only if the output does
        // not already end with one.
        if (EqualsIgnoreCase(name, "br")) writer.NewLine();
        else writer.Break(1);
        break;
      case TagEffect::Paragraph:
        writer.Break(2);
        break;
      case TagEffect::ListItem:
        writer.Break(1);
        // Break clears any pending blank first, so the marker starts the line directly.
        writer.Raw("* ");
        break;
      case TagEffect::Cell:
        // The tab is not written at a line start, so the first cell of a row has no leading tab.
        writer.Tab();
        break;
      case TagEffect::None:
        break;
    }
  }
  return writer.Finish();
}

}  // namespace corvane::internet
