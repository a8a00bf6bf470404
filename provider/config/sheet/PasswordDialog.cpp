/*
 * Provides a modal password prompt and VerifyPassword, which shows the prompt in a loop. The loop
 * ends when the typed text equals the user's stored password, when the user cancels, or when the
 * attempt limit runs out. Each attempt builds a fresh dialog, so the edit starts empty every time.
 */
#include "provider/config/sheet/PasswordDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "db/Workgroup.h"
#include "platform/strings/StringIds.h"
#include "platform/ui/MessageBox.h"
#include "provider/config/sheet/SettingsPage.h"

namespace corvane::config {

PasswordDialog::PasswordDialog(QWidget* parent)
    : QDialog(parent), password_(WithId(new QLineEdit, 1004)) {
  setWindowTitle(QStringLiteral("Password"));
  password_->setEchoMode(QLineEdit::Password);
  auto* prompt = WithId(new QLabel(SheetText(strings::IDS_ENTER_USER_PASSWORD)), 1036);
  auto* buttons = new QDialogButtonBox;
  buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole)->setDefault(true);
  buttons->addButton(QStringLiteral("&Cancel"), QDialogButtonBox::RejectRole);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* form = new QFormLayout;
  form->addRow(BuddyLabel("&Password", password_), password_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(prompt);
  layout->addLayout(form);
  layout->addWidget(buttons);
}

QString PasswordDialog::Password() const { return password_->text(); }

bool VerifyPassword(const db::User& user, int attemptLimit, QWidget* parent) {
  // An empty stored password needs no prompt at all.
  if (user.Password.empty()) return true;
  for (int attempt = 1;; ++attempt) {
    PasswordDialog dialog(parent);
    if (dialog.exec() != QDialog::Accepted) return false;
    // Byte for byte, as the administrator stored it.
    if (dialog.Password().toStdString() == user.Password) return true;
    ui::ShowMessage(strings::IDS_WRONG_PASSWORD);
    // With attemptLimit 3, each of three wrong answers shows the message, and the third returns
    // false. With 0 this check never ends the loop.
    if (attemptLimit > 0 && attempt >= attemptLimit) return false;
  }
}

}  // namespace corvane::config
