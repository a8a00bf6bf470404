#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "db/Database.h"

namespace corvane::test {

enum class Backend { SQLite, PostgreSQL };

std::vector<Backend> AllBackends();
std::string BackendName(Backend backend);
void PrintTo(Backend backend, std::ostream* os);

// A fresh workgroup database with the eight empty tables, for one test: an
// SQLite file in a temporary folder, or a new database in the PostgreSQL
// test cluster. Removed again on destruction; close every connection to it
// first.
class TestDatabase {
 public:
  explicit TestDatabase(Backend backend);
  ~TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  // True when the backend can be reached (the PostgreSQL cluster runs only
  // under CTest's "pgcluster" fixture). Tests call GTEST_SKIP otherwise.
  static bool Available(Backend backend);

  Backend GetBackend() const { return backend_; }
  // A data source for Database::Open (a complete connect string).
  const std::string& DataSource() const { return dataSource_; }
  std::unique_ptr<db::Database> Connect() const;

 private:
  Backend backend_;
  std::string dataSource_;
  std::string cleanup_;  // file to remove or database to drop
};

}  // namespace corvane::test
