#pragma once

#include <QWizardPage>

#include <string>

#include "setup/wizard/SetupWizard.h"

class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace corvane::setup {

// A page of the setup wizard. Its controls take their initial values the
// first time it is shown; later visits keep what the user typed. Next (or
// Finish) checks the page and stores its answers (validatePage); a refusal
// shows its message, focuses the control at fault and keeps the user on the
// page. Back stores nothing. Controls carry their dialog numbers as object
// names.
class SetupPage : public QWizardPage {
  Q_OBJECT

 public:
  // `state` belongs to the wizard, which owns the page.
  SetupPage(WizardState& state, int captionId, const char* dialogTitle);

  void initializePage() override;

 protected:
  // Puts the initial values into the controls.
  virtual void Load() {}
  // Shows message `id`, focuses `control`, and refuses.
  static bool Refuse(QWidget* control, int id);

  WizardState& state_;

 private:
  bool loaded_ = false;
};

class WelcomePage final : public SetupPage {
  Q_OBJECT

 public:
  explicit WelcomePage(WizardState& state);
};

// The workgroup database: an ODBC data source that exists already, or a new
// one on a database file. The file controls are enabled only while the
// typed name is not among the listed data sources.
class DatabasePage final : public SetupPage {
  Q_OBJECT

 public:
  explicit DatabasePage(WizardState& state);

  bool validatePage() override;
  int nextId() const override;

 protected:
  void Load() override;

 private:
  // The listed data source the typed name names, ignoring letter case; -1
  // when none does.
  int ListedDataSource() const;
  void EnableFileControls();
  void Browse();
  bool CheckDataSource(const std::string& name);
  bool CheckDatabaseFile();

  QComboBox* dataSource_;
  QLineEdit* filename_;
  QPushButton* browse_;
  bool listed_ = false;  // the data sources have been listed
};

class WorkgroupPage final : public SetupPage {
  Q_OBJECT

 public:
  explicit WorkgroupPage(WizardState& state);

  bool validatePage() override;

 protected:
  void Load() override;

 private:
  QLineEdit* loginName_;
  QLineEdit* password_;
  QLineEdit* address_;
};

// The user's full name and mailbox; they go into the workgroup database,
// not into the settings.
class UserPage final : public SetupPage {
  Q_OBJECT

 public:
  explicit UserPage(WizardState& state);

  bool validatePage() override;

 protected:
  void Load() override;

 private:
  QLineEdit* fullName_;
  QLineEdit* mailbox_;
};

// Whether this machine dials out for the workgroup (index 0) or uses the
// LAN database (index 1).
class ModemPage final : public SetupPage {
  Q_OBJECT

 public:
  explicit ModemPage(WizardState& state);

  bool validatePage() override;
  int nextId() const override;

 protected:
  void Load() override;

 private:
  QButtonGroup* choice_;
};

class MailServerPage final : public SetupPage {
  Q_OBJECT

 public:
  explicit MailServerPage(WizardState& state);

  bool validatePage() override;

 protected:
  void Load() override;

 private:
  void ListEntries(const QString& selected);
  void EditEntry();
  void NewEntry();

  QLineEdit* address_;
  QComboBox* serverType_;
  QComboBox* dialUp_;
  QPushButton* properties_;
  QPushButton* newConnection_;
};

class AttachmentsPage final : public SetupPage {
  Q_OBJECT

 public:
  explicit AttachmentsPage(WizardState& state);

  bool validatePage() override;

 protected:
  void Load() override;

 private:
  QButtonGroup* coding_;
};

class ConnectionPage final : public SetupPage {
  Q_OBJECT

 public:
  explicit ConnectionPage(WizardState& state);

  bool validatePage() override;

 protected:
  void Load() override;

 private:
  QButtonGroup* option_;
  QLineEdit* frequency_;
  QAbstractButton* atStartup_;
};

// The full name in an account's GECOS field: the text before its first
// comma, at most 511 characters.
QString FullNameFromGecos(const char* gecos);
// The full name of the account setup runs under.
QString AccountFullName();

// The mailbox proposed for `fullName`: its first word in lower case when it
// has more than one, else nothing.
QString ProposedMailbox(const QString& fullName);

}  // namespace corvane::setup
