#include "setup/install/DataSourceSetup.h"

#include <odbcinst.h>

#include <cstdlib>
#include <filesystem>

#include "platform/log/Log.h"
#include "setup/install/ProfileFile.h"

namespace corvane::setup {
namespace {

// The driver odbc.inf describes for a workgroup database file.
constexpr const char* kDriver = "SQLite3";

std::string InstallerError() {
  DWORD code = 0;
  char message[SQL_MAX_MESSAGE_LENGTH] = {};
  WORD length = 0;
  if (SQLInstallerError(1, &code, message, sizeof message, &length) != SQL_SUCCESS) return "unknown error";
  return std::to_string(code) + " " + message;
}

// Registers the driver; its name for the data source, or its file when the
// driver list is not writable, or nothing when odbc.inf does not describe it.
std::string InstallDriver(const std::string& odbcInfPath) {
  ProfileFile inf(odbcInfPath);
  if (!inf.Load()) return {};
  const auto attributes = inf.Entries(kDriver);
  const auto file = inf.Get(kDriver, "Driver");
  if (!file || file->empty()) {
    log::Line("data source: " + odbcInfPath + " describes no " + kDriver + " driver");
    return {};
  }
  // "Name\0key=value\0...\0\0"
  std::string description = std::string(kDriver) + '\0';
  for (const auto& [key, value] : attributes) description += key + "=" + value + '\0';
  description += '\0';
  char folder[1024] = {};
  WORD folderLength = 0;
  DWORD usage = 0;
  if (SQLInstallDriverEx(description.c_str(), nullptr, folder, sizeof folder, &folderLength,
                         ODBC_INSTALL_COMPLETE, &usage))
    return kDriver;
  log::Line("data source: the driver list cannot be written (" + InstallerError() +
            "); the data source names the driver's file");
  return *file;
}

}  // namespace

bool CreateDataSource(const std::string& odbcInfPath, const std::string& dataSourceName,
                      const std::string& databaseFile) {
  const std::string driver = InstallDriver(odbcInfPath);
  if (driver.empty()) return false;
  // The driver manager makes the file but not its folder.
  if (const char* userList = std::getenv("ODBCINI"); userList && *userList) {
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(userList).parent_path(), ignored);
  }
  SQLSetConfigMode(ODBC_USER_DSN);
  // The classic attributes "DSN=<name>;DBQ=<file>" as the SQLite driver
  // names them: the section, and Database. Written one by one, so a ';' in
  // a name or path is kept.
  const bool written =
      SQLWriteDSNToIni(dataSourceName.c_str(), driver.c_str()) &&
      SQLWritePrivateProfileString(dataSourceName.c_str(), "Database", databaseFile.c_str(), "odbc.ini");
  if (!written) log::Line("data source: " + dataSourceName + " cannot be written: " + InstallerError());
  SQLSetConfigMode(ODBC_BOTH_DSN);
  return written;
}

}  // namespace corvane::setup
