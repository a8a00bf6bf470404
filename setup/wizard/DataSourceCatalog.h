#pragma once

#include <string>

class QComboBox;

namespace corvane::setup {

// What the wizard asks of the database helper library: the data sources
// to offer, and whether a chosen one holds a workgroup database. Without
// the library the list stays as it is and every data source counts as a
// workgroup database.
class DataSourceCatalog {
 public:
  virtual ~DataSourceCatalog() = default;
  // Adds the names of the data sources to `list`.
  virtual void List(QComboBox& list) = 0;
  virtual bool IsWorkgroupDatabase(const std::string& dataSourceName) = 0;
};

}  // namespace corvane::setup
