/*
 * Parses structured MIME header values. ParameterizedValue splits an unfolded value into a
 * lower-cased leading value and its parameters. It first collects every name=value piece as a
 * RawParam. It then joins the RFC 2231 sections of each name in section order and decodes the
 * joined text to UTF-8 once, storing the names in order of first appearance. SkipFiller, Trim and
 * Lower serve both the constructor and ParseTransferEncoding, which reads only the first word of a
 * Content-Transfer-Encoding value.
 */
#include "provider/mime/MimeFields.h"

#include <algorithm>
#include <map>

#include "provider/mime/Charset.h"
#include "provider/mime/Encoders.h"
#include "provider/mime/HeaderFields.h"
#include "provider/mime/TextRoutines.h"

namespace corvane::internet {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Skips white space and comments in parentheses.
void SkipFiller(std::string_view s, std::size_t& i) {
  while (i < s.size()) {
    if (IsSpace(s[i])) {
      ++i;
    } else if (s[i] == '(') {
      // Scanning starts at the '(' itself, so depth reaches 1 at once. Nested pairs count up and
      // down, and a backslash skips the next character, so "(a (b) c)" is passed whole. An
      // unclosed comment runs to the end of s.
      int depth = 0;
      for (; i < s.size(); ++i) {
        if (s[i] == '\\') ++i;
        else if (s[i] == '(') ++depth;
        else if (s[i] == ')' && --depth == 0) break;
      }
      if (i < s.size()) ++i;
    } else {
      break;
    }
  }
}

// Only a '%' followed by two hex digits becomes a byte: "%41" gives 'A', while "%4" or "%zz" stay
// as written.
std::string PercentDecoded(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && IsHexDigit(s[i + 1]) && IsHexDigit(s[i + 2])) {
      out += static_cast<char>(HexDigitValue(s[i + 1]) * 16 + HexDigitValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// One parameter as written, before the sections of the same name are joined.
struct RawParam {
  std::string name;    // lower case, without the "*N" and "*" marks
  int section = -1;    // N of "name*N", -1 when not split
  bool extended = false;  // "*" at the end: charset'language'percent-encoded
  std::string value;
};

}  // namespace

// Reads the leading value up to the first ';', then each "name=value" piece into raw, then groups
// raw by name. Example: "text/plain; charset=\"us-ascii\"" gives value_ "text/plain" and one
// parameter, charset = us-ascii.
ParameterizedValue::ParameterizedValue(std::string_view s) {
  std::size_t i = 0;
  SkipFiller(s, i);
  const std::size_t start = i;
  while (i < s.size() && s[i] != ';') ++i;
  std::string value = Lower(Trim(s.substr(start, i - start)));
  // Comments and blanks inside the value ("text/plain (ascii)").
  value.erase(std::remove_if(value.begin(), value.end(), IsSpace), value.end());
  // The blanks are already gone here, so a comment is cut off at its '(': "text/plain (ascii)"
  // becomes "text/plain".
  if (const auto paren = value.find('('); paren != std::string::npos) value.resize(paren);
  value_ = std::move(value);

  std::vector<RawParam> raw;
  while (i < s.size()) {
    ++i;  // the ';'
    SkipFiller(s, i);
    const std::size_t nameStart = i;
    while (i < s.size() && s[i] != '=' && s[i] != ';') ++i;
    // A piece without '=' is dropped. When it stopped at ';', the loop's ++i steps over that ';'.
    if (i >= s.size() || s[i] != '=') continue;
    std::string name = Lower(Trim(s.substr(nameStart, i - nameStart)));
    ++i;
    SkipFiller(s, i);
    std::string text;
    if (i < s.size() && s[i] == '"') {
      // In a quoted value a backslash takes the next character as it is, and CR and LF from folded
      // lines are left out. Anything after the closing quote, up to ';', is ignored.
      for (++i; i < s.size() && s[i] != '"'; ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) ++i;
        if (s[i] != '\r' && s[i] != '\n') text += s[i];
      }
      if (i < s.size()) ++i;
      while (i < s.size() && s[i] != ';') ++i;
    } else {
      const std::size_t valueStart = i;
      while (i < s.size() && s[i] != ';') ++i;
      text = std::string(Trim(s.substr(valueStart, i - valueStart)));
    }
    RawParam param;
    // Example: "title*0*" is extended, section 0, name "title"; "title*1" is section 1 and not
    // extended.
    if (!name.empty() && name.back() == '*') {
      param.extended = true;
      name.pop_back();
    }
    if (const auto star = name.find('*'); star != std::string::npos) {
      const std::string_view digits = std::string_view(name).substr(star + 1);
      // At most four digits keep stoi in range. A suffix that is not all digits leaves section at
      // -1 but still cuts the name at the '*'.
      if (!digits.empty() && digits.size() <= 4 &&
          std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        param.section = std::stoi(std::string(digits));
      name.resize(star);
    }
    param.name = std::move(name);
    param.value = std::move(text);
    raw.push_back(std::move(param));
  }

  // Join the sections of each name in section order; decode extended values
  // with the charset named in front of the first one.
  std::vector<std::string> order;
  // byName holds pointers into raw, which no longer changes. order keeps each name's first
  // appearance, so params_ lists each name once, in that order.
  std::map<std::string, std::vector<const RawParam*>> byName;
  for (const RawParam& param : raw) {
    auto& list = byName[param.name];
    if (list.empty()) order.push_back(param.name);
    list.push_back(&param);
  }
  for (const std::string& name : order) {
    auto& list = byName[name];
    // stable_sort keeps the written order among equal sections; unsplit values (-1) sort first.
    std::stable_sort(list.begin(), list.end(),
                     [](const RawParam* a, const RawParam* b) { return a->section < b->section; });
    // A plain "name=" and an RFC 2231 "name*=" may both be present; the
    // RFC 2231 form is the more faithful one.
    const bool anyExtended = std::any_of(list.begin(), list.end(),
                                         [](const RawParam* p) { return p->extended || p->section >= 0; });
    std::string charset;
    std::string joined;
    bool needsCharset = false;
    for (std::size_t k = 0; k < list.size(); ++k) {
      const RawParam& param = *list[k];
      // When any RFC 2231 piece is present, plain pieces of the same name are skipped, so
      // "filename=a.txt; filename*=utf-8''b.txt" gives b.txt.
      if (anyExtended && !param.extended && param.section < 0) continue;
      std::string_view text = param.value;
      if (param.extended) {
        needsCharset = true;
        // Only the first piece (section 0 or unsplit) carries the charset'language' prefix.
        // Without two quotes the whole text is kept and charset stays empty.
        if (param.section <= 0) {
          // charset'language'value
          const auto q1 = text.find('\'');
          const auto q2 = q1 == std::string_view::npos ? q1 : text.find('\'', q1 + 1);
          if (q2 != std::string_view::npos) {
            charset = std::string(text.substr(0, q1));
            text = text.substr(q2 + 1);
          }
        }
        joined += PercentDecoded(text);
      } else {
        joined += text;
      }
    }
    std::string decoded;
    // Example: "title*0*=us-ascii'en'This%20is; title*1*=%20fun" joins to "This is fun", which is
    // converted from us-ascii. When ToUtf8 gives nothing, the bytes are made valid UTF-8 instead.
    if (needsCharset) {
      auto converted = ToUtf8(joined, charset);
      decoded = converted ? std::move(*converted) : ValidUtf8(joined);
    } else {
      // Values with no extended piece may hold RFC 2047 words instead.
      decoded = DecodeEncodedWords(joined);
    }
    params_.emplace_back(name, std::move(decoded));
  }
}

// With no '/', find gives npos and substr returns the whole value.
std::string ParameterizedValue::Type() const { return value_.substr(0, value_.find('/')); }

std::string ParameterizedValue::Subtype() const {
  const auto slash = value_.find('/');
  return slash == std::string::npos ? std::string{} : value_.substr(slash + 1);
}

// A linear search over params_. Names are stored lower-cased, so name must be lower case to match.
std::string ParameterizedValue::Param(std::string_view name) const {
  for (const auto& [key, value] : params_)
    if (key == name) return value;
  return {};
}

// Reads only the first word, which ends at a blank, ';' or '(', so "base64 (comment)" is Base64.
// Any name not listed here is Unknown.
TransferEncoding ParseTransferEncoding(std::string_view unfolded) {
  std::size_t i = 0;
  SkipFiller(unfolded, i);
  std::size_t end = i;
  while (end < unfolded.size() && !IsSpace(unfolded[end]) && unfolded[end] != ';' && unfolded[end] != '(') ++end;
  const std::string word = Lower(unfolded.substr(i, end - i));
  if (word.empty() || word == "7bit" || word == "8bit" || word == "binary") return TransferEncoding::Identity;
  if (word == "quoted-printable") return TransferEncoding::QuotedPrintable;
  if (word == "base64") return TransferEncoding::Base64;
  if (word == "x-uuencode" || word == "uuencode" || word == "x-uue" || word == "uue")
    return TransferEncoding::Uuencode;
  return TransferEncoding::Unknown;
}

}  // namespace corvane::internet
