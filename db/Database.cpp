#include "db/Database.h"

#include <sql.h>
#include <sqlext.h>

#include <cctype>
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
  if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) return;
  throw MakeException(rc, handleType, handle);
}

Database::Database() = default;

Database::~Database() { Close(); }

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
  Close();
  SQLHENV env = SQL_NULL_HENV;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
    throw DBException(SQL_ERROR, "HY001", 0, "Cannot allocate the ODBC environment.");
  env_ = env;
  CheckODBC(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
            SQL_HANDLE_ENV, env);
  SQLHDBC dbc = SQL_NULL_HDBC;
  CheckODBC(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_HANDLE_ENV, env);

  std::string text = BuildConnectString(dataSource, connect);
  SQLSMALLINT outLength = 0;
  SQLRETURN rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(text.data()),
                                  static_cast<SQLSMALLINT>(text.size()), nullptr, 0, &outLength,
                                  SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(rc)) {
    DBException failure = MakeException(rc, SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    env_ = nullptr;
    throw failure;
  }
  dbc_ = dbc;
  ReadDriverInfo();
}

void Database::ReadDriverInfo() {
  SQLCHAR name[128] = {};
  SQLSMALLINT length = 0;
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

void Database::Close() {
  if (dbc_) {
    for (auto& [sql, stmt] : prepared_) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    prepared_.clear();
    if (inTransaction_) Rollback();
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
  std::string quoted(1, quote_);
  for (char c : identifier) {
    quoted.push_back(c);
    if (c == quote_) quoted.push_back(c);
  }
  quoted.push_back(quote_);
  return quoted;
}

void Database::ExecuteSQL(std::string_view sql) {
  if (!dbc_) throw DBException(SQL_ERROR, "08003", 0, std::string(strings::Text(strings::IDS_NOT_OPEN)));
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  CheckODBC(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt), SQL_HANDLE_DBC, dbc_);
  std::string text(sql);
  SQLRETURN rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(text.data()),
                               static_cast<SQLINTEGER>(text.size()));
  if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
    DBException failure = MakeException(rc, SQL_HANDLE_STMT, stmt);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    throw failure;
  }
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
}

void* Database::PreparedStatement(const std::string& sql) {
  if (!dbc_) throw DBException(SQL_ERROR, "08003", 0, std::string(strings::Text(strings::IDS_NOT_OPEN)));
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
    SQLFreeStmt(stmt, SQL_CLOSE);
    throw failure;
  }
  SQLFreeStmt(stmt, SQL_CLOSE);
  return id;
}

void Database::BeginTrans() {
  if (!dbc_) throw DBException(SQL_ERROR, "08003", 0, std::string(strings::Text(strings::IDS_NOT_OPEN)));
  CheckODBC(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT,
                              reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), SQL_IS_UINTEGER),
            SQL_HANDLE_DBC, dbc_);
  inTransaction_ = true;
}

namespace {
void EndTransaction(SQLHDBC dbc, SQLSMALLINT completion) {
  SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, dbc, completion);
  SQLRETURN restore = SQLSetConnectAttr(
      dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), SQL_IS_UINTEGER);
  CheckODBC(rc, SQL_HANDLE_DBC, dbc);
  CheckODBC(restore, SQL_HANDLE_DBC, dbc);
}
}  // namespace

void Database::CommitTrans() {
  inTransaction_ = false;
  EndTransaction(dbc_, SQL_COMMIT);
}

void Database::Rollback() {
  inTransaction_ = false;
  EndTransaction(dbc_, SQL_ROLLBACK);
}

Transaction::Transaction(Database& db) : db_(db) { db_.BeginTrans(); }

Transaction::~Transaction() {
  if (done_) return;
  try {
    db_.Rollback();
  } catch (const DBException&) {
    // The connection is gone; the server drops the transaction with it.
  }
}

void Transaction::Commit() {
  done_ = true;
  db_.CommitTrans();
}

}  // namespace corvane::db

namespace corvane::db {

std::string SQLiteDataSource(std::string_view path) {
  // Writers wait up to ten seconds for another workstation's transaction.
  return "DRIVER=" CORVANE_SQLITE_DRIVER ";Database=" + std::string(path) + ";Timeout=10000;";
}

}  // namespace corvane::db
