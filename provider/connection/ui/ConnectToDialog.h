#pragma once

#include <QDialog>

#include "platform/ras/RasTypes.h"

class QCheckBox;
class QLineEdit;

namespace corvane::connection {

// "Connect To": the entry's name, its user name and password to edit, and
// whether to save the password.
class ConnectToDialog : public QDialog {
  Q_OBJECT

 public:
  explicit ConnectToDialog(const ras::DialParams& params, QWidget* parent = nullptr);

  // The user name and password as entered.
  void ApplyTo(ras::DialParams& params) const;
  bool SavePassword() const;

 private:
  QLineEdit* user_;
  QLineEdit* password_;
  QCheckBox* savePassword_;
};

}  // namespace corvane::connection
