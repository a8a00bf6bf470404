#pragma once

#include <QStringList>

#include <string>
#include <string_view>

#include "provider/config/sheet/SettingsPage.h"

class QComboBox;
class QFormLayout;
class QLineEdit;
class QPushButton;

namespace corvane::config {

// Storage: the file in which the modem machine keeps its queues.
class StoragePage : public SettingsPage {
  Q_OBJECT

 public:
  explicit StoragePage(QWidget* parent = nullptr);

  void Load() override;
  bool Save() override;

  std::string Filename;

 protected:
  // Adds the file name row with its "&Browse..." button to `form`.
  void AddFileRow(QFormLayout* form);

 private:
  void Browse();

  QLineEdit* filename_;
  QPushButton* browse_;
};

// Storage of the workgroup variant: also the ODBC data source of the
// workgroup database, chosen from the driver manager's list or typed.
class StoragePageMU final : public StoragePage {
  Q_OBJECT

 public:
  explicit StoragePageMU(QWidget* parent = nullptr);

  void Load() override;
  bool Save() override;

  std::string DataSourceName;

 private:
  QComboBox* dataSource_;
};

// Asks for a file in a modal dialog starting at `current`, with the default
// extension and the filter string of text numbers `defaultExtId` and
// `filterId`. Empty when the user cancels.
QString AskForFile(QWidget* parent, const QString& current, int defaultExtId, int filterId);

// A file dialog's name filters from a filter string of the form
// "Description |pattern|Description|pattern||".
QStringList FileDialogFilters(std::string_view filter);

}  // namespace corvane::config
