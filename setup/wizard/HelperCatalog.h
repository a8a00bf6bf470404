#pragma once

#include <optional>
#include <string>

#include "odbchelper/HelperLibrary.h"
#include "setup/wizard/DataSourceCatalog.h"

namespace corvane::setup {

// The catalog the database helper library gives: loaded from
// `libraryPath` when first asked, and kept loaded for the catalog's life.
class HelperCatalog final : public DataSourceCatalog {
 public:
  explicit HelperCatalog(std::string libraryPath) : libraryPath_(std::move(libraryPath)) {}

  void List(QComboBox& list) override;
  bool IsWorkgroupDatabase(const std::string& dataSourceName) override;

 private:
  odbchelper::HelperLibrary& Library();

  std::string libraryPath_;
  std::optional<odbchelper::HelperLibrary> library_;
};

}  // namespace corvane::setup
