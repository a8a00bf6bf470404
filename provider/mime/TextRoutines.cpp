/*
 * Text routines for Internet message headers: reading and writing Date values, decoding and
 * producing RFC 2047 encoded words, and splitting address lists. Dates are read through
 * DateScanner, a cursor over the value; kWeekdays and kMonths serve both ParseDate and FormatDate.
 * ParseAddressList cuts a list into entries and hands each to AddEntry, which cleans names and
 * addresses through CleanName and CleanAddress. CleanName and GetSubject both rely on
 * DecodeEncodedWords, which reads each word through ReadEncodedWord and DecodeWordText.
 */
#include "provider/mime/TextRoutines.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

#include "provider/mime/Charset.h"
#include "provider/mime/Encoders.h"
#include "provider/mime/HeaderFields.h"

namespace corvane::internet {
namespace {

// The index order matches tm_wday and tm_mon: FormatDate uses these arrays as lookups, and
// ParseDate takes the month index as tm_mon.
constexpr std::array<std::string_view, 7> kWeekdays = {"Sun", "Mon", "Tue", "Wed",
                                                       "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// std::isspace also counts vertical tab and form feed as blanks.
bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Lets callers pass "Subject:" or "Subject " as well as "Subject"; trailing blanks and colons are
// dropped.
std::string_view FieldNameOf(std::string_view name) {
  while (!name.empty() && (name.back() == ' ' || name.back() == ':')) name.remove_suffix(1);
  return name;
}

// A left-to-right reader over a date value.
class DateScanner {
 public:
  explicit DateScanner(std::string_view s) : s_(s) {}

  // Skips white space, comments in parentheses and the given separators.
  void Skip(std::string_view separators = {}) {
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (IsSpace(c) || separators.find(c) != std::string_view::npos) {
        ++i_;
      } else if (c == '(') {
        // Counts nested parentheses, so "(a (b) c)" is skipped whole; an unclosed comment runs to
        // the end of the value.
        int depth = 0;
        while (i_ < s_.size()) {
          if (s_[i_] == '(') ++depth;
          if (s_[i_] == ')' && --depth == 0) break;
          ++i_;
        }
        if (i_ < s_.size()) ++i_;
      } else {
        break;
      }
    }
  }

  // Up to `maxDigits` digits; false when there are none.
  bool Number(int& value, std::size_t maxDigits) {
    std::size_t n = 0;
    value = 0;
    // Reading stops after maxDigits digits, but the call then fails if another digit follows, so a
    // day written "123" is rejected rather than read as 12.
    while (i_ < s_.size() && IsDigit(s_[i_]) && n < maxDigits) {
      value = value * 10 + (s_[i_++] - '0');
      ++n;
    }
    return n > 0 && !(i_ < s_.size() && IsDigit(s_[i_]));
  }

  std::string_view Word() {
    const std::size_t start = i_;
    while (i_ < s_.size() && IsAlpha(s_[i_])) ++i_;
    return s_.substr(start, i_ - start);
  }

  bool Accept(char c) {
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }

  // At the end this gives '\0', which fails the IsAlpha and sign tests in ParseDate.
  char Peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
};

template <std::size_t N>
int IndexOfPrefix(const std::array<std::string_view, N>& names, std::string_view word) {
  // Only the first three letters count, without regard to case: "Sept" gives 8 and "Thursday"
  // gives 4. Words under three letters give -1.
  if (word.size() < 3) return -1;
  for (std::size_t i = 0; i < N; ++i)
    if (EqualsIgnoreCase(word.substr(0, 3), names[i])) return static_cast<int>(i);
  return -1;
}

// Minutes east of UTC for an RFC 822 zone name; false when unknown.
bool ZoneNameOffset(std::string_view word, int& minutes) {
  struct Zone {
    std::string_view name;
    int hours;
  };
  // Offsets are in whole hours; "EST" gives -300 minutes.
  static constexpr Zone kZones[] = {{"UT", 0},   {"UTC", 0},  {"GMT", 0},  {"Z", 0},
                                    {"EST", -5}, {"EDT", -4}, {"CST", -6}, {"CDT", -5},
                                    {"MST", -7}, {"MDT", -6}, {"PST", -8}, {"PDT", -7}};
  for (const Zone& zone : kZones) {
    if (EqualsIgnoreCase(word, zone.name)) {
      minutes = zone.hours * 60;
      return true;
    }
  }
  // Military letters: their sign was defined backwards in RFC 822, so RFC
  // 5322 reads them all as an unknown offset from UTC.
  if (word.size() == 1 && IsAlpha(word[0]) && word[0] != 'j' && word[0] != 'J') {
    // Marked as known with offset 0, so ParseDate reads the time as UTC rather than as local time.
    minutes = 0;
    return true;
  }
  return false;
}

// Decodes the text of one encoded word; false when it is malformed.
bool DecodeWordText(char encoding, std::string_view text, std::string& bytes) {
  // The characters are checked against the base64 alphabet first, so a stray '?' or '.' fails the
  // word instead of reaching Base64Decode.
  if (encoding == 'B' || encoding == 'b') {
    for (char c : text)
      if (!(IsAlpha(c) || IsDigit(c) || c == '+' || c == '/' || c == '=')) return false;
    const Bytes decoded = Base64Decode(text);
    bytes.assign(decoded.begin(), decoded.end());
    return true;
  }
  // In the Q form, '_' is a blank and "=41" is one byte; an '=' without two hex digits after it is
  // kept as it is.
  if (encoding == 'Q' || encoding == 'q') {
    bytes.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '_') {
        bytes += ' ';
      } else if (c == '=' && i + 2 < text.size() && IsHexDigit(text[i + 1]) &&
                 IsHexDigit(text[i + 2])) {
        bytes += static_cast<char>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2]));
        i += 2;
      } else {
        bytes += c;
      }
    }
    return true;
  }
  return false;
}

// An encoded word starting at `pos`: its decoded UTF-8 text and its length.
bool ReadEncodedWord(std::string_view s, std::size_t pos, std::string& utf8, std::size_t& length) {
  // Words are at most 75 characters; the search is bounded far beyond that
  // so that a hostile header of unclosed words is still read in linear time.
  constexpr std::size_t kMaxWord = 1000;
  if (s.compare(pos, 2, "=?") != 0) return false;
  s = s.substr(0, std::min(s.size(), pos + kMaxWord));
  const std::size_t q1 = s.find('?', pos + 2);
  // q1 is the '?' after the charset; the encoding letter sits at q1+1 and must be followed by '?'.
  // Example: "=?UTF-8?Q?a_b?=" gives q1 = 7, encoding 'Q', text "a_b", end = 13 and length 15.
  if (q1 == std::string_view::npos || q1 + 2 >= s.size() || s[q1 + 2] != '?') return false;
  const std::size_t end = s.find("?=", q1 + 3);
  if (end == std::string_view::npos) return false;
  std::string_view charset = s.substr(pos + 2, q1 - pos - 2);
  const std::string_view text = s.substr(q1 + 3, end - q1 - 3);
  // A word must name a charset and may hold no blanks or line breaks; otherwise the caller copies
  // it as plain text.
  if (charset.empty() || text.find_first_of(" \t\r\n") != std::string_view::npos) return false;
  charset = charset.substr(0, charset.find('*'));  // RFC 2231 language suffix
  std::string bytes;
  if (!DecodeWordText(s[q1 + 1], text, bytes)) return false;
  auto converted = ToUtf8(bytes, charset);
  // An unknown charset fails the whole word, which then stays as written.
  if (!converted) return false;
  utf8 = std::move(*converted);
  length = end + 2 - pos;
  return true;
}

}  // namespace

// Parses the header of text anew on each call.
std::string GetHeaderField(std::string_view text, std::string_view name) {
  return HeaderFields(text, true).Value(FieldNameOf(name));
}

std::string GetSubject(std::string_view text) {
  return DecodeEncodedWords(GetHeaderField(text, "Subject"));
}

// Accepts an optional weekday and comma, then "day month year hh:mm[:ss] zone". A '-' is also
// allowed between day, month and year, and comments may stand wherever the scanner skips. Returns
// nullopt when a required part is missing or out of range.
std::optional<std::time_t> ParseDate(std::string_view value) {
  DateScanner scan(value);
  scan.Skip();
  if (IsAlpha(scan.Peek())) {
    const std::string_view weekday = scan.Word();
    // A leading word must begin like a weekday and be at most nine letters long, as "Wednesday"
    // is.
    if (IndexOfPrefix(kWeekdays, weekday) < 0 || weekday.size() > 9) return std::nullopt;
    scan.Skip(",");
  }
  int day = 0, year = 0, hour = 0, minute = 0, second = 0;
  if (!scan.Number(day, 2)) return std::nullopt;
  scan.Skip("-");
  const int month = IndexOfPrefix(kMonths, scan.Word());
  if (month < 0) return std::nullopt;
  scan.Skip("-");
  if (!scan.Number(year, 4)) return std::nullopt;
  if (year < 70) year += 2000;  // two-digit years: 0-69 are 2000-2069,
  else if (year < 100) year += 1900;  // 70-99 are 1970-1999
  scan.Skip();
  if (!scan.Number(hour, 2) || !scan.Accept(':') || !scan.Number(minute, 2)) return std::nullopt;
  if (scan.Accept(':') && !scan.Number(second, 2)) return std::nullopt;
  // A second of 60 is allowed.
  if (day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;

  int zoneMinutes = 0;
  bool zoneKnown = false;
  scan.Skip();
  const char sign = scan.Peek();
  // Example: "+0530" gives hhmm 530 and 330 minutes, so 5.5 hours are taken off to reach UTC;
  // "-0800" gives -480 and adds 8 hours. Bad digits leave the zone unknown rather than failing the
  // date.
  if (sign == '+' || sign == '-') {
    scan.Accept(sign);
    int hhmm = 0;
    if (scan.Number(hhmm, 4) && hhmm % 100 < 60) {
      zoneMinutes = (hhmm / 100 * 60 + hhmm % 100) * (sign == '-' ? -1 : 1);
      zoneKnown = true;
    }
  } else if (IsAlpha(sign)) {
    zoneKnown = ZoneNameOffset(scan.Word(), zoneMinutes);
  }

  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // timegm reads tm as UTC. Without a readable zone the time is taken as local, and tm_isdst = -1
  // lets mktime decide daylight saving.
  if (zoneKnown) return timegm(&tm) - static_cast<std::time_t>(zoneMinutes) * 60;
  tm.tm_isdst = -1;
  const std::time_t local = std::mktime(&tm);
  if (local == static_cast<std::time_t>(-1)) return std::nullopt;
  return local;
}

// A fixed late local time, built the same way on every call, that stands for a date that could not
// be read; FillContent stores it when ParseDate fails.
std::time_t UnreadableDate() {
  std::tm tm{};
  tm.tm_year = 2037 - 1900;
  tm.tm_mon = 11;
  tm.tm_mday = 31;
  tm.tm_hour = 23;
  tm.tm_min = 59;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

// Writes the local time as weekday, two-digit day, month name, two-digit year, hh:mm:ss and a
// signed hhmm offset taken from tm_gmtoff. An offset of -330 minutes becomes "-0530".
std::string FormatDate(std::time_t time) {
  std::tm tm{};
  localtime_r(&time, &tm);
  const long offset = tm.tm_gmtoff / 60;
  const long absolute = offset < 0 ? -offset : offset;
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02d %s %02d %02d:%02d:%02d %c%02ld%02ld",
                kWeekdays[static_cast<std::size_t>(tm.tm_wday)].data(), tm.tm_mday,
                kMonths[static_cast<std::size_t>(tm.tm_mon)].data(), tm.tm_year % 100, tm.tm_hour,
                tm.tm_min, tm.tm_sec, offset < 0 ? '-' : '+', absolute / 60, absolute % 60);
  return text;
}

// Drops blanks outside double quotes. A backslash keeps both itself and the character after it, so
// an escaped quote does not end the quoting.
std::string StripUnquotedWhitespace(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool quoted = false;
  bool escaped = false;
  for (char c : s) {
    if (escaped) {
      out += c;
      escaped = false;
    } else if (c == '\\') {
      out += c;
      escaped = true;
    } else if (c == '"') {
      out += c;
      quoted = !quoted;
    } else if (quoted || !IsSpace(c)) {
      out += c;
    }
  }
  return out;
}

// Gives the index of the first comma outside quotes, or -1; escaped characters are passed over.
long FindUnquotedComma(std::string_view s) {
  bool quoted = false;
  bool escaped = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (escaped) {
      escaped = false;
    } else if (c == '\\') {
      escaped = true;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      return static_cast<long>(i);
    }
  }
  return -1;
}

// A leading quoted name runs to the closing unescaped quote and keeps its escapes; otherwise the
// text before '<' is the name, blanks included. "Ann <a@b>" gives name "Ann " and address "a@b": a
// part starting with '<' loses its first and last characters.
SplitAddressResult SplitAddress(std::string_view s) {
  SplitAddressResult result;
  std::string_view addressPart = s;
  if (!s.empty() && s[0] == '"') {
    std::size_t i = 1;
    bool escaped = false;
    for (; i < s.size(); ++i) {
      if (escaped) {
        escaped = false;
      } else if (s[i] == '\\') {
        escaped = true;
      } else if (s[i] == '"') {
        break;
      }
    }
    result.name = std::string(s.substr(1, i - 1));
    addressPart = i < s.size() ? s.substr(i + 1) : std::string_view{};
  } else if (const std::size_t lt = s.find('<'); lt != std::string_view::npos) {
    result.name = std::string(s.substr(0, lt));
    addressPart = s.substr(lt);
  }
  if (!addressPart.empty() && addressPart[0] == '<') {
    result.address = addressPart.size() >= 2 ? std::string(addressPart.substr(1, addressPart.size() - 2))
                                             : std::string{};
  } else {
    result.address = std::string(addressPart);
  }
  return result;
}

namespace {

// The display name of one entry: quoted strings unquoted and unescaped,
// comments dropped, runs of white space made one blank, encoded words decoded.
std::string CleanName(std::string_view raw) {
  // Blanks are held back in pendingBlank and written only before the next character, never at the
  // start, so "  Ann   Lee " gives "Ann Lee". Inside a comment a backslash skips a character, so
  // "\)" does not close it.
  std::string name;
  bool quoted = false;
  int comment = 0;
  bool pendingBlank = false;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (comment > 0) {
      if (c == '\\') ++i;
      else if (c == '(') ++comment;
      else if (c == ')') --comment;
      continue;
    }
    if (c == '\\' && i + 1 < raw.size()) {
      if (pendingBlank && !name.empty()) name += ' ';
      pendingBlank = false;
      name += raw[++i];
    } else if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && c == '(') {
      comment = 1;
    } else if (!quoted && IsSpace(c)) {
      pendingBlank = true;
    } else {
      if (pendingBlank && !name.empty()) name += ' ';
      pendingBlank = false;
      name += c;
    }
  }
  return ValidUtf8(DecodeEncodedWords(name));
}

// The text of the first comment in `raw`, for "addr (Name)".
std::string_view FirstComment(std::string_view raw) {
  const std::size_t open = raw.find('(');
  if (open == std::string_view::npos) return {};
  const std::size_t close = raw.find(')', open);
  // An unclosed comment runs to the end: "a@b (Ann" gives "Ann".
  return raw.substr(open + 1, (close == std::string_view::npos ? raw.size() : close) - open - 1);
}

// Keeps every character outside comments except blanks and angle brackets: " <a@b> (x)" gives
// "a@b".
std::string CleanAddress(std::string_view raw) {
  std::string address;
  int comment = 0;
  for (char c : raw) {
    if (c == '(') ++comment;
    else if (c == ')' && comment > 0) --comment;
    else if (comment == 0 && !IsSpace(c) && c != '<' && c != '>') address += c;
  }
  return address;
}

void AddEntry(std::string_view entry, std::vector<MailAddress>& out) {
  // Where the entry has an angle-bracket address, the name stands before it.
  bool quoted = false;
  int comment = 0;
  std::size_t lt = std::string_view::npos;
  for (std::size_t i = 0; i < entry.size() && lt == std::string_view::npos; ++i) {
    const char c = entry[i];
    if (c == '\\') ++i;
    else if (comment > 0) comment += (c == '(') - (c == ')');
    else if (c == '"') quoted = !quoted;
    else if (!quoted && c == '(') comment = 1;
    else if (!quoted && c == '<') lt = i;
  }
  MailAddress address;
  if (lt != std::string_view::npos) {
    const std::size_t gt = entry.find('>', lt);
    address.name = CleanName(entry.substr(0, lt));
    address.address = CleanAddress(entry.substr(lt + 1, (gt == std::string_view::npos ? entry.size() : gt) - lt - 1));
  } else {
    // Without brackets, the name comes from the first comment: "a@b (Ann)" gives address a@b and
    // name Ann.
    address.address = CleanAddress(entry);
    address.name = CleanName(FirstComment(entry));
  }
  // Entries with no address, such as the empty text between two commas, are dropped.
  if (!address.address.empty()) out.push_back(std::move(address));
}

}  // namespace

std::vector<MailAddress> ParseAddressList(std::string_view value) {
  std::vector<MailAddress> out;
  bool quoted = false;
  bool inAngle = false;
  int comment = 0;
  std::size_t start = 0;
  // Runs one step past the end with a made-up ',' so that the last entry is added. At that step,
  // comment and quote state no longer hold it back.
  for (std::size_t i = 0; i <= value.size(); ++i) {
    const char c = i < value.size() ? value[i] : ',';
    if (i < value.size() && c == '\\') {
      ++i;
      continue;
    }
    if (comment > 0) {
      comment += (c == '(') - (c == ')');
      if (i < value.size()) continue;
    }
    if (quoted) {
      if (c == '"') quoted = false;
      if (i < value.size()) continue;
    }
    if (c == '"') quoted = true;
    else if (c == '(') comment = 1;
    else if (c == '<') inAngle = true;
    else if (c == '>') inAngle = false;
    else if (c == ':' && !inAngle) start = i + 1;  // a group name ends here
    else if ((c == ',' || c == ';') && (!inAngle || i == value.size())) {
      AddEntry(value.substr(start, std::min(i, value.size()) - start), out);
      start = i + 1;
      inAngle = false;
    }
  }
  return out;
}

std::string DecodeEncodedWords(std::string_view text) {
  // Without "=?" there is nothing to decode, only invalid UTF-8 to replace.
  if (text.find("=?") == std::string_view::npos) return ValidUtf8(text);
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  bool lastWasWord = false;
  while (i < text.size()) {
    std::string word;
    std::size_t length = 0;
    // Text that fails as a word is copied one character at a time. Example: "=?UTF-8?Q?a?=
    // =?UTF-8?Q?b?=" gives "ab", while "=?UTF-8?Q?a?= x" keeps its blank and gives "a x".
    if (text[i] == '=' && ReadEncodedWord(text, i, word, length)) {
      out += word;
      i += length;
      lastWasWord = true;
      continue;
    }
    if (lastWasWord && IsSpace(text[i])) {
      // Blanks between two encoded words vanish; before other text they stay.
      std::size_t j = i;
      while (j < text.size() && IsSpace(text[j])) ++j;
      std::size_t nextLength = 0;
      std::string next;
      if (j < text.size() && ReadEncodedWord(text, j, next, nextLength)) {
        i = j;
        continue;
      }
      out.append(text.substr(i, j - i));
      i = j;
      lastWasWord = false;
      continue;
    }
    out += text[i++];
    lastWasWord = false;
  }
  return ValidUtf8(out);
}

std::string EncodeHeaderValue(std::string_view text) {
  std::string clean(text);
  for (char& c : clean)
    if (c == '\r' || c == '\n') c = ' ';
  bool plain = true;
  for (char c : clean) {
    const auto byte = static_cast<unsigned char>(c);
    // Plain means no byte of 127 or above and no control character other than tab; such text is
    // returned unencoded.
    if (byte >= 127 || (byte < 32 && c != '\t')) plain = false;
  }
  if (plain) return clean;
  // 45 bytes make 60 base64 characters: "=?UTF-8?B?" + 60 + "?=" is 72.
  constexpr std::size_t kChunk = 45;
  std::string out;
  std::size_t i = 0;
  while (i < clean.size()) {
    // end moves back while it points at a continuation byte (10xxxxxx), but never below i + 1, so
    // each word holds at least one byte. A 50-byte value becomes two words of 45 and 5 bytes when
    // byte 45 starts a character.
    std::size_t end = std::min(clean.size(), i + kChunk);
    // Never cut a UTF-8 sequence in two.
    while (end < clean.size() && end > i + 1 &&
           (static_cast<unsigned char>(clean[end]) & 0xC0) == 0x80)
      --end;
    // Words after the first go on continuation lines of CR LF and a blank; DecodeEncodedWords
    // drops that blank between words.
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?";
    out += Base64Encode({reinterpret_cast<const std::uint8_t*>(clean.data()) + i, end - i}, false);
    out += "?=";
    i = end;
  }
  return out;
}

}  // namespace corvane::internet
