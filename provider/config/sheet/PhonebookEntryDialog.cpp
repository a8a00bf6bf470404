/*
 * Edits a copy of one phonebook entry in a modal dialog. On OK it writes the whole phonebook back
 * with that entry replaced or added. accept builds the result over a copy of the original entry,
 * so members without a field keep their values. It then checks the name, rereads the phonebook,
 * and only after a successful write stores the result in entry_ and closes. EditPhonebookEntry and
 * NewPhonebookEntry are the two entry points, and the second returns the name that was actually
 * saved.
 */
#include "provider/config/sheet/PhonebookEntryDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

#include "platform/strings/StringIds.h"
#include "platform/ui/MessageBox.h"
#include "provider/config/sheet/SettingsPage.h"

namespace corvane::config {
namespace {

QLineEdit* Edit(const std::string& text) { return new QLineEdit(QString::fromStdString(text)); }

}  // namespace

PhonebookEntryDialog::PhonebookEntryDialog(ras::Phonebook& phonebook, ras::PhonebookEntry entry,
                                           bool isNew, QWidget* parent)
    : QDialog(parent),
      phonebook_(phonebook),
      entry_(std::move(entry)),
      isNew_(isNew),
      name_(Edit(entry_.name)),
      up_(Edit(entry_.up)),
      check_(Edit(entry_.check)),
      down_(Edit(entry_.down)),
      timeout_(new QSpinBox) {
  setWindowTitle(isNew ? QStringLiteral("New Connection") : QString::fromStdString(entry_.name));
  // Object names let the edits be found with findChild.
  name_->setObjectName(QStringLiteral("name"));
  // An existing entry's name is read-only because accept matches entries by name. A changed name
  // would be appended as a second entry instead of replacing the old one.
  name_->setReadOnly(!isNew);
  name_->setMaxLength(256);
  up_->setObjectName(QStringLiteral("up"));
  check_->setObjectName(QStringLiteral("check"));
  down_->setObjectName(QStringLiteral("down"));
  // QSpinBox clamps a stored timeout outside 1 to 3600 seconds, so 0 shows as 1, and OK saves the
  // clamped value.
  timeout_->setRange(1, 3600);
  timeout_->setValue(entry_.timeoutSeconds);
  timeout_->setSuffix(QStringLiteral(" s"));

  auto* form = new QFormLayout;
  const auto row = [form](const char* text, QWidget* control) {
    form->addRow(BuddyLabel(text, control), control);
  };
  row("&Name", name_);
  row("Connect &command", up_);
  row("C&heck command", check_);
  row("&Hang-up command", down_);
  row("&Time limit", timeout_);
  auto* note = new QLabel(QStringLiteral(
      "Leave the connect command empty for a link that is always there."));
  note->setWordWrap(true);
  auto* buttons = new QDialogButtonBox;
  buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole)->setDefault(true);
  buttons->addButton(QStringLiteral("&Cancel"), QDialogButtonBox::RejectRole);
  // Connected to the override, so OK checks and writes before the dialog can close, while Cancel
  // goes straight to reject.
  connect(buttons, &QDialogButtonBox::accepted, this, &PhonebookEntryDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(note);
  layout->addWidget(buttons);
}

void PhonebookEntryDialog::accept() {
  ras::PhonebookEntry edited = entry_;
  // Only the name is trimmed, so a name of only spaces becomes empty and is refused. The commands
  // are stored exactly as typed.
  edited.name = name_->text().trimmed().toStdString();
  edited.up = up_->text().toStdString();
  edited.check = check_->text().toStdString();
  edited.down = down_->text().toStdString();
  edited.timeoutSeconds = timeout_->value();
  if (edited.name.empty()) {
    ui::ShowMessage(strings::IDS_PHONEBOOK_NEED_NAME);
    name_->setFocus();
    return;
  }
  std::vector<ras::PhonebookEntry> entries;
  // The list is read again at OK time, so entries written since the dialog opened are kept. A
  // non-zero result is a failure, and the dialog stays open.
  if (phonebook_.Entries(entries) != 0) {
    ui::ShowMessage(strings::IDS_DIALUP_ENUM_FAILED);
    return;
  }
  const auto same = std::find_if(entries.begin(), entries.end(),
                                 [&](const auto& e) { return e.name == edited.name; });
  // For a new entry any name match is a clash. For an existing entry the match is the entry
  // itself, which is replaced in place.
  if (isNew_ && same != entries.end()) {
    ui::ShowMessage(strings::IDS_PHONEBOOK_NAME_TAKEN, edited.name);
    name_->setFocus();
    return;
  }
  if (same != entries.end())
    *same = edited;
  else
    entries.push_back(edited);
  // On a failed write entry_ keeps its old value and the dialog stays open.
  if (phonebook_.Write(entries) != 0) {
    ui::ShowMessage(strings::IDS_PHONEBOOK_WRITE_FAILED, phonebook_.Path());
    return;
  }
  // entry_ is updated only after the write, so Entry() matches what the phonebook holds;
  // NewPhonebookEntry reads the name from here.
  entry_ = std::move(edited);
  QDialog::accept();
}

void EditPhonebookEntry(ras::Phonebook& phonebook, const std::string& name, QWidget* parent) {
  ras::PhonebookEntry entry;
  // A non-zero result from Find means there is no such entry, and no dialog is shown.
  if (phonebook.Find(name, entry) != 0) return;
  PhonebookEntryDialog dialog(phonebook, entry, false, parent);
  dialog.exec();
}

std::optional<std::string> NewPhonebookEntry(ras::Phonebook& phonebook, QWidget* parent) {
  PhonebookEntryDialog dialog(phonebook, ras::PhonebookEntry{}, true, parent);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  // Returns the trimmed name that was saved, which can differ from the typed text by surrounding
  // spaces.
  return dialog.Entry().name;
}

}  // namespace corvane::config
