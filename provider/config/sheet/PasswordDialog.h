#pragma once

#include <QDialog>

class QLineEdit;

namespace corvane::db {
class User;
}

namespace corvane::config {

// Asks for the password of the user chosen on the Details page.
class PasswordDialog final : public QDialog {
  Q_OBJECT

 public:
  explicit PasswordDialog(QWidget* parent = nullptr);
  QString Password() const;

 private:
  QLineEdit* password_;
};

// True when `user` may be chosen: at once when the user has no password,
// otherwise when the password typed matches exactly. A wrong one shows 1106
// and asks again; Cancel refuses. `attemptLimit` > 0 refuses after that
// many wrong answers, 0 allows any number.
bool VerifyPassword(const db::User& user, int attemptLimit, QWidget* parent);

}  // namespace corvane::config
