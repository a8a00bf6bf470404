#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Internet message routines shared by the SMTP and POP3 sessions: header
// fields, subjects, RFC 822 dates and address lists. Texts use CR LF line
// ends; all functions are pure and never read outside the given text.
namespace corvane::internet {

// The value of the header field `name` of `text`. `name` may be written with
// or without its colon and blank ("Date: ", "Date:" and "Date" are the same);
// it is matched without regard to case, and only at the start of a line of
// the header block (the lines before the first empty line), so "Reply-To: "
// is never taken for "To: ". Continuation lines (beginning with a blank or a
// tab) are joined with their CR LF removed and their white space kept. The
// blanks after the colon and at the end are dropped. Lines in front of the
// header (a POP3 status line, an mbox "From " line) are skipped. Empty when
// the field is missing; the first of several fields wins.
std::string GetHeaderField(std::string_view text, std::string_view name);

// The "Subject: " field, continuation lines joined and RFC 2047 encoded
// words decoded to UTF-8. Empty when there is none.
std::string GetSubject(std::string_view text);

// Reads an RFC 822 / RFC 5322 date ("Tue, 7 Jan 1997 10:20:30 +0100"). The
// weekday and its comma are optional; seconds are optional; the month is
// any word whose first three letters name one (any case); years 0-69 mean
// 2000-2069 and 70-99 mean 1970-1999. A numeric zone (+hhmm, -hhmm) or an
// RFC 822 zone name (UT, GMT, EST/EDT, CST/CDT, MST/MDT, PST/PDT, military
// letters as +0000) is applied; without a known zone the clock time is taken
// as local time. Trailing comments are ignored. Out-of-range fields reject.
std::optional<std::time_t> ParseDate(std::string_view value);

// The time that stands for an unreadable or missing date: 31 December 2037
// 23:59:00 local time.
std::time_t UnreadableDate();

// `time` as local time in the form "Tue, 07 Jan 97 10:20:30 +0100": English
// weekday and month, two-digit day and year, 24-hour time and the numeric
// offset of the local zone.
std::string FormatDate(std::time_t time);

// `s` without the white space that stands outside double quotes. A double
// quote toggles the quoted state unless escaped; a backslash escapes the next
// character (an escaped backslash escapes nothing). Escaped characters and
// everything inside quotes are kept, quotes and backslashes included.
std::string StripUnquotedWhitespace(std::string_view s);

// Index of the first comma neither inside double quotes nor escaped, or -1.
long FindUnquotedComma(std::string_view s);

// Splits one address into display name and address. A leading double quote
// starts a quoted name that runs to the next unescaped quote; otherwise the
// name is what stands before the first "<", if any. The address part is the
// rest; when it begins with "<" the address is what lies between it and the
// last character (the closing ">"). Callers strip unquoted white space first.
struct SplitAddressResult {
  std::string name;
  std::string address;
};
SplitAddressResult SplitAddress(std::string_view s);

// One entry of an address list.
struct MailAddress {
  std::string name;     // display name, unquoted and decoded to UTF-8; may be empty
  std::string address;  // the plain address, without white space or brackets

  friend bool operator==(const MailAddress&, const MailAddress&) = default;
};

// Reads an address list such as a To field: entries are cut at commas outside
// quotes, angle brackets and comments. A display name keeps its inner blanks
// (quoted or not), loses its quotes and escapes, and has its RFC 2047 words
// decoded; an old-style "addr (Name)" takes the comment as name. Group names
// ("team: a@x, b@y;") are dropped and their members kept. Entries without an
// address are skipped.
std::vector<MailAddress> ParseAddressList(std::string_view value);

// Decodes RFC 2047 encoded words ("=?charset?B?...?=", "=?charset?Q?...?=")
// to UTF-8; white space between two adjacent encoded words is dropped. Words
// that cannot be decoded stay as they are.
std::string DecodeEncodedWords(std::string_view text);

// `text` as a header value: unchanged when it is printable ASCII; otherwise
// RFC 2047 base64 words in UTF-8, each at most 75 characters, joined by
// CR LF and a blank. CR and LF in `text` become blanks in either case, so a
// value can never start a header line of its own.
std::string EncodeHeaderValue(std::string_view text);

}  // namespace corvane::internet
