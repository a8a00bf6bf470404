#pragma once

#include <string>

namespace corvane::setup {

// Adds the user data source for a new workgroup database: registers the
// driver that `odbcInfPath` describes with the driver manager
// (SQLInstallDriverEx), then writes the data source into the user's own
// odbc.ini ($ODBCINI, else ~/.odbc.ini), the database file as the driver's
// Database attribute. When the
// driver list cannot be written (an ordinary user's system list), the data
// source names the driver's file instead, which the driver manager loads
// just as well. False, with the reason logged, when the description cannot
// be read or the data source cannot be written.
bool CreateDataSource(const std::string& odbcInfPath, const std::string& dataSourceName,
                      const std::string& databaseFile);

}  // namespace corvane::setup
