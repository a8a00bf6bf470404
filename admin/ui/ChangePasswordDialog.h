#pragma once

#include <QDialog>

#include <string>

class QLineEdit;

namespace corvane::admin {

// Asks for a password twice, masked. OK is refused, with the focus put back
// on the input at fault, while the password is shorter than the minimum
// length or the two entries differ.
class ChangePasswordDialog final : public QDialog {
  Q_OBJECT

 public:
  explicit ChangePasswordDialog(QWidget* parent);

  // Both entries start empty and the minimum length is 1.
  void SetPassword(const std::string& password);
  void SetVerify(const std::string& verify);
  void SetMinimumLength(int length) { minimumLength_ = length; }
  std::string Password() const;

  void accept() override;

 private:
  QLineEdit* password_;
  QLineEdit* verify_;
  int minimumLength_ = 1;
};

}  // namespace corvane::admin
