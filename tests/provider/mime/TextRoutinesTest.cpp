/*
 * Tests the header routines: GetHeaderField and GetSubject find and decode fields in a header
 * block, ParseDate, FormatDate and UnreadableDate convert between mail date values and time_t, and
 * the address routines strip, split and parse address lists. The date tests set a fixed local zone
 * with ScopedTimeZone, because dates without a zone and formatted dates depend on it, and expected
 * instants are built in UTC with Utc().
 */
#include "provider/mime/TextRoutines.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace corvane::internet {

// Lets gtest print MailAddress values as {name|address} in failure messages; it sits in the type's
// namespace so lookup finds it.
void PrintTo(const MailAddress& a, std::ostream* os) { *os << '{' << a.name << '|' << a.address << '}'; }

namespace {

// Runs the test body with the local zone set to `zone`, restoring it after.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    // Keeps the old value only when TZ was set, so the destructor can unset it again instead of
    // setting it to a value.
    if (const char* old = std::getenv("TZ")) previous_ = old;
    setenv("TZ", zone, 1);
    // tzset makes the C library reread TZ; without it local-time conversions could keep the
    // previous zone.
    tzset();
  }
  ~ScopedTimeZone() {
    // Restores the saved zone or unsets TZ, then rereads it so later tests see the original zone.
    if (previous_) setenv("TZ", previous_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  // Empty when TZ was not set before the test.
  std::optional<std::string> previous_;
};

// timegm ignores TZ, so expected instants do not depend on the local zone; Utc(1997, 1, 7, 9, 20,
// 30) is the instant written as 10:20:30 +0100.
std::time_t Utc(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return timegm(&tm);
}

// ---- header fields -----------------------------------------------------------

const char kHeader[] =
    "Return-Path: <bounce@example.org>\r\n"
    "Delivered-To: delivered@example.org\r\n"
    "X-Original-To: original@example.org\r\n"
    "Reply-To: reply@example.org\r\n"
    "In-Reply-To: <id@example.org>\r\n"
    "To: first@example.org,\r\n"
    "\tsecond@example.org\r\n"
    "CC: copy@example.org\r\n"
    "Subject:   spaced  \r\n"
    "\r\n"
    "To: body@example.org\r\n";

// field is the name asked for, with or without ": " and in any case; value is the expected result,
// empty when the field is absent.
struct FieldCase {
  const char* name;
  std::string_view text;
  std::string_view field;
  std::string_view value;
};

class GetHeaderFieldCases : public testing::TestWithParam<FieldCase> {};

TEST_P(GetHeaderFieldCases, FindsTheField) {
  EXPECT_EQ(GetHeaderField(GetParam().text, GetParam().field), GetParam().value);
}

// To must not match Reply-To, Delivered-To or X-Original-To, and a folded value keeps the blank or
// tab of its continuation. The blank line ends the search, so the body's To is never found. A
// status line or bare LF ends are accepted, the first of two fields wins, and a blank before the
// colon is allowed.
INSTANTIATE_TEST_SUITE_P(
    Cases, GetHeaderFieldCases,
    testing::Values(
        FieldCase{"ToIsNotReplyToOrDeliveredTo", kHeader, "To: ", "first@example.org,\tsecond@example.org"},
        FieldCase{"NameWithoutColon", kHeader, "Reply-To", "reply@example.org"},
        FieldCase{"CcInAnyCase", kHeader, "cc: ", "copy@example.org"},
        FieldCase{"BlanksAroundValueDropped", kHeader, "Subject: ", "spaced"},
        FieldCase{"BodyIsNotSearched", "Subject: s\r\n\r\nBcc: hidden\r\n", "Bcc: ", ""},
        FieldCase{"Missing", kHeader, "Bcc: ", ""},
        FieldCase{"LastLineWithoutLineEnd", "Subject: s\r\nDate: Tue, 7 Jan 1997 10:20:30 +0000",
                  "Date: ", "Tue, 7 Jan 1997 10:20:30 +0000"},
        FieldCase{"BlankContinuationKeepsItsBlank", "To: a@x,\r\n b@y\r\n\r\n", "To: ", "a@x, b@y"},
        FieldCase{"StatusLineInFront", "+OK 120 octets\r\nFrom: f@x\r\n\r\n", "From: ", "f@x"},
        FieldCase{"BareLineFeeds", "From: f@x\nTo: t@y\n\nbody\n", "To: ", "t@y"},
        FieldCase{"FirstOfTwoWins", "To: one@x\r\nTo: two@x\r\n\r\n", "To", "one@x"},
        FieldCase{"ObsoleteBlankBeforeColon", "Subject : old\r\n\r\n", "Subject", "old"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GetSubject, DecodesEncodedWordsAndJoinsContinuations) {
  // Encoded words in both B and Q form are decoded to UTF-8 from their own charsets, with plain
  // text between them kept.
  EXPECT_EQ(GetSubject("Subject: =?UTF-8?B?R3LDvMOfZQ==?= aus =?iso-8859-1?q?K=F6ln?=\r\n\r\n"),
            "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln");
  // Blanks between two encoded words vanish; underscores are blanks.
  EXPECT_EQ(GetSubject("Subject: =?utf-8?q?a_b?=\r\n =?utf-8?q?c?=\r\n\r\n"), "a bc");
  // The line break of a fold vanishes while the continuation's leading blanks stay: "long" plus "
  // folded line".
  EXPECT_EQ(GetSubject("Subject: long\r\n  folded line\r\n\r\n"), "long  folded line");
  // A subject at the very end of the text is taken whole.
  EXPECT_EQ(GetSubject("From: x\r\nSubject: ending here"), "ending here");
  // Malformed or unknown encoded words stay as written.
  EXPECT_EQ(GetSubject("Subject: =?x-unknown?q?a?= =?utf-8?z?b?=\r\n\r\n"),
            "=?x-unknown?q?a?= =?utf-8?z?b?=");
}

// ---- dates -------------------------------------------------------------------

struct DateCase {
  const char* name;
  std::string_view value;
  std::time_t utc;
};

class ParseDateZoned : public testing::TestWithParam<DateCase> {};

TEST_P(ParseDateZoned, AppliesTheZone) {
  // All cases run in Berlin time; an explicit zone in the value must override it.
  const ScopedTimeZone zone("Europe/Berlin");
  EXPECT_EQ(ParseDate(GetParam().value), std::optional<std::time_t>(GetParam().utc));
}

// A negative offset is added back, so 23:32:54 -0330 on 13 Feb is 03:02:54 UTC next day; PDT is
// seven hours behind UTC and EST five. Two-digit years 69 and below count as 20xx, 70 and above as
// 19xx. A trailing comment is ignored and a military zone letter is read as UTC.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseDateZoned,
    testing::Values(
        DateCase{"NumericOffset", "Tue, 7 Jan 1997 10:20:30 +0100", Utc(1997, 1, 7, 9, 20, 30)},
        DateCase{"NegativeOffset", "Thu, 13 Feb 1969 23:32:54 -0330", Utc(1969, 2, 14, 3, 2, 54)},
        DateCase{"Gmt", "Mon, 03 Jun 2024 08:00:00 GMT", Utc(2024, 6, 3, 8, 0, 0)},
        DateCase{"PacificDaylight", "Mon, 3 Jun 2024 08:00:00 PDT", Utc(2024, 6, 3, 15, 0, 0)},
        DateCase{"EasternStandard", "3 Jun 2024 08:00 EST", Utc(2024, 6, 3, 13, 0, 0)},
        DateCase{"WithoutWeekday", "7 Jan 1997 10:20:30 +0000", Utc(1997, 1, 7, 10, 20, 30)},
        DateCase{"WeekdayWithoutComma", "Tue 7 Jan 1997 10:20:30 +0000", Utc(1997, 1, 7, 10, 20, 30)},
        DateCase{"TwoDigitYear", "Tue, 7 Jan 97 10:20:30 +0000", Utc(1997, 1, 7, 10, 20, 30)},
        DateCase{"Year69Is2069", "1 Jan 69 00:00:00 +0000", Utc(2069, 1, 1, 0, 0, 0)},
        DateCase{"Year70Is1970", "1 Jan 70 00:00:00 +0000", Utc(1970, 1, 1, 0, 0, 0)},
        DateCase{"FullMonthNameOtherCase", "tue, 7 JANUARY 1997 10:20 +0000", Utc(1997, 1, 7, 10, 20, 0)},
        DateCase{"CommentBehind", "Tue, 7 Jan 1997 10:20:30 +0100 (CET)", Utc(1997, 1, 7, 9, 20, 30)},
        DateCase{"MilitaryLetterIsUtc", "Tue, 7 Jan 1997 10:20:30 A", Utc(1997, 1, 7, 10, 20, 30)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParseDate, WithoutAZoneTakesTheClockAsLocalTime) {
  const ScopedTimeZone zone("Europe/Berlin");
  // A date with no zone, and one with the CET name, are both read as Berlin local time.
  EXPECT_EQ(ParseDate("Tue, 7 Jan 97 10:20:30"), Utc(1997, 1, 7, 9, 20, 30));
  EXPECT_EQ(ParseDate("Tue, 7 Jan 97 10:20:30 CET"), Utc(1997, 1, 7, 9, 20, 30));
  // 1 July falls in Berlin summer time, so the offset is two hours.
  EXPECT_EQ(ParseDate("Sat, 1 Jul 2000 10:00:00"), Utc(2000, 7, 1, 8, 0, 0));  // summer time
}

TEST(ParseDate, YearOneHundredStaysOneHundred) {
  const ScopedTimeZone zone("UTC");
  // Only two-digit years are moved into a century; year 100 stays 100.
  EXPECT_EQ(ParseDate("1 Jan 100 00:00:00 +0000"), Utc(100, 1, 1, 0, 0, 0));
}

TEST(ParseDate, RejectsUnreadableValues) {
  // Rejected: an unknown weekday, a short or unknown month, no time, day 32, hour 24, minute 60, a
  // five-digit year, and the month before the day.
  for (std::string_view value :
       {"", "garbage", "Xyz, 7 Jan 1997 10:20:30", "Tue, 7 Ja 1997 10:20:30", "Tue, 7 Foo 1997 10:20",
        "Tue, 7 Jan 1997", "Tue, 32 Jan 1997 10:20:30", "Tue, 7 Jan 1997 24:00:00",
        "Tue, 7 Jan 1997 10:60:00", "Tue, 7 Jan 12345 10:20:30", "Tue, Jan 7 1997 10:20:30"})
    EXPECT_FALSE(ParseDate(value).has_value()) << value;
}

TEST(UnreadableDate, IsTheLastMinuteOf2037LocalTime) {
  const ScopedTimeZone zone("America/New_York");
  // UnreadableDate follows the local zone: 23:59 on 31 Dec 2037 in New York, five hours behind UTC
  // in winter, is 04:59 UTC the next day.
  EXPECT_EQ(UnreadableDate(), Utc(2038, 1, 1, 4, 59, 0));
}

TEST(FormatDate, WritesEnglishNamesTwoDigitYearAndNumericZone) {
  {
    const ScopedTimeZone zone("Europe/Berlin");
    // The offset comes from the local zone on that date: +0100 in January, +0200 in July.
    EXPECT_EQ(FormatDate(Utc(1997, 1, 7, 9, 20, 30)), "Tue, 07 Jan 97 10:20:30 +0100");
    EXPECT_EQ(FormatDate(Utc(2024, 7, 1, 8, 5, 9)), "Mon, 01 Jul 24 10:05:09 +0200");
  }
  {
    const ScopedTimeZone zone("Asia/Kolkata");
    EXPECT_EQ(FormatDate(Utc(2024, 7, 1, 8, 5, 9)), "Mon, 01 Jul 24 13:35:09 +0530");
  }
  {
    const ScopedTimeZone zone("America/St_Johns");
    // Half-hour offsets are written too: 12:00 UTC is 08:30 at -0330.
    EXPECT_EQ(FormatDate(Utc(2024, 1, 1, 12, 0, 0)), "Mon, 01 Jan 24 08:30:00 -0330");
  }
}

TEST(FormatDate, ReadsBackToTheSameTime) {
  const ScopedTimeZone zone("America/Los_Angeles");
  // Formatted dates parse back to the same second; the two-digit years 01, 30 and 80 map back to
  // 2001, 2030 and 1980.
  for (std::time_t t : {Utc(2001, 3, 4, 5, 6, 7), Utc(2030, 10, 31, 23, 59, 59), Utc(1980, 6, 15, 12, 0, 0)})
    EXPECT_EQ(ParseDate(FormatDate(t)), t) << FormatDate(t);
}

// ---- addresses ---------------------------------------------------------------

TEST(StripUnquotedWhitespace, KeepsQuotedAndEscapedText) {
  // Blanks outside quotes are removed, even between name words; those inside quotes or after a
  // backslash stay.
  EXPECT_EQ(StripUnquotedWhitespace(" John  Smith <js@x> "), "JohnSmith<js@x>");
  EXPECT_EQ(StripUnquotedWhitespace("\"Smith, John\" <js@x>"), "\"Smith, John\"<js@x>");
  EXPECT_EQ(StripUnquotedWhitespace("\"a \\\" b\" c"), "\"a \\\" b\"c");
  EXPECT_EQ(StripUnquotedWhitespace("a\\ b c"), "a\\ bc");
  // An escaped backslash does not escape the closing quote, so the quote ends there and the blank
  // after it goes.
  EXPECT_EQ(StripUnquotedWhitespace("\"a\\\\\" b"), "\"a\\\\\"b");
}

TEST(FindUnquotedComma, SkipsQuotedAndEscapedCommas) {
  // Returns the index of the first comma outside quotes and not after a backslash: here 19, just
  // after "<js@x>"; -1 when there is none.
  EXPECT_EQ(FindUnquotedComma("\"Smith, John\"<js@x>,b@y"), 19);
  EXPECT_EQ(FindUnquotedComma("a\\,b,c"), 4);
  // The escaped quote does not end the quoted text, so the first comma counted is at index 7.
  EXPECT_EQ(FindUnquotedComma("\"a\\\",b\",c"), 7);
  EXPECT_EQ(FindUnquotedComma("abc"), -1);
}

TEST(SplitAddress, SeparatesNameAndAddress) {
  struct Case {
    std::string_view in, name, address;
  };
  // Quotes around the name are removed but its escapes are kept; an unclosed quote takes the rest
  // as name, and a lone "<" gives both parts empty.
  for (const Case& c : {Case{"\"Smith, John\"<js@x>", "Smith, John", "js@x"},
                        Case{"John<js@x>", "John", "js@x"},
                        Case{"<js@x>", "", "js@x"},
                        Case{"js@x", "", "js@x"},
                        Case{"\"a\\\"b\"<q@x>", "a\\\"b", "q@x"},
                        Case{"\"unclosed", "unclosed", ""},
                        Case{"<", "", ""}}) {
    const SplitAddressResult result = SplitAddress(c.in);
    EXPECT_EQ(result.name, c.name) << c.in;
    EXPECT_EQ(result.address, c.address) << c.in;
  }
}

struct ListCase {
  const char* name;
  std::string_view value;
  std::vector<MailAddress> expected;
};

class ParseAddressListCases : public testing::TestWithParam<ListCase> {};

// Compares the whole parsed list, names and addresses in order.
TEST_P(ParseAddressListCases, Reads) { EXPECT_EQ(ParseAddressList(GetParam().value), GetParam().expected); }

// Unquoted names have runs of blanks collapsed, an old-style comment supplies the name, group
// members are flattened and an empty group adds nothing. Commas inside angle brackets or comments
// do not split entries, escaped quotes in names are unescaped unlike in SplitAddress, blanks
// inside an address are dropped and empty entries skipped.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseAddressListCases,
    testing::Values(
        ListCase{"QuotedNameWithCommaThenPlain",
                 "\"Smith, John\" <js@example.org>, plain@example.org",
                 {{"Smith, John", "js@example.org"}, {"", "plain@example.org"}}},
        ListCase{"UnquotedNameKeepsItsBlanks", "John  Q. Smith <js@x>", {{"John Q. Smith", "js@x"}}},
        ListCase{"EncodedWordName", "=?utf-8?q?J=C3=B6rg_M=C3=BCller?= <jm@x>",
                 {{"J\xC3\xB6rg M\xC3\xBCller", "jm@x"}}},
        ListCase{"OldStyleComment", "js@x (John Smith)", {{"John Smith", "js@x"}}},
        ListCase{"GroupMembersKept", "team: a@x, b@y;, c@z", {{"", "a@x"}, {"", "b@y"}, {"", "c@z"}}},
        ListCase{"EmptyGroupSkipped", "undisclosed-recipients:;", {}},
        ListCase{"CommaInsideAngleOrComment", "A <a@x> (x, y), B <b@y>", {{"A", "a@x"}, {"B", "b@y"}}},
        ListCase{"EscapedQuoteInName", "\"say \\\"hi\\\"\" <h@x>", {{"say \"hi\"", "h@x"}}},
        ListCase{"BlanksInsideAddressDropped", "< spaced @ x >", {{"", "spaced@x"}}},
        ListCase{"EmptyEntriesSkipped", " , ,a@x,", {{"", "a@x"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EncodeHeaderValue, LeavesAsciiAndEncodesTheRestAsUtf8Words) {
  EXPECT_EQ(EncodeHeaderValue("Plain subject"), "Plain subject");
  // A line break becomes two blanks, keeping the value on one line.
  EXPECT_EQ(EncodeHeaderValue("two\r\nlines"), "two  lines");
  EXPECT_EQ(EncodeHeaderValue("K\xC3\xB6ln"), "=?UTF-8?B?S8O2bG4=?=");
  // A long value is cut into words between characters, never inside one.
  std::string long_;
  // Forty two-byte characters, 80 bytes in all, long enough to need more than one encoded word.
  for (int i = 0; i < 40; ++i) long_ += "\xC3\xA4";
  const std::string encoded = EncodeHeaderValue(long_);
  EXPECT_NE(encoded.find("\r\n "), std::string::npos);
  // Walks the pieces between folds; start = end + 3 steps over "\r\n ", and each piece must stay
  // within 75 characters, the encoded-word limit.
  for (std::size_t start = 0, end; start < encoded.size(); start = end + 3) {
    end = std::min(encoded.find("\r\n ", start), encoded.size());
    EXPECT_LE(end - start, 75u);
  }
  // Decoding the folded text joins the words back into the original bytes, which also shows no
  // character was split.
  EXPECT_EQ(DecodeEncodedWords(encoded), long_);
}

}  // namespace
}  // namespace corvane::internet
