/*
 * Builds the Connect To dialog from a DialParams: the entry name as a label, user name and
 * password fields filled from the params, a save-password check box, and Connect and Cancel
 * buttons wired to accept and reject. The params are read only in the constructor. After an
 * accepted run the caller copies the edits back with ApplyTo and reads the check box with
 * SavePassword; nothing is written back on its own.
 */
#include "provider/connection/ui/ConnectToDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/strings/StringIds.h"
#include "platform/strings/Strings.h"

namespace corvane::connection {
namespace {

// Looks up the text for `id` and converts it from UTF-8.
QString Label(int id) { return QString::fromUtf8(strings::Text(id)); }

}  // namespace

ConnectToDialog::ConnectToDialog(const ras::DialParams& params, QWidget* parent)
    : QDialog(parent),
      user_(new QLineEdit(QString::fromStdString(params.userName))),
      password_(new QLineEdit(QString::fromStdString(params.password))),
      savePassword_(new QCheckBox(Label(strings::IDS_CONNECT_SAVE_PASSWORD))) {
  setWindowTitle(Label(strings::IDS_CONNECT_TO_CAPTION));
  auto* entry = new QLabel(QString::fromStdString(params.entryName));
  // Object names let the child widgets be found with findChild.
  entry->setObjectName("entryName");
  user_->setObjectName("userName");
  // Caps input at ras::kMaxField characters; Qt truncates longer text that came in from the
  // params.
  user_->setMaxLength(static_cast<int>(ras::kMaxField));
  password_->setObjectName("password");
  password_->setMaxLength(static_cast<int>(ras::kMaxField));
  password_->setEchoMode(QLineEdit::Password);
  savePassword_->setObjectName("savePassword");

  auto* form = new QFormLayout;
  auto* userLabel = new QLabel(Label(strings::IDS_CONNECT_USER_LABEL));
  // The buddy makes the label's mnemonic focus this field.
  userLabel->setBuddy(user_);
  auto* passwordLabel = new QLabel(Label(strings::IDS_CONNECT_PASSWORD_LABEL));
  passwordLabel->setBuddy(password_);
  form->addRow(userLabel, user_);
  form->addRow(passwordLabel, password_);

  auto* buttons = new QDialogButtonBox;
  auto* connectButton = buttons->addButton(Label(strings::IDS_CONNECT_BUTTON), QDialogButtonBox::AcceptRole);
  // Default button, so Enter connects.
  connectButton->setDefault(true);
  buttons->addButton(Label(strings::IDS_CONNECT_CANCEL_BUTTON), QDialogButtonBox::RejectRole);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  // Passing `this` installs the layout on the dialog, and the widgets added to it are reparented
  // to the dialog, which deletes them.
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(entry);
  layout->addLayout(form);
  layout->addWidget(savePassword_);
  layout->addWidget(buttons);
}

void ConnectToDialog::ApplyTo(ras::DialParams& params) const {
  // Only the user name and password change; toStdString yields UTF-8.
  params.userName = user_->text().toStdString();
  params.password = password_->text().toStdString();
}

bool ConnectToDialog::SavePassword() const { return savePassword_->isChecked(); }

}  // namespace corvane::connection
