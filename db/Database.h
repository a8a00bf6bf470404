#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "db/DBException.h"

namespace corvane::db {

enum class Dialect { SQLite, PostgreSQL, Other };

// One ODBC connection (environment and connection handles). Opened once by
// each program and handed to the recordsets it constructs; used from one
// thread. Closing or destroying it with recordsets still open is an error of
// the caller.
class Database {
 public:
  Database();
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Connects to data source `dataSource` with the connect string `connect`
  // in the framework's form ("ODBC;", "ODBC;PWD=..."): the "ODBC;" prefix is
  // dropped and ";DSN=<dataSource>" appended. A `dataSource` that itself
  // holds '=' is taken as a complete connect string and appended as it is
  // (for example "DRIVER={SQLite3};Database=/path/file"). Never prompts.
  // Throws DBException when the driver manager or the driver refuses.
  void Open(std::string_view dataSource, std::string_view connect = "ODBC;");
  // Never throws: it runs in destructors. An open transaction is rolled back.
  void Close() noexcept;
  bool IsOpen() const { return dbc_ != nullptr; }
  // Reopens a connection that was dropped after a transaction could not be
  // ended (see CommitTrans), or that the server dropped while no transaction
  // was open. Throws DBException when that fails, or when the connection was
  // never opened or was closed.
  void EnsureOpen();

  // The connect string Open passes to the driver manager.
  static std::string BuildConnectString(std::string_view dataSource, std::string_view connect);

  Dialect GetDialect() const { return dialect_; }
  // `identifier` enclosed in the driver's identifier quote character.
  std::string Quote(std::string_view identifier) const;
  // True when SQL_POS_OPERATIONS reports update, delete and add.
  bool SupportsPositionedChanges() const { return positionedChanges_; }

  // Runs `sql` directly and returns the number of rows it changed (-1 when
  // the driver cannot tell); throws DBException on failure.
  long ExecuteSQL(std::string_view sql);

  // The key the database gave the last row inserted on this connection.
  std::int32_t LastInsertedId();

  // Autocommit is on except between BeginTrans and CommitTrans/Rollback.
  // A commit that fails is rolled back before autocommit is restored, so
  // nothing of the transaction stays, and the failure is raised. When the
  // transaction cannot be ended at all, the connection is dropped (the
  // server then ends it) and reopened, now or at the next EnsureOpen, rather
  // than left inside it. Either way the transaction is over afterwards.
  void BeginTrans();
  void CommitTrans();
  void Rollback();
  bool InTransaction() const { return inTransaction_; }

  // Long values larger than this many bytes are not read into memory (see
  // FixedRecordset). Attachments are at most 4 GiB - 1 bytes, the default.
  void SetLongDataLimit(std::size_t bytes) { longDataLimit_ = bytes; }
  std::size_t LongDataLimit() const { return longDataLimit_; }

  // A statement prepared once for this connection and reused, for
  // statements that run to completion within one call (INSERT, UPDATE,
  // DELETE, a one-row SELECT): its cursor is closed and its parameters
  // unbound when it is handed out. Freed when the connection closes. Saves
  // the server round trips of preparing the same text again for every row.
  void* PreparedStatement(const std::string& sql);

  // Raw handles for the recordset layer.
  void* EnvironmentHandle() const { return env_; }
  void* ConnectionHandle() const { return dbc_; }

 private:
  void ReadDriverInfo();
  void Connect(const std::string& connectString);
  void Drop() noexcept;
  bool ConnectionDead() const;
  void Reconnect() noexcept;
  void EndTransaction(short completion);

  void* env_ = nullptr;
  void* dbc_ = nullptr;
  Dialect dialect_ = Dialect::Other;
  char quote_ = '"';
  bool positionedChanges_ = false;
  bool inTransaction_ = false;
  std::size_t longDataLimit_ = 0xFFFFFFFFu;
  std::string connectString_;  // empty once closed
  std::unordered_map<std::string, void*> prepared_;
};

// Begins a transaction on construction and rolls it back on destruction
// unless Commit succeeded. Commit raises DBException when the commit failed;
// the transaction is then rolled back already. Nested use on one connection
// is not supported.
class Transaction {
 public:
  explicit Transaction(Database& db);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void Commit();

 private:
  Database& db_;
  bool done_ = false;
};

// Throws DBException with the diagnostics of `handle` when `rc` is a failure.
void CheckODBC(short rc, short handleType, void* handle);

}  // namespace corvane::db

namespace corvane::db {

// A data source for the SQLite workgroup file `path`, naming the driver
// library by its path so that no driver list has to be set up.
std::string SQLiteDataSource(std::string_view path);

}  // namespace corvane::db
