// The message store against plain ODBC doing the same work: 1000 outgoing
// messages, each with two recipients and a 10 KB attachment, written one
// transaction per message, then read back into messages and deleted; once
// with short bodies and once with bodies of 64 KiB.
//
// Run from a Release build directory BUILD:
//   tests/support/pgcluster start /tmp/pg
//   export ODBCSYSINI=BUILD/testenv/odbc ODBCINI=BUILD/testenv/odbc/odbc.ini
//   CORVANE_TEST_PG=/tmp/pg/connect BUILD/bench/message_store_bench
//   tests/support/pgcluster stop /tmp/pg
// Without CORVANE_TEST_PG the PostgreSQL cases report an error and the
// SQLite ones still run.
#include <benchmark/benchmark.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "db/Database.h"
#include "db/Workgroup.h"
#include "provider/message/MessageStore.h"
#include "tests/support/TestDatabase.h"

namespace corvane {
namespace {

using test::Backend;

// Each iteration queues and then takes this many messages; Run treats any other count taken back
// as lost messages.
constexpr int kMessages = 1000;
// Every attachment's byte count; Run checks the first taken message's first attachment against it.
constexpr std::uint32_t kAttachmentSize = 10 * 1024;

// Bodies are short unless `bodySize` is given.
std::vector<std::unique_ptr<Message>> MakeMessages(std::size_t bodySize) {
  // A bodySize of 0 keeps the short body; otherwise resize pads it with one letter chosen by i %
  // 26 (message 27 gets 'b') up to bodySize.
  std::vector<std::unique_ptr<Message>> messages;
  for (int i = 0; i < kMessages; ++i) {
    auto m = std::make_unique<Message>();
    m->subject = "Message " + std::to_string(i);
    m->body = "A short body for message " + std::to_string(i) + ".";
    if (bodySize != 0) m->body.resize(bodySize, static_cast<char>('a' + i % 26));
    m->sender.address = "max@tavrik.example";
    // Two recipients per message, To and Cc; their names and addresses carry the type and the
    // message index, so no two messages share an address.
    for (std::int32_t type : {RecipientTo, RecipientCc}) {
      auto r = std::make_unique<Recipient>(type);
      r->name = "Recipient " + std::to_string(type);
      r->address = "r" + std::to_string(type) + "." + std::to_string(i) + "@example.org";
      m->recipients.push_back(std::move(r));
    }
    auto a = std::make_unique<Attachment>();
    a->fileName = "report-" + std::to_string(i) + ".pdf";
    a->displayName = a->fileName;
    a->size = kAttachmentSize;
    a->data = std::make_unique<std::uint8_t[]>(kAttachmentSize);
    // Byte j of message i is (i + j * 31) truncated to 8 bits: message 2, byte 3 holds 95.
    for (std::uint32_t j = 0; j < kAttachmentSize; ++j)
      a->data[j] = static_cast<std::uint8_t>(i + j * 31);
    m->attachments.push_back(std::move(a));
    messages.push_back(std::move(m));
  }
  return messages;
}

// Plain ODBC: prepared statements, reused for every message.
class PlainOdbc {
 public:
  // Prepares the insert statements once, for reuse by every Queue call; under PostgreSQL the
  // message insert returns its key itself, so lastId_ stays null and the destructor skips it.
  explicit PlainOdbc(db::Database& db)
      : db_(db), dbc_(static_cast<SQLHDBC>(db.ConnectionHandle())),
        postgres_(db.GetDialect() == db::Dialect::PostgreSQL) {
    insertMessage_ = Prepare(
        std::string("INSERT INTO \"SentMessages\" (\"Send Time\", \"From\", \"Subject\", \"Body\") "
                    "VALUES (?, ?, ?, ?)") +
        (postgres_ ? " RETURNING \"ID\"" : ""));
    if (!postgres_) lastId_ = Prepare("SELECT last_insert_rowid()");
    insertRecipient_ = Prepare(
        "INSERT INTO \"SentRecipients\" (\"Name\", \"Address\", \"Type\", \"Message\", \"Read\") "
        "VALUES (?, ?, ?, ?, ?)");
    insertAttachment_ = Prepare(
        "INSERT INTO \"SentAttachments\" (\"Message\", \"Filename\", \"Display Name\", \"Data\") "
        "VALUES (?, ?, ?, ?)");
  }
  ~PlainOdbc() {
    for (SQLHSTMT s : {insertMessage_, lastId_, insertRecipient_, insertAttachment_})
      if (s) SQLFreeHandle(SQL_HANDLE_STMT, s);
  }

  // One transaction per message: the message row first, then its key, which every recipient and
  // attachment row references.
  void Queue(const Message& m) {
    db::Transaction transaction(db_);
    SQL_TIMESTAMP_STRUCT when = Timestamp(m.date);
    BindTimestamp(insertMessage_, 1, when);
    BindText(insertMessage_, 2, m.sender.address);
    BindText(insertMessage_, 3, m.subject);
    // lengths_[4] is bound by address as the body's length, so it has to stay put until
    // SQLExecute; the column size is at least 1, so an empty body still binds, with length 0.
    lengths_[4] = static_cast<SQLLEN>(m.body.size());
    Check(SQLBindParameter(insertMessage_, 4, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR,
                           std::max<SQLLEN>(lengths_[4], 1), 0, const_cast<char*>(m.body.data()),
                           lengths_[4], &lengths_[4]),
          insertMessage_);
    Check(SQLExecute(insertMessage_), insertMessage_);
    SQLINTEGER id = 0;
    SQLHSTMT keySource = insertMessage_;
    // Under SQLite the key comes from last_insert_rowid(), so the insert's cursor is closed first;
    // under PostgreSQL it is the single row that RETURNING leaves on the insert statement.
    if (!postgres_) {
      SQLFreeStmt(insertMessage_, SQL_CLOSE);
      Check(SQLExecute(lastId_), lastId_);
      keySource = lastId_;
    }
    // Closing the cursor after reading the key lets the same statement run again for the next
    // message.
    Check(SQLFetch(keySource), keySource);
    Check(SQLGetData(keySource, 1, SQL_C_SLONG, &id, 0, nullptr), keySource);
    SQLFreeStmt(keySource, SQL_CLOSE);

    for (const auto& r : m.recipients) {
      // Copied into locals because BindInt binds by address; both live until the SQLExecute below,
      // and Read is always bound as 1.
      SQLINTEGER type = r->type, read = 1;
      BindText(insertRecipient_, 1, r->name);
      BindText(insertRecipient_, 2, r->address);
      BindInt(insertRecipient_, 3, type, SQL_SMALLINT);
      BindInt(insertRecipient_, 4, id, SQL_INTEGER);
      BindInt(insertRecipient_, 5, read, SQL_BIT);
      Check(SQLExecute(insertRecipient_), insertRecipient_);
    }
    for (const auto& a : m.attachments) {
      // One variable serves as buffer length and length indicator; it is bound by address and read
      // when SQLExecute runs.
      SQLLEN size = a->size;
      BindInt(insertAttachment_, 1, id, SQL_INTEGER);
      BindText(insertAttachment_, 2, a->fileName);
      BindText(insertAttachment_, 3, a->displayName);
      Check(SQLBindParameter(insertAttachment_, 4, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY,
                             size, 0, a->data.get(), size, &size),
            insertAttachment_);
      Check(SQLExecute(insertAttachment_), insertAttachment_);
    }
    transaction.Commit();
  }

  // Reads every queued message with its rows, then deletes them all.
  MessageList Take() {
    // Keyed by message ID, so recipient and attachment rows can be joined to their message, and
    // the list returned runs in ascending ID order.
    std::map<std::int32_t, std::unique_ptr<Message>> found;
    Select("SELECT \"ID\", \"Send Time\", \"From\", \"Subject\", \"Body\" FROM \"SentMessages\"",
           [&](SQLHSTMT s) {
             auto m = std::make_unique<Message>();
             m->id = GetInt(s, 1);
             SQL_TIMESTAMP_STRUCT ts{};
             Check(SQLGetData(s, 2, SQL_C_TYPE_TIMESTAMP, &ts, sizeof ts, nullptr), s);
             m->sender.address = GetText(s, 3);
             m->subject = GetText(s, 4);
             m->body = GetLongText(s, 5);
             found.emplace(m->id, std::move(m));
           });
    Select("SELECT \"ID\", \"Name\", \"Address\", \"Type\", \"Message\" FROM \"SentRecipients\"",
           [&](SQLHSTMT s) {
             auto r = std::make_unique<Recipient>();
             r->name = GetText(s, 2);
             r->address = GetText(s, 3);
             r->type = GetInt(s, 4);
             // Recipients whose message row was not read are dropped.
             auto at = found.find(GetInt(s, 5));
             if (at != found.end()) at->second->recipients.push_back(std::move(r));
           });
    Select("SELECT \"ID\", \"Message\", \"Filename\", \"Display Name\", \"Data\" FROM "
           "\"SentAttachments\"",
           [&](SQLHSTMT s) {
             auto a = std::make_unique<Attachment>();
             std::int32_t message = GetInt(s, 2);
             a->fileName = GetText(s, 3);
             a->displayName = GetText(s, 4);
             std::vector<std::uint8_t> data;
             std::uint8_t piece[64 * 1024];
             for (;;) {
               SQLLEN indicator = 0;
               // The data arrives in 64 KiB pieces; a NULL value or no more data ends the loop.
               SQLRETURN rc = SQLGetData(s, 5, SQL_C_BINARY, piece, sizeof piece, &indicator);
               if (rc == SQL_NO_DATA || indicator == SQL_NULL_DATA) break;
               Check(rc, s);
               // A truncated piece (unknown total or more than fits) filled the whole buffer;
               // otherwise the indicator is the remaining length. A 10240-byte attachment arrives
               // in one call, with SQL_SUCCESS and indicator 10240.
               SQLLEN got = indicator == SQL_NO_TOTAL || indicator > SQLLEN(sizeof piece)
                                ? SQLLEN(sizeof piece)
                                : indicator;
               data.insert(data.end(), piece, piece + got);
               if (rc == SQL_SUCCESS) break;
             }
             a->size = static_cast<std::uint32_t>(data.size());
             a->data = std::make_unique<std::uint8_t[]>(data.size());
             std::memcpy(a->data.get(), data.data(), data.size());
             auto at = found.find(message);
             if (at != found.end()) at->second->attachments.push_back(std::move(a));
           });
    // Only the rows read: others may have queued more meanwhile.
    db::Transaction transaction(db_);
    // IDs go into comma-separated lists of at most 500: a new list starts at the 1st, 501st, … ID,
    // so 1000 messages make two lists; with nothing read there are no lists and no deletes.
    std::vector<std::string> lists;
    std::size_t n = 0;
    for (const auto& [id, m] : found) {
      if (n++ % 500 == 0) lists.emplace_back();
      if (!lists.back().empty()) lists.back() += ',';
      lists.back() += std::to_string(id);
    }
    for (const auto& ids : lists) {
      // Recipients and attachments are deleted before their messages, all in the one transaction.
      db_.ExecuteSQL("DELETE FROM \"SentRecipients\" WHERE \"Message\" IN (" + ids + ")");
      db_.ExecuteSQL("DELETE FROM \"SentAttachments\" WHERE \"Message\" IN (" + ids + ")");
      db_.ExecuteSQL("DELETE FROM \"SentMessages\" WHERE \"ID\" IN (" + ids + ")");
    }
    transaction.Commit();
    MessageList list;
    for (auto& [id, m] : found) list.push_back(std::move(m));
    return list;
  }

 private:
  // The statement handle returned belongs to the caller; the constructor keeps them, and the
  // destructor frees them.
  SQLHSTMT Prepare(const std::string& sql) {
    SQLHSTMT s = SQL_NULL_HSTMT;
    db::CheckODBC(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &s), SQL_HANDLE_DBC, dbc_);
    Check(SQLPrepare(s, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS), s);
    return s;
  }
  static void Check(SQLRETURN rc, SQLHSTMT s) { db::CheckODBC(rc, SQL_HANDLE_STMT, s); }
  // Binds the string's bytes and lengths_[n] by address: `text` must stay alive and unchanged
  // until SQLExecute. The column size is declared as 255.
  void BindText(SQLHSTMT s, SQLUSMALLINT n, const std::string& text) {
    lengths_[n] = static_cast<SQLLEN>(text.size());
    Check(SQLBindParameter(s, n, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 255, 0,
                           const_cast<char*>(text.data()), lengths_[n], &lengths_[n]),
          s);
  }
  // No indicator is bound, so the value is never sent as NULL.
  static void BindInt(SQLHSTMT s, SQLUSMALLINT n, SQLINTEGER& value, SQLSMALLINT type) {
    Check(SQLBindParameter(s, n, SQL_PARAM_INPUT, SQL_C_SLONG, type, 0, 0, &value, 0, nullptr), s);
  }
  // Column size 19 fits a timestamp without fractional seconds.
  static void BindTimestamp(SQLHSTMT s, SQLUSMALLINT n, SQL_TIMESTAMP_STRUCT& ts) {
    Check(SQLBindParameter(s, n, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 19, 0,
                           &ts, 0, nullptr),
          s);
  }
  // Local time; tm_year counts from 1900 and tm_mon from 0, so tm_mon 0 becomes month 1; the
  // fraction stays 0.
  static SQL_TIMESTAMP_STRUCT Timestamp(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    SQL_TIMESTAMP_STRUCT ts{};
    ts.year = static_cast<SQLSMALLINT>(local.tm_year + 1900);
    ts.month = static_cast<SQLUSMALLINT>(local.tm_mon + 1);
    ts.day = static_cast<SQLUSMALLINT>(local.tm_mday);
    ts.hour = static_cast<SQLUSMALLINT>(local.tm_hour);
    ts.minute = static_cast<SQLUSMALLINT>(local.tm_min);
    ts.second = static_cast<SQLUSMALLINT>(local.tm_sec);
    return ts;
  }
  // On NULL the driver writes nothing to v, so a NULL reads as 0.
  static std::int32_t GetInt(SQLHSTMT s, SQLUSMALLINT n) {
    SQLINTEGER v = 0;
    SQLLEN indicator = 0;
    Check(SQLGetData(s, n, SQL_C_SLONG, &v, 0, &indicator), s);
    return v;
  }
  static std::string GetText(SQLHSTMT s, SQLUSMALLINT n) {
    // 1024 bytes: four bytes for each of 255 characters plus room for the terminator; a negative
    // indicator (NULL) gives an empty string.
    char buffer[4 * 255 + 4];
    SQLLEN indicator = 0;
    Check(SQLGetData(s, n, SQL_C_CHAR, buffer, sizeof buffer, &indicator), s);
    return indicator < 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(indicator));
  }
  static std::string GetLongText(SQLHSTMT s, SQLUSMALLINT n) {
    std::string text;
    char piece[64 * 1024];
    for (;;) {
      SQLLEN indicator = 0;
      SQLRETURN rc = SQLGetData(s, n, SQL_C_CHAR, piece, sizeof piece, &indicator);
      if (rc == SQL_NO_DATA || indicator == SQL_NULL_DATA) break;
      Check(rc, s);
      // A truncated character piece holds sizeof piece - 1 characters, since the driver ends it
      // with a terminator; the last call gives the rest. A 65536-character body comes as 65535,
      // then 1.
      text.append(piece, rc == SQL_SUCCESS ? static_cast<std::size_t>(indicator) : sizeof piece - 1);
      if (rc == SQL_SUCCESS) break;
    }
    return text;
  }

  template <class Row>
  void Select(const char* sql, Row row) {
    SQLHSTMT s = SQL_NULL_HSTMT;
    db::CheckODBC(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &s), SQL_HANDLE_DBC, dbc_);
    Check(SQLExecDirect(s, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql)), SQL_NTS), s);
    for (SQLRETURN rc; (rc = SQLFetch(s)) != SQL_NO_DATA;) {
      Check(rc, s);
      row(s);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, s);
  }

  db::Database& db_;
  SQLHDBC dbc_;
  bool postgres_;
  SQLHSTMT insertMessage_ = SQL_NULL_HSTMT, lastId_ = SQL_NULL_HSTMT,
           insertRecipient_ = SQL_NULL_HSTMT, insertAttachment_ = SQL_NULL_HSTMT;
  // Indexed by parameter number and shared by the statements; slot 4 is the body's.
  SQLLEN lengths_[8] = {};
};

// Both times queueing and taking; Queue times queueing only; Take times taking only.
enum class Phase { Both, Queue, Take };

// Times `queue` (each prebuilt message) and `take`, or one of them.
template <class QueueFn, class TakeFn>
void Run(benchmark::State& state, Phase phase, std::size_t bodySize, QueueFn queue, TakeFn take) {
  // Building the messages is never timed; the Pause and Resume calls below keep the clock running
  // over just the phase chosen.
  for (auto _ : state) {
    state.PauseTiming();
    auto messages = MakeMessages(bodySize);
    if (phase != Phase::Take) state.ResumeTiming();
    for (auto& m : messages) queue(m);
    if (phase == Phase::Take) state.ResumeTiming();
    if (phase == Phase::Queue) state.PauseTiming();
    MessageList list = take();
    if (phase == Phase::Queue) state.ResumeTiming();
    // Beyond the count, the first attachment's size and, with long bodies, the last body's length
    // show that the data came back whole.
    if (list.size() != static_cast<std::size_t>(kMessages) ||
        list.front()->attachments.front()->size != kAttachmentSize ||
        (bodySize != 0 && list.back()->body.size() != bodySize)) {
      state.SkipWithError("messages lost");
      break;
    }
  }
  // An iteration-invariant rate: kMessages times the iterations, over the total time.
  state.counters["messages/s"] =
      benchmark::Counter(static_cast<double>(kMessages), benchmark::Counter::kIsIterationInvariantRate);
}

struct Setup {
  // Members are built in declaration order, so the database exists before Connect runs on it.
  explicit Setup(Backend backend) : database(backend), db(database.Connect()) {
    workgroup.Address = "tavrik.example";
  }
  test::TestDatabase database;
  std::unique_ptr<db::Database> db;
  db::Workgroup workgroup;
};

// Goes through MessageStore; taking is TakeSentMessages followed by ConfirmTaken.
void Store(benchmark::State& state, Backend backend, Phase phase, std::size_t bodySize = 0) {
  if (!test::TestDatabase::Available(backend)) {
    state.SkipWithError("no PostgreSQL cluster (CORVANE_TEST_PG)");
    return;
  }
  Setup setup(backend);
  MessageStore store;
  Run(
      state, phase, bodySize,
      [&](std::unique_ptr<Message>& m) {
        if (!store.QueueOutgoing(*setup.db, m)) state.SkipWithError("queue failed");
      },
      [&] {
        MessageList list;
        store.TakeSentMessages(*setup.db, list);
        store.ConfirmTaken(*setup.db);
        return list;
      });
}

// The same messages and checks as Store, through PlainOdbc's prepared statements.
void Plain(benchmark::State& state, Backend backend, Phase phase, std::size_t bodySize = 0) {
  if (!test::TestDatabase::Available(backend)) {
    state.SkipWithError("no PostgreSQL cluster (CORVANE_TEST_PG)");
    return;
  }
  Setup setup(backend);
  PlainOdbc odbc(*setup.db);
  Run(
      state, phase, bodySize, [&](std::unique_ptr<Message>& m) { odbc.Queue(*m); },
      [&] { return odbc.Take(); });
}

// Names each case fn/backend_phase (Store/SQLite_Both, for one), with five iterations on
// wall-clock time in milliseconds.
#define CORVANE_BENCH(fn, backend, phase)                                           \
  BENCHMARK_CAPTURE(fn, backend##_##phase, Backend::backend, Phase::phase)          \
      ->Unit(benchmark::kMillisecond)                                               \
      ->UseRealTime()                                                               \
      ->Iterations(5)

// Each Store case sits next to the Plain case with the same backend and phase.
CORVANE_BENCH(Store, SQLite, Both);
CORVANE_BENCH(Plain, SQLite, Both);
CORVANE_BENCH(Store, PostgreSQL, Both);
CORVANE_BENCH(Plain, PostgreSQL, Both);
CORVANE_BENCH(Store, SQLite, Queue);
CORVANE_BENCH(Plain, SQLite, Queue);
CORVANE_BENCH(Store, SQLite, Take);
CORVANE_BENCH(Plain, SQLite, Take);
CORVANE_BENCH(Store, PostgreSQL, Queue);
CORVANE_BENCH(Plain, PostgreSQL, Queue);
CORVANE_BENCH(Store, PostgreSQL, Take);
CORVANE_BENCH(Plain, PostgreSQL, Take);

// Bodies of 64 KiB, written and read in pieces.
constexpr std::size_t kLongBody = 64 * 1024;
// Names each case fn/backend_Both_64KiB_bodies, with three iterations.
#define CORVANE_BENCH_LONG_BODY(fn, backend)                                        \
  BENCHMARK_CAPTURE(fn, backend##_Both_64KiB_bodies, Backend::backend, Phase::Both, kLongBody) \
      ->Unit(benchmark::kMillisecond)                                               \
      ->UseRealTime()                                                               \
      ->Iterations(3)

CORVANE_BENCH_LONG_BODY(Store, SQLite);
CORVANE_BENCH_LONG_BODY(Plain, SQLite);
CORVANE_BENCH_LONG_BODY(Store, PostgreSQL);
CORVANE_BENCH_LONG_BODY(Plain, PostgreSQL);

}  // namespace
}  // namespace corvane

// Supplies main, which runs every registered case.
BENCHMARK_MAIN();
