#pragma once

#include <string>

namespace corvane::setup {

// What the setup wizard (or an unattended run) collected, in the order the
// database helper library reads it: the library receives a pointer to this
// record across its C interface, so the fields keep this order and types.
// Owned by the caller of the installation; the steps only read it.
struct InstallAnswers {
  std::string dataSourceName;
  std::string messageFileName;  // the workgroup database file
  // The data source exists and holds a workgroup database, or the file
  // already exists: nothing is copied and no menu entry is made.
  bool databaseExists = false;
  // The name was found among the data sources: no data source is added.
  bool dataSourceExists = false;
  std::string odbcInfPath;  // "odbc.inf" in the setup source folder
  std::string loginName;
  std::string loginPassword;
  std::string address;
  std::string userName;
  std::string mailbox;
  int modem = 0;  // 0: this machine has the modem; 1: it uses the LAN database
};

}  // namespace corvane::setup
