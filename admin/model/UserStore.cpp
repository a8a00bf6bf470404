/*
 * Turns one in-memory user into an insert, update or delete on the Users table, each through a
 * fresh recordset on the shared connection. Save and Remove find the row by ID and hand their
 * outcome to Report, which shows the given message for any outcome but Written. Add shows its
 * message itself.
 */
#include "admin/model/UserStore.h"

#include "db/Recordsets.h"
#include "db/Workgroup.h"
#include "platform/strings/StringIds.h"
#include "platform/ui/MessageBox.h"

namespace corvane::admin {
namespace {

void Assign(db::UserRecordset& rs, const db::User& user) {
  rs.m_Name = user.Name;
  rs.m_Password = user.Password;
  rs.m_Mailbox = user.Mailbox;
  rs.m_Active = user.Active;
}

UserWrite Report(UserWrite result, int message, const db::User& user) {
  if (result != UserWrite::Written) ui::ShowMessage(message, user.Name);
  return result;
}

}  // namespace

bool UserStore::Add(db::User& user) {
  try {
    db::UserRecordset rs(db_);
    rs.AddNew();
    Assign(rs, user);
    if (rs.Update()) {
      // The key the database gave the new row; Save and Remove find the row by this ID later.
      user.ID = rs.m_ID;
      return true;
    }
  } catch (const db::DBException&) {
  }
  ui::ShowMessage(strings::IDS_ADMIN_ADD_USER_FAILED, user.Name);
  return false;
}

UserWrite UserStore::Save(const db::User& user) {
  UserWrite result = UserWrite::Failed;
  try {
    db::UserRecordset rs(db_);
    rs.AddFilter("ID", user.ID);
    rs.Open();
    // Set only once Open has returned, so a throw before this stays Failed while an empty result
    // reads as RowGone.
    result = UserWrite::RowGone;
    if (!rs.IsEOF()) {
      rs.Edit();
      Assign(rs, user);
      if (rs.Update()) result = UserWrite::Written;
    }
  } catch (const db::DBException&) {
    result = UserWrite::Failed;
  }
  return Report(result, strings::IDS_ADMIN_SAVE_USER_FAILED, user);
}

UserWrite UserStore::Remove(const db::User& user) {
  UserWrite result = UserWrite::Failed;
  try {
    db::UserRecordset rs(db_);
    rs.AddFilter("ID", user.ID);
    rs.Open();
    result = UserWrite::RowGone;
    if (!rs.IsEOF()) {
      rs.Delete();
      result = UserWrite::Written;
    }
  } catch (const db::DBException&) {
    result = UserWrite::Failed;
  }
  return Report(result, strings::IDS_ADMIN_DELETE_USER_FAILED, user);
}

}  // namespace corvane::admin
