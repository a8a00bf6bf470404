#pragma once

#include <string_view>

namespace corvane::db {
class Database;
}

// The statements that create the eight workgroup tables, separated by ";".
namespace corvane::schema {

std::string_view SQLiteSchema();
std::string_view PostgreSQLSchema();

// Creates the tables on `db` in one transaction, with the statements for the
// connection's dialect. Throws db::DBException on failure (for example when
// the tables exist already).
void CreateTables(db::Database& db);

enum class UpgradeResult {
  Upgraded,         // the message bodies became long text columns
  UpToDate,         // they were long text already
  NothingEnforced,  // SQLite: the declared length of a text was never kept
};

// Brings a workgroup database made by the earlier schema, whose message
// bodies were 255-character texts, to the current one, keeping every row.
// Throws db::DBException on failure (the tables missing, for example); the
// database is then unchanged.
UpgradeResult Upgrade(db::Database& db);

}  // namespace corvane::schema
