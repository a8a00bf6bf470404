#pragma once

#include <QDialog>

#include <string>

class QCheckBox;
class QLineEdit;

namespace corvane::db {
class User;
class UserList;
}  // namespace corvane::db

namespace corvane::admin {

// One user's Name, Mailbox and Active, and the Password, which is changed
// through the change-password dialog. OK is refused, with the focus on the
// input at fault, while Name or Mailbox is empty or the mailbox cannot be
// an address or is another user's. The password reaches the caller only
// when this dialog ends with OK.
class UserDialog final : public QDialog {
  Q_OBJECT

 public:
  // The mailbox must differ from those of `users` other than `editing`
  // (null for a new user); both must outlive the dialog.
  UserDialog(const db::UserList& users, const db::User* editing, QWidget* parent);

  // Name, Mailbox and Password start empty and Active unchecked.
  void SetName(const std::string& name);
  void SetMailbox(const std::string& mailbox);
  void SetPassword(const std::string& password) { password_ = password; }
  void SetActive(bool active);
  std::string Name() const;
  std::string Mailbox() const;
  const std::string& Password() const { return password_; }
  bool Active() const;

  void accept() override;

 private:
  void ChangePassword();

  QLineEdit* name_;
  QLineEdit* mailbox_;
  QCheckBox* active_;
  std::string password_;
  const db::UserList& users_;
  const db::User* editing_;
};

}  // namespace corvane::admin
