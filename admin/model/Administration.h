#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "admin/model/UserStore.h"
#include "db/Database.h"
#include "db/Workgroup.h"

namespace corvane::admin {

// The administrator connects with this password; Database::Open appends the
// data source.
inline constexpr std::string_view kConnect = "ODBC;PWD=ocghpyo";

// Value DataSourceName of section Storage in the settings of organisation
// "Tavrik", application "Corvane"; empty when it is not set.
std::string ConfiguredDataSource();

// Opens `db` on `dataSource` as the administrator does. Shows "You must
// supply the name of a data source!" for an empty name, names the file when
// the data source is an SQLite file that does not exist (rather than let
// the driver create an empty one), and shows "Failed to open database!" when
// the connection fails; returns false then.
bool OpenDatabase(db::Database& db, const std::string& dataSource);

// The administrator's working copy of one workgroup database: the connection
// opened at start-up, through which every write goes, the current workgroup
// and every user, active or not. User changes are written first and made to
// the copy after, so a failed write leaves the copy as the database holds it.
class Administration {
 public:
  // Opens the connection and loads the workgroup and all users. On failure
  // the message has been shown and the result is null.
  static std::unique_ptr<Administration> Start(const std::string& dataSource);

  Administration(const Administration&) = delete;
  Administration& operator=(const Administration&) = delete;

  // The current workgroup, loaded at start-up.
  db::Workgroup& GetWorkgroup() const { return *db::Workgroup::Current(); }
  db::UserList& Users() { return users_; }
  UserStore& Store() { return store_; }

  // Writes the current workgroup through the program's connection.
  bool SaveWorkgroup();

 private:
  Administration();

  db::Database db_;
  db::UserList users_;
  UserStore store_;
};

}  // namespace corvane::admin
