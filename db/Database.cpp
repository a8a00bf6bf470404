/*
 * Holds one ODBC connection and everything that depends on it. Open turns framework-style
 * arguments into a connect string, Connect allocates the environment and connection handles, and
 * ReadDriverInfo caches the dialect, the identifier quote and positioned-change support. The
 * connect string is kept after connecting, so EnsureOpen, called first by most operations, can
 * reconnect after Drop; Close forgets it, after which EnsureOpen throws. Prepared statements are
 * cached per SQL text and freed with the connection. Transactions switch autocommit off and back
 * on, and drop and reopen the connection when they cannot be ended.
 */
#include "db/Database.h"

#include <sql.h>
#include <sqlext.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/strings/Strings.h"

namespace corvane::db {
namespace {

// The first diagnostic record of `handle`; drivers put the cause first.
DBException MakeException(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle) {
  SQLCHAR state[6] = {};
  SQLINTEGER native = 0;
  SQLCHAR text[1024] = {};
  SQLSMALLINT length = 0;
  if (handle &&
      SQL_SUCCEEDED(SQLGetDiagRec(type, handle, 1, state, &native, text, sizeof text, &length)))
    return DBException(rc, reinterpret_cast<char*>(state), native, reinterpret_cast<char*>(text));
  // Used without a handle, or when no diagnostic record can be read: SQLSTATE HY000 with a text
  // chosen by the return code.
  return DBException(rc, "HY000", 0,
                     rc == SQL_INVALID_HANDLE ? "Invalid ODBC handle." : "ODBC call failed.");
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

}  // namespace

void CheckODBC(short rc, short handleType, void* handle) {
  // Only SQL_SUCCESS and SQL_SUCCESS_WITH_INFO pass; SQL_NO_DATA and SQL_NEED_DATA throw like
  // errors, so callers that expect them test rc first.
  if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) return;
  throw MakeException(rc, handleType, handle);
}

Database::Database() = default;

Database::~Database() { Close(); }

namespace {
[[noreturn]] void ThrowNotOpen() {
  throw DBException(SQL_ERROR, "08003", 0, std::string(strings::Text(strings::IDS_NOT_OPEN)));
}
}  // namespace

// Examples: ("Payroll", "ODBC;PWD=x") gives "PWD=x;DSN=Payroll"; ("Payroll", "ODBC") gives
// "DSN=Payroll"; ("DRIVER=X;Database=f", "ODBC;") gives "DRIVER=X;Database=f". An empty dataSource
// returns the connect part alone.
std::string Database::BuildConnectString(std::string_view dataSource, std::string_view connect) {
  std::string result(connect);
  // Old framework connect strings start with "ODBC;", which the driver
  // manager takes for a DSN named "ODBC".
  if (StartsWithNoCase(result, "ODBC;"))
    result.erase(0, 5);
  else if (StartsWithNoCase(result, "ODBC") && result.size() == 4)
    result.clear();
  if (!dataSource.empty()) {
    if (!result.empty() && result.back() != ';') result.push_back(';');
    if (dataSource.find('=') == std::string_view::npos) result.append("DSN=");
    result.append(dataSource);
  }
  return result;
}

void Database::Open(std::string_view dataSource, std::string_view connect) {
  // Close first clears the stored connect string, so if Connect throws, the object stays closed
  // and EnsureOpen reports not open rather than retrying.
  Close();
  Connect(BuildConnectString(dataSource, connect));
}

// Members change only at the end: each failure frees the handles allocated so far and leaves env_,
// dbc_ and connectString_ as they were.
void Database::Connect(const std::string& connectString) {
  SQLHENV env = SQL_NULL_HENV;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
    throw DBException(SQL_ERROR, "HY001", 0, "Cannot allocate the ODBC environment.");
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLRETURN rc = SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION,
                               reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  if (SQL_SUCCEEDED(rc)) rc = SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  if (!SQL_SUCCEEDED(rc)) {
    // The exception is built before the handle is freed, because its diagnostics live on that
    // handle.
    DBException failure = MakeException(rc, SQL_HANDLE_ENV, env);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    throw failure;
  }
  std::string text = connectString;
  SQLSMALLINT outLength = 0;
  rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(text.data()),
                        static_cast<SQLSMALLINT>(text.size()), nullptr, 0, &outLength,
                        SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(rc)) {
    DBException failure = MakeException(rc, SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    throw failure;
  }
  env_ = env;
  dbc_ = dbc;
  connectString_ = connectString;
  ReadDriverInfo();
}

bool Database::ConnectionDead() const {
  // A failed query counts as alive, so a driver that does not report this attribute never causes a
  // reconnect.
  SQLUINTEGER dead = SQL_CD_FALSE;
  return SQL_SUCCEEDED(SQLGetConnectAttr(dbc_, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) &&
         dead == SQL_CD_TRUE;
}

void Database::EnsureOpen() {
  // A connection the server dropped (restarted, or ended the session) is
  // opened again rather than failing every operation from now on.
  if (dbc_ && !inTransaction_ && ConnectionDead()) Drop();
  if (dbc_) return;
  if (connectString_.empty()) ThrowNotOpen();
  Connect(std::string(connectString_));
}

void Database::ReadDriverInfo() {
  SQLCHAR name[128] = {};
  SQLSMALLINT length = 0;
  // Each fact is reset before it is queried, so a query that fails leaves Other, a double quote or
  // false.
  dialect_ = Dialect::Other;
  if (SQL_SUCCEEDED(SQLGetInfo(dbc_, SQL_DBMS_NAME, name, sizeof name, &length))) {
    std::string_view dbms(reinterpret_cast<char*>(name));
    if (StartsWithNoCase(dbms, "SQLite"))
      dialect_ = Dialect::SQLite;
    else if (StartsWithNoCase(dbms, "PostgreSQL"))
      dialect_ = Dialect::PostgreSQL;
  }
  SQLCHAR quote[8] = {};
  quote_ = '"';
  // ODBC reports a space when the driver does not quote identifiers; that answer, and any longer
  // one, keeps the double quote.
  if (SQL_SUCCEEDED(SQLGetInfo(dbc_, SQL_IDENTIFIER_QUOTE_CHAR, quote, sizeof quote, &length)) &&
      length == 1 && quote[0] != ' ')
    quote_ = static_cast<char>(quote[0]);
  SQLUINTEGER positioned = 0;
  positionedChanges_ = false;
  if (SQL_SUCCEEDED(SQLGetInfo(dbc_, SQL_POS_OPERATIONS, &positioned, sizeof positioned, nullptr))) {
    const SQLUINTEGER wanted = SQL_POS_UPDATE | SQL_POS_DELETE | SQL_POS_ADD;
    positionedChanges_ = (positioned & wanted) == wanted;
  }
}

void Database::Close() noexcept {
  Drop();
  connectString_.clear();
}

void Database::Drop() noexcept {
  if (dbc_) {
    // Cached statements belong to this connection, so the cache is emptied along with it.
    for (auto& [sql, stmt] : prepared_) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    prepared_.clear();
    if (inTransaction_) SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
    inTransaction_ = false;
    SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    dbc_ = nullptr;
  }
  if (env_) {
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
    env_ = nullptr;
  }
}

std::string Database::Quote(std::string_view identifier) const {
  // Quote characters inside are doubled: with '"', the identifier a"b becomes "a""b".
  std::string quoted(1, quote_);
  for (char c : identifier) {
    quoted.push_back(c);
    if (c == quote_) quoted.push_back(c);
  }
  quoted.push_back(quote_);
  return quoted;
}

long Database::ExecuteSQL(std::string_view sql) {
  EnsureOpen();
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  CheckODBC(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt), SQL_HANDLE_DBC, dbc_);
  std::string text(sql);
  SQLRETURN rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(text.data()),
                               static_cast<SQLINTEGER>(text.size()));
  // SQL_NO_DATA is not a failure: ODBC 3 drivers return it for a searched UPDATE or DELETE that
  // matched no row, and the count is then 0.
  if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
    DBException failure = MakeException(rc, SQL_HANDLE_STMT, stmt);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    throw failure;
  }
  SQLLEN rows = -1;
  if (rc == SQL_NO_DATA || !SQL_SUCCEEDED(SQLRowCount(stmt, &rows))) rows = rc == SQL_NO_DATA ? 0 : -1;
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  return static_cast<long>(rows);
}

void* Database::PreparedStatement(const std::string& sql) {
  EnsureOpen();
  // A null placeholder is inserted first and erased again on failure, so the next call with the
  // same text prepares it anew.
  auto [it, added] = prepared_.try_emplace(sql, nullptr);
  if (added) {
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt);
    if (SQL_SUCCEEDED(rc))
      rc = SQLPrepare(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.data())),
                      static_cast<SQLINTEGER>(sql.size()));
    if (!SQL_SUCCEEDED(rc)) {
      DBException failure = stmt ? MakeException(rc, SQL_HANDLE_STMT, stmt)
                                 : MakeException(rc, SQL_HANDLE_DBC, dbc_);
      if (stmt) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
      prepared_.erase(it);
      throw failure;
    }
    it->second = stmt;
    return stmt;
  }
  // A reused statement may still hold an open cursor and parameters from its last use; both are
  // cleared before it is handed out. The cache keeps ownership.
  SQLFreeStmt(it->second, SQL_CLOSE);
  SQLFreeStmt(it->second, SQL_RESET_PARAMS);
  return it->second;
}

std::int32_t Database::LastInsertedId() {
  SQLHSTMT stmt = PreparedStatement(dialect_ == Dialect::PostgreSQL ? "SELECT lastval()"
                                                                    : "SELECT last_insert_rowid()");
  SQLINTEGER id = 0;
  SQLLEN indicator = 0;
  SQLRETURN rc = SQLExecute(stmt);
  if (SQL_SUCCEEDED(rc)) rc = SQLFetch(stmt);
  if (SQL_SUCCEEDED(rc)) rc = SQLGetData(stmt, 1, SQL_C_SLONG, &id, sizeof id, &indicator);
  if (!SQL_SUCCEEDED(rc)) {
    DBException failure = rc == SQL_NO_DATA
                              ? DBException(rc, "HY000", 0, "The database returned no new key.")
                              : MakeException(rc, SQL_HANDLE_STMT, stmt);
    // The cursor is closed on both paths, so the cached statement is ready for its next use.
    SQLFreeStmt(stmt, SQL_CLOSE);
    throw failure;
  }
  SQLFreeStmt(stmt, SQL_CLOSE);
  return id;
}

void Database::BeginTrans() {
  EnsureOpen();
  CheckODBC(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT,
                              reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), SQL_IS_UINTEGER),
            SQL_HANDLE_DBC, dbc_);
  inTransaction_ = true;
}

void Database::EndTransaction(short completion) {
  if (!dbc_) ThrowNotOpen();
  // Cleared first: Drop, reached through Reconnect, then issues no further rollback, and
  // EnsureOpen is allowed to reopen.
  inTransaction_ = false;
  std::optional<DBException> failure;
  SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, dbc_, completion);
  if (!SQL_SUCCEEDED(rc)) {
    failure = MakeException(rc, SQL_HANDLE_DBC, dbc_);
    // Undo a failed commit while autocommit is still off: turning it on
    // would commit whatever the transaction left.
    if (completion == SQL_COMMIT) rc = SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
  }
  // Trace: the commit fails and the rollback succeeds on a live connection, so autocommit is
  // restored and the commit's error is thrown. If the rollback also fails or the connection is
  // dead, no restore is tried and the connection is dropped. If the restore fails, its error is
  // thrown unless an earlier one exists.
  if (SQL_SUCCEEDED(rc) && !(failure && ConnectionDead())) {
    SQLRETURN restore = SQLSetConnectAttr(
        dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), SQL_IS_UINTEGER);
    if (SQL_SUCCEEDED(restore)) {
      if (failure) throw *failure;
      return;
    }
    if (!failure) failure = MakeException(restore, SQL_HANDLE_DBC, dbc_);
  }
  // Still inside the transaction: only dropping the connection ends it.
  Reconnect();
  throw *failure;
}

void Database::Reconnect() noexcept {
  // connectString_ survives Drop, so EnsureOpen can reconnect now or, if that fails, on a later
  // call.
  Drop();
  try {
    EnsureOpen();
  } catch (const DBException&) {
    // Tried again by the next operation.
  }
}

void Database::CommitTrans() { EndTransaction(SQL_COMMIT); }

void Database::Rollback() { EndTransaction(SQL_ROLLBACK); }

Transaction::Transaction(Database& db) : db_(db) { db_.BeginTrans(); }

Transaction::~Transaction() {
  // Nothing to do after a successful Commit, or when the transaction has already ended, as after a
  // failed commit that EndTransaction rolled back.
  if (done_ || !db_.InTransaction()) return;
  try {
    db_.Rollback();
  } catch (const DBException&) {
    // The connection was dropped, and the server ended the transaction.
  }
}

void Transaction::Commit() {
  db_.CommitTrans();
  // Set only after CommitTrans returns; when it throws, InTransaction is already false and the
  // destructor does nothing.
  done_ = true;
}

}  // namespace corvane::db

namespace corvane::db {

std::string SQLiteDataSource(std::string_view path) {
  // The driver takes the file name up to the next ";" and knows no braces,
  // so the path goes as a file URI with every special byte escaped: a ";" in
  // it cannot start another attribute, nor a "?" add URI parameters.
  std::string uri = "file:";
  const std::string absolute = std::filesystem::absolute(std::filesystem::path(path)).string();
  for (char c : absolute) {
    const unsigned char byte = static_cast<unsigned char>(c);
    // Letters, digits and / . _ - ~ pass unchanged; every other byte, including each byte of a
    // multi-byte UTF-8 character, becomes %XX. Example: /data/my file;1.db gives
    // file:/data/my%20file%3B1.db.
    if (std::isalnum(byte) || std::strchr("/._-~", c)) {
      uri.push_back(c);
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      uri += {'%', kHex[byte >> 4], kHex[byte & 15]};
    }
  }
  // Writers wait up to ten seconds for another workstation's transaction.
  return "DRIVER=" CORVANE_SQLITE_DRIVER ";Database=" + uri + ";Timeout=10000;";
}

}  // namespace corvane::db
