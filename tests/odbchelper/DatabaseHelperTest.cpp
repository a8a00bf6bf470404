/*
 * Tests DatabaseHelper's CreateWorkgroup, AddUser and ValidDB on each backend, and
 * SetupDataSources and the loaded helper library against a private odbc.ini. Each helper test gets
 * a fresh TestDatabase, a shared db::Database passed to the helper, cleared settings in a private
 * folder, and a scripted presenter. CreateWorkgroup must come first: it leaves the shared
 * connection open for AddUser, which closes it and stores the user's ID under Details/UserID.
 * DataSourceListTest also makes the QApplication needed before any QComboBox can exist.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <QApplication>
#include <QComboBox>
#include <QSettings>
#include <QTemporaryDir>

#include "db/Recordsets.h"
#include "odbchelper/DatabaseHelper.h"
#include "odbchelper/HelperLibrary.h"
#include "platform/ui/MessageBox.h"
#include "tests/support/TestDatabase.h"

namespace corvane::odbchelper {
namespace {

using test::Backend;
using test::TestDatabase;

// The settings AddUser writes: a folder of this process's own, set before
// the first QSettings is made (Qt keeps the path for the process).
QSettings& Settings() {
  // Function-local statics live until the process ends, so every test shares one folder and one
  // QSettings.
  static QTemporaryDir folder;
  // The comma expression sets XDG_CONFIG_HOME once, on the first call. Statics are initialised in
  // declaration order, so this runs before settings below is built.
  static bool pointed = (qputenv("XDG_CONFIG_HOME", folder.path().toLocal8Bit()), true);
  static QSettings settings(QStringLiteral("Tavrik"), QStringLiteral("Corvane"));
  (void)pointed;
  return settings;
}

QVariant StoredUserID() {
  // sync picks up values written through other QSettings objects on the same file, such as the
  // library's, before the value is read.
  Settings().sync();
  return Settings().value(QStringLiteral("Details/UserID"));
}

// Only the data source and the mailbox vary between tests, and the mailbox defaults to "ada".
setup::InstallAnswers Answers(const std::string& dataSource, std::string mailbox = "ada") {
  setup::InstallAnswers answers;
  answers.dataSourceName = dataSource;
  answers.loginName = "harbour-login";
  answers.loginPassword = "tide";
  answers.address = "harbour.example";
  answers.userName = "Ada Lovelace";
  answers.mailbox = std::move(mailbox);
  return answers;
}

struct Row {
  std::int32_t id;
  std::string name, mailbox;
  bool active;
};

// Reads every user row in table order, because the tests index the result by position.
std::vector<Row> Users(db::Database& db) {
  std::vector<Row> rows;
  db::UserRecordset users(db);
  for (users.Open(); !users.IsEOF(); users.MoveNext())
    rows.push_back({users.m_ID, users.m_Name, users.m_Mailbox, users.m_Active});
  return rows;
}

class DatabaseHelperTest : public testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    // The skip message names PostgreSQL: when its test cluster is unavailable, that backend is
    // skipped rather than failed.
    if (!TestDatabase::Available(GetParam())) GTEST_SKIP() << "no PostgreSQL test cluster";
    database_ = std::make_unique<TestDatabase>(GetParam());
    // Clearing the settings keeps a stored UserID from one test out of the next.
    Settings().clear();
  }
  void TearDown() override {
    // The shared connection is closed before its database goes, since a test may leave it open,
    // for example after CreateWorkgroup alone.
    connection_.Close();
    database_.reset();
  }

  ui::ScopedScriptedPresenter messages_;
  std::unique_ptr<TestDatabase> database_;
  db::Database connection_;  // the library's shared connection
  // Declared after connection_, so the helper is built with a connection that already exists.
  // Members are initialised in declaration order.
  DatabaseHelper helper_{connection_};
};

TEST_P(DatabaseHelperTest, FirstMachineGetsTheWorkgroupAndItsUser) {
  const setup::InstallAnswers answers = Answers(database_->DataSource());
  ASSERT_TRUE(helper_.CreateWorkgroup(answers));
  EXPECT_TRUE(connection_.IsOpen()) << "left open for AddUser";
  ASSERT_TRUE(helper_.AddUser(answers));
  EXPECT_FALSE(connection_.IsOpen());

  auto db = database_->Connect();
  db::WorkgroupRecordset workgroup(*db);
  workgroup.Open();
  ASSERT_FALSE(workgroup.IsEOF());
  // The workgroup row takes the login, password and address from the answers, but its Name stays
  // empty.
  EXPECT_EQ(workgroup.m_Name, "");
  EXPECT_EQ(workgroup.m_LoginName, "harbour-login");
  EXPECT_EQ(workgroup.m_LoginPassword, "tide");
  EXPECT_EQ(workgroup.m_Address, "harbour.example");
  workgroup.Close();
  const std::vector<Row> users = Users(*db);
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0].name, "Ada Lovelace");
  EXPECT_EQ(users[0].mailbox, "ada");
  EXPECT_TRUE(users[0].active);
  // The ID stored in settings is the ID of the user row just added.
  EXPECT_EQ(StoredUserID().toInt(), users[0].id);
  EXPECT_TRUE(messages_->Shown().empty());
}

TEST_P(DatabaseHelperTest, AnExistingWorkgroupRowIsLeftAsItIs) {
  {
    auto db = database_->Connect();
    db::WorkgroupRecordset workgroup(*db);
    workgroup.Open();
    workgroup.AddNew();
    workgroup.m_Name = "Harbour";
    workgroup.m_LoginName = "old-login";
    workgroup.m_LoginPassword = "old-password";
    workgroup.m_Address = "old.example";
    workgroup.Update();
  }
  ASSERT_TRUE(helper_.CreateWorkgroup(Answers(database_->DataSource())));
  // AddUser is not called here, so the connection that CreateWorkgroup left open is closed by
  // hand.
  connection_.Close();

  auto db = database_->Connect();
  db::WorkgroupRecordset workgroup(*db);
  workgroup.Open();
  ASSERT_FALSE(workgroup.IsEOF());
  EXPECT_EQ(workgroup.m_Name, "Harbour");
  EXPECT_EQ(workgroup.m_LoginName, "old-login");
  EXPECT_EQ(workgroup.m_LoginPassword, "old-password");
  EXPECT_EQ(workgroup.m_Address, "old.example");
  // Reaching EOF after one row shows that CreateWorkgroup added no second workgroup.
  workgroup.MoveNext();
  EXPECT_TRUE(workgroup.IsEOF());
}

// Mailboxes compare byte for byte: "Ada" is not "ada", so the second
// machine's user is added and becomes this machine's user; "ada" again is
// the same user, and the machine's stored user stays.
TEST_P(DatabaseHelperTest, MailboxesCompareExactly) {
  const std::string source = database_->DataSource();
  ASSERT_TRUE(helper_.CreateWorkgroup(Answers(source, "ada")));
  ASSERT_TRUE(helper_.AddUser(Answers(source, "ada")));
  const int first = StoredUserID().toInt();

  ASSERT_TRUE(helper_.CreateWorkgroup(Answers(source, "Ada")));
  ASSERT_TRUE(helper_.AddUser(Answers(source, "Ada")));
  auto db = database_->Connect();
  std::vector<Row> users = Users(*db);
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[1].mailbox, "Ada");
  EXPECT_EQ(StoredUserID().toInt(), users[1].id);
  EXPECT_NE(users[1].id, first);

  // A stored ID of 77, which matches no row, shows whether AddUser overwrites the setting when the
  // mailbox already exists. It stays 77.
  Settings().setValue(QStringLiteral("Details/UserID"), 77);
  // CreateWorkgroup runs before each AddUser because it opens the connection that AddUser then
  // uses.
  ASSERT_TRUE(helper_.CreateWorkgroup(Answers(source, "ada")));
  EXPECT_TRUE(helper_.AddUser(Answers(source, "ada")));
  // The connection is closed even when no user was added.
  EXPECT_FALSE(connection_.IsOpen());
  EXPECT_EQ(Users(*db).size(), 2u);
  EXPECT_EQ(StoredUserID().toInt(), 77);
  EXPECT_TRUE(messages_->Shown().empty());
}

TEST_P(DatabaseHelperTest, AnEmptyWorkgroupTableIsAValidDatabase) {
  // ValidDB opens and closes the connection itself, and an empty Workgroups table still counts as
  // valid.
  EXPECT_TRUE(helper_.ValidDB(database_->DataSource()));
  EXPECT_FALSE(connection_.IsOpen());
  EXPECT_TRUE(messages_->Shown().empty());
}

TEST_P(DatabaseHelperTest, ADatabaseWithoutTheTablesIsNotValidAndSaysNothing) {
  {
    auto db = database_->Connect();
    db->ExecuteSQL("DROP TABLE " + db->Quote("Workgroups"));
  }
  // A missing table makes ValidDB return false without showing anything, unlike a data source that
  // fails to open.
  EXPECT_FALSE(helper_.ValidDB(database_->DataSource()));
  EXPECT_FALSE(connection_.IsOpen());
  EXPECT_TRUE(messages_->Shown().empty());

  // Creating the workgroup there fails with the workgroup's message.
  EXPECT_FALSE(helper_.CreateWorkgroup(Answers(database_->DataSource())));
  EXPECT_EQ(messages_->Texts(), std::vector<std::string>{"Failed to load the workgroup!"});
}

TEST_P(DatabaseHelperTest, AUserTableThatCannotBeReadFailsAndClosesTheConnection) {
  {
    auto db = database_->Connect();
    db->ExecuteSQL("DROP TABLE " + db->Quote("Users"));
  }
  const setup::InstallAnswers answers = Answers(database_->DataSource());
  // CreateWorkgroup succeeds without a Users table. AddUser then fails, shows its text, closes the
  // connection and stores no ID.
  ASSERT_TRUE(helper_.CreateWorkgroup(answers));
  EXPECT_FALSE(helper_.AddUser(answers));
  EXPECT_FALSE(connection_.IsOpen());
  EXPECT_EQ(messages_->Texts(), std::vector<std::string>{"Failed to load user table!"});
  EXPECT_FALSE(StoredUserID().isValid());
}

INSTANTIATE_TEST_SUITE_P(Backends, DatabaseHelperTest, testing::ValuesIn(test::AllBackends()),
                         [](const auto& info) { return test::BackendName(info.param); });

TEST(DatabaseHelperOpenTest, ADataSourceThatDoesNotOpenShowsTheStopMessage) {
  ui::ScopedScriptedPresenter messages;
  db::Database connection;
  DatabaseHelper helper(connection);
  // Both calls fail to open the source, and each shows the same Stop message, so two boxes are
  // expected.
  EXPECT_FALSE(helper.ValidDB("NoSuchSource"));
  EXPECT_FALSE(helper.CreateWorkgroup(Answers("NoSuchSource")));
  ASSERT_EQ(messages->Shown().size(), 2u);
  for (const ui::MessageRequest& shown : messages->Shown()) {
    EXPECT_EQ(shown.text, "Failed to open the workgroup database!");
    EXPECT_EQ(shown.icon, ui::Icon::Stop);
  }
}

// The data source list, from a user odbc.ini of the test's own.
class DataSourceListTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    // Calling Settings() first sets XDG_CONFIG_HOME before any QSettings the library makes.
    Settings();  // the user the library adds is stored in the test's folder
    qputenv("ODBCINI", (folder_.path() + "/odbc.ini").toLocal8Bit());
    // Pointing ODBCSYSINI at the empty folder leaves only this test's user odbc.ini to list.
    qputenv("ODBCSYSINI", folder_.path().toLocal8Bit());  // no system odbc.ini there
    // argc and argv are static because QApplication keeps references to them for its whole
    // lifetime.
    static int argc = 1;
    static char name[] = "odbchelper_test";
    static char* argv[] = {name, nullptr};
    // Only one QApplication may exist per process, so one is made only when none is there yet.
    if (!QApplication::instance()) app_ = std::make_unique<QApplication>(argc, argv);
  }
  // Opening the stream without append replaces the whole file, so each test sees only the sources
  // it writes.
  void WriteSources(const std::string& text) { std::ofstream(folder_.path().toStdString() + "/odbc.ini") << text; }
  static std::vector<std::string> Items(const QComboBox& box) {
    std::vector<std::string> items;
    for (int i = 0; i < box.count(); ++i) items.push_back(box.itemText(i).toStdString());
    return items;
  }

  QTemporaryDir folder_;
  std::unique_ptr<QApplication> app_;
  ui::ScopedScriptedPresenter messages_;
};

TEST_F(DataSourceListTest, NoDataSourcesLeaveTheListAsItIsAndSayNothing) {
  WriteSources("");
  QComboBox box;
  box.addItem(QStringLiteral("typed before"));
  SetupDataSources(box);
  EXPECT_EQ(Items(box), std::vector<std::string>{"typed before"});
  EXPECT_TRUE(messages_->Shown().empty());
}

// A name longer than 32 characters cannot be given whole: the list ends
// before it.
TEST_F(DataSourceListTest, TheListEndsAtANameTooLongToGiveWhole) {
  const std::string longName(40, 'L');
  // [After] comes after the 40-character name, which shows that the list stops there rather than
  // skipping that one name.
  WriteSources("[Office]\nDriver=SQLite3\n\n[Harbour]\nDriver=SQLite3\n\n[" + longName +
               "]\nDriver=SQLite3\n\n[After]\nDriver=SQLite3\n");
  QComboBox box;
  SetupDataSources(box);
  EXPECT_EQ(Items(box), (std::vector<std::string>{"Office", "Harbour"}));
}

// The built library, found and loaded by name as setup does: its exports
// reach the same functions.
TEST_F(DataSourceListTest, TheBuiltLibraryExportsTheFourFunctions) {
  WriteSources("[Office]\nDriver=SQLite3\n");
  // CRVODBC_PATH names the built library file, which is loaded at run time.
  HelperLibrary library(CRVODBC_PATH);
  ASSERT_TRUE(library.IsLoaded());
  QComboBox box;
  // Each accessor returns the exported function, which is then called with plain pointers, as
  // setup does.
  library.SetupDataSources()(&box);
  EXPECT_EQ(Items(box), std::vector<std::string>{"Office"});

  TestDatabase database(Backend::SQLite);
  // The exports report success as the integer 1.
  EXPECT_EQ(library.ValidDB()(database.DataSource().c_str()), 1);
  const setup::InstallAnswers answers = Answers(database.DataSource());
  ASSERT_EQ(library.CreateWorkgroup()(&answers), 1);
  EXPECT_EQ(library.AddUser()(&answers), 1);
  auto db = database.Connect();
  EXPECT_EQ(Users(*db).size(), 1u);
}

}  // namespace
}  // namespace corvane::odbchelper
