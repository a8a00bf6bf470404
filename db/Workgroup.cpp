/*
 * Keeps the process's current workgroup and builds it and the user list from the database. Each
 * Workgroup constructed becomes current, and one being destroyed clears the pointer only while it
 * is still current. LoadWorkgroup owns what it makes through loaded, so loading again destroys the
 * previous one before the new one takes its place. UserList owns its users through unique
 * pointers, so a User pointer stays valid until that user is removed or the list cleared.
 */
#include "db/Workgroup.h"

#include <algorithm>

#include "db/Recordsets.h"
#include "platform/strings/StringIds.h"
#include "platform/ui/MessageBox.h"

namespace corvane::db {
namespace {
// The process's current workgroup, and the one LoadWorkgroup made and owns.
// A workgroup constructed elsewhere (by its owner) becomes current as well.
Workgroup* current = nullptr;
std::unique_ptr<Workgroup> loaded;
}  // namespace

Workgroup::Workgroup() { current = this; }

Workgroup::~Workgroup() {
  // An older workgroup destroyed after a newer one was made leaves the newer one current.
  if (current == this) current = nullptr;
}

Workgroup* Workgroup::Current() { return current; }

User& UserList::Append(std::unique_ptr<User> user) {
  users_.push_back(std::move(user));
  return *users_.back();
}

// Matches by object identity, not by ID. Returns nullptr when the user is not in the list; the
// remaining users keep their order.
std::unique_ptr<User> UserList::Remove(const User* user) {
  auto it = std::find_if(users_.begin(), users_.end(),
                         [user](const std::unique_ptr<User>& u) { return u.get() == user; });
  if (it == users_.end()) return nullptr;
  std::unique_ptr<User> taken = std::move(*it);
  users_.erase(it);
  return taken;
}

bool LoadWorkgroup(Database& db, bool forUpdate) {
  // Destroying the previous loaded workgroup also clears current when it was the current one.
  loaded.reset();
  try {
    WorkgroupRecordset rs(db);
    rs.Open(forUpdate ? OpenType::Dynaset : OpenType::Snapshot);
    // Only the first row is read; IsBOF holds when the table has no rows.
    if (rs.IsBOF()) {
      ui::ShowMessage(strings::IDS_NO_WORKGROUP);
      return false;
    }
    // Constructing it makes it current.
    loaded = std::make_unique<Workgroup>();
    loaded->ID = rs.m_ID;
    loaded->Name = rs.m_Name;
    loaded->LoginName = rs.m_LoginName;
    loaded->LoginPassword = rs.m_LoginPassword;
    loaded->Address = rs.m_Address;
    return true;
  } catch (const DBException&) {
    loaded.reset();
    ui::ShowMessage(strings::IDS_LOAD_WORKGROUP_FAILED);
    return false;
  }
}

bool LoadUsers(UserList& list, Database& db, bool forUpdate, bool includeInactive) {
  list.Clear();
  try {
    UserRecordset rs(db);
    rs.Open(forUpdate ? OpenType::Dynaset : OpenType::Snapshot);
    for (; !rs.IsBOF() && !rs.IsEOF(); rs.MoveNext()) {
      // With includeInactive, Active is copied as stored, so callers can still tell inactive users
      // apart.
      if (!rs.m_Active && !includeInactive) continue;
      auto user = std::make_unique<User>();
      user->ID = rs.m_ID;
      user->Name = rs.m_Name;
      user->Password = rs.m_Password;
      user->Mailbox = rs.m_Mailbox;
      user->Active = rs.m_Active;
      list.Append(std::move(user));
    }
    return true;
  } catch (const DBException&) {
    ui::ShowMessage(strings::IDS_LOAD_USERS_FAILED);
    return false;
  }
}

User* FindUserByID(const UserList& list, std::int32_t id) {
  for (const auto& user : list)
    if (user->ID == id) return user.get();
  return nullptr;
}

std::string GetMailAddress(const User& user) {
  const Workgroup* workgroup = Workgroup::Current();
  // Without a current workgroup the result ends in a bare "@".
  return user.Mailbox + "@" + (workgroup ? workgroup->Address : std::string());
}

int CountActiveUsers(const UserList& list) {
  return static_cast<int>(
      std::count_if(list.begin(), list.end(), [](const auto& u) { return u->Active; }));
}

}  // namespace corvane::db
