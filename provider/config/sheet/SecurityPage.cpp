/*
 * Builds the Security page's controls and moves its public fields into them and back. Load shows
 * the stored values in the combos, checkbox and edits, and falls back to defaults for values it
 * does not know. Save checks both edits, the XOAUTH2 rule and the fingerprint length before it
 * writes any field, so a refusal leaves every field as it was. The mechanism combo decides whether
 * the token command can be edited, and "Test connection" saves first and only then emits
 * TestRequested.
 */
#include "provider/config/sheet/SecurityPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/strings/StringIds.h"
#include "provider/session/SessionSecurity.h"

namespace corvane::config {
namespace {

// Longest token command accepted; ReadText refuses anything longer.
constexpr int kMaxCommandChars = 1024;
// A SHA-256 digest in hex.
constexpr std::size_t kFingerprintDigits = 64;
// Used by the mechanism list, Save's token check and EnableTokenCommand, so all three compare
// against the same name.
constexpr const char* kXOAuth2 = "XOAUTH2";

}  // namespace

// Each control gets its control number as object name through WithId.
SecurityPage::SecurityPage(QWidget* parent)
    : SettingsPage(parent),
      security_(WithId(new QComboBox, 1201)),
      smtpAuth_(WithId(new QCheckBox(QStringLiteral("&Log on to the mail server to send mail")), 1202)),
      mechanism_(WithId(new QComboBox, 1203)),
      tokenCommand_(WithId(new QLineEdit, 1204)),
      fingerprint_(WithId(new QLineEdit, 1205)),
      test_(WithId(new QPushButton(QStringLiteral("&Test connection")), 1206)) {
  auto* text = new QLabel(QStringLiteral(
      "Choose how the connection to your mail server is protected and how Corvane logs on to "
      "it. The logon name and password are the workgroup's."));
  text->setWordWrap(true);
  security_->addItem(QStringLiteral("None"));
  security_->addItem(QStringLiteral("STARTTLS"));
  security_->addItem(QStringLiteral("TLS from the first byte"));
  // The item data is what Save stores: an empty string for the first item and the mechanism name
  // for the others. This lets findData in Load map a stored name back to its item.
  mechanism_->addItem(QStringLiteral("The best the server offers"), QString());
  for (const char* name : {"PLAIN", "LOGIN", kXOAuth2}) mechanism_->addItem(name, QString(name));
  fingerprint_->setPlaceholderText(QStringLiteral("only for a certificate of its own"));
  // Stays off until the owner calls EnableTest(true).
  test_->setEnabled(false);

  auto* form = new QFormLayout;
  form->addRow(BuddyLabel("Connection &security", security_), security_);
  form->addRow(smtpAuth_);
  form->addRow(BuddyLabel("Logon &method", mechanism_), mechanism_);
  form->addRow(BuddyLabel("Token &command", tokenCommand_), tokenCommand_);
  form->addRow(BuddyLabel("Certificate &fingerprint", fingerprint_), fingerprint_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(test_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text);
  layout->addLayout(form);
  layout->addLayout(buttons);
  layout->addStretch();

  connect(mechanism_, &QComboBox::currentIndexChanged, this, &SecurityPage::EnableTokenCommand);
  // Saving first means the test runs with the checked values on screen. A refusal leaves the user
  // at the control at fault, and no test is requested.
  connect(test_, &QPushButton::clicked, this, [this] {
    if (Save()) emit TestRequested();
  });
}

void SecurityPage::EnableTest(bool enable) { test_->setEnabled(enable); }

void SecurityPage::Load() {
  // Out-of-range values fall back to STARTTLS: a stored 5 or -1 shows index 1.
  security_->setCurrentIndex(Security >= 0 && Security <= 2 ? Security : 1);
  smtpAuth_->setChecked(SMTPAuth);
  const int mechanism = mechanism_->findData(QString::fromStdString(AuthMechanism));
  // A mechanism not in the list (findData gives -1) shows as the first item, the best the server
  // offers, and Save would then store it as empty.
  mechanism_->setCurrentIndex(mechanism < 0 ? 0 : mechanism);
  tokenCommand_->setText(QString::fromStdString(TokenCommand));
  fingerprint_->setText(QString::fromStdString(CertificateFingerprint));
  // Called directly because setCurrentIndex emits currentIndexChanged only when the index changes,
  // and a first load that leaves the index at 0 sends no signal.
  EnableTokenCommand();
}

bool SecurityPage::Save() {
  std::string command;
  std::string fingerprint;
  // The fingerprint edit takes up to 128 characters, twice the digit count; the digit count itself
  // is checked below, after normalizing.
  if (!ReadText(tokenCommand_, kMaxCommandChars, command) ||
      !ReadText(fingerprint_, static_cast<int>(kFingerprintDigits * 2), fingerprint))
    return false;
  const std::string mechanism = mechanism_->currentData().toString().toStdString();
  // An XOAUTH2 logon needs a command that is not blank; spaces alone are refused.
  if (mechanism == kXOAuth2 && QString::fromStdString(command).trimmed().isEmpty()) {
    Refuse(tokenCommand_, strings::IDS_SECURITY_NEED_TOKEN_COMMAND, false);
    return false;
  }
  const std::string digits = internet::NormalizeFingerprint(fingerprint);
  // An empty or blank fingerprint is allowed. Otherwise the normalized digits must number exactly
  // 64, or the field is refused.
  if (!QString::fromStdString(fingerprint).trimmed().isEmpty() && digits.size() != kFingerprintDigits) {
    Refuse(fingerprint_, strings::IDS_SECURITY_BAD_FINGERPRINT, false);
    return false;
  }
  // All checks are done above, so the fields are written only when every check has passed and a
  // refusal leaves them unchanged.
  Security = security_->currentIndex();
  SMTPAuth = smtpAuth_->isChecked();
  AuthMechanism = mechanism;
  TokenCommand = command;
  // Kept as the user gave it: the sessions read any spelling of the digits.
  CertificateFingerprint = QString::fromStdString(fingerprint).trimmed().toStdString();
  return true;
}

void SecurityPage::EnableTokenCommand() {
  // Only an XOAUTH2 logon runs the command; "the best offered" may be one.
  const QString mechanism = mechanism_->currentData().toString();
  tokenCommand_->setEnabled(mechanism.isEmpty() || mechanism == kXOAuth2);
}

}  // namespace corvane::config
