#include "admin/model/UserStore.h"

#include <utility>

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

}  // namespace

UserStore::UserStore(std::string dataSource) : dataSource_(std::move(dataSource)) {}

bool UserStore::Add(db::User& user) {
  try {
    db::UserRecordset rs(dataSource_);
    rs.AddNew();
    Assign(rs, user);
    if (rs.Update()) {
      user.ID = rs.m_ID;
      return true;
    }
  } catch (const db::DBException&) {
  }
  ui::ShowMessage(strings::IDS_ADMIN_ADD_USER_FAILED, user.Name);
  return false;
}

bool UserStore::Save(const db::User& user) {
  try {
    db::UserRecordset rs(dataSource_);
    rs.AddFilter("ID", user.ID);
    rs.Open();
    if (!rs.IsEOF()) {
      rs.Edit();
      Assign(rs, user);
      if (rs.Update()) return true;
    }
  } catch (const db::DBException&) {
  }
  ui::ShowMessage(strings::IDS_ADMIN_SAVE_USER_FAILED, user.Name);
  return false;
}

bool UserStore::Remove(const db::User& user) {
  try {
    db::UserRecordset rs(dataSource_);
    rs.AddFilter("ID", user.ID);
    rs.Open();
    if (!rs.IsEOF()) {
      rs.Delete();
      return true;
    }
  } catch (const db::DBException&) {
  }
  ui::ShowMessage(strings::IDS_ADMIN_DELETE_USER_FAILED, user.Name);
  return false;
}

}  // namespace corvane::admin
