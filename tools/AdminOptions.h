#pragma once

#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "tools/Command.h"

namespace corvane::db {
class Database;
}
namespace corvane::admin {
class Administration;
}

namespace corvane::tools {

// The words of the users and workgroup commands: the command word, then
// "--option VALUE" pairs and "--switch"es in any order. Where the database
// is: --dsn NAME|CONNECTSTRING, --sqlite FILE, or else the data source the
// administrator program is configured with.
class AdminOptions {
 public:
  // Nothing when a word is not among `valueOptions`, `switches`, --dsn and
  // --sqlite, an option lacks its value, or an option comes twice.
  static std::optional<AdminOptions> Parse(const Arguments& args,
                                           std::initializer_list<std::string_view> valueOptions,
                                           std::initializer_list<std::string_view> switches);

  const std::string& Command() const { return command_; }
  std::optional<std::string> Value(std::string_view option) const;
  bool Has(std::string_view option) const;

  // Opens the administrator's connection on the data source, with the
  // administrator's messages on failure.
  bool OpenDatabase(db::Database& db) const;
  // Opens it and loads the workgroup and all users, as the administrator
  // program starts.
  std::unique_ptr<admin::Administration> Start() const;

 private:
  std::string DataSource() const;

  std::string command_;
  std::map<std::string, std::string, std::less<>> values_;
  std::set<std::string, std::less<>> switches_;
};

}  // namespace corvane::tools
