/*
 * Gives each test its own database with the schema's tables, on either backend, and removes it
 * afterwards. The constructor makes a uniquely named SQLite folder, or a PostgreSQL database
 * created through the cluster connect string. It stores the resulting data source and creates the
 * tables through Connect. The destructor uses cleanup_ to delete that folder or drop that
 * database.
 */
#include "tests/support/TestDatabase.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "schema/SchemaText.h"

namespace corvane::test {
namespace {

// Returns only the first line of the file named by CORVANE_TEST_PG; it is empty when the variable
// is unset or the file is unreadable, which Available treats as no cluster.
std::string ReadPgConnect() {
  const char* file = std::getenv("CORVANE_TEST_PG");
  if (!file) return {};
  std::ifstream in(file);
  std::string connect;
  std::getline(in, connect);
  return connect;
}

// Only the first exact "Database=postgres;" is replaced, and a string without it throws; e.g.
// "Driver=X;Database=postgres;Port=5432" with crvtest_7_0 becomes
// "Driver=X;Database=crvtest_7_0;Port=5432".
std::string ReplaceDatabase(const std::string& connect, const std::string& name) {
  const std::string key = "Database=postgres;";
  std::string result = connect;
  auto at = result.find(key);
  if (at == std::string::npos) throw std::runtime_error("unexpected cluster connect string");
  result.replace(at, key.size(), "Database=" + name + ";");
  return result;
}

// The process id keeps concurrent test processes apart and the counter keeps databases within one
// process apart, e.g. crvtest_4242_0 and then crvtest_4242_1.
std::string UniqueName() {
  static std::atomic<int> counter{0};
  std::ostringstream name;
  name << "crvtest_" << ::getpid() << "_" << counter++;
  return name.str();
}

}  // namespace

std::vector<Backend> AllBackends() { return {Backend::SQLite, Backend::PostgreSQL}; }

std::string BackendName(Backend backend) {
  return backend == Backend::SQLite ? "SQLite" : "PostgreSQL";
}

void PrintTo(Backend backend, std::ostream* os) { *os << BackendName(backend); }

bool TestDatabase::Available(Backend backend) {
  return backend == Backend::SQLite || !ReadPgConnect().empty();
}

TestDatabase::TestDatabase(Backend backend) : backend_(backend) {
  std::string name = UniqueName();
  if (backend == Backend::SQLite) {
    // A folder of our own: one left behind by an earlier run whose process
    // had the same number, perhaps another user's, must not be taken over.
    std::string pattern = (std::filesystem::temp_directory_path() / (name + "_XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a folder in " + pattern);
    const std::filesystem::path dir = pattern;
    cleanup_ = dir.string();
    dataSource_ = db::SQLiteDataSource((dir / "workgroup.db").string());
  } else {
    std::string cluster = ReadPgConnect();
    if (cluster.empty()) throw std::runtime_error("the PostgreSQL test cluster is not running");
    db::Database admin;
    admin.Open(cluster);
    admin.ExecuteSQL("CREATE DATABASE " + name);
    cleanup_ = name;
    dataSource_ = ReplaceDatabase(cluster, name);
  }
  auto db = Connect();
  schema::CreateTables(*db);
}

TestDatabase::~TestDatabase() {
  if (backend_ == Backend::SQLite) {
    std::error_code ignored;
    std::filesystem::remove_all(cleanup_, ignored);
    return;
  }
  try {
    db::Database admin;
    admin.Open(ReadPgConnect());
    admin.ExecuteSQL("DROP DATABASE IF EXISTS " + cleanup_ + " WITH (FORCE)");
  } catch (const db::DBException&) {
    // The cluster is dropped as a whole when the test run ends.
  }
}

std::unique_ptr<db::Database> TestDatabase::Connect() const {
  auto db = std::make_unique<db::Database>();
  db->Open(dataSource_);
  return db;
}

}  // namespace corvane::test
