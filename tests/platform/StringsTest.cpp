/*
 * Checks that a text is looked up by its number, with an empty text for a number that has none,
 * and that Substitute puts one argument in place of every %1.
 */
#include <gtest/gtest.h>

#include "platform/strings/Strings.h"

namespace corvane::strings {
namespace {

TEST(Strings, TextsByNumber) {
  EXPECT_EQ(Text(IDS_SEND_MESSAGE_FAILED), "Failed to send the message '%1'!");
  EXPECT_EQ(Text(IDS_NO_WORKGROUP),
            "Workgroup does not exist! Get the system administrator to make one.");
  EXPECT_EQ(Text(1), "");
}

struct SubstituteCase {
  const char* name;
  const char* text;
  const char* arg;
  const char* expected;
  // Makes gtest print a failing case by its name instead of dumping the struct's bytes.
  friend void PrintTo(const SubstituteCase& c, std::ostream* os) { *os << c.name; }
};

class SubstituteTest : public testing::TestWithParam<SubstituteCase> {};

TEST_P(SubstituteTest, ReplacesEveryPlaceholderOnce) {
  // The argument is inserted as it is: a %1 inside it is not replaced again, and any other %
  // sequence in the text is left alone.
  EXPECT_EQ(Substitute(GetParam().text, GetParam().arg), GetParam().expected);
}

// The name generator makes each case's name part of the test name, so names must stay unique and
// valid as identifiers.
INSTANTIATE_TEST_SUITE_P(
    Cases, SubstituteTest,
    testing::Values(SubstituteCase{"plain", "no placeholder", "x", "no placeholder"},
                    SubstituteCase{"one", "Failed '%1'!", "Hi", "Failed 'Hi'!"},
                    SubstituteCase{"two", "%1 and %1", "a", "a and a"},
                    SubstituteCase{"argument_not_rescanned", "<%1>", "%1", "<%1>"},
                    SubstituteCase{"empty_argument", "'%1'", "", "''"},
                    SubstituteCase{"other_percent", "100%2 %", "x", "100%2 %"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane::strings
