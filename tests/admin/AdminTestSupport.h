#pragma once

#include <optional>
#include <string>
#include <vector>

// Rows of the Users and Workgroups tables, read and written on connections
// of their own, so that the tests see what another workstation would.
namespace corvane::test {

struct UserRow {
  int id = 0;
  std::string name;
  std::string password;
  std::string mailbox;
  bool active = true;
  bool operator==(const UserRow&) const = default;
};

struct WorkgroupRow {
  int id = 0;
  std::string name;
  std::string loginName;
  std::string loginPassword;
  std::string address;
  bool operator==(const WorkgroupRow&) const = default;
};

std::vector<UserRow> ReadUsers(const std::string& dataSource);
std::optional<UserRow> ReadUser(const std::string& dataSource, int id);
std::optional<WorkgroupRow> ReadWorkgroup(const std::string& dataSource);

// Inserts a row and returns its key (the `id` of `row` is ignored).
int InsertUser(const std::string& dataSource, const UserRow& row);
int InsertWorkgroup(const std::string& dataSource, const WorkgroupRow& row);

// Runs one statement on `table` ("DELETE FROM", "DROP TABLE") with the
// table name quoted for the database.
void OnTable(const std::string& dataSource, const std::string& verb, const std::string& table);

}  // namespace corvane::test
