#pragma once

#include <QDialog>

#include <string>

class QCheckBox;
class QLineEdit;

namespace corvane::admin {

// One user's Name, Mailbox and Active, and the Password, which is changed
// through the change-password dialog. OK is refused, with the focus on the
// input at fault, while Name or Mailbox is empty. The password reaches the
// caller only when this dialog ends with OK.
class UserDialog final : public QDialog {
  Q_OBJECT

 public:
  explicit UserDialog(QWidget* parent);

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
};

}  // namespace corvane::admin
