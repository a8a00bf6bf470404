/*
 * Checks MissingSQLiteFile against a table of connect strings. The fixture makes a folder for this
 * process holding one file that exists and names one that does not. Each case expects either the
 * path of a SQLite database file that is not there, or nullopt when the string must not count. The
 * cases cover the program's own SQLiteDataSource form, file URIs, braced and unbraced values,
 * driver matching by name, other drivers, data source names, a missing Database key and in-memory
 * databases.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <unistd.h>

#include "db/Database.h"
#include "db/SQLiteFile.h"

namespace corvane::db {
namespace {

class MissingSQLiteFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the folder name keeps test processes that run at the same time from
    // sharing or deleting each other's files.
    folder_ = std::filesystem::temp_directory_path() /
              ("corvane-sqlitefile-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    // Writing one byte makes there.db exist, while gone.db is never created, so the two paths give
    // the present and absent cases.
    std::ofstream(Existing()) << "x";
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string Existing() const { return (folder_ / "there.db").string(); }
  std::string Missing() const { return (folder_ / "gone.db").string(); }

  std::filesystem::path folder_;
};

TEST_F(MissingSQLiteFileTest, OnlyAnSQLiteConnectStringNamingAMissingFileCounts) {
  const std::string missing = Missing();
  // Each case pairs a connect string with what MissingSQLiteFile must return. For example, "}}"
  // inside braces reads as one "}", so "{p;}}x}" yields p + ";}x". In the URI case, the authority
  // and the "?mode=ro" query are dropped from the path.
  const struct {
    const char* label;
    std::string dataSource;
    std::optional<std::string> expected;
  } cases[] = {
      {"the program's own form", SQLiteDataSource(missing), missing},
      {"the program's own form, odd characters", SQLiteDataSource(missing + ";x=%?#"),
       missing + ";x=%?#"},
      {"a file URI with authority and query", "DRIVER={SQLite3};Database=file://localhost" + missing + "?mode=ro",
       missing},
      {"a file that is there", SQLiteDataSource(Existing()), std::nullopt},
      {"the driver by name, in braces, other case",
       "driver={SQLite3}; database={" + missing + "};Timeout=5000", missing},
      {"a braced value holding ; and }}", "DRIVER={SQLite3};Database={" + missing + ";}}x}",
       missing + ";}x"},
      {"unbraced, last", "DRIVER=/usr/lib/libsqlite3odbc.so;Database=/nonexistent/a.db",
       "/nonexistent/a.db"},
      {"another driver", "DRIVER={PostgreSQL Unicode};Database=/nonexistent/a.db", std::nullopt},
      {"a data source name", "CorvaneWorkgroup", std::nullopt},
      {"no database", "DRIVER={SQLite3};Timeout=5000", std::nullopt},
      {"in memory", "DRIVER={SQLite3};Database=:memory:", std::nullopt},
  };
  for (const auto& c : cases) {
    // The label is added to any failure below, so a failing row of the table can be told apart
    // from the others.
    SCOPED_TRACE(c.label);
    EXPECT_EQ(MissingSQLiteFile(c.dataSource), c.expected);
  }
}

}  // namespace
}  // namespace corvane::db
