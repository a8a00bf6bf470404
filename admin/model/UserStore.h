#pragma once

#include <string>

namespace corvane::db {
class User;
}

namespace corvane::admin {

// Writes users to the Users table. Each operation opens a connection of its
// own on the data source and closes it again, so nothing is held open
// between operations while other administrators and workstations use the
// same database. A failure shows its message and returns false; the caller's
// in-memory user is left as it is.
class UserStore {
 public:
  explicit UserStore(std::string dataSource);

  // Inserts a row for `user` and gives it the row's key as ID.
  bool Add(db::User& user);
  // Writes Name, Password, Mailbox and Active to the row with the user's ID;
  // fails when that row is gone.
  bool Save(const db::User& user);
  // Deletes the row with the user's ID; fails when that row is gone.
  bool Remove(const db::User& user);

 private:
  std::string dataSource_;
};

}  // namespace corvane::admin
