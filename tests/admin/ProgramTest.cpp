// The programs as processes: crvadmin's start-up failures, and the corvane
// users and workgroup commands on a real workgroup database.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

#include <string>
#include <vector>

#include "tests/admin/AdminTestSupport.h"
#include "tests/support/TestDatabase.h"

namespace corvane::test {
namespace {

// code stays -1 when the process timed out or did not exit normally, so an expected 0, 1 or 2
// fails in that case.
struct Outcome {
  int code = -1;
  std::string out;
  std::string err;
};

// The programs are built with the leak checker too; the ODBC drivers' own
// leaks are left out of it, as in the test binaries.
QString LeakSuppressions() {
  // The static directory is created once per test binary and lives until the binary exits. The
  // file is written only when missing, so later calls just return the same path.
  static QTemporaryDir dir;
  const QString path = dir.filePath("lsan.supp");
  QFile file(path);
  if (!file.exists() && file.open(QIODevice::WriteOnly))
    file.write("leak:psqlodbcw.so\nleak:psqlodbca.so\nleak:libsqlite3odbc\n");
  return path;
}

// Runs `program` with `args`; `configHome` holds the settings it reads.
Outcome RunProgram(const char* program, const QStringList& args, const QString& configHome) {
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // Points the child's settings lookup at configHome, so each run reads only what the test wrote
  // there.
  environment.insert("XDG_CONFIG_HOME", configHome);
  // Hands the suppression file to the child's leak checker, and print_suppressions=0 keeps it from
  // listing the suppressions that matched.
  environment.insert("LSAN_OPTIONS", "print_suppressions=0:suppressions=" + LeakSuppressions());
  process.setProcessEnvironment(environment);
  process.start(QString::fromUtf8(program), args);
  // The timeout is in milliseconds, so each run gets a minute. A hung program is killed and
  // reaped, and the default Outcome (code -1, empty output) is returned.
  if (!process.waitForFinished(60000)) {
    process.kill();
    process.waitForFinished();
    return {};
  }
  // A crash counts as -1. Output is read only after the process has ended, so all of it is
  // captured.
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
          process.readAllStandardOutput().toStdString(),
          process.readAllStandardError().toStdString()};
}

// The line the headless message presenter writes for `text`.
std::string Message(const std::string& text) { return "corvane: " + text + "\n"; }

// Each instance owns a fresh temporary directory that is removed with it. Until SetDataSource is
// called the directory holds no settings, which stands for a configuration with no data source.
class SettingsDir {
 public:
  // Writes DataSourceName of section Storage, as the administrator reads it.
  void SetDataSource(const std::string& dataSource) {
    // The relative path puts the file under the directory used as XDG_CONFIG_HOME. QSettings
    // writes the value to disk when settings is destroyed at the end of this method.
    QSettings settings(dir_.filePath("Tavrik/Corvane.conf"), QSettings::IniFormat);
    settings.setValue("Storage/DataSourceName", QString::fromStdString(dataSource));
  }
  QString Path() const { return dir_.path(); }

 private:
  QTemporaryDir dir_;
};

struct StartupCase {
  const char* label;
  const char* dataSource;  // nullptr: not configured; "DB": a database without workgroup
  const char* message;
};

// Runs the administrator program with no arguments for each failing configuration. Each case must
// exit with 1 and write its message to stderr. The "DB" marker is replaced by the SQLite database,
// which has no workgroup row.
TEST(AdminStartupTest, EachFailureShowsItsMessageAndEndsTheProgram) {
  TestDatabase empty(Backend::SQLite);
  const StartupCase cases[] = {
      {"no data source configured", nullptr, "You must supply the name of a data source!"},
      {"data source does not open", "nosuchdatasource", "Failed to open database!"},
      {"database without workgroup", "DB",
       "Workgroup does not exist! Get the system administrator to make one."},
  };
  for (const StartupCase& c : cases) {
    SCOPED_TRACE(c.label);
    SettingsDir settings;
    if (c.dataSource)
      settings.SetDataSource(std::string(c.dataSource) == "DB" ? empty.DataSource() : c.dataSource);
    const Outcome outcome = RunProgram(CORVANE_ADMIN_EXE, {}, settings.Path());
    EXPECT_EQ(outcome.code, 1);
    // Only checks that stderr contains the message, so other output around it does not matter.
    EXPECT_NE(outcome.err.find(Message(c.message)), std::string::npos) << outcome.err;
  }
}

// settings_ is never given a data source here, so the --dsn that Corvane adds is the only thing
// that picks the database.
class CommandTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (!TestDatabase::Available(GetParam())) GTEST_SKIP() << "no PostgreSQL test cluster";
    database_ = std::make_unique<TestDatabase>(GetParam());
  }

  const std::string& Source() const { return database_->DataSource(); }

  // corvane GROUP COMMAND --dsn SOURCE ARGS...
  Outcome Corvane(const QString& group, const QString& command, const QStringList& args = {}) {
    return RunProgram(CORVANE_TOOL_EXE,
               QStringList{group, command, "--dsn", QString::fromStdString(Source())} + args,
               settings_.Path());
  }

  void MakeWorkgroup() {
    InsertWorkgroup(Source(), {0, "Harbour", "harbour", "secret", "harbour.example"});
  }

  std::unique_ptr<TestDatabase> database_;
  SettingsDir settings_;
};

// On an empty table, edit must create the row, so it exits with 1 and writes nothing until all
// four fields are given. Once the row exists, edit changes only the options given, and an empty
// value is still refused. show prints each field after a label padded to one column.
TEST_P(CommandTest, WorkgroupEditCreatesTheWorkgroupOnlyWithEveryField) {
  Outcome refused = Corvane("workgroup", "edit",
                            {"--name", "Harbour", "--login-name", "harbour", "--address", "h.example"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.err, Message("You must supply a login password!"));
  EXPECT_EQ(ReadWorkgroup(Source()), std::nullopt);

  Outcome created = Corvane("workgroup", "edit",
                            {"--name", "Harbour", "--login-name", "harbour", "--login-password",
                             "secret", "--address", "harbour.example"});
  EXPECT_EQ(created.code, 0) << created.err;
  auto row = ReadWorkgroup(Source());
  ASSERT_TRUE(row);
  EXPECT_EQ(*row, (WorkgroupRow{row->id, "Harbour", "harbour", "secret", "harbour.example"}));

  Outcome renamed = Corvane("workgroup", "edit", {"--name", "Harbour Office"});
  EXPECT_EQ(renamed.code, 0) << renamed.err;
  EXPECT_EQ(ReadWorkgroup(Source()),
            (WorkgroupRow{row->id, "Harbour Office", "harbour", "secret", "harbour.example"}));

  Outcome emptied = Corvane("workgroup", "edit", {"--address", ""});
  EXPECT_EQ(emptied.code, 1);
  EXPECT_EQ(emptied.err, Message("You must supply a workgroup address!"));
  EXPECT_EQ(ReadWorkgroup(Source())->address, "harbour.example");

  Outcome shown = Corvane("workgroup", "show");
  EXPECT_EQ(shown.code, 0);
  EXPECT_EQ(shown.out,
            "ID:              " + std::to_string(row->id) +
                "\nName:            Harbour Office\nLogin Name:      harbour\n"
                "Login Password:  secret\nAddress:         harbour.example\n");
}

// users add applies the model's checks and shows one message per refusal, and none of them writes
// a row. On success it prints the new ID on stdout, and --inactive stores Active false.
TEST_P(CommandTest, UsersAreAddedWithTheDialogsChecks) {
  MakeWorkgroup();
  struct Case {
    const char* label;
    QStringList args;
    const char* message;
  };
  const Case refused[] = {
      {"no name", {"--mailbox", "ada"}, "You must supply a name for the user!"},
      {"empty mailbox", {"--name", "Ada", "--mailbox", ""},
       "You must supply a mailbox name for the user!"},
      {"five-character password", {"--name", "Ada", "--mailbox", "ada", "--password", "abcde"},
       "You must supply a password of six characters or more!"},
      {"name wider than a column", {"--name", QString(256, 'n'), "--mailbox", "ada"},
       "The Name may hold at most 255 characters!"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.label);
    Outcome outcome = Corvane("users", "add", c.args);
    EXPECT_EQ(outcome.code, 1);
    EXPECT_EQ(outcome.err, Message(c.message));
  }
  EXPECT_TRUE(ReadUsers(Source()).empty());

  Outcome ada = Corvane("users", "add", {"--name", "Ada", "--mailbox", "ada"});
  Outcome brian = Corvane("users", "add",
                          {"--name", "Brian", "--mailbox", "brian", "--password", "kernel",
                           "--inactive"});
  ASSERT_EQ(ada.code, 0) << ada.err;
  ASSERT_EQ(brian.code, 0) << brian.err;
  // stoi reads the leading digits and stops at the trailing newline.
  const int adaId = std::stoi(ada.out);
  const int brianId = std::stoi(brian.out);
  EXPECT_EQ(ReadUsers(Source()), (std::vector<UserRow>{{adaId, "Ada", "", "ada", true},
                                                       {brianId, "Brian", "kernel", "brian", false}}));

  // Inserted directly so that the list holds a name with two-byte characters.
  InsertUser(Source(), {0, "Édouard Ängström", "", "edouard", true});
  Outcome list = Corvane("users", "list");
  EXPECT_EQ(list.code, 0);
  // Columns line up by characters, whatever their bytes.
  const QStringList lines = QString::fromStdString(list.out).split('\n', Qt::SkipEmptyParts);
  // The five lines are the header, three users and the total. The total counts only Ada and
  // Édouard, since Brian was added with --inactive.
  ASSERT_EQ(lines.size(), 5) << list.out;
  for (int line = 0; line < 4; ++line) {
    SCOPED_TRACE(lines[line].toStdString());
    // indexOf counts QString characters, so on Édouard's line both positions hold only if padding
    // counts the name's characters rather than its UTF-8 bytes.
    EXPECT_EQ(lines[line].indexOf(QRegularExpression("(Mailbox|ada|brian|edouard)")), 32);
    EXPECT_EQ(lines[line].indexOf(QRegularExpression("(Active|Yes|No)$")), 58);
  }
  EXPECT_EQ(lines[4], "Total Active Users: 2");
}

// add and edit share the mailbox checks. For each refused mailbox both exit with 1 and the same
// message, and no row changes. The taken check skips the edited user, so Bob can change to 'BOB',
// and a mailbox of blanks counts as empty.
TEST_P(CommandTest, MailboxesMustBeAddressesNoOtherUserHas) {
  MakeWorkgroup();
  InsertUser(Source(), {0, "Ann", "", "Ann", true});
  const int bob = InsertUser(Source(), {0, "Bob", "", "bob", true});
  const std::string notAddress =
      "A mailbox may hold only the letters A to Z and a to z, digits, the characters "
      "! # $ % & ' * + - / = ? ^ _ ` { | } ~ and single dots between them!";
  const struct {
    const char* mailbox;
    std::string message;
  } refused[] = {
      {"ann",
       "Another user already has the mailbox 'ann'! Mailboxes that differ only in letter case "
       "are the same address."},
      {"a b", notAddress},
      {"a@b", notAddress},
      {"a\tb", notAddress},
      {"   ", "You must supply a mailbox name for the user!"},
  };
  const std::vector<UserRow> before = ReadUsers(Source());
  for (const auto& c : refused) {
    SCOPED_TRACE(c.mailbox);
    const Outcome added = Corvane("users", "add", {"--name", "Ann Quay", "--mailbox", c.mailbox});
    EXPECT_EQ(added.code, 1);
    EXPECT_EQ(added.err, Message(c.message));
    const Outcome edited =
        Corvane("users", "edit", {"--id", QString::number(bob), "--new-mailbox", c.mailbox});
    EXPECT_EQ(edited.code, 1);
    EXPECT_EQ(edited.err, Message(c.message));
    EXPECT_EQ(ReadUsers(Source()), before);
  }
  EXPECT_EQ(Corvane("users", "edit", {"--id", QString::number(bob), "--new-mailbox", "BOB"}).code, 0);
  const Outcome added = Corvane("users", "add", {"--name", "Ann Quay", "--mailbox", "ann.quay-2"});
  ASSERT_EQ(added.code, 0) << added.err;
  EXPECT_EQ(ReadUser(Source(), std::stoi(added.out))->mailbox, "ann.quay-2");
  EXPECT_EQ(ReadUser(Source(), bob)->mailbox, "BOB");
}

// A user is chosen by --id, --name or --mailbox, and the mailbox match ignores letter case
// ('Twin2' finds twin2). A name shared by two users is refused as ambiguous, and an unknown ID is
// quoted back; neither deletes a row.
TEST_P(CommandTest, UsersAreChosenByIdNameOrMailbox) {
  MakeWorkgroup();
  const int ada = InsertUser(Source(), {0, "Ada", "", "ada", true});
  const int twin1 = InsertUser(Source(), {0, "Twin", "", "twin1", true});
  const int twin2 = InsertUser(Source(), {0, "Twin", "", "twin2", true});

  EXPECT_EQ(Corvane("users", "deactivate", {"--mailbox", "Twin2"}).code, 0);
  EXPECT_FALSE(ReadUser(Source(), twin2)->active);
  EXPECT_EQ(Corvane("users", "activate", {"--id", QString::number(twin2)}).code, 0);
  EXPECT_TRUE(ReadUser(Source(), twin2)->active);

  // --name only chooses the user, while the --new-* options and --inactive change it in one write.
  Outcome edited = Corvane("users", "edit",
                           {"--name", "Ada", "--new-name", "Ada Byron", "--new-mailbox", "byron",
                            "--new-password", "engine", "--inactive"});
  EXPECT_EQ(edited.code, 0) << edited.err;
  EXPECT_EQ(ReadUser(Source(), ada), (UserRow{ada, "Ada Byron", "engine", "byron", false}));

  Outcome ambiguous = Corvane("users", "delete", {"--name", "Twin"});
  EXPECT_EQ(ambiguous.code, 1);
  EXPECT_EQ(ambiguous.err, Message("More than one user matches 'Twin'! Choose the user by its ID."));
  Outcome missing = Corvane("users", "delete", {"--id", "999999"});
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.err, Message("There is no user '999999'!"));
  EXPECT_EQ(ReadUsers(Source()).size(), 3u);

  EXPECT_EQ(Corvane("users", "delete", {"--id", QString::number(twin1)}).code, 0);
  EXPECT_EQ(ReadUser(Source(), twin1), std::nullopt);
  EXPECT_EQ(ReadUsers(Source()).size(), 2u);

  // A refused edit leaves the stored password as it was.
  Outcome refused = Corvane("users", "edit", {"--id", QString::number(ada), "--new-password", "12345"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.err, Message("You must supply a password of six characters or more!"));
  EXPECT_EQ(ReadUser(Source(), ada)->password, "engine");
}

// Without a workgroup, users commands fail with the administrator program's message and write no
// row.
TEST_P(CommandTest, UsersNeedAWorkgroupAsTheProgramDoes) {
  Outcome outcome = Corvane("users", "add", {"--name", "Ada", "--mailbox", "ada"});
  EXPECT_EQ(outcome.code, 1);
  EXPECT_EQ(outcome.err,
            Message("Workgroup does not exist! Get the system administrator to make one."));
  EXPECT_TRUE(ReadUsers(Source()).empty());
}

INSTANTIATE_TEST_SUITE_P(Backends, CommandTest, ::testing::ValuesIn(AllBackends()),
                         [](const auto& info) { return BackendName(info.param); });

// Without --dsn or --sqlite, the tool falls back to the data source in the settings. With none
// configured it exits with 1; once SetDataSource writes the source, the same directory lets add
// reach that database.
TEST(CommandSourceTest, TheConfiguredDataSourceIsTheDefault) {
  TestDatabase database(Backend::SQLite);
  InsertWorkgroup(database.DataSource(), {0, "Harbour", "harbour", "secret", "harbour.example"});
  SettingsDir settings;
  Outcome unconfigured = RunProgram(CORVANE_TOOL_EXE, {"users", "list"}, settings.Path());
  EXPECT_EQ(unconfigured.code, 1);
  EXPECT_EQ(unconfigured.err, Message("You must supply the name of a data source!"));

  settings.SetDataSource(database.DataSource());
  Outcome added = RunProgram(CORVANE_TOOL_EXE, {"users", "add", "--name", "Ada", "--mailbox", "ada"},
                      settings.Path());
  EXPECT_EQ(added.code, 0) << added.err;
  EXPECT_EQ(ReadUsers(database.DataSource()).size(), 1u);
}

// The SQLite driver would create an empty file for a missing one.
TEST(CommandSourceTest, AMissingSqliteFileIsNamedAndNotCreated) {
  // The file is named in each way the programs accept: --sqlite, --dsn with the string
  // SQLiteDataSource builds, the configured source, db show, and the administrator program. Each
  // case must exit with 1, name the file, and leave it absent.
  QTemporaryDir dir;
  const QString file = dir.filePath("missing.db");
  const QString connect = QString::fromStdString(db::SQLiteDataSource(file.toStdString()));
  const struct {
    const char* program;
    QStringList args;
    bool configured;  // the connect string is the configured data source
  } cases[] = {
      {CORVANE_TOOL_EXE, {"users", "list", "--sqlite", file}, false},
      {CORVANE_TOOL_EXE, {"users", "add", "--dsn", connect, "--name", "Ada", "--mailbox", "ada"},
       false},
      {CORVANE_TOOL_EXE, {"users", "list"}, true},
      {CORVANE_TOOL_EXE, {"workgroup", "show", "--dsn", connect}, false},
      {CORVANE_TOOL_EXE, {"workgroup", "edit", "--sqlite", file, "--name", "Harbour"}, false},
      {CORVANE_TOOL_EXE, {"db", "show", connect}, false},
      {CORVANE_ADMIN_EXE, {}, true},
  };
  for (const auto& c : cases) {
    // section('/', -1) keeps only the program's file name, so the trace reads like a command line.
    SCOPED_TRACE((QString(c.program).section('/', -1) + " " + c.args.join(' ')).toStdString());
    SettingsDir settings;
    if (c.configured) settings.SetDataSource(connect.toStdString());
    const Outcome outcome = RunProgram(c.program, c.args, settings.Path());
    EXPECT_EQ(outcome.code, 1);
    EXPECT_NE(outcome.err.find(Message("The file " + file.toStdString() + " does not exist.")),
              std::string::npos)
        << outcome.err;
    EXPECT_FALSE(QFile::exists(file));
  }
}

// Covers a missing command, an unknown command or option, an option without a value, a repeated
// option, no user selector, two selectors, contradicting flags, two sources, and an option
// workgroup edit lacks. Each must exit with 2 and print usage, unlike the exit code 1 for refused
// data.
TEST(CommandUsageTest, MalformedCommandsAreRefusedWithUsage) {
  const std::vector<QStringList> malformed = {
      {"users"},
      {"users", "rename", "--id", "1"},
      {"users", "add", "--name"},
      {"users", "add", "--name", "A", "--name", "B", "--mailbox", "m"},
      {"users", "add", "--colour", "blue"},
      {"users", "delete"},
      {"users", "delete", "--id", "1", "--name", "Ada"},
      {"users", "edit", "--id", "1", "--active", "--inactive"},
      {"users", "list", "--dsn", "a", "--sqlite", "b"},
      {"workgroup", "edit", "--mailbox", "m"},
      {"workgroup"},
  };
  // An empty settings directory is enough, since usage errors are expected before any database is
  // named.
  SettingsDir settings;
  for (const QStringList& args : malformed) {
    SCOPED_TRACE(args.join(' ').toStdString());
    Outcome outcome = RunProgram(CORVANE_TOOL_EXE, args, settings.Path());
    EXPECT_EQ(outcome.code, 2);
    EXPECT_TRUE(outcome.err.starts_with("usage: corvane ")) << outcome.err;
  }
}

}  // namespace
}  // namespace corvane::test
