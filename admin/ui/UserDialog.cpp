/*
 * Builds the user dialog: a form with Name, Mailbox and Active, a change-password button, and OK
 * and Cancel. The caller fills the inputs through the setters before exec and reads them back
 * after OK. The password lives only in password_, which the change-password dialog replaces only
 * when it ends with OK. Overriding accept lets CheckUser veto OK, so the dialog ends as accepted
 * only when the name and mailbox pass against the other users.
 */
#include "admin/ui/UserDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "admin/model/Validation.h"
#include "admin/ui/ChangePasswordDialog.h"
#include "admin/ui/UiText.h"
#include "db/FixedRecordset.h"

namespace corvane::admin {
namespace {

// Each input takes at most db::kMaxTextChars characters, so no typed text can be longer than a
// column holds.
QLineEdit* TextInput(const char* name, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setMaxLength(static_cast<int>(db::kMaxTextChars));
  return edit;
}

}  // namespace

// Every widget is made with this dialog as parent, so Qt destroys them with it; users_ and
// editing_ are only referenced, for the check in accept.
UserDialog::UserDialog(const db::UserList& users, const db::User* editing, QWidget* parent)
    : QDialog(parent),
      name_(TextInput("name", this)),
      mailbox_(TextInput("mailbox", this)),
      active_(new QCheckBox(UiText(strings::IDS_ADMIN_LABEL_ACTIVE), this)),
      users_(users),
      editing_(editing) {
  setWindowTitle(UiText(strings::IDS_ADMIN_USER_CAPTION));
  setMinimumWidth(250);
  active_->setObjectName(QStringLiteral("active"));

  auto* form = new QFormLayout;
  form->addRow(UiText(strings::IDS_ADMIN_LABEL_NAME), name_);
  form->addRow(UiText(strings::IDS_ADMIN_LABEL_MAILBOX), mailbox_);
  form->addRow(QString(), active_);

  auto* changePassword = new QPushButton(UiText(strings::IDS_ADMIN_CHANGE_PASSWORD_BUTTON), this);
  changePassword->setObjectName(QStringLiteral("changePassword"));
  // Not auto-default, so Enter in an input presses OK, the default button, rather than opening the
  // password dialog.
  changePassword->setAutoDefault(false);
  connect(changePassword, &QPushButton::clicked, this, &UserDialog::ChangePassword);
  auto* passwordRow = new QHBoxLayout;
  passwordRow->addWidget(changePassword);
  passwordRow->addStretch();

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton(UiText(strings::IDS_ADMIN_OK), QDialogButtonBox::AcceptRole);
  buttons->addButton(UiText(strings::IDS_ADMIN_CANCEL), QDialogButtonBox::RejectRole);
  ok->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &UserDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &UserDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(passwordRow);
  layout->addWidget(buttons);
  name_->setFocus();
}

void UserDialog::SetName(const std::string& name) { name_->setText(ToQString(name)); }
void UserDialog::SetMailbox(const std::string& mailbox) { mailbox_->setText(ToQString(mailbox)); }
void UserDialog::SetActive(bool active) { active_->setChecked(active); }
std::string UserDialog::Name() const { return ToStdString(name_->text()); }
std::string UserDialog::Mailbox() const { return ToStdString(mailbox_->text()); }
bool UserDialog::Active() const { return active_->isChecked(); }

void UserDialog::ChangePassword() {
  ChangePasswordDialog dialog(this);
  // The current password fills both Password and Verify, so the two start equal, and a new one
  // must be at least kUserPasswordLength long.
  dialog.SetMinimumLength(kUserPasswordLength);
  dialog.SetPassword(password_);
  dialog.SetVerify(password_);
  // Cancel leaves password_ as it was.
  if (dialog.exec() == QDialog::Accepted) password_ = dialog.Password();
}

void UserDialog::accept() {
  // CheckUser sees the typed texts and all users; editing_ lets the edited user's own mailbox pass
  // the duplicate test.
  if (auto refusal = CheckUser(Name(), Mailbox(), users_, editing_)) {
    ShowRefusal(*refusal);
    // Any refusal not about the mailbox puts the focus on the name input.
    QLineEdit* input = refusal->field == Field::Mailbox ? mailbox_ : name_;
    input->setFocus();
    input->selectAll();
    return;
  }
  // Reached only when no check failed.
  QDialog::accept();
}

}  // namespace corvane::admin
