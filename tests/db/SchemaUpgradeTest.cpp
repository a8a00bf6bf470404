/*
 * Checks schema::Upgrade on every backend of DbTest. The current schema reports UpToDate, and
 * missing tables throw DBException. MakeEarlierSchema shrinks the message bodies back to 255
 * characters, and the test checks that an upgrade keeps the rows already written and then stores a
 * 1 MiB body. PostgreSQL reports Upgraded and then UpToDate, while SQLite reports NothingEnforced
 * both times.
 */
#include <gtest/gtest.h>

#include <string>

#include "db/Recordsets.h"
#include "schema/SchemaText.h"
#include "tests/db/DbTestFixture.h"

namespace corvane::db {
namespace {

using test::Backend;
using test::DbTest;
using schema::UpgradeResult;

// Turns the message tables back into those of the earlier schema, whose
// bodies were 255-character texts.
void MakeEarlierSchema(Database& db, Backend backend) {
  for (const char* table : {"SentMessages", "ReceivedMessages"}) {
    // PostgreSQL can change the column type in place and keep the table's rows. The other backend
    // gets the table dropped and rebuilt instead.
    if (backend == Backend::PostgreSQL) {
      db.ExecuteSQL("ALTER TABLE " + db.Quote(table) + " ALTER COLUMN \"Body\" TYPE VARCHAR(255)");
      continue;
    }
    // Dropping the table loses its rows, so the test adds its old message only after this helper
    // has run.
    db.ExecuteSQL("DROP TABLE " + db.Quote(table));
    db.ExecuteSQL("CREATE TABLE " + db.Quote(table) +
                  " (\"ID\" INTEGER PRIMARY KEY AUTOINCREMENT, \"Send Time\" TIMESTAMP,"
                  " \"From\" VARCHAR(255), \"Subject\" VARCHAR(255), \"Body\" VARCHAR(255))");
  }
}

// Returns the ID that the recordset holds after a successful Update, so the row can be read back
// later.
std::int32_t AddMessage(Database& db, const std::string& subject, const std::string& body) {
  TXMessageRecordset rs(db);
  rs.AddNew();
  rs.m_Subject = subject;
  rs.m_Body = body;
  EXPECT_TRUE(rs.Update());
  return rs.m_ID;
}

std::string BodyOf(Database& db, std::int32_t id) {
  TXMessageRecordset rs(db);
  rs.AddFilter("ID", id);
  rs.Open();
  // The "<missing>" text makes a lost row fail the comparison, instead of reading fields from a
  // recordset that has no current row.
  return rs.IsEOF() ? "<missing>" : rs.m_Body;
}

using SchemaUpgradeTest = DbTest;

TEST_P(SchemaUpgradeTest, CurrentSchemaIsUpToDate) {
  EXPECT_EQ(schema::Upgrade(db()), UpgradeResult::UpToDate);
}

TEST_P(SchemaUpgradeTest, EarlierSchemaKeepsItsRowsAndThenCarriesLongBodies) {
  MakeEarlierSchema(db(), GetParam());
  const std::int32_t old = AddMessage(db(), "old", "written before the upgrade");
  // Only the PostgreSQL server refuses text longer than VARCHAR(255). SQLite ignores the declared
  // length, so this check is run only for PostgreSQL.
  if (GetParam() == Backend::PostgreSQL) {
    // What the earlier schema did to a long body: the server refuses it.
    TXMessageRecordset rs(db());
    rs.AddNew();
    rs.m_Body = std::string(256, 'x');
    EXPECT_THROW(rs.Update(), DBException);
  }

  // The expected result depends on the backend: SQLite never enforced the 255 limit, so there it
  // reports NothingEnforced rather than Upgraded.
  EXPECT_EQ(schema::Upgrade(db()), GetParam() == Backend::PostgreSQL
                                       ? UpgradeResult::Upgraded
                                       : UpgradeResult::NothingEnforced);
  EXPECT_EQ(BodyOf(db(), old), "written before the upgrade");
  // 1u << 20 gives a body of 1,048,576 characters, far beyond the old 255.
  const std::string big(1u << 20, 'B');
  EXPECT_EQ(BodyOf(db(), AddMessage(db(), "new", big)), big);
  // A second run finds nothing left to do.
  EXPECT_EQ(schema::Upgrade(db()), GetParam() == Backend::PostgreSQL
                                       ? UpgradeResult::UpToDate
                                       : UpgradeResult::NothingEnforced);
}

TEST_P(SchemaUpgradeTest, ADatabaseWithoutTheTablesIsRefused) {
  // Dropping just one of the two message tables is enough to make Upgrade throw.
  db().ExecuteSQL("DROP TABLE " + db().Quote("SentMessages"));
  EXPECT_THROW(schema::Upgrade(db()), DBException);
}

// One instance per backend, named by BackendName, so results show which database failed.
INSTANTIATE_TEST_SUITE_P(Backends, SchemaUpgradeTest, testing::ValuesIn(test::AllBackends()),
                         [](const auto& info) { return test::BackendName(info.param); });

}  // namespace
}  // namespace corvane::db
