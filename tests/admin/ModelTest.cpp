/*
 * Tests the administration model in process, without running a program. The check functions return
 * an optional Refusal holding the first failing field, a message id and a text that ShowRefusal
 * puts into the message. Administration::Start and its Store are run against a fresh database for
 * each backend. A ScopedScriptedPresenter captures the messages the model shows as text, so tests
 * compare them in order instead of showing dialogs. Database tests insert rows through the test
 * helpers, start the model, change the database behind it where needed, and read the rows back.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "admin/model/Administration.h"
#include "admin/model/Validation.h"
#include "admin/model/WorkgroupStore.h"
#include "platform/strings/StringIds.h"
#include "platform/ui/MessageBox.h"
#include "tests/admin/AdminTestSupport.h"
#include "tests/support/TestDatabase.h"

namespace corvane::admin {
namespace {

using namespace corvane::strings;
using test::Backend;
using test::UserRow;
using test::WorkgroupRow;

// Appends piece `times` times, so a count of zero or less gives an empty string. The tests use it
// to sit on either side of the 255 limit: Repeat("x", 255) fits, and adding "x" gives 256.
std::string Repeat(std::string_view piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// The label is passed to SCOPED_TRACE so that a failing row is named in the output; actual is
// computed when the table is built, before any comparison runs.
struct CheckCase {
  const char* label;
  std::optional<Refusal> actual;
  std::optional<Refusal> expected;
};

// Uses EXPECT rather than ASSERT so that every failing row is reported in one run; nullopt equals
// only nullopt.
void ExpectCases(const std::vector<CheckCase>& cases) {
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.actual, c.expected);
  }
}

// The user list is empty and there is no edited user, so only the empty, length and address-form
// rules can refuse, never a taken mailbox.
std::optional<Refusal> CheckNewUser(std::string_view name, std::string_view mailbox) {
  return CheckUser(name, mailbox, db::UserList(), nullptr);
}

// The name is checked before the mailbox, so with both empty only the name is refused. Text of
// blanks alone counts as empty, but blanks around a real name are kept as given. The limit counts
// characters: 255 'é' pass although they take 510 bytes in UTF-8. The too-long refusal carries the
// field label that ShowRefusal puts into the message.
TEST(ValidationTest, UserNeedsNameThenMailbox) {
  const std::string longest = Repeat("x", 255);
  const Refusal noName{Field::UserName, IDS_ADMIN_NEED_USER_NAME, ""};
  const Refusal noMailbox{Field::Mailbox, IDS_ADMIN_NEED_MAILBOX, ""};
  ExpectCases({
      {"both given", CheckNewUser("Ada", "ada"), std::nullopt},
      {"both empty: only the name", CheckNewUser("", ""), noName},
      {"mailbox empty", CheckNewUser("Ada", ""), noMailbox},
      {"a name of blanks is empty", CheckNewUser(" \t ", "ada"), noName},
      {"a mailbox of blanks is empty", CheckNewUser("Ada", "   "), noMailbox},
      {"blanks around a name are kept", CheckNewUser(" Ada ", "ada"), std::nullopt},
      {"255 characters fit", CheckNewUser(longest, longest), std::nullopt},
      {"255 two-byte characters fit", CheckNewUser(Repeat("é", 255), "ada"), std::nullopt},
      {"256 characters in the name", CheckNewUser(longest + "x", "ada"),
       Refusal{Field::UserName, IDS_ADMIN_TEXT_TOO_LONG, "Name"}},
      {"256 characters in the mailbox", CheckNewUser("Ada", longest + "x"),
       Refusal{Field::Mailbox, IDS_ADMIN_TEXT_TOO_LONG, "Mailbox"}},
  });
}

// A mailbox is taken when another user's mailbox matches it with letter case ignored, and the
// refusal quotes the mailbox as typed. Passing the edited user as self lets that user keep its own
// mailbox, even in other letter case, as 'ANN' for Ann shows.
TEST(ValidationTest, MailboxMustBeAnAddressNoOtherUserHas) {
  db::UserList users;
  // Append returns a reference to the stored object, so &ann is the very user in the list and can
  // be passed as self.
  db::User& ann = users.Append(std::make_unique<db::User>(db::User{1, "Ann", "", "Ann", true}));
  const Refusal notAddress{Field::Mailbox, IDS_ADMIN_MAILBOX_NOT_ADDRESS, ""};
  auto taken = [](const char* mailbox) {
    return Refusal{Field::Mailbox, IDS_ADMIN_MAILBOX_TAKEN, mailbox};
  };
  // Self defaults to nullptr, which stands for a new user whom every listed mailbox can clash
  // with.
  auto check = [&users](std::string_view mailbox, const db::User* self = nullptr) {
    return CheckUser("Someone", mailbox, users, self);
  };
  // Accepted mailboxes are dot-separated runs of ASCII letters, digits and the listed symbols.
  // Blanks, @, tabs, control characters, quotes, brackets, commas and letters outside ASCII are
  // refused, as are leading, trailing or doubled dots.
  ExpectCases({
      {"another user's in other letter case", check("ann"), taken("ann")},
      {"another user's exactly", check("Ann"), taken("Ann")},
      {"the edited user's own", check("ANN", &ann), std::nullopt},
      {"a blank", check("a b"), notAddress},
      {"an at sign", check("a@b"), notAddress},
      {"a tab", check("a\tb"), notAddress},
      {"a control character", check(std::string_view("a\0b", 3)), notAddress},
      {"a leading dot", check(".ann"), notAddress},
      {"a trailing dot", check("ann."), notAddress},
      {"two dots", check("ann..quay"), notAddress},
      {"a quote", check("\"ann\""), notAddress},
      {"brackets", check("ann(x)"), notAddress},
      {"a comma", check("ann,bob"), notAddress},
      {"a letter outside ASCII", check("édouard"), notAddress},
      {"dots, digits and a hyphen", check("ann.quay-2"), std::nullopt},
      {"every other character an atom may hold", check("!#$%&'*+-/=?^_`{|}~"), std::nullopt},
  });
}

// Length is checked before the two entries are compared, so "abc" against "xyz" gives tooShort.
// The minimum is the third argument and counts characters: five 'é' (ten bytes) are still too
// short for six. The comparison of the two entries is case-sensitive, and the upper limit is 255,
// as for the other text fields.
TEST(ValidationTest, PasswordNeedsLengthThenMatchingVerification) {
  const Refusal tooShort{Field::Password, IDS_ADMIN_PASSWORD_TOO_SHORT, ""};
  const Refusal differs{Field::Verify, IDS_ADMIN_PASSWORD_MISMATCH, ""};
  ExpectCases({
      {"five characters", CheckPassword("abcde", "abcde", 6), tooShort},
      {"six characters", CheckPassword("abcdef", "abcdef", 6), std::nullopt},
      {"verification differs in case", CheckPassword("Secret", "secret", 6), differs},
      {"shortness before difference", CheckPassword("abc", "xyz", 6), tooShort},
      {"five two-byte characters", CheckPassword("ééééé", "ééééé", 6), tooShort},
      {"six two-byte characters", CheckPassword("éééééé", "éééééé", 6), std::nullopt},
      {"empty at the minimum of one", CheckPassword("", "", 1), tooShort},
      {"one character at the minimum of one", CheckPassword("a", "a", 1), std::nullopt},
      {"256 characters", CheckPassword(Repeat("p", 256), Repeat("p", 256), 6),
       Refusal{Field::Password, IDS_ADMIN_TEXT_TOO_LONG, "Password"}},
  });
}

// The workgroup name is checked alone. Login name, login password and address are checked together
// in that order, so with all three empty only the login name is refused.
TEST(ValidationTest, WorkgroupNeedsEveryField) {
  ExpectCases({
      {"name given", CheckWorkgroupName("Harbour"), std::nullopt},
      {"name empty", CheckWorkgroupName(""),
       Refusal{Field::WorkgroupName, IDS_ADMIN_NEED_WORKGROUP_NAME, ""}},
      {"all three empty: only the login name", CheckWorkgroupAddress("", "", ""),
       Refusal{Field::LoginName, IDS_ADMIN_NEED_LOGIN_NAME, ""}},
      {"login password empty", CheckWorkgroupAddress("harbour", "", ""),
       Refusal{Field::LoginPassword, IDS_ADMIN_NEED_LOGIN_PASSWORD, ""}},
      {"address empty", CheckWorkgroupAddress("harbour", "secret", ""),
       Refusal{Field::Address, IDS_ADMIN_NEED_ADDRESS, ""}},
      {"all given", CheckWorkgroupAddress("harbour", "secret", "harbour.example"), std::nullopt},
      {"address of 256 characters", CheckWorkgroupAddress("harbour", "secret", Repeat("a", 256)),
       Refusal{Field::Address, IDS_ADMIN_TEXT_TOO_LONG, "Address"}},
  });
}

// The refusal's third member fills the message, so the too-long text names the field label and the
// taken text quotes 'ADA' as typed rather than the stored 'ada'. Each dereference relies on its
// check refusing.
TEST(ValidationTest, RefusalShowsItsMessageWithTheFieldName) {
  ui::ScopedScriptedPresenter shown;
  db::UserList users;
  users.Append(std::make_unique<db::User>(db::User{1, "Ada", "", "ada", true}));
  ShowRefusal(*CheckNewUser("Ada", Repeat("m", 300)));
  ShowRefusal(*CheckUser("Ada", "ADA", users, nullptr));
  ShowRefusal(*CheckWorkgroupName(""));
  EXPECT_EQ(shown->Texts(),
            (std::vector<std::string>{"The Mailbox may hold at most 255 characters!",
                                      "Another user already has the mailbox 'ADA'! Mailboxes "
                                      "that differ only in letter case are the same address.",
                                      "Must supply a name for the workgroup!"}));
}

// An empty data source is refused before any connection is tried. A connect string whose driver
// cannot load fails at the open, so each failure shows its own message and Start returns nullptr.
TEST(StartTest, WithoutADataSourceOrADatabaseTheProgramStops) {
  ui::ScopedScriptedPresenter shown;
  EXPECT_EQ(Administration::Start(""), nullptr);
  EXPECT_EQ(Administration::Start("DRIVER=/nonexistent/driver.so;Database=/nonexistent"), nullptr);
  EXPECT_EQ(shown->Texts(), (std::vector<std::string>{"You must supply the name of a data source!",
                                                      "Failed to open database!"}));
}

// Runs each model test once per backend from AllBackends. SetUp skips when that backend's test
// database is not available; otherwise it creates a fresh TestDatabase, so tests never see each
// other's rows.
class AdminModelTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (!test::TestDatabase::Available(GetParam())) GTEST_SKIP() << "no PostgreSQL test cluster";
    database_ = std::make_unique<test::TestDatabase>(GetParam());
  }

  const std::string& Source() const { return database_->DataSource(); }

  // Inserts the single workgroup row that Start needs, then starts the model; tests that want
  // users loaded insert them before calling this.
  std::unique_ptr<Administration> StartWithWorkgroup() {
    test::InsertWorkgroup(Source(), {0, "Harbour", "harbour", "secret", "harbour.example"});
    return Administration::Start(Source());
  }

  // Declared before database_, so the presenter is in place before SetUp and captures every
  // message of the test.
  ui::ScopedScriptedPresenter shown_;
  std::unique_ptr<test::TestDatabase> database_;
};

// The first Start fails on the empty database for lack of a workgroup. After a workgroup is
// inserted and the Users table dropped, the second Start fails at loading users. Both messages
// appear, in that order.
TEST_P(AdminModelTest, StartStopsWithTheLoadMessages) {
  EXPECT_EQ(Administration::Start(Source()), nullptr);
  test::InsertWorkgroup(Source(), {0, "Harbour", "harbour", "secret", "harbour.example"});
  test::OnTable(Source(), "DROP TABLE", "Users");
  EXPECT_EQ(Administration::Start(Source()), nullptr);
  EXPECT_EQ(shown_->Texts(),
            (std::vector<std::string>{
                "Workgroup does not exist! Get the system administrator to make one.",
                "Failed to load users from database!"}));
}

// Start loads inactive users too: the second user, Carla, comes back with Active false, and a
// successful start shows no message.
TEST_P(AdminModelTest, StartLoadsTheWorkgroupAndInactiveUsersToo) {
  test::InsertUser(Source(), {0, "Ada", "", "ada", true});
  test::InsertUser(Source(), {0, "Carla", "", "carla", false});
  auto admin = StartWithWorkgroup();
  ASSERT_NE(admin, nullptr);
  EXPECT_EQ(admin->GetWorkgroup().Name, "Harbour");
  ASSERT_EQ(admin->Users().Size(), 2u);
  EXPECT_EQ(admin->Users().At(1)->Name, "Carla");
  EXPECT_FALSE(admin->Users().At(1)->Active);
  EXPECT_TRUE(shown_->Texts().empty());
}

// Add inserts the row and writes the key the database assigned into the user it was given. The
// later add gets the larger key, and Password and Active are stored as set.
TEST_P(AdminModelTest, AddedUsersGetTheKeysTheDatabaseGave) {
  auto admin = StartWithWorkgroup();
  ASSERT_NE(admin, nullptr);
  db::User ada;
  ada.Name = "Ada";
  ada.Mailbox = "ada";
  db::User brian;
  brian.Name = "Brian";
  brian.Mailbox = "brian";
  brian.Password = "kernel";
  brian.Active = false;
  ASSERT_TRUE(admin->Store().Add(ada));
  ASSERT_TRUE(admin->Store().Add(brian));
  EXPECT_GT(ada.ID, 0);
  EXPECT_GT(brian.ID, ada.ID);
  EXPECT_EQ(test::ReadUsers(Source()),
            (std::vector<UserRow>{{ada.ID, "Ada", "", "ada", true},
                                  {brian.ID, "Brian", "kernel", "brian", false}}));
}

// Save rewrites every field of the edited user's row and leaves Brian's row as it was; Remove then
// deletes only Brian's row. Neither shows a message when it succeeds.
TEST_P(AdminModelTest, SaveAndRemoveTouchOnlyTheUsersRow) {
  const int ada = test::InsertUser(Source(), {0, "Ada", "", "ada", true});
  const int brian = test::InsertUser(Source(), {0, "Brian", "", "brian", true});
  auto admin = StartWithWorkgroup();
  ASSERT_NE(admin, nullptr);
  // FindUserByID points into the model's own list, so these edits change the object that Save
  // writes.
  db::User& user = *db::FindUserByID(admin->Users(), ada);
  user.Name = "Ada Byron";
  user.Password = "engine";
  user.Mailbox = "byron";
  user.Active = false;
  ASSERT_EQ(admin->Store().Save(user), UserWrite::Written);
  EXPECT_EQ(test::ReadUsers(Source()), (std::vector<UserRow>{{ada, "Ada Byron", "engine", "byron", false},
                                                             {brian, "Brian", "", "brian", true}}));
  ASSERT_EQ(admin->Store().Remove(*db::FindUserByID(admin->Users(), brian)), UserWrite::Written);
  EXPECT_EQ(test::ReadUsers(Source()),
            (std::vector<UserRow>{{ada, "Ada Byron", "engine", "byron", false}}));
  EXPECT_TRUE(shown_->Texts().empty());
}

// Once the rows are deleted behind the model, Save and Remove return RowGone instead of Written.
// Each still shows a failure naming the user by its edited name, and no row is written back.
TEST_P(AdminModelTest, RowsAnotherAdministratorRemovedAreReportedNotWritten) {
  const int ada = test::InsertUser(Source(), {0, "Ada", "", "ada", true});
  auto admin = StartWithWorkgroup();
  ASSERT_NE(admin, nullptr);
  test::OnTable(Source(), "DELETE FROM", "Users");
  db::User& user = *db::FindUserByID(admin->Users(), ada);
  user.Name = "Ada Byron";
  EXPECT_EQ(admin->Store().Save(user), UserWrite::RowGone);
  EXPECT_EQ(admin->Store().Remove(user), UserWrite::RowGone);
  EXPECT_TRUE(test::ReadUsers(Source()).empty());
  EXPECT_EQ(shown_->Texts(),
            (std::vector<std::string>{"Failed to save the user 'Ada Byron' to the database!",
                                      "Failed to delete the user 'Ada Byron' from the database!"}));
}

// With the table dropped, every write fails as a database error. Add returns false and leaves ID
// at 0, while Save and Remove return Failed, each with its own message.
TEST_P(AdminModelTest, WritesTheDatabaseRefusesAreReportedAsFailed) {
  const int ada = test::InsertUser(Source(), {0, "Ada", "", "ada", true});
  auto admin = StartWithWorkgroup();
  ASSERT_NE(admin, nullptr);
  test::OnTable(Source(), "DROP TABLE", "Users");
  db::User user;
  user.Name = "Brian";
  user.Mailbox = "brian";
  EXPECT_FALSE(admin->Store().Add(user));
  EXPECT_EQ(user.ID, 0);
  const db::User& stored = *db::FindUserByID(admin->Users(), ada);
  EXPECT_EQ(admin->Store().Save(stored), UserWrite::Failed);
  EXPECT_EQ(admin->Store().Remove(stored), UserWrite::Failed);
  EXPECT_EQ(shown_->Texts(),
            (std::vector<std::string>{"Failed to add the user 'Brian' to the database!",
                                      "Failed to save the user 'Ada' to the database!",
                                      "Failed to delete the user 'Ada' from the database!"}));
}

// SaveWorkgroup writes the edited fields to the workgroup's row. After that row is deleted, it
// returns false and shows a message; the in-memory edit stays, and no row is recreated.
TEST_P(AdminModelTest, WorkgroupIsSavedUntilItsRowIsGone) {
  auto admin = StartWithWorkgroup();
  ASSERT_NE(admin, nullptr);
  db::Workgroup& workgroup = admin->GetWorkgroup();
  workgroup.Name = "Harbour Office";
  workgroup.LoginName = "office";
  workgroup.LoginPassword = "s3cret";
  workgroup.Address = "office.example";
  ASSERT_TRUE(admin->SaveWorkgroup());
  EXPECT_EQ(test::ReadWorkgroup(Source()),
            (WorkgroupRow{workgroup.ID, "Harbour Office", "office", "s3cret", "office.example"}));

  test::OnTable(Source(), "DELETE FROM", "Workgroups");
  workgroup.Name = "Gone";
  EXPECT_FALSE(admin->SaveWorkgroup());
  EXPECT_EQ(workgroup.Name, "Gone");
  EXPECT_EQ(test::ReadWorkgroup(Source()), std::nullopt);
  EXPECT_EQ(shown_->Texts(),
            std::vector<std::string>{"Failed to save the workgroup 'Gone' to the database!"});
}

// Works without Administration. HasWorkgroup is false on the empty table; CreateWorkgroup inserts
// the row and sets workgroup.ID to its key, as the row read back shows.
TEST_P(AdminModelTest, AWorkgroupCanBeCreatedInAnEmptyTable) {
  db::Database db;
  ASSERT_TRUE(OpenDatabase(db, Source()));
  EXPECT_FALSE(HasWorkgroup(db));
  db::Workgroup workgroup;
  workgroup.Name = "Harbour";
  workgroup.LoginName = "harbour";
  workgroup.LoginPassword = "secret";
  workgroup.Address = "harbour.example";
  ASSERT_TRUE(CreateWorkgroup(db, workgroup));
  EXPECT_TRUE(HasWorkgroup(db));
  EXPECT_EQ(test::ReadWorkgroup(Source()),
            (WorkgroupRow{workgroup.ID, "Harbour", "harbour", "secret", "harbour.example"}));
}

// The generator names each instantiation after its backend, so the output shows which database a
// failure came from.
INSTANTIATE_TEST_SUITE_P(Backends, AdminModelTest, ::testing::ValuesIn(test::AllBackends()),
                         [](const auto& info) { return test::BackendName(info.param); });

}  // namespace
}  // namespace corvane::admin
