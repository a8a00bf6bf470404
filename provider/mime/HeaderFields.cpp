#include "provider/mime/HeaderFields.h"

#include <algorithm>
#include <cctype>

namespace corvane::internet {
namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

struct Line {
  std::string_view text;  // without its line end
  std::size_t next;       // offset of the following line
};

Line LineAt(std::string_view text, std::size_t pos) {
  const std::size_t lf = text.find('\n', pos);
  const std::size_t end = lf == std::string_view::npos ? text.size() : lf;
  std::string_view line = text.substr(pos, end - pos);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return {line, lf == std::string_view::npos ? text.size() : lf + 1};
}

// The field name of a "name: value" line (printable characters other than
// the colon, optionally followed by blanks before the colon), or empty.
std::string_view FieldName(std::string_view line, std::size_t& colon) {
  colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  std::string_view name = line.substr(0, colon);
  while (!name.empty() && IsBlank(name.back())) name.remove_suffix(1);
  if (name.empty()) return {};
  for (char c : name)
    if (static_cast<unsigned char>(c) <= 32 || static_cast<unsigned char>(c) >= 127) return {};
  return name;
}

// A header with more fields than any mailer writes is hostile: further field
// lines are folded into the last field, which keeps memory to the text's size.
constexpr std::size_t kMaxFields = 10000;

// "name=value" at the start of a line: a parameter line that older texts of
// ours wrote under a field without indenting it.
bool IsParameterLine(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && (std::isalnum(static_cast<unsigned char>(line[i])) || line[i] == '-' ||
                             line[i] == '_' || line[i] == '.' || line[i] == '*'))
    ++i;
  return i > 0 && i < line.size() && line[i] == '=';
}

bool IsPreambleLine(std::string_view line) {
  return line.starts_with("+OK") || line.starts_with("-ERR") || line.starts_with("From ");
}

}  // namespace

bool HasBareLineFeed(std::string_view text) {
  for (std::size_t i = text.find('\n'); i != std::string_view::npos; i = text.find('\n', i + 1))
    if (i == 0 || text[i - 1] != '\r') return true;
  return false;
}

std::string WithCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

std::size_t FindIgnoreCase(std::string_view text, std::string_view needle, std::size_t from) {
  if (needle.empty()) return from <= text.size() ? from : std::string_view::npos;
  const auto it = std::search(text.begin() + static_cast<std::ptrdiff_t>(std::min(from, text.size())),
                              text.end(), needle.begin(), needle.end(),
                              [](char x, char y) { return Lower(x) == Lower(y); });
  return it == text.end() ? std::string_view::npos : static_cast<std::size_t>(it - text.begin());
}

std::string Unfold(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '\r') continue;
    if (c != '\n') {
      out += c;
    } else if (i + 1 < raw.size() && !IsBlank(raw[i + 1])) {
      out += ' ';  // a line of an older text of ours that was not indented
    }
  }
  const auto first = out.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const auto last = out.find_last_not_of(" \t");
  return out.substr(first, last - first + 1);
}

HeaderFields::HeaderFields(std::string_view text, bool skipPreamble) {
  std::size_t pos = 0;
  if (skipPreamble) {
    while (pos < text.size()) {
      const Line line = LineAt(text, pos);
      if (!IsPreambleLine(line.text)) break;
      pos = line.next;
    }
  }
  headerStart_ = pos;
  Field* current = nullptr;
  std::size_t valueStart = 0;
  while (pos < text.size()) {
    const Line line = LineAt(text, pos);
    if (line.text.empty()) {
      bodyStart_ = line.next;
      return;
    }
    std::size_t colon = 0;
    const std::string_view name = IsBlank(line.text[0]) ? std::string_view{} : FieldName(line.text, colon);
    if (!name.empty() && fields_.size() < kMaxFields) {
      fields_.push_back({name, {}});
      current = &fields_.back();
      valueStart = pos + colon + 1;
    } else if (current == nullptr) {
      // Not a header at all: the body is the whole text. A leading
      // continuation line before any field is dropped.
      if (IsBlank(line.text[0])) {
        pos = line.next;
        headerStart_ = pos;
        continue;
      }
      bodyStart_ = pos;
      return;
    } else if (!IsBlank(line.text[0]) && !IsParameterLine(line.text)) {
      // A line that is neither a field nor a continuation: the empty line
      // is missing and the body starts here.
      bodyStart_ = pos;
      return;
    }
    current->value = text.substr(valueStart, pos + line.text.size() - valueStart);
    pos = line.next;
  }
  bodyStart_ = text.size();
}

const HeaderFields::Field* HeaderFields::Find(std::string_view name) const {
  for (const Field& field : fields_)
    if (EqualsIgnoreCase(field.name, name)) return &field;
  return nullptr;
}

std::string HeaderFields::AllValues(std::string_view name) const {
  std::string joined;
  for (const Field& field : fields_) {
    if (!EqualsIgnoreCase(field.name, name)) continue;
    if (!joined.empty()) joined += ", ";
    joined += Unfold(field.value);
  }
  return joined;
}

std::string HeaderFields::Value(std::string_view name) const {
  const Field* field = Find(name);
  return field == nullptr ? std::string{} : Unfold(field->value);
}

}  // namespace corvane::internet
