/*
 * Tests the default state of Message, Recipient and Attachment, Recipient::IsLocal and
 * Attachment::GetBaseName. The IsLocal tests declare a local db::Workgroup and set its Address,
 * and expect IsLocal to match addresses against that domain. The no-workgroup test first asserts
 * that Workgroup::Current() is null, so it depends on no earlier test leaving a workgroup alive.
 * The base-name cases come from a table whose name field also names each generated test.
 */
#include "provider/message/Message.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>

#include "db/Workgroup.h"

namespace corvane {
namespace {

TEST(Message, Construction) {
  // The date is checked against the time before and after construction, so it must be set to the
  // current time when the message is built.
  std::time_t before = std::time(nullptr);
  Message m;
  EXPECT_EQ(m.id, 0);
  EXPECT_TRUE(m.subject.empty());
  EXPECT_TRUE(m.body.empty());
  EXPECT_GE(m.date, before);
  EXPECT_LE(m.date, std::time(nullptr));
  // The sender defaults to RecipientSender, while a plain Recipient below defaults to
  // RecipientUnspecified.
  EXPECT_EQ(m.sender.type, RecipientSender);
  EXPECT_TRUE(m.sender.name.empty());
  EXPECT_TRUE(m.recipients.empty());
  EXPECT_TRUE(m.attachments.empty());

  Recipient unspecified;
  EXPECT_EQ(unspecified.type, RecipientUnspecified);
  Recipient cc(RecipientCc);
  EXPECT_EQ(cc.type, RecipientCc);

  Attachment a;
  EXPECT_EQ(a.size, 0u);
  EXPECT_EQ(a.data, nullptr);
}

// One row of the IsLocal table: `name` becomes the test's suffix through the lambda at the end of
// the suite, and `local` is the expected result.
struct LocalCase {
  const char* name;
  const char* address;
  bool local;
};

// Makes gtest print the address in test names and failures instead of the struct's raw bytes.
void PrintTo(const LocalCase& c, std::ostream* os) { *os << c.address; }

class RecipientIsLocal : public testing::TestWithParam<LocalCase> {};

TEST_P(RecipientIsLocal, AgainstWorkgroupDomain) {
  db::Workgroup workgroup;
  workgroup.Address = "tavrik.example";
  Recipient r(RecipientTo);
  r.address = GetParam().address;
  EXPECT_EQ(r.IsLocal(), GetParam().local) << r.address;
}

INSTANTIATE_TEST_SUITE_P(
    Table, RecipientIsLocal,
    testing::Values(LocalCase{"Member", "ann@tavrik.example", true},
                    LocalCase{"OtherCase", "Ann@TAVRIK.Example", true},
                    LocalCase{"EmptyMailbox", "@tavrik.example", true},
                    LocalCase{"DomainAlone", "tavrik.example", false},
                    LocalCase{"Subdomain", "ann@mail.tavrik.example", false},
                    LocalCase{"FurtherSuffix", "ann@tavrik.example.org", false},
                    LocalCase{"TailWithoutAt", "ann.tavrik.example", false},
                    LocalCase{"JoinedTail", "anntavrik.example", false},
                    LocalCase{"Internet", "bob@example.org", false},
                    LocalCase{"Empty", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecipientIsLocalNoWorkgroup, NothingIsLocal) {
  // ASSERT rather than EXPECT: if a workgroup were still current, the false result below would
  // prove nothing.
  ASSERT_EQ(db::Workgroup::Current(), nullptr);
  Recipient r;
  r.address = "ann@tavrik.example";
  EXPECT_FALSE(r.IsLocal());
}

TEST(RecipientIsLocalEmptyDomain, AddressEndingInAtIsLocal) {
  // With an empty workgroup address a member's address ends in "@".
  db::Workgroup workgroup;
  Recipient r;
  r.address = "ann@";
  EXPECT_TRUE(r.IsLocal());
  // Without any "@" the address is not local, even though the empty domain is a suffix of every
  // string.
  r.address = "ann";
  EXPECT_FALSE(r.IsLocal());
}

struct BaseNameCase {
  const char* name;
  const char* fileName;
  const char* baseName;
};

void PrintTo(const BaseNameCase& c, std::ostream* os) { *os << c.fileName; }

class AttachmentBaseName : public testing::TestWithParam<BaseNameCase> {};

// The table expects both "/" and "\\" to act as separators, ".." to be left in place, and a
// trailing separator to give an empty name.
TEST_P(AttachmentBaseName, LastComponentOfFullPath) {
  Attachment a;
  a.fileName = GetParam().fileName;
  EXPECT_EQ(a.GetBaseName(), GetParam().baseName);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AttachmentBaseName,
    testing::Values(BaseNameCase{"Bare", "report.txt", "report.txt"},
                    BaseNameCase{"Absolute", "/var/spool/report.txt", "report.txt"},
                    BaseNameCase{"Relative", "docs/2024/report.txt", "report.txt"},
                    BaseNameCase{"DotDot", "docs/sub/../report.txt", "report.txt"},
                    BaseNameCase{"WindowsPath", "C:\\Documents\\report.txt", "report.txt"},
                    BaseNameCase{"TrailingSeparator", "/var/spool/", ""},
                    BaseNameCase{"Empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AttachmentBaseNameCwd, BareNameNeedsNoFile) {
  // The name is made absolute without the file having to exist.
  Attachment a;
  // The process id in the name makes it unlikely that such a file exists.
  a.fileName = "does-not-exist-" + std::to_string(::getpid()) + ".bin";
  // Stops the test if the file happens to exist, since the test would then not show that no file
  // is needed.
  ASSERT_FALSE(std::filesystem::exists(a.fileName));
  EXPECT_EQ(a.GetBaseName(), a.fileName);
}

}  // namespace
}  // namespace corvane
