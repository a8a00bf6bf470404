#pragma once

#include <cstdint>
#include <string>

#include "provider/config/sheet/SettingsPage.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace corvane::config {

// Security: how the sessions protect the connection to the mail host and
// log on to it. The values are the machine's "Host" settings rather than the
// profile's; the sheet's owner puts them in and stores them after OK.
class SecurityPage final : public SettingsPage {
  Q_OBJECT

 public:
  explicit SecurityPage(QWidget* parent = nullptr);

  void Load() override;
  bool Save() override;

  // Whether "Test connection" can be pressed (the owner has a test to run).
  void EnableTest(bool enable);

  std::int32_t Security = 1;  // 0 none, 1 STARTTLS, 2 TLS from the first byte
  bool SMTPAuth = true;
  std::string AuthMechanism;  // empty: the best the server offers
  std::string TokenCommand;
  std::string CertificateFingerprint;

 signals:
  // "Test connection" was pressed and the page's values are saved and valid.
  void TestRequested();

 private:
  void EnableTokenCommand();

  QComboBox* security_;
  QCheckBox* smtpAuth_;
  QComboBox* mechanism_;
  QLineEdit* tokenCommand_;
  QLineEdit* fingerprint_;
  QPushButton* test_;
};

}  // namespace corvane::config
