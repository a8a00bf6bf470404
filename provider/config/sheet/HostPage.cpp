/*
 * HostPage edits the mail server's address and type. HostPageMU adds the modem check box and the
 * dial-up entry choice. The base constructor lays nothing out; HostPageMU builds the layout and
 * places the server rows through AddServerRows. HostPageMU's Load and Save wrap the base versions,
 * and its Load lists the phonebook entries before it restores its own choices. Its override of
 * AddressRequired accepts an empty address while the modem is off, and EnableModemControls keeps
 * the server and dial-up controls enabled only with the modem on.
 */
#include "provider/config/sheet/HostPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <vector>

#include "platform/ras/Phonebook.h"
#include "platform/strings/StringIds.h"
#include "platform/ui/MessageBox.h"
#include "provider/config/sheet/PhonebookEntryDialog.h"
#include "provider/connection/DialUpConnection.h"

namespace corvane::config {
HostPage::HostPage(QWidget* parent)
    : SettingsPage(parent),
      address_(WithId(new QLineEdit, 1008)),
      type_(WithId(new QComboBox, 1034)) {
  // The combo index is ServerType: 0 is SMTP and 1 is SMTP/POP3.
  type_->addItem(QStringLiteral("SMTP"));
  type_->addItem(QStringLiteral("SMTP/POP3"));
}

void HostPage::AddServerRows(QFormLayout* form) {
  form->addRow(BuddyLabel("Mail Server &Address", address_), address_);
  form->addRow(BuddyLabel("Mail Server &Type", type_), type_);
}

void HostPage::Load() {
  address_->setText(QString::fromStdString(HostAddress));
  // A ServerType of -1 clears the selection, and Save then stores -1 again.
  type_->setCurrentIndex(ServerType);
}

bool HostPage::Save() {
  // AddressRequired is virtual, so on HostPageMU an empty address passes while the modem box is
  // unchecked.
  if (AddressRequired() && address_->text().isEmpty()) {
    Refuse(address_, strings::IDS_NEED_HOST_ADDRESS, true);
    return false;
  }
  HostAddress = address_->text().toStdString();
  ServerType = type_->currentIndex();
  return true;
}

HostPageMU::HostPageMU(ras::Phonebook& phonebook, QWidget* parent)
    : HostPage(parent),
      phonebook_(phonebook),
      useModem_(WithId(new QCheckBox(QStringLiteral("Use &Modem")), 1037)),
      dialUp_(WithId(new QComboBox, 1020)),
      properties_(WithId(new QPushButton(QStringLiteral("&Properties...")), 1022)),
      newConnection_(WithId(new QPushButton(QStringLiteral("&New Connection...")), 1021)) {
  auto* text = new QLabel(QStringLiteral(
      "If you wish to use a modem on your machine, select the dial-up service you wish to use "
      "to connect to the Internet. Also enter the Internet address of your mail server."));
  text->setWordWrap(true);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(properties_);
  buttons->addWidget(newConnection_);
  auto* form = new QFormLayout;
  form->addRow(useModem_);
  form->addRow(BuddyLabel("Dial-Up Ser&vice", dialUp_), dialUp_);
  form->addRow(buttons);
  AddServerRows(form);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text);
  layout->addLayout(form);
  layout->addStretch();
  connect(useModem_, &QCheckBox::toggled, this, &HostPageMU::EnableModemControls);
  connect(properties_, &QPushButton::clicked, this, &HostPageMU::EditEntry);
  connect(newConnection_, &QPushButton::clicked, this, &HostPageMU::NewEntry);
}

bool HostPageMU::AddressRequired() const { return useModem_->isChecked(); }

// Rebuilding the list drops the old selection. The first entry is selected, or none when the
// phonebook yields no names.
void HostPageMU::ListEntries() {
  dialUp_->clear();
  std::vector<std::string> names;
  connection::EnumDialUpEntries(phonebook_, ui::Presenter(), names);
  for (const auto& name : names) dialUp_->addItem(QString::fromStdString(name));
  dialUp_->setCurrentIndex(names.empty() ? -1 : 0);
}

void HostPageMU::EnableModemControls() {
  const bool on = useModem_->isChecked();
  dialUp_->setEnabled(on);
  newConnection_->setEnabled(on);
  // address_ and type_ belong to the base class, so the server fields are greyed out with the
  // modem off. This matches AddressRequired accepting an empty address in that state.
  address_->setEnabled(on);
  type_->setEnabled(on);
  // There is nothing to edit without an entry.
  properties_->setEnabled(on && dialUp_->count() > 0);
}

void HostPageMU::Load() {
  // Entries are listed first so that findText can locate DialUpName. A name no longer in the
  // phonebook leaves the first entry selected.
  ListEntries();
  HostPage::Load();
  useModem_->setChecked(UseModem);
  const int stored = dialUp_->findText(QString::fromStdString(DialUpName));
  if (stored >= 0) dialUp_->setCurrentIndex(stored);
  // Called explicitly because setChecked emits toggled only on a change, and the Properties button
  // depends on the entry count that was just rebuilt.
  EnableModemControls();
}

bool HostPageMU::Save() {
  // The base check runs first, so a refused address also leaves UseModem and DialUpName unchanged.
  if (!HostPage::Save()) return false;
  UseModem = useModem_->isChecked();
  // With no entries, currentText is empty, so an empty DialUpName is stored.
  DialUpName = dialUp_->currentText().toStdString();
  return true;
}

void HostPageMU::EditEntry() {
  // The entry is looked up by its displayed name. With an empty list the name is empty, and
  // EditPhonebookEntry shows nothing when no entry has that name.
  EditPhonebookEntry(phonebook_, dialUp_->currentText().toStdString(), this);
}

void HostPageMU::NewEntry() {
  const std::optional<std::string> name = NewPhonebookEntry(phonebook_, this);
  if (!name) return;
  // Relisting picks up the new entry. findText then selects it by the name the dialog saved, and
  // EnableModemControls turns on Properties now that an entry exists.
  ListEntries();
  dialUp_->setCurrentIndex(dialUp_->findText(QString::fromStdString(*name)));
  EnableModemControls();
}

}  // namespace corvane::config
