#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane::db {

// The file a connect string for the SQLite driver names ("Database=..."),
// when that file does not exist; nothing for a data source name, another
// driver, an in-memory database or a file that is there. The SQLite driver
// would create an empty file in its place, which then stands in the way as
// a database without tables: every program that only opens an existing
// database asks this first.
std::optional<std::string> MissingSQLiteFile(std::string_view dataSource);

}  // namespace corvane::db
