#pragma once

#include <gtest/gtest.h>

#include <memory>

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

}  // namespace corvane::test
