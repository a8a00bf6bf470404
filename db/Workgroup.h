#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace corvane::db {

class Database;

// The current workgroup: at most one per process. Constructing one makes it
// current; destroying it clears the current reference.
class Workgroup {
 public:
  Workgroup();
  ~Workgroup();
  Workgroup(const Workgroup&) = delete;
  Workgroup& operator=(const Workgroup&) = delete;

  // The current workgroup, or nullptr when none is loaded.
  static Workgroup* Current();

  std::int32_t ID = 0;
  std::string Name;
  std::string LoginName;
  std::string LoginPassword;
  std::string Address;
};

class User {
 public:
  std::int32_t ID = 0;  // 0: not yet stored
  std::string Name;
  std::string Password;
  std::string Mailbox;
  bool Active = true;
};

// Users in table order; the list owns them.
class UserList {
 public:
  using Container = std::vector<std::unique_ptr<User>>;

  void Clear() { users_.clear(); }
  User& Append(std::unique_ptr<User> user);
  // Takes `user` out of the list and hands it to the caller.
  std::unique_ptr<User> Remove(const User* user);
  bool IsEmpty() const { return users_.empty(); }
  std::size_t Size() const { return users_.size(); }
  User* At(std::size_t index) const { return users_[index].get(); }
  Container::const_iterator begin() const { return users_.begin(); }
  Container::const_iterator end() const { return users_.end(); }

 private:
  Container users_;
};

// Loads the first row of Workgroups as the new current workgroup, replacing
// the previous one. Shows the failure messages itself; on failure there is
// no current workgroup.
bool LoadWorkgroup(Database& db, bool forUpdate);

// Rebuilds `list` from Users (active ones only unless `includeInactive`).
// Shows the failure message itself; rows read before a failure stay.
bool LoadUsers(UserList& list, Database& db, bool forUpdate, bool includeInactive);

User* FindUserByID(const UserList& list, std::int32_t id);

// Mailbox, "@" and the current workgroup's Address, joined as they stand.
std::string GetMailAddress(const User& user);

int CountActiveUsers(const UserList& list);

}  // namespace corvane::db
