/*
 * Builds a dialog with two masked inputs and OK and Cancel. Callers may prefill the entries and
 * set a minimum length. accept runs CheckPassword on both entries and closes the dialog only when
 * nothing is refused, so Password() afterwards returns a checked value.
 */
#include "admin/ui/ChangePasswordDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "admin/model/Validation.h"
#include "admin/ui/UiText.h"
#include "db/FixedRecordset.h"

namespace corvane::admin {
namespace {

QLineEdit* MaskedInput(const char* name, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setEchoMode(QLineEdit::Password);
  // Caps typing at the column limit, which FirstBroken would refuse anyway.
  edit->setMaxLength(static_cast<int>(db::kMaxTextChars));
  return edit;
}

}  // namespace

ChangePasswordDialog::ChangePasswordDialog(QWidget* parent)
    : QDialog(parent),
      password_(MaskedInput("password", this)),
      verify_(MaskedInput("verify", this)) {
  setWindowTitle(UiText(strings::IDS_ADMIN_PASSWORD_CAPTION));
  setMinimumWidth(270);
  auto* form = new QFormLayout;
  form->addRow(UiText(strings::IDS_ADMIN_LABEL_PASSWORD), password_);
  form->addRow(UiText(strings::IDS_ADMIN_LABEL_VERIFY), verify_);

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton(UiText(strings::IDS_ADMIN_OK_KEY), QDialogButtonBox::AcceptRole);
  buttons->addButton(UiText(strings::IDS_ADMIN_CANCEL_KEY), QDialogButtonBox::RejectRole);
  // Enter in either input presses OK and so runs the check.
  ok->setDefault(true);
  // The member pointer reaches the overriding accept below, so the check cannot be bypassed by the
  // button box.
  connect(buttons, &QDialogButtonBox::accepted, this, &ChangePasswordDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &ChangePasswordDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
  password_->setFocus();
}

void ChangePasswordDialog::SetPassword(const std::string& password) {
  password_->setText(ToQString(password));
}

void ChangePasswordDialog::SetVerify(const std::string& verify) {
  verify_->setText(ToQString(verify));
}

std::string ChangePasswordDialog::Password() const { return ToStdString(password_->text()); }

void ChangePasswordDialog::accept() {
  if (auto refusal = CheckPassword(Password(), ToStdString(verify_->text()), minimumLength_)) {
    ShowRefusal(*refusal);
    // Only a mismatch blames the second input; a password that is too short or too long puts the
    // user back in the first.
    QLineEdit* input = refusal->field == Field::Verify ? verify_ : password_;
    input->setFocus();
    // Selecting the text lets the next keystrokes replace it.
    input->selectAll();
    return;
  }
  QDialog::accept();
}

}  // namespace corvane::admin
