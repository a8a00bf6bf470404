#pragma once

#include <string>
#include <vector>

#include "db/Database.h"
#include "setup/install/InstallAnswers.h"

class QComboBox;

namespace corvane::odbchelper {

// What the helper library's exports do, on a connection the caller owns
// (the library's one shared connection). Failures are shown through the
// message layer and reported as false.
class DatabaseHelper {
 public:
  explicit DatabaseHelper(db::Database& connection) : db_(connection) {}

  // Opens the connection on the data source and adds the workgroup row when
  // the table has none; the connection stays open for AddUser.
  bool CreateWorkgroup(const setup::InstallAnswers& answers);
  // Adds the user unless one has exactly this mailbox (letter case counts);
  // a new user's key becomes Details/UserID of the settings. Closes the
  // connection in every case.
  bool AddUser(const setup::InstallAnswers& answers);
  // True when `dataSourceName` opens and holds a Workgroups table (an empty
  // one counts). The connection is closed afterwards.
  bool ValidDB(const std::string& dataSourceName);

 private:
  bool Open(const std::string& dataSourceName);

  db::Database& db_;
};

// The data source names the driver manager lists, in its order, up to the
// first it cannot give whole (more than 32 characters) or an error.
// Nothing, after "Failed to locate data sources", without an environment.
std::vector<std::string> DataSourceNames();

// Adds DataSourceNames() to `comboBox`.
void SetupDataSources(QComboBox& comboBox);

}  // namespace corvane::odbchelper
