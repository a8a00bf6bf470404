/*
 * Writes the workgroup row through a recordset on the given connection. SaveWorkgroup updates the
 * row matching the workgroup's ID, CreateWorkgroup inserts one and takes its key, and HasWorkgroup
 * tells whether any row exists. The two writers share Assign for the columns and Failed for the
 * message.
 */
#include "admin/model/WorkgroupStore.h"

#include "db/Recordsets.h"
#include "db/Workgroup.h"
#include "platform/strings/StringIds.h"
#include "platform/ui/MessageBox.h"

namespace corvane::admin {
namespace {

void Assign(db::WorkgroupRecordset& rs, const db::Workgroup& workgroup) {
  rs.m_Name = workgroup.Name;
  rs.m_LoginName = workgroup.LoginName;
  rs.m_LoginPassword = workgroup.LoginPassword;
  rs.m_Address = workgroup.Address;
}

bool Failed(const db::Workgroup& workgroup) {
  ui::ShowMessage(strings::IDS_ADMIN_SAVE_WORKGROUP_FAILED, workgroup.Name);
  return false;
}

}  // namespace

bool SaveWorkgroup(db::Database& db, const db::Workgroup& workgroup) {
  try {
    db::WorkgroupRecordset rs(db);
    rs.AddFilter("ID", workgroup.ID);
    rs.Open(db::OpenType::Dynaset);
    // No row with that ID falls through to the same message as a database error.
    if (!rs.IsEOF()) {
      rs.Edit();
      Assign(rs, workgroup);
      if (rs.Update()) return true;
    }
  } catch (const db::DBException&) {
  }
  return Failed(workgroup);
}

bool HasWorkgroup(db::Database& db) {
  db::WorkgroupRecordset rs(db);
  rs.Open(db::OpenType::Dynaset);
  // BOF on a freshly opened recordset means it holds no rows.
  return !rs.IsBOF();
}

bool CreateWorkgroup(db::Database& db, db::Workgroup& workgroup) {
  try {
    db::WorkgroupRecordset rs(db);
    rs.AddNew();
    Assign(rs, workgroup);
    if (rs.Update()) {
      workgroup.ID = rs.m_ID;
      return true;
    }
  } catch (const db::DBException&) {
  }
  return Failed(workgroup);
}

}  // namespace corvane::admin
