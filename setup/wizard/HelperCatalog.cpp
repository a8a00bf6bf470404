/*
 * Serves the catalog from the helper library, which Library loads on the first List or
 * IsWorkgroupDatabase call.
 */
#include "setup/wizard/HelperCatalog.h"

namespace corvane::setup {

odbchelper::HelperLibrary& HelperCatalog::Library() {
  if (!library_) library_.emplace(libraryPath_);
  return *library_;
}

void HelperCatalog::List(QComboBox& list) {
  if (const auto setupDataSources = Library().SetupDataSources()) setupDataSources(&list);
}

bool HelperCatalog::IsWorkgroupDatabase(const std::string& dataSourceName) {
  const auto validDB = Library().ValidDB();
  // A missing ValidDB function counts as yes.
  return !validDB || validDB(dataSourceName.c_str()) != 0;
}

}  // namespace corvane::setup
