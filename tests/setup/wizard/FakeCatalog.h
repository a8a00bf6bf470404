#pragma once

#include <QComboBox>
#include <QStringList>

#include <set>
#include <string>
#include <vector>

#include "setup/wizard/DataSourceCatalog.h"

namespace corvane::setup::test {

// Lists `names`; only the names in `workgroupDatabases` hold a workgroup.
// Records every name it is asked about.
class FakeCatalog final : public DataSourceCatalog {
 public:
  void List(QComboBox& list) override { list.addItems(names); }
  bool IsWorkgroupDatabase(const std::string& name) override {
    checked.push_back(name);
    return workgroupDatabases.count(name) > 0;
  }

  QStringList names{"Harbour", "INTERNET_MAIL_OLD", "Quay"};
  std::set<std::string> workgroupDatabases{"Harbour", "INTERNET_MAIL_OLD"};
  std::vector<std::string> checked;
};

}  // namespace corvane::setup::test
