/*
 * Runs the dialect's schema script line by line: lines starting with "--" are dropped, other lines
 * collect until one ends with ';', and the collected text runs as one statement, such as a
 * three-line CREATE TABLE.
 */
#include <string>

#include "db/Database.h"
#include "schema/SchemaText.h"

namespace corvane::schema {

void CreateTables(db::Database& db) {
  std::string_view script =
      db.GetDialect() == db::Dialect::PostgreSQL ? PostgreSQLSchema() : SQLiteSchema();
  db::Transaction transaction(db);
  std::string statement;
  while (!script.empty()) {
    std::size_t end = script.find('\n');
    std::string_view line = script.substr(0, end);
    script.remove_prefix(end == std::string_view::npos ? script.size() : end + 1);
    if (line.starts_with("--")) continue;
    statement.append(line).push_back('\n');
    if (line.ends_with(';')) {
      db.ExecuteSQL(statement);
      statement.clear();
    }
  }
  transaction.Commit();
}

}  // namespace corvane::schema
