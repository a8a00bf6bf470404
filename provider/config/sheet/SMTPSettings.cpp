/*
 * Builds the six-tab settings dialog and moves values between the settings structures and the
 * pages' public fields. CopyFrom fills those fields before the dialog runs, and CopyTo reads them
 * after it is accepted. A page's controls are loaded through EnsureLoaded only when that page is
 * shown. Leaving a tab saves its page and stays on that tab if the save fails; OK saves just the
 * current page, since each page already saved when it was left. The security page's test button
 * calls the callback given to SetConnectionTest.
 */
#include "provider/config/sheet/SMTPSettings.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

#include "db/Workgroup.h"
#include "platform/strings/StringIds.h"
#include "provider/config/HostSettings.h"
#include "provider/config/ProviderSettings.h"
#include "provider/config/sheet/AttachmentPage.h"
#include "provider/config/sheet/ConnectionPage.h"
#include "provider/config/sheet/DetailsPageMU.h"
#include "provider/config/sheet/HostPage.h"
#include "provider/config/sheet/SecurityPage.h"
#include "provider/config/sheet/StoragePage.h"

namespace corvane::config {

SMTPSettings::SMTPSettings(const db::UserList& users, ras::Phonebook& phonebook, QWidget* parent)
    : QDialog(parent),
      tabs_(new QTabWidget(this)),
      details_(new DetailsPageMU(users)),
      host_(new HostPageMU(phonebook)),
      connection_(new ConnectionPage),
      attachments_(new AttachmentPage),
      storage_(new StoragePageMU),
      security_(new SecurityPage) {
  setWindowTitle(SheetText(strings::IDS_SETTINGS_CAPTION));
  tabs_->setUsesScrollButtons(false);  // all six tabs in view
  tabs_->addTab(details_, QStringLiteral("Details"));
  tabs_->addTab(host_, QStringLiteral("Host"));
  tabs_->addTab(connection_, QStringLiteral("Connection"));
  tabs_->addTab(attachments_, QStringLiteral("Attachments"));
  tabs_->addTab(storage_, QStringLiteral("Storage"));
  tabs_->addTab(security_, QStringLiteral("Security"));
  connect(tabs_, &QTabWidget::currentChanged, this, &SMTPSettings::PageChanged);
  // The Host page's address is current: it was kept when that page was left.
  // The test runs its own event loop: one at a time.
  connect(security_, &SecurityPage::TestRequested, this, [this] {
    // With no callback set, the signal does nothing; SetConnectionTest also keeps the button
    // disabled in that case.
    if (!test_) return;
    security_->EnableTest(false);
    test_(host_->HostAddress, *security_);
    security_->EnableTest(true);
  });

  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole)->setDefault(true);
  buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  connect(buttons, &QDialogButtonBox::accepted, this, &SMTPSettings::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &SMTPSettings::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs_);
  layout->addWidget(buttons);
}

void SMTPSettings::CopyFrom(const ProviderSettings& settings) {
  details_->SelectedUser = settings.SelectedUser;
  host_->UseModem = settings.UseModem;
  host_->DialUpName = settings.DialUpName;
  host_->HostAddress = settings.HostAddress;
  // Index 0 is SMTP and 1 is SMTP/POP3, so SMTPOnly maps to 0.
  host_->ServerType = settings.SMTPOnly ? 0 : 1;
  connection_->ConnectOption = settings.ConnectOption;
  connection_->ConnectFreq = settings.ConnectFreq;
  connection_->ConnectAtStartup = settings.ConnectAtStartup;
  connection_->HangUpMinutes = settings.HangUpMinutes;
  connection_->PromptBeforeDisconnect = settings.PromptBeforeDisconnect;
  connection_->AutoDisconnect = settings.AutoDisconnect;
  connection_->SilentConnection = settings.SilentConnection;
  attachments_->AttachmentOptions = settings.AttachmentOptions;
  storage_->Filename = settings.Filename;
  storage_->DataSourceName = settings.DataSourceName;
}

void SMTPSettings::CopyTo(ProviderSettings& settings) const {
  settings.SelectedUser = details_->SelectedUser;
  // UserID follows the chosen user and is 0 when no user is chosen.
  settings.UserID = settings.SelectedUser ? settings.SelectedUser->ID : 0;
  settings.UseModem = host_->UseModem;
  settings.DialUpName = host_->DialUpName;
  settings.HostAddress = host_->HostAddress;
  // Any other index, including -1 for no choice, counts as not SMTP-only.
  settings.SMTPOnly = host_->ServerType == 0;
  settings.ConnectOption = connection_->ConnectOption;
  settings.ConnectFreq = connection_->ConnectFreq;
  settings.ConnectAtStartup = connection_->ConnectAtStartup;
  settings.HangUpMinutes = connection_->HangUpMinutes;
  settings.PromptBeforeDisconnect = connection_->PromptBeforeDisconnect;
  settings.AutoDisconnect = connection_->AutoDisconnect;
  settings.SilentConnection = connection_->SilentConnection;
  settings.AttachmentOptions = attachments_->AttachmentOptions;
  settings.Filename = storage_->Filename;
  settings.DataSourceName = storage_->DataSourceName;
}

void SMTPSettings::SetConnectionTest(ConnectionTest test) {
  test_ = std::move(test);
  // An empty callback disables the test button.
  security_->EnableTest(static_cast<bool>(test_));
}

void SMTPSettings::CopyFrom(const HostSettings& settings) {
  // The security level travels as an integer, and CopyTo casts it back to the enum.
  security_->Security = static_cast<std::int32_t>(settings.security);
  security_->SMTPAuth = settings.smtpAuth;
  security_->AuthMechanism = settings.authMechanism;
  security_->TokenCommand = settings.tokenCommand;
  security_->CertificateFingerprint = settings.certificateFingerprint;
}

void SMTPSettings::CopyTo(HostSettings& settings) const {
  settings.security = static_cast<internet::Security>(security_->Security);
  settings.smtpAuth = security_->SMTPAuth;
  settings.authMechanism = security_->AuthMechanism;
  settings.tokenCommand = security_->TokenCommand;
  settings.certificateFingerprint = security_->CertificateFingerprint;
}

SettingsPage* SMTPSettings::Page(int index) const {
  // Every tab added in the constructor is a SettingsPage subclass, so the cast holds for the six
  // tab indexes.
  return static_cast<SettingsPage*>(tabs_->widget(index));
}

void SMTPSettings::showEvent(QShowEvent* event) {
  // Only the page visible at first is loaded before display; the others are loaded by PageChanged
  // when they are first reached.
  Page(tabs_->currentIndex())->EnsureLoaded();
  QDialog::showEvent(event);
}

void SMTPSettings::PageChanged(int index) {
  // Ignores a change to the page already recorded as shown.
  if (index == shown_) return;
  // The page being left must save first. If it refuses, its tab is reselected with signals
  // blocked, so this handler is not re-entered and Save is not run a second time.
  if (!Page(shown_)->Save()) {
    const QSignalBlocker block(tabs_);
    tabs_->setCurrentIndex(shown_);
    return;
  }
  shown_ = index;
  // shown_ is updated first, so the next tab change saves this page.
  Page(index)->EnsureLoaded();
}

void SMTPSettings::accept() {
  // The other pages kept their values when they were left.
  SettingsPage* current = Page(tabs_->currentIndex());
  // When IsLoaded is false the page is not saved, so its fields keep the values CopyFrom gave
  // them. A refused Save keeps the dialog open.
  if (current->IsLoaded() && !current->Save()) return;
  QDialog::accept();
}

}  // namespace corvane::config
