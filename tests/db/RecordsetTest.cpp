/*
 * Exercises the database layer's recordsets on each backend that test::AllBackends lists, through
 * DbTest, which gives every test a fresh workgroup database and one open connection, or skips the
 * test when the backend is not available. Rows go in through AddNew or Edit followed by Update,
 * and come back through AddFilter, Open, MoveNext and IsEOF. The tests check keys and row order,
 * round-trips of every column kind, long values read and written in pieces, transactions and
 * failing commits, and inserts from two forked processes at once. A second suite checks how
 * Database::BuildConnectString rewrites the framework's "ODBC;" form, and a plain test checks what
 * Open raises on bad sources.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "db/Recordsets.h"
#include "tests/db/DbTestFixture.h"

namespace corvane::db {
namespace {

using test::Backend;
using test::DbTest;

// Adds one user with an empty password and returns the m_ID that Update leaves in the recordset,
// which the tests use as the database's key. A failed Update is recorded through EXPECT_TRUE, but
// the test goes on and gets whatever m_ID then holds.
std::int32_t AddUser(Database& db, const std::string& name, const std::string& mailbox,
                     bool active = true) {
  UserRecordset rs(db);
  rs.AddNew();
  rs.m_Name = name;
  rs.m_Password = "";
  rs.m_Mailbox = mailbox;
  rs.m_Active = active;
  EXPECT_TRUE(rs.Update());
  return rs.m_ID;
}

using RecordsetTest = DbTest;

TEST_P(RecordsetTest, EmptyTableStandsAtBothBofAndEof) {
  WorkgroupRecordset rs(db());
  rs.Open(OpenType::Dynaset);
  EXPECT_TRUE(rs.IsOpen());
  EXPECT_TRUE(rs.IsBOF());
  EXPECT_TRUE(rs.IsEOF());
}

// Open with no argument is expected to yield rows in ascending key order, so the first row read
// must be the first user added.
TEST_P(RecordsetTest, InsertedRowCarriesTheDatabaseKeyAndRowsComeInKeyOrder) {
  std::int32_t first = AddUser(db(), "Ada", "ada");
  std::int32_t second = AddUser(db(), "Brian", "brian", false);
  EXPECT_GT(first, 0);
  EXPECT_GT(second, first);

  UserRecordset rs(db());
  rs.Open();
  ASSERT_FALSE(rs.IsEOF());
  EXPECT_EQ(rs.m_ID, first);
  EXPECT_EQ(rs.m_Name, "Ada");
  EXPECT_TRUE(rs.m_Active);
  rs.MoveNext();
  ASSERT_FALSE(rs.IsEOF());
  EXPECT_EQ(rs.m_ID, second);
  EXPECT_EQ(rs.m_Mailbox, "brian");
  EXPECT_FALSE(rs.m_Active);
  // Stepping past the last row sets EOF but not BOF; only an empty result sets both.
  rs.MoveNext();
  EXPECT_TRUE(rs.IsEOF());
  EXPECT_FALSE(rs.IsBOF());
}

TEST_P(RecordsetTest, MoveLastStandsOnTheNewestRow) {
  AddUser(db(), "Ada", "ada");
  std::int32_t last = AddUser(db(), "Brian", "brian");
  UserRecordset rs(db());
  rs.Open(OpenType::Dynaset);
  rs.MoveLast();
  EXPECT_FALSE(rs.IsEOF());
  EXPECT_EQ(rs.m_ID, last);
  EXPECT_EQ(rs.m_Name, "Brian");
}

TEST_P(RecordsetTest, EveryColumnTypeRoundTrips) {
  const std::time_t sent = 867'000'000;  // 1997, a whole second
  const std::string accented(255, 'x');
  std::string wide;
  // 255 is the widest subject that still reads back, since 256 characters is the overlong case
  // further down; two-byte characters make it 510 bytes, so the binding must hold that many bytes.
  for (int i = 0; i < 255; ++i) wide += "\xC3\xA9";  // 255 characters, 510 bytes
  std::int32_t id;
  {
    TXMessageRecordset rs(db());
    rs.AddNew();
    rs.m_SendTime = sent;
    rs.m_From = "ada@harbour.example";
    rs.m_Subject = wide;
    rs.m_Body = accented;
    ASSERT_TRUE(rs.Update());
    id = rs.m_ID;
  }
  {
    RecipientRecordset rs(db());
    // The recipient and attachment recordsets serve more than one table, so m_TableName has to be
    // set before AddNew or Open.
    rs.m_TableName = kSentRecipients;
    rs.AddNew();
    rs.m_Name = "Brian";
    rs.m_Address = "brian@harbour.example";
    rs.m_Type = 3;
    rs.m_Message = id;
    rs.m_Read = true;
    ASSERT_TRUE(rs.Update());
  }
  TXMessageRecordset message(db());
  // The filter on the new key makes the read return only this row, whatever else the table holds.
  message.AddFilter("ID", id);
  message.Open();
  ASSERT_FALSE(message.IsEOF());
  EXPECT_EQ(message.m_SendTime, sent);
  EXPECT_EQ(message.m_From, "ada@harbour.example");
  EXPECT_EQ(message.m_Subject, wide);
  EXPECT_EQ(message.m_Body, accented);

  RecipientRecordset recipient(db());
  recipient.m_TableName = kSentRecipients;
  recipient.AddFilter("Message", id);
  recipient.Open();
  ASSERT_FALSE(recipient.IsEOF());
  EXPECT_EQ(recipient.m_Type, 3);
  EXPECT_TRUE(recipient.m_Read);
  EXPECT_EQ(recipient.m_Address, "brian@harbour.example");
}

TEST_P(RecordsetTest, LongBinaryDataIsWrittenAndReadWhole) {
  // Empty, one byte, exactly one 64 KiB piece, and 5 MiB, which spans many pieces.
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65536}, std::size_t{5u << 20}}) {
    std::vector<std::uint8_t> bytes(size);
    // The added i / 251 term keeps the pattern from repeating every 256 bytes: i = 1 gives 7, and
    // i = 251 gives (1757 + 1) mod 256 = 222. A piece that is lost or misplaced therefore shows up
    // as a mismatch.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    const Blob data(bytes.data(), bytes.size());
    AttachmentRecordset rs(db());
    rs.m_TableName = kSentAttachments;
    rs.AddNew();
    rs.m_Message = 1;
    rs.m_Filename = "file.bin";
    rs.m_DisplayName = "file";
    rs.m_Data = data;
    ASSERT_TRUE(rs.Update());

    AttachmentRecordset back(db());
    back.m_TableName = kSentAttachments;
    back.AddFilter("ID", rs.m_ID);
    back.Open();
    ASSERT_FALSE(back.IsEOF()) << size;
    EXPECT_EQ(back.m_Data.size(), size);
    EXPECT_TRUE(back.m_Data == data) << "size " << size;
  }
}

// Bodies round-trip whole, at any length, and with multi-byte characters
// cut by the 64 KiB pieces in which they are written and read.
TEST_P(RecordsetTest, LongTextIsWrittenAndReadWhole) {
  struct Case {
    std::string name;
    std::string text;
  };
  // 255 and 256 sit on either side of the subject width, 64 KiB fills one piece exactly, and 5 MiB
  // spans many pieces.
  std::vector<Case> cases = {{"empty", ""},
                             {"255", std::string(255, 'b')},
                             {"256", std::string(256, 'b')},
                             {"64KiB", std::string(65536, 'k')},
                             {"5MiB", std::string(5u << 20, 'm')}};
  // Every offset of a two-, three- and four-byte character across the
  // piece boundaries.
  for (const char* character : {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9D\x84\x9E"}) {
    const std::size_t width = std::strlen(character);
    for (std::size_t shift = 0; shift < width; ++shift) {
      // The prefix of shift ASCII bytes moves where each character starts. For two-byte characters
      // with shift 1, a character occupies bytes 65535 and 65536, so the 64 KiB boundary splits
      // it; with shift 0 the boundary falls between two characters.
      std::string text(shift, 'a');
      while (text.size() < 3 * 65536 + 17) text += character;
      cases.push_back({std::to_string(width) + "-byte shifted " + std::to_string(shift), text});
    }
  }
  for (const Case& c : cases) {
    TXMessageRecordset rs(db());
    rs.AddNew();
    rs.m_Subject = c.name;
    rs.m_Body = c.text;
    ASSERT_TRUE(rs.Update()) << c.name;

    TXMessageRecordset back(db());
    back.AddFilter("ID", rs.m_ID);
    back.Open();
    ASSERT_FALSE(back.IsEOF()) << c.name;
    // Within the limit, nothing may be flagged as dropped.
    EXPECT_FALSE(back.LongDataUnreachable());
    EXPECT_EQ(back.m_Body.size(), c.text.size()) << c.name;
    EXPECT_TRUE(back.m_Body == c.text) << c.name;
    EXPECT_EQ(back.m_Subject, c.name);
  }
}

// A long value the connection will not hold leaves the row readable, with
// the member empty and the row marked; the next row is read as usual.
TEST_P(RecordsetTest, LongValueOverTheLimitIsUnreachableNotAnError) {
  // Each pass writes one attachment and one message; rows of 5000 bytes end up over the limit of
  // 100 set below, and rows of 10 bytes stay under it.
  for (std::size_t size : {std::size_t{5000}, std::size_t{10}}) {
    AttachmentRecordset rs(db());
    rs.m_TableName = kSentAttachments;
    rs.AddNew();
    rs.m_Data = Blob(size, 0x41);
    ASSERT_TRUE(rs.Update());
    TXMessageRecordset message(db());
    message.AddNew();
    message.m_Body = std::string(size, 'b');
    ASSERT_TRUE(message.Update());
  }
  // The limit is set after the writes, so it only affects the reads that follow.
  db().SetLongDataLimit(100);
  AttachmentRecordset attachments(db());
  attachments.m_TableName = kSentAttachments;
  attachments.Open();
  ASSERT_FALSE(attachments.IsEOF());
  // The first row, at 5000 bytes, is over the limit: the row is still read, the flag is set and
  // the member is left empty.
  EXPECT_TRUE(attachments.LongDataUnreachable());
  EXPECT_TRUE(attachments.m_Data.empty());
  // The flag is per row, so it clears again on the 10-byte row.
  attachments.MoveNext();
  ASSERT_FALSE(attachments.IsEOF());
  EXPECT_FALSE(attachments.LongDataUnreachable());
  EXPECT_EQ(attachments.m_Data, Blob(10, 0x41));

  TXMessageRecordset messages(db());
  messages.Open();
  ASSERT_FALSE(messages.IsEOF());
  EXPECT_TRUE(messages.LongDataUnreachable());
  EXPECT_TRUE(messages.m_Body.empty());
  messages.MoveNext();
  ASSERT_FALSE(messages.IsEOF());
  EXPECT_EQ(messages.m_Body, std::string(10, 'b'));
}

TEST_P(RecordsetTest, MoveNextAfterMoveLastReachesEof) {
  AddUser(db(), "Ada", "ada");
  AddUser(db(), "Brian", "brian");
  UserRecordset rs(db());
  rs.Open();
  rs.MoveLast();
  ASSERT_FALSE(rs.IsEOF());
  EXPECT_EQ(rs.m_Name, "Brian");
  // A second MoveLast stays on the last row; it does not step past it.
  rs.MoveLast();
  EXPECT_EQ(rs.m_Name, "Brian");
  rs.MoveNext();
  EXPECT_TRUE(rs.IsEOF());
}

TEST_P(RecordsetTest, FilterByAListOfKeys) {
  std::vector<std::int32_t> ids;
  for (const char* name : {"a", "b", "c", "d"}) ids.push_back(AddUser(db(), name, name));
  UserRecordset rs(db());
  // Filters are combined, so only keys in the list whose mailbox is b match. The key 999999
  // belongs to no row and simply matches nothing.
  rs.AddFilter("ID", std::vector<std::int32_t>{ids[3], ids[1], ids[2], 999999});
  rs.AddFilter("Mailbox", "b");
  rs.Open();
  std::vector<std::string> names;
  for (; !rs.IsEOF(); rs.MoveNext()) names.push_back(rs.m_Name);
  EXPECT_EQ(names, (std::vector<std::string>{"b"}));
  // ClearFilter drops both filters, so the same recordset can be opened again with a new set.
  rs.ClearFilter();
  rs.AddFilter("ID", std::vector<std::int32_t>{ids[3], ids[1], 999999});
  rs.Open();
  names.clear();
  for (; !rs.IsEOF(); rs.MoveNext()) names.push_back(rs.m_Name);
  // The rows come back in key order, b before d, even though the list names d first.
  EXPECT_EQ(names, (std::vector<std::string>{"b", "d"}));
}

// A text wider than its binding makes a message row unreadable, where a
// recordset with a long binary column uses the row as it came.
TEST_P(RecordsetTest, OverlongTextMakesTheRowUnreadableUnlessTheRecordsetHasLongBinary) {
  // One character over the 255 that the subject binding holds.
  const std::string overlong(256, 's');
  TXMessageRecordset rs(db());
  rs.AddNew();
  rs.m_Subject = overlong;
  if (GetParam() == Backend::PostgreSQL) {
    // The server refuses to store it in the first place.
    EXPECT_THROW(rs.Update(), DBException);
    return;
  }
  ASSERT_TRUE(rs.Update());
  TXMessageRecordset reader(db());
  try {
    reader.Open();
    FAIL() << "the row was read";
  } catch (const DBException& e) {
    // SQLSTATE 01004 is the ODBC state for string data truncated on the right; Open raises it
    // rather than handing back a cut subject.
    EXPECT_EQ(e.SqlState(), "01004");
  }
  // A failed Open leaves the recordset closed.
  EXPECT_FALSE(reader.IsOpen());

  AttachmentRecordset attachment(db());
  attachment.m_TableName = kSentAttachments;
  attachment.AddNew();
  // A 300-character filename alongside a long binary column; it reads back cut to 255 characters
  // instead of raising.
  attachment.m_Filename = std::string(300, 'f');
  attachment.m_Data = Blob(1 << 20, 0x5A);
  ASSERT_TRUE(attachment.Update());
  AttachmentRecordset back(db());
  back.m_TableName = kSentAttachments;
  ASSERT_TRUE(db().SupportsPositionedChanges());
  back.Open();
  ASSERT_FALSE(back.IsEOF());
  EXPECT_EQ(back.m_Filename, std::string(255, 'f'));
  EXPECT_EQ(back.m_Data.size(), 1u << 20);
}

TEST_P(RecordsetTest, FilterValuesAreDataNotStatementText) {
  // The apostrophes in the stored values must match literally when passed as a filter value.
  AddUser(db(), "O'Brien", "o'brien");
  AddUser(db(), "Ada", "ada");
  struct Case {
    const char* value;
    int rows;
  };
  // Each case pairs a filter value with the number of rows it should match. Values built like
  // statement fragments must match nothing, and every row that is read must carry exactly the
  // value that was passed.
  for (Case c : {Case{"o'brien", 1}, Case{"' OR '1'='1", 0}, Case{"ada' --", 0}, Case{"ada", 1}}) {
    UserRecordset rs(db());
    rs.AddFilter("Mailbox", c.value);
    rs.Open();
    int rows = 0;
    for (; !rs.IsEOF(); rs.MoveNext()) {
      EXPECT_EQ(rs.m_Mailbox, c.value);
      ++rows;
    }
    EXPECT_EQ(rows, c.rows) << c.value;
  }
}

TEST_P(RecordsetTest, EditUpdatesAndDeleteRemovesTheCurrentRow) {
  std::int32_t ada = AddUser(db(), "Ada", "ada");
  std::int32_t brian = AddUser(db(), "Brian", "brian");
  {
    UserRecordset rs(db());
    rs.AddFilter("ID", ada);
    rs.Open(OpenType::Dynaset);
    // Edit followed by Update rewrites the row in place and keeps its key.
    rs.Edit();
    rs.m_Name = "Ada Byron";
    rs.m_Active = false;
    EXPECT_TRUE(rs.Update());
    EXPECT_EQ(rs.m_ID, ada);
  }
  {
    UserRecordset rs(db());
    rs.Open(OpenType::Dynaset);
    ASSERT_EQ(rs.m_ID, ada);
    EXPECT_EQ(rs.m_Name, "Ada Byron");
    EXPECT_FALSE(rs.m_Active);
    // After Delete, MoveNext goes to the row that followed the deleted one.
    rs.Delete();
    rs.MoveNext();
    EXPECT_EQ(rs.m_ID, brian);
  }
  UserRecordset rs(db());
  rs.Open();
  ASSERT_FALSE(rs.IsEOF());
  EXPECT_EQ(rs.m_ID, brian);
  rs.MoveNext();
  EXPECT_TRUE(rs.IsEOF());
}

TEST_P(RecordsetTest, UpdateOfARowAnotherConnectionDeletedReportsFailure) {
  std::int32_t ada = AddUser(db(), "Ada", "ada");
  UserRecordset rs(db());
  rs.Open(OpenType::Dynaset);
  rs.Edit();
  rs.m_Name = "Changed";
  {
    auto other = database().Connect();
    UserRecordset doomed(*other);
    doomed.AddFilter("ID", ada);
    doomed.Open(OpenType::Dynaset);
    doomed.Delete();
  }
  // Update reports the vanished row by returning false, not by raising.
  EXPECT_FALSE(rs.Update());
}

TEST_P(RecordsetTest, RolledBackTransactionLeavesNoRow) {
  {
    // The transaction is destroyed without Commit, which rolls the insert back.
    Transaction transaction(db());
    AddUser(db(), "Ada", "ada");
  }
  UserRecordset rs(db());
  rs.Open();
  EXPECT_TRUE(rs.IsEOF());
  {
    Transaction transaction(db());
    AddUser(db(), "Brian", "brian");
    transaction.Commit();
  }
  // Requery runs the open recordset's query again, so it sees the row that was committed after it
  // was opened.
  rs.Requery();
  EXPECT_FALSE(rs.IsEOF());
}

// A commit that fails leaves nothing of its transaction, reports the
// failure, and leaves the connection fit for the next operation.
TEST_P(RecordsetTest, FailedCommitLeavesNoRowAndTheConnectionWorks) {
  // A separate writer with a 200 ms busy timeout, so that the SQLite read lock held by
  // CommitFailure makes the commit fail quickly instead of waiting.
  Database writer;
  writer.Open(test::ShortBusyTimeout(database().DataSource()));
  {
    // Declared before the transaction, so it is destroyed after it: the transaction is cleaned up
    // while the lock or trigger is still in place.
    test::CommitFailure failure(database(), "Users");
    Transaction transaction(writer);
    AddUser(writer, "Doomed", "doomed");
    EXPECT_THROW(transaction.Commit(), DBException);
    // A commit that raises must not leave a transaction open on the writer.
    EXPECT_FALSE(writer.InTransaction());
  }
  AddUser(writer, "Ada", "ada");  // autocommit again
  {
    Transaction transaction(writer);
    AddUser(writer, "Brian", "brian");
    transaction.Commit();
  }
  UserRecordset rs(db());
  rs.Open();
  std::vector<std::string> names;
  for (; !rs.IsEOF(); rs.MoveNext()) names.push_back(rs.m_Name);
  EXPECT_EQ(names, (std::vector<std::string>{"Ada", "Brian"}));
}

// A connection lost inside a transaction is reopened: the commit fails, and
// the next operation runs on a fresh connection.
TEST_P(RecordsetTest, ConnectionLostBeforeTheCommitIsReopened) {
  if (GetParam() != Backend::PostgreSQL) GTEST_SKIP() << "needs a server to drop the connection";
  {
    Transaction transaction(db());
    AddUser(db(), "Doomed", "doomed");
    auto other = database().Connect();
    // Ends every other backend on this database, which includes the connection behind db() but not
    // the one running this statement.
    other->ExecuteSQL(
        "SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
        "WHERE datname = current_database() AND pid <> pg_backend_pid()");
    EXPECT_THROW(transaction.Commit(), DBException);
  }
  // The lost connection is replaced outside any transaction, and the doomed row is gone.
  EXPECT_FALSE(db().InTransaction());
  AddUser(db(), "Ada", "ada");
  UserRecordset rs(db());
  rs.Open();
  ASSERT_FALSE(rs.IsEOF());
  EXPECT_EQ(rs.m_Name, "Ada");
  rs.MoveNext();
  EXPECT_TRUE(rs.IsEOF());
}

// Two workstations inserting at once: each learns its own rows' keys.
TEST_P(RecordsetTest, KeysAreRightWhenTwoProcessesInsertAtOnce) {
  constexpr int kRows = 150;
  std::vector<pid_t> children;
  for (int worker = 0; worker < 2; ++worker) {
    // Each child opens its own connection and checks, after every insert, that the key it was
    // given reads back its own row. Exit code 2 means Update failed, 3 means the key led to
    // another row or to none, and 4 means an exception.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int status = 0;
      try {
        auto db = database().Connect();
        for (int i = 0; i < kRows && status == 0; ++i) {
          std::string name = "w" + std::to_string(worker) + "_" + std::to_string(i);
          UserRecordset rs(*db);
          rs.AddNew();
          rs.m_Name = name;
          rs.m_Mailbox = name;
          if (!rs.Update()) status = 2;
          UserRecordset check(*db);
          check.AddFilter("ID", rs.m_ID);
          check.Open();
          if (check.IsEOF() || check.m_Name != name) status = 3;
        }
      } catch (const DBException& e) {
        std::fprintf(stderr, "worker %d: %s\n", worker, e.what());
        status = 4;
      }
      // _exit ends the child without running atexit handlers or static destructors, and without
      // carrying on into the rest of the test as a copy of the parent.
      _exit(status);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  UserRecordset rs(db());
  rs.Open();
  std::set<std::int32_t> keys;
  for (; !rs.IsEOF(); rs.MoveNext()) keys.insert(rs.m_ID);
  // 300 distinct keys: no row was lost, and no two inserts shared a key.
  EXPECT_EQ(keys.size(), 2u * kRows);
}

TEST_P(RecordsetTest, TablesThatDoNotExistRaiseOnOpen) {
  // With the table dropped, Open must raise and leave the recordset closed.
  db().ExecuteSQL("DROP TABLE " + db().Quote("Users"));
  UserRecordset rs(db());
  EXPECT_THROW(rs.Open(), DBException);
  EXPECT_FALSE(rs.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(Backends, RecordsetTest, testing::ValuesIn(test::AllBackends()),
                         [](const auto& info) { return test::BackendName(info.param); });

struct ConnectCase {
  const char* name;
  const char* dataSource;
  const char* connect;
  const char* expected;
  // Lets the test runner print a case by its name.
  friend void PrintTo(const ConnectCase& c, std::ostream* os) { *os << c.name; }
};

class ConnectStringTest : public testing::TestWithParam<ConnectCase> {};

TEST_P(ConnectStringTest, FrameworkFormBecomesDriverManagerForm) {
  EXPECT_EQ(Database::BuildConnectString(GetParam().dataSource, GetParam().connect),
            GetParam().expected);
}

// The ODBC prefix is dropped in any case, with or without its semicolon. The attributes left over
// come first and DSN=<dataSource> is appended, so the administrator case ends as the PWD attribute
// followed by DSN=Corvane. A data source that is already a full connection string passes through
// unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectStringTest,
    testing::Values(
        ConnectCase{"provider", "Corvane", "ODBC;", "DSN=Corvane"},
        ConnectCase{"administrator", "Corvane", "ODBC;PWD=ocghpyo", "PWD=ocghpyo;DSN=Corvane"},
        ConnectCase{"lower_case_prefix", "Mail", "odbc;", "DSN=Mail"},
        ConnectCase{"bare_prefix", "Mail", "ODBC", "DSN=Mail"},
        ConnectCase{"complete_connect_string", "DRIVER={SQLite3};Database=/w.db", "ODBC;",
                    "DRIVER={SQLite3};Database=/w.db"},
        ConnectCase{"no_prefix", "Mail", "UID=a", "UID=a;DSN=Mail"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DatabaseOpen, BadDataSourcesRaiseWithTheDriverManagersDiagnostic) {
  Database db;
  try {
    db.Open("NoSuchDataSource");
    FAIL() << "opened";
  } catch (const DBException& e) {
    // IM002 is the driver manager's state for a data source name it does not know.
    EXPECT_EQ(e.SqlState(), "IM002");
    EXPECT_FALSE(e.Text().empty());
  }
  EXPECT_FALSE(db.IsOpen());

  // mkdtemp fills in the X's, giving a private directory for the bad file.
  char dir[] = "/tmp/crvdbXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string garbage = std::string(dir) + "/garbage.db";
  FILE* f = std::fopen(garbage.c_str(), "w");
  ASSERT_NE(f, nullptr);
  // Either Open or the first read may raise on a file that is not a database, so the try covers
  // both steps.
  std::fputs("this is not a database, only some text that fills the first page\n", f);
  std::fclose(f);
  bool raised = false;
  try {
    db.Open(SQLiteDataSource(garbage));
    UserRecordset rs(db);
    rs.Open();
  } catch (const DBException&) {
    raised = true;
  }
  EXPECT_TRUE(raised);
  // The file and the directory are removed whether or not anything raised.
  std::remove(garbage.c_str());
  rmdir(dir);
}

}  // namespace
}  // namespace corvane::db
