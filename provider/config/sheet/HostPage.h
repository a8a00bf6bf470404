#pragma once

#include <string>

#include "provider/config/sheet/SettingsPage.h"

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLineEdit;
class QPushButton;

namespace corvane::ras {
class Phonebook;
}

namespace corvane::config {

// Host: the mail server's address and type ("SMTP" index 0, "SMTP/POP3"
// index 1).
class HostPage : public SettingsPage {
  Q_OBJECT

 public:
  explicit HostPage(QWidget* parent = nullptr);

  void Load() override;
  bool Save() override;

  std::string HostAddress;
  int ServerType = 1;  // -1: none chosen

 protected:
  // Whether an empty address is acceptable.
  virtual bool AddressRequired() const { return true; }
  // Adds the address and type rows to `form`.
  void AddServerRows(QFormLayout* form);

  QLineEdit* address_;
  QComboBox* type_;
};

// Host of the workgroup variant: whether this machine owns the modem, and
// the dial-up entry it uses. Without the modem the server controls are
// disabled and the address may stay empty.
class HostPageMU final : public HostPage {
  Q_OBJECT

 public:
  // `phonebook` must outlive the page.
  explicit HostPageMU(ras::Phonebook& phonebook, QWidget* parent = nullptr);

  void Load() override;
  bool Save() override;

  bool UseModem = true;
  std::string DialUpName;

 protected:
  bool AddressRequired() const override;

 private:
  void ListEntries();
  void EnableModemControls();
  void EditEntry();
  void NewEntry();

  ras::Phonebook& phonebook_;
  QCheckBox* useModem_;
  QComboBox* dialUp_;
  QPushButton* properties_;
  QPushButton* newConnection_;
};

}  // namespace corvane::config
