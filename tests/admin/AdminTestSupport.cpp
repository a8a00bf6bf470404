/*
 * Each helper opens its own recordset or database on `dataSource` and drops it on return, so every
 * call goes through a separate object. The insert helpers return the key the row got.
 */
#include "tests/admin/AdminTestSupport.h"

#include "db/Recordsets.h"

namespace corvane::test {

std::vector<UserRow> ReadUsers(const std::string& dataSource) {
  std::vector<UserRow> rows;
  db::UserRecordset rs(dataSource);
  // An empty table leaves the recordset at BOF after Open, so nothing is added; otherwise the loop
  // runs until EOF.
  for (rs.Open(); !rs.IsBOF() && !rs.IsEOF(); rs.MoveNext())
    rows.push_back({rs.m_ID, rs.m_Name, rs.m_Password, rs.m_Mailbox, rs.m_Active});
  return rows;
}

std::optional<UserRow> ReadUser(const std::string& dataSource, int id) {
  // Reads the whole table and scans it; an unknown id gives nullopt.
  for (const UserRow& row : ReadUsers(dataSource))
    if (row.id == id) return row;
  return std::nullopt;
}

std::optional<WorkgroupRow> ReadWorkgroup(const std::string& dataSource) {
  db::WorkgroupRecordset rs(dataSource);
  rs.Open();
  // Only the first row is returned, and none when the table is empty.
  if (rs.IsBOF()) return std::nullopt;
  return WorkgroupRow{rs.m_ID, rs.m_Name, rs.m_LoginName, rs.m_LoginPassword, rs.m_Address};
}

int InsertUser(const std::string& dataSource, const UserRow& row) {
  db::UserRecordset rs(dataSource);
  rs.AddNew();
  rs.m_Name = row.name;
  rs.m_Password = row.password;
  rs.m_Mailbox = row.mailbox;
  rs.m_Active = row.active;
  rs.Update();
  // The key is read after Update, which is when the row has one.
  return rs.m_ID;
}

int InsertWorkgroup(const std::string& dataSource, const WorkgroupRow& row) {
  db::WorkgroupRecordset rs(dataSource);
  rs.AddNew();
  rs.m_Name = row.name;
  rs.m_LoginName = row.loginName;
  rs.m_LoginPassword = row.loginPassword;
  rs.m_Address = row.address;
  rs.Update();
  return rs.m_ID;
}

void OnTable(const std::string& dataSource, const std::string& verb, const std::string& table) {
  db::Database db;
  db.Open(dataSource);
  // The verb is used as given; only the table name is quoted.
  db.ExecuteSQL(verb + " " + db.Quote(table));
}

}  // namespace corvane::test
