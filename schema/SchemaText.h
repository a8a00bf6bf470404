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

}  // namespace corvane::schema
