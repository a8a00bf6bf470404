/*
 * Tests how the workgroup and its users are loaded from each backend. A ScopedScriptedPresenter
 * records message boxes instead of showing them. LoadWorkgroup puts the first Workgroups row into
 * Workgroup::Current, and clears it when the table is empty. LoadUsers fills a UserList with the
 * active users or with all of them, and each failure shows its own text. The last tests cover
 * GetMailAddress and the way Workgroup::Current follows a Workgroup's lifetime.
 */
#include <gtest/gtest.h>

#include "db/Recordsets.h"
#include "db/Workgroup.h"
#include "platform/ui/MessageBox.h"
#include "tests/db/DbTestFixture.h"

namespace corvane::db {
namespace {

using test::DbTest;

// ASSERT_TRUE in a void helper leaves only the helper on failure, but the failure is still
// recorded against the test.
void AddWorkgroup(Database& db, const std::string& name, const std::string& address) {
  WorkgroupRecordset rs(db);
  rs.AddNew();
  rs.m_Name = name;
  rs.m_LoginName = name + "-login";
  rs.m_LoginPassword = "pw";
  rs.m_Address = address;
  ASSERT_TRUE(rs.Update());
}

void AddUser(Database& db, const std::string& name, const std::string& mailbox, bool active) {
  UserRecordset rs(db);
  rs.AddNew();
  rs.m_Name = name;
  rs.m_Mailbox = mailbox;
  rs.m_Active = active;
  ASSERT_TRUE(rs.Update());
}

class WorkgroupTest : public DbTest {
 protected:
  // Collects the text and icon of every message box raised while the test runs, so tests can
  // assert exactly what the user would have seen.
  ui::ScopedScriptedPresenter shown_;
};

TEST_P(WorkgroupTest, EmptyTableSaysTheWorkgroupDoesNotExist) {
  EXPECT_FALSE(LoadWorkgroup(db(), true));
  EXPECT_EQ(Workgroup::Current(), nullptr);
  EXPECT_EQ(shown_->Texts(), std::vector<std::string>{
                                 "Workgroup does not exist! Get the system administrator to make one."});
}

TEST_P(WorkgroupTest, OnlyTheFirstRowIsUsedAndALoadReplacesTheCurrentWorkgroup) {
  AddWorkgroup(db(), "Harbour", "harbour.example");
  AddWorkgroup(db(), "Second", "second.example");
  ASSERT_TRUE(LoadWorkgroup(db(), true));
  ASSERT_NE(Workgroup::Current(), nullptr);
  EXPECT_EQ(Workgroup::Current()->Name, "Harbour");
  EXPECT_EQ(Workgroup::Current()->LoginName, "Harbour-login");
  EXPECT_EQ(Workgroup::Current()->Address, "harbour.example");
  EXPECT_GT(Workgroup::Current()->ID, 0);

  // Emptying the table makes the next load fail and reset Current to null.
  db().ExecuteSQL("DELETE FROM " + db().Quote("Workgroups"));
  EXPECT_FALSE(LoadWorkgroup(db(), false));
  EXPECT_EQ(Workgroup::Current(), nullptr);
  // Only one message box is recorded over both loads.
  EXPECT_TRUE(shown_->Shown().size() == 1);
}

TEST_P(WorkgroupTest, ProviderLoadsActiveUsersAdministratorLoadsAll) {
  AddUser(db(), "Ada", "ada", true);
  AddUser(db(), "Brian", "brian", false);
  AddUser(db(), "Carla", "carla", true);

  UserList provider;
  // With the last argument false, only the active rows come back: Ada and Carla, in the order
  // added. With it true, all three come back.
  ASSERT_TRUE(LoadUsers(provider, db(), true, false));
  ASSERT_EQ(provider.Size(), 2u);
  EXPECT_EQ(provider.At(0)->Name, "Ada");
  EXPECT_EQ(provider.At(1)->Name, "Carla");

  UserList admin;
  ASSERT_TRUE(LoadUsers(admin, db(), true, true));
  ASSERT_EQ(admin.Size(), 3u);
  EXPECT_FALSE(admin.At(1)->Active);
  EXPECT_EQ(CountActiveUsers(admin), 2);
  // FindUserByID returns the very pointer held in the list, and nullptr for an ID no row has.
  EXPECT_EQ(FindUserByID(admin, admin.At(1)->ID), admin.At(1));
  EXPECT_EQ(FindUserByID(admin, 999999), nullptr);

  // A reload replaces the list rather than appending to it.
  ASSERT_TRUE(LoadUsers(admin, db(), true, true));
  EXPECT_EQ(admin.Size(), 3u);
  EXPECT_TRUE(shown_->Shown().empty());
}

// With both tables gone, each load fails and shows its own text. The texts are recorded in call
// order.
TEST_P(WorkgroupTest, DatabaseErrorsShowTheirMessages) {
  db().ExecuteSQL("DROP TABLE " + db().Quote("Users"));
  db().ExecuteSQL("DROP TABLE " + db().Quote("Workgroups"));
  UserList users;
  EXPECT_FALSE(LoadWorkgroup(db(), true));
  EXPECT_FALSE(LoadUsers(users, db(), true, true));
  EXPECT_EQ(shown_->Texts(), (std::vector<std::string>{"Failed to load workgroup from database!",
                                                       "Failed to load users from database!"}));
}

INSTANTIATE_TEST_SUITE_P(Backends, WorkgroupTest, testing::ValuesIn(test::AllBackends()),
                         [](const auto& info) { return test::BackendName(info.param); });

// PrintTo makes gtest print a case by its name instead of dumping the raw pointers.
struct AddressCase {
  const char* name;
  const char* mailbox;
  const char* workgroupAddress;
  const char* expected;
  friend void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.name; }
};

class MailAddressTest : public testing::TestWithParam<AddressCase> {};

// GetMailAddress is given only the user. The address part comes from the workgroup made here,
// which becomes Workgroup::Current when it is constructed, as the last test shows.
TEST_P(MailAddressTest, MailboxAtWorkgroupAddressJoinedAsTheyStand) {
  Workgroup workgroup;
  workgroup.Address = GetParam().workgroupAddress;
  User user;
  user.Mailbox = GetParam().mailbox;
  EXPECT_EQ(GetMailAddress(user), GetParam().expected);
}

// Mailbox and address are joined with "@" and nothing else: an empty address gives "ada@", and an
// existing "@" and surrounding blanks stay as they are.
INSTANTIATE_TEST_SUITE_P(
    Cases, MailAddressTest,
    testing::Values(AddressCase{"plain", "ada", "harbour.example", "ada@harbour.example"},
                    AddressCase{"empty_workgroup_address", "ada", "", "ada@"},
                    AddressCase{"mailbox_with_at", "ada@x", "harbour.example", "ada@x@harbour.example"},
                    AddressCase{"blanks_kept", " ada ", "harbour.example", " ada @harbour.example"}),
    [](const auto& info) { return std::string(info.param.name); });

// Current points at a live Workgroup and goes back to null when that object is destroyed.
TEST(WorkgroupCurrent, DestroyingTheCurrentWorkgroupClearsTheReference) {
  {
    Workgroup workgroup;
    EXPECT_EQ(Workgroup::Current(), &workgroup);
  }
  EXPECT_EQ(Workgroup::Current(), nullptr);
}

}  // namespace
}  // namespace corvane::db
