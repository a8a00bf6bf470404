#pragma once

#include <string>
#include <vector>

namespace corvane::config {

// Appends the name of every ODBC data source the driver manager knows
// (user and system), in its order, stopping at the first answer other than
// success. False only when no ODBC environment could be made.
bool ListDataSources(std::vector<std::string>& names);

}  // namespace corvane::config
