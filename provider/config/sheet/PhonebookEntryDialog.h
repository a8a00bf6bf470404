#pragma once

#include <QDialog>

#include <optional>
#include <string>

#include "platform/ras/Phonebook.h"

class QLineEdit;
class QSpinBox;

namespace corvane::config {

// Edits one entry of the phonebook, or makes a new one: its name (only for
// a new entry), the commands that bring the link up, check and take it
// down, and the dial time limit. OK writes the phonebook; a refusal or a
// failure to write keeps the dialog open. Dial credentials are kept as they
// are: the "Connect To" prompt stores them.
class PhonebookEntryDialog final : public QDialog {
  Q_OBJECT

 public:
  // `phonebook` must outlive the dialog.
  PhonebookEntryDialog(ras::Phonebook& phonebook, ras::PhonebookEntry entry, bool isNew,
                       QWidget* parent = nullptr);

  void accept() override;
  const ras::PhonebookEntry& Entry() const { return entry_; }

 private:
  ras::Phonebook& phonebook_;
  ras::PhonebookEntry entry_;
  bool isNew_;
  QLineEdit* name_;
  QLineEdit* up_;
  QLineEdit* check_;
  QLineEdit* down_;
  QSpinBox* timeout_;
};

// Edits the entry `name` in a modal dialog; nothing when there is none.
void EditPhonebookEntry(ras::Phonebook& phonebook, const std::string& name, QWidget* parent);
// Makes a new entry in a modal dialog: its name, or none when cancelled.
std::optional<std::string> NewPhonebookEntry(ras::Phonebook& phonebook, QWidget* parent);

}  // namespace corvane::config
