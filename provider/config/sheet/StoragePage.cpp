/*
 * Implements the Storage pages and the file dialog they share. The base page creates its file name
 * edit and Browse button but lays nothing out; a subclass places them in its own layout with
 * AddFileRow. Browse fills the edit through AskForFile, whose filters come from a string-table
 * entry parsed by FileDialogFilters. The workgroup page adds an editable data-source combo, which
 * Load fills from the driver manager's list and Save reads back after the base Save has passed.
 */
#include "provider/config/sheet/StoragePage.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/strings/Strings.h"
#include "platform/ui/MessageBox.h"
#include "provider/config/DataSources.h"

namespace corvane::config {
namespace {

constexpr int kMaxFilename = 256;

}  // namespace

QStringList FileDialogFilters(std::string_view filter) {
  const QStringList parts = QString::fromUtf8(filter.data(), static_cast<qsizetype>(filter.size()))
                                .split(QLatin1Char('|'));
  QStringList filters;
  // Parts are taken in pairs, and a trailing unpaired part is ignored. For "Queue files |*.q||"
  // the parts are "Queue files ", "*.q", "" and "". This gives "Queue files (*.q)" and then stops
  // at the empty description.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QString description = parts[i].trimmed();
    if (description.isEmpty()) break;
    // Qt takes the patterns from the parentheses.
    filters << (description.contains(QLatin1Char('('))
                    ? description
                    : QStringLiteral("%1 (%2)").arg(description, parts[i + 1].trimmed()));
  }
  return filters;
}

StoragePage::StoragePage(QWidget* parent)
    : SettingsPage(parent),
      filename_(WithId(new QLineEdit, 1006)),
      browse_(WithId(new QPushButton(QStringLiteral("&Browse...")), 1007)) {
  connect(browse_, &QPushButton::clicked, this, &StoragePage::Browse);
}

void StoragePage::AddFileRow(QFormLayout* form) {
  auto* row = new QHBoxLayout;
  row->addWidget(filename_);
  row->addWidget(browse_);
  form->addRow(BuddyLabel("&Filename", filename_), row);
}

QString AskForFile(QWidget* parent, const QString& current, int defaultExtId, int filterId) {
  QFileDialog dialog(parent);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // AcceptOpen together with AnyFile lets the user pick a name that does not exist yet.
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix(SheetText(defaultExtId));
  dialog.setNameFilters(FileDialogFilters(strings::Text(filterId)));
  dialog.selectFile(current);
  // Cancel gives an empty string, which Browse ignores, so the current name is kept.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}

void StoragePage::Browse() {
  const QString chosen = AskForFile(this, filename_->text(), strings::IDS_STORAGE_DEFAULT_EXT,
                                    strings::IDS_STORAGE_FILTER);
  if (!chosen.isEmpty()) filename_->setText(chosen);
}

void StoragePage::Load() { filename_->setText(QString::fromStdString(Filename)); }

bool StoragePage::Save() {
  std::string name;
  if (!ReadText(filename_, kMaxFilename, name)) return false;
  // A name is required; ReadText has already refused one longer than 256 characters.
  if (name.empty()) {
    Refuse(filename_, strings::IDS_NEED_STORAGE_FILENAME, true);
    return false;
  }
  Filename = std::move(name);
  return true;
}

StoragePageMU::StoragePageMU(QWidget* parent)
    : StoragePage(parent), dataSource_(WithId(new QComboBox, 1033)) {
  // A data source the driver manager does not list (yet) can be typed.
  dataSource_->setEditable(true);
  auto* text = new QLabel(QStringLiteral(
      "Enter the name of the file used to store messages while the SMTP service is not "
      "connected. Also choose the data source used to store messages for sending and receiving "
      "accross a network."));
  text->setWordWrap(true);
  auto* form = new QFormLayout;
  AddFileRow(form);
  form->addRow(BuddyLabel("Data &Source", dataSource_), dataSource_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text);
  layout->addLayout(form);
  layout->addStretch();
}

void StoragePageMU::Load() {
  dataSource_->clear();
  std::vector<std::string> names;
  // A failed listing is reported, but Load goes on, so the stored name can still be shown and
  // typed.
  if (!ListDataSources(names)) ui::ShowMessage(strings::IDS_ENUM_DATASOURCES_FAILED);
  for (const auto& name : names) dataSource_->addItem(QString::fromStdString(name));
  StoragePage::Load();
  // Set after the items are added so that a listed name is selected. The combo is editable, so an
  // unlisted name still shows as text.
  dataSource_->setCurrentText(QString::fromStdString(DataSourceName));
}

bool StoragePageMU::Save() {
  // The base check comes first, so a refused file name leaves DataSourceName unchanged too. The
  // data source itself is not checked.
  if (!StoragePage::Save()) return false;
  DataSourceName = dataSource_->currentText().toStdString();
  return true;
}

}  // namespace corvane::config
