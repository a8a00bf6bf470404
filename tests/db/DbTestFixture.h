#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "db/Database.h"

#include "tests/support/TestDatabase.h"

namespace corvane::test {

// A fresh workgroup database on each backend, with one open connection.
class DbTest : public testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (!TestDatabase::Available(GetParam())) GTEST_SKIP() << "no PostgreSQL test cluster";
    database_ = std::make_unique<TestDatabase>(GetParam());
    db_ = database_->Connect();
  }
  void TearDown() override {
    db_.reset();
    database_.reset();
  }

  db::Database& db() { return *db_; }
  TestDatabase& database() { return *database_; }

 private:
  std::unique_ptr<TestDatabase> database_;
  std::unique_ptr<db::Database> db_;
};

// Makes commits that add rows to `table` fail while it lives: on SQLite by
// holding a read lock on a connection of its own past the writer's busy
// timeout (use ShortBusyTimeout for the writer), on PostgreSQL by a deferred
// trigger that refuses every such row when the transaction commits.
class CommitFailure {
 public:
  CommitFailure(TestDatabase& database, const std::string& table)
      : backend_(database.GetBackend()), table_(table), db_(database.Connect()) {
    if (backend_ == Backend::SQLite) {
      db_->BeginTrans();
      db_->ExecuteSQL("SELECT COUNT(*) FROM " + db_->Quote(table));
      return;
    }
    db_->ExecuteSQL(
        "CREATE FUNCTION refuse_at_commit() RETURNS trigger LANGUAGE plpgsql AS "
        "$$ BEGIN RAISE EXCEPTION 'refused at commit'; END $$");
    db_->ExecuteSQL("CREATE CONSTRAINT TRIGGER refuse_at_commit AFTER INSERT ON " +
                    db_->Quote(table) +
                    " DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION refuse_at_commit()");
  }
  ~CommitFailure() {
    if (backend_ == Backend::SQLite) {
      db_->Rollback();
      return;
    }
    db_->ExecuteSQL("DROP TRIGGER refuse_at_commit ON " + db_->Quote(table_));
    db_->ExecuteSQL("DROP FUNCTION refuse_at_commit()");
  }
  CommitFailure(const CommitFailure&) = delete;
  CommitFailure& operator=(const CommitFailure&) = delete;

 private:
  Backend backend_;
  std::string table_;
  std::unique_ptr<db::Database> db_;
};

// `dataSource` with a busy timeout of a few tenths of a second (SQLite).
inline std::string ShortBusyTimeout(std::string dataSource) {
  const std::string wait = "Timeout=10000";
  if (auto at = dataSource.find(wait); at != std::string::npos)
    dataSource.replace(at, wait.size(), "Timeout=200");
  return dataSource;
}

}  // namespace corvane::test
