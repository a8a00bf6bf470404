/*
 * Reads the Body column type of each message table from the ODBC catalog. When either is not long
 * text on a non-SQLite database, it alters both columns to TEXT in one transaction.
 */
#include <sql.h>
#include <sqlext.h>

#include <string>

#include "db/Database.h"
#include "schema/SchemaText.h"

namespace corvane::schema {
namespace {

constexpr const char* kMessageTables[] = {"SentMessages", "ReceivedMessages"};

// The SQL data type of `table`.`column` as the driver reports it.
SQLSMALLINT ColumnType(db::Database& db, const char* table, const char* column) {
  db.EnsureOpen();
  SQLHDBC dbc = static_cast<SQLHDBC>(db.ConnectionHandle());
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  db::CheckODBC(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_HANDLE_DBC, dbc);
  SQLSMALLINT type = 0;
  SQLLEN indicator = 0;
  // SQLColumns returns one row per matching column, and field 5 of that row is the DATA_TYPE the
  // driver reports.
  SQLRETURN rc = SQLColumns(stmt, nullptr, 0, nullptr, 0,
                            reinterpret_cast<SQLCHAR*>(const_cast<char*>(table)), SQL_NTS,
                            reinterpret_cast<SQLCHAR*>(const_cast<char*>(column)), SQL_NTS);
  if (SQL_SUCCEEDED(rc)) rc = SQLFetch(stmt);
  if (SQL_SUCCEEDED(rc)) rc = SQLGetData(stmt, 5, SQL_C_SSHORT, &type, 0, &indicator);
  try {
    // No row means the table or the column does not exist, and this is reported as SQLSTATE 42S22
    // rather than returned as an empty type.
    if (rc == SQL_NO_DATA)
      throw db::DBException(SQL_ERROR, "42S22", 0,
                            "The table " + std::string(table) + " has no column " + column + ".");
    db::CheckODBC(rc, SQL_HANDLE_STMT, stmt);
  } catch (...) {
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    throw;
  }
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  return type;
}

}  // namespace

UpgradeResult Upgrade(db::Database& db) {
  bool current = true;
  // One table still holding short text is enough to alter both.
  for (const char* table : kMessageTables)
    if (ColumnType(db, table, "Body") != SQL_LONGVARCHAR) current = false;
  if (current) return UpgradeResult::UpToDate;
  // SQLite keeps texts of any length whatever the declared type, and the
  // body is read in pieces all the same.
  if (db.GetDialect() == db::Dialect::SQLite) return UpgradeResult::NothingEnforced;
  db::Transaction transaction(db);
  for (const char* table : kMessageTables)
    db.ExecuteSQL("ALTER TABLE " + db.Quote(table) + " ALTER COLUMN " + db.Quote("Body") +
                  " TYPE TEXT");
  transaction.Commit();
  return UpgradeResult::Upgraded;
}

}  // namespace corvane::schema
