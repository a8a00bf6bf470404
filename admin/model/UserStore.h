#pragma once

namespace corvane::db {
class Database;
class User;
}  // namespace corvane::db

namespace corvane::admin {

// How a write of one user's row ended.
enum class UserWrite {
  Written,
  RowGone,  // another administrator deleted the row meanwhile
  Failed,   // the database refused; the row is as it was
};

// Writes users to the Users table through the administrator's connection.
// Callers write first and change their in-memory users after, so that what
// they show is what the database holds. A write that is not Written has
// shown its message.
class UserStore {
 public:
  // `db` must outlive the store.
  explicit UserStore(db::Database& db) : db_(db) {}

  // Inserts a row for `user` and gives it the row's key as ID.
  bool Add(db::User& user);
  // Writes Name, Password, Mailbox and Active to the row with the user's ID.
  UserWrite Save(const db::User& user);
  // Deletes the row with the user's ID.
  UserWrite Remove(const db::User& user);

 private:
  db::Database& db_;
};

}  // namespace corvane::admin
