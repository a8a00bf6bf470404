/*
 * Builds the wizard's pages, which all share one WizardState: the stored setup values, the
 * installation answers, the settings store, the data source catalog and the phonebook.
 * SetupPage::initializePage calls each page's Load only the first time the page is shown. Each
 * validatePage checks its controls, copies them into values and answers and, on most pages, stores
 * them as that page's settings. Routing lives in nextId: Database skips Workgroup when joining an
 * existing data source or database, and Modem skips the mail server pages on a LAN machine. The
 * free functions at the end propose the user's name and mailbox from the account.
 */
#include "setup/wizard/SetupPages.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <vector>

#include "platform/ras/Phonebook.h"
#include "platform/strings/Strings.h"
#include "platform/ui/MessageBox.h"
#include "provider/config/sheet/ConnectionPage.h"
#include "provider/config/sheet/PhonebookEntryDialog.h"
#include "provider/config/sheet/SettingsPage.h"
#include "provider/config/sheet/StoragePage.h"
#include "setup/wizard/DataSourceCatalog.h"

namespace corvane::setup {
namespace {

using config::BuddyLabel;
using config::SheetText;
using config::WithId;

// Caps both the Full Name field and the name taken from the account.
constexpr int kMaxFullName = 511;
constexpr int kMaxHostAddress = 50;

// The label is created without a parent; the layout it is added to reparents it to the page.
QLabel* Paragraph(const QString& text) {
  auto* label = new QLabel(text);
  label->setWordWrap(true);
  return label;
}

QLabel* Paragraph(const char* text) { return Paragraph(QString::fromUtf8(text)); }

std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }

}  // namespace

SetupPage::SetupPage(WizardState& state, int captionId, const char* dialogTitle)
    : state_(state) {
  setTitle(SheetText(captionId));
  // The object name is the dialog title passed in, not the translated caption.
  setObjectName(QString::fromUtf8(dialogTitle));
}

// Load runs once, so what the user typed survives going Back and then Next again instead of being
// reloaded from values.
void SetupPage::initializePage() {
  if (loaded_) return;
  loaded_ = true;
  Load();
}

// Returns false so validatePage can return the result directly and the wizard stays on the page
// with the offending control focused.
bool SetupPage::Refuse(QWidget* control, int id) {
  ui::ShowMessage(id);
  control->setFocus();
  return false;
}

WelcomePage::WelcomePage(WizardState& state)
    : SetupPage(state, strings::IDS_SETUP_PAGE_WELCOME, "Welcome") {
  auto* heading = Paragraph("Welcome to Corvane setup");
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(heading);
  layout->addWidget(Paragraph(
      "Follow the instructions in the following pages to setup the gateway. Once the setup "
      "procedure has completed, run up Microsoft Exchange and install this mail service by "
      "selecting Services from the Tools menu."));
  layout->addStretch();
}

DatabasePage::DatabasePage(WizardState& state)
    : SetupPage(state, strings::IDS_SETUP_PAGE_DATABASE, "Database"),
      dataSource_(WithId(new QComboBox, 1007)),
      filename_(WithId(new QLineEdit, 1008)),
      browse_(WithId(new QPushButton(QStringLiteral("&Browse")), 1009)) {
  dataSource_->setEditable(true);
  // NoInsert keeps typed names out of the list, so ListedDataSource finds only names the catalog
  // supplied.
  dataSource_->setInsertPolicy(QComboBox::NoInsert);
  auto* fileRow = new QHBoxLayout;
  fileRow->addWidget(filename_);
  fileRow->addWidget(browse_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Paragraph(
      "Specify the data source name for the network message store. This can either be a new "
      "name, or you can select from an existing data source."));
  layout->addWidget(BuddyLabel("&Data Source Name", dataSource_));
  layout->addWidget(dataSource_);
  layout->addSpacing(8);
  layout->addWidget(Paragraph(
      "Specify the filename for the network message store. If a network message store has "
      "already been set up then select that file, otherwise specify a new filename that all "
      "network users will be able to see."));
  layout->addWidget(BuddyLabel("&Message Store Filename", filename_));
  layout->addLayout(fileRow);
  layout->addStretch();
  // Typing a listed name disables the file controls, because a listed data source already names
  // its file.
  connect(dataSource_, &QComboBox::editTextChanged, this, &DatabasePage::EnableFileControls);
  connect(browse_, &QPushButton::clicked, this, &DatabasePage::Browse);
}

void DatabasePage::Load() {
  // listed_ keeps the catalog's names from being added twice if Load runs again.
  if (!listed_) {
    listed_ = true;
    state_.catalog.List(*dataSource_);
  }
  dataSource_->setEditText(QString::fromStdString(state_.values.DataSourceName));
  filename_->setText(QString::fromStdString(state_.values.MessageFilename));
  EnableFileControls();
}

int DatabasePage::ListedDataSource() const {
  // Data source names, like the settings, ignore letter case. A name that
  // merely begins another is a new one.
  const QString typed = dataSource_->currentText();
  for (int i = 0; i < dataSource_->count(); ++i)
    if (dataSource_->itemText(i).compare(typed, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

void DatabasePage::EnableFileControls() {
  const bool newDataSource = ListedDataSource() < 0;
  filename_->setEnabled(newDataSource);
  browse_->setEnabled(newDataSource);
}

void DatabasePage::Browse() {
  const QString chosen =
      config::AskForFile(this, filename_->text(), strings::IDS_SETUP_DATABASE_DEFAULT_EXT,
                         strings::IDS_SETUP_DATABASE_FILTER);
  if (!chosen.isEmpty()) filename_->setText(chosen);
}

bool DatabasePage::CheckDataSource(const std::string& name) {
  if (!state_.catalog.IsWorkgroupDatabase(name))
    return Refuse(dataSource_, strings::IDS_SETUP_NOT_WORKGROUP_DATABASE);
  // Both flags set, nextId goes to the User page.
  state_.answers.dataSourceExists = true;
  state_.answers.databaseExists = true;
  return true;
}

bool DatabasePage::CheckDatabaseFile() {
  if (filename_->text().isEmpty()) return Refuse(filename_, strings::IDS_SETUP_NEED_DATABASE_FILE);
  // Every machine of the workgroup reaches the file under the same name,
  // whatever folder setup ran in.
  const QFileInfo info(filename_->text());
  // The field is replaced with the absolute path even if the check then refuses it; for example,
  // "store.db" typed while setup runs in /home/a becomes /home/a/store.db.
  filename_->setText(info.absoluteFilePath());
  if (info.isFile()) {
    // An existing file means joining an existing database, so the Workgroup page is skipped.
    state_.answers.databaseExists = true;
    return true;
  }
  QFile probe(info.absoluteFilePath());
  // NewOnly fails on any existing path, such as a folder of that name; the probe file is removed
  // once it was made.
  if (!probe.open(QIODevice::WriteOnly | QIODevice::NewOnly))
    return Refuse(filename_, strings::IDS_SETUP_BAD_DATABASE_FILE);
  probe.close();
  probe.remove();
  return true;
}

bool DatabasePage::validatePage() {
  // Clearing the flags first keeps an earlier pass through this page (Back, then a change) from
  // steering nextId.
  state_.answers.dataSourceExists = false;
  state_.answers.databaseExists = false;
  if (dataSource_->currentText().isEmpty())
    return Refuse(dataSource_, strings::IDS_SETUP_NEED_DATASOURCE);
  const int listed = ListedDataSource();
  // A listed data source goes on under the name it is listed by.
  if (listed >= 0) dataSource_->setEditText(dataSource_->itemText(listed));
  const std::string name = dataSource_->currentText().toStdString();
  if (listed >= 0 ? !CheckDataSource(name) : !CheckDatabaseFile()) return false;

  state_.values.DataSourceName = name;
  state_.values.MessageFilename = Text(filename_);
  state_.answers.dataSourceName = name;
  state_.answers.messageFileName = Text(filename_);
  StoreDatabasePage(state_.registry, state_.values, state_.storageDirectory);
  return true;
}

int DatabasePage::nextId() const {
  // Reads the flags that the last validatePage left.
  const bool joining = state_.answers.dataSourceExists || state_.answers.databaseExists;
  return joining ? SetupWizard::User : SetupWizard::Workgroup;
}

WorkgroupPage::WorkgroupPage(WizardState& state)
    : SetupPage(state, strings::IDS_SETUP_PAGE_WORKGROUP, "Workgroup"),
      loginName_(WithId(new QLineEdit, 1010)),
      password_(WithId(new QLineEdit, 1004)),
      address_(WithId(new QLineEdit, 1011)) {
  password_->setEchoMode(QLineEdit::Password);
  auto* form = new QFormLayout;
  form->addRow(BuddyLabel("Login &Name", loginName_), loginName_);
  form->addRow(BuddyLabel("Login &Password", password_), password_);
  form->addRow(BuddyLabel("Node &Address", address_), address_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Paragraph("Enter your hostname, host password, and host address."));
  layout->addLayout(form);
  layout->addStretch();
}

void WorkgroupPage::Load() {
  loginName_->setText(QString::fromStdString(state_.values.HostName));
  password_->setText(QString::fromStdString(state_.values.Password));
  address_->setText(QString::fromStdString(state_.values.Address));
}

bool WorkgroupPage::validatePage() {
  if (loginName_->text().isEmpty()) return Refuse(loginName_, strings::IDS_SETUP_NEED_HOST_NAME);
  if (password_->text().isEmpty()) return Refuse(password_, strings::IDS_SETUP_NEED_HOST_PASSWORD);
  if (address_->text().isEmpty()) return Refuse(address_, strings::IDS_SETUP_NEED_HOST_ADDRESS);
  // Each chained assignment fills the stored value and the answer with the same text.
  state_.values.HostName = state_.answers.loginName = Text(loginName_);
  state_.values.Password = state_.answers.loginPassword = Text(password_);
  state_.values.Address = state_.answers.address = Text(address_);
  StoreWorkgroupPage(state_.registry, state_.values);
  return true;
}

UserPage::UserPage(WizardState& state)
    : SetupPage(state, strings::IDS_SETUP_PAGE_USER, "User"),
      fullName_(WithId(new QLineEdit, 1013)),
      mailbox_(WithId(new QLineEdit, 1014)) {
  fullName_->setMaxLength(kMaxFullName);
  auto* form = new QFormLayout;
  form->addRow(BuddyLabel("Full &Name", fullName_), fullName_);
  form->addRow(BuddyLabel("&Mailbox Name", mailbox_), mailbox_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Paragraph(
      "Enter your full name and the name of your mailbox. Your mailbox name, followed by an at "
      "sign and the workgroup's node address, is your e-mail address: with the mailbox name "
      "\"brian\" and the node address \"harbour.example\", mail to you goes to "
      "brian@harbour.example."));
  layout->addLayout(form);
  layout->addStretch();
}

void UserPage::Load() {
  QString fullName = QString::fromStdString(state_.values.UserName);
  // Without a stored name, the account's full name is proposed.
  if (fullName.isEmpty()) fullName = AccountFullName();
  fullName_->setText(fullName);
  // The mailbox is always proposed afresh from the name shown, even when a name was stored.
  mailbox_->setText(ProposedMailbox(fullName));
}

bool UserPage::validatePage() {
  if (fullName_->text().isEmpty()) return Refuse(fullName_, strings::IDS_SETUP_NEED_USER_NAME);
  if (mailbox_->text().isEmpty()) return Refuse(mailbox_, strings::IDS_SETUP_NEED_MAILBOX);
  // Only the answers are filled; this page stores nothing in the settings.
  state_.answers.userName = Text(fullName_);
  state_.answers.mailbox = Text(mailbox_);
  return true;
}

ModemPage::ModemPage(WizardState& state)
    : SetupPage(state, strings::IDS_SETUP_PAGE_MODEM, "Modem"), choice_(new QButtonGroup(this)) {
  auto* modem = WithId(new QRadioButton(QStringLiteral(
                           "Yes, this machine has a modem and will be responsible for "
                           "downloading mail from the Internet.")),
                       1015);
  auto* lan = WithId(new QRadioButton(QStringLiteral(
                         "No, this machine will use the LAN database to send and receive mail.")),
                     1016);
  choice_->addButton(modem, 0);
  choice_->addButton(lan, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Paragraph(
      "Will this machine be responsible for connecting to the Internet mail in order to "
      "download all users' mail?"));
  layout->addWidget(modem);
  layout->addWidget(lan);
  layout->addStretch();
}

// Button 0 is the modem machine and 1 the LAN machine.
void ModemPage::Load() { choice_->button(state_.values.UseModem ? 0 : 1)->setChecked(true); }

bool ModemPage::validatePage() {
  // Only the LAN button gives 1; a checkedId of -1 counts as the modem.
  state_.answers.modem = choice_->checkedId() == 1 ? 1 : 0;
  state_.values.UseModem = state_.answers.modem == 0;
  StoreModemPage(state_.registry, state_.values);
  return true;
}

int ModemPage::nextId() const {
  // A LAN machine goes straight to the Connection page, past the mail server pages.
  return choice_->checkedId() == 1 ? SetupWizard::Connection : SetupWizard::MailServer;
}

MailServerPage::MailServerPage(WizardState& state)
    : SetupPage(state, strings::IDS_SETUP_PAGE_HOST, "Mail Server"),
      address_(WithId(new QLineEdit, 1000)),
      serverType_(WithId(new QComboBox, 1006)),
      dialUp_(WithId(new QComboBox, 1002)),
      properties_(WithId(new QPushButton(QStringLiteral("&Properties...")), 1003)),
      newConnection_(WithId(new QPushButton(QStringLiteral("&New Connection...")), 1004)) {
  address_->setMaxLength(kMaxHostAddress);
  serverType_->addItem(QStringLiteral("SMTP/POP3"));
  serverType_->addItem(QStringLiteral("SMTP Only"));
  auto* form = new QFormLayout;
  form->addRow(BuddyLabel("Mail Server Internet &Address", address_), address_);
  form->addRow(BuddyLabel("Server &Type", serverType_), serverType_);

  auto* group = new QGroupBox(QStringLiteral("&Dial-Up"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(properties_);
  buttons->addWidget(newConnection_);
  auto* dialForm = new QFormLayout;
  dialForm->addRow(BuddyLabel("Dial-up &Connection", dialUp_), dialUp_);
  auto* groupLayout = new QVBoxLayout(group);
  groupLayout->addWidget(Paragraph(
      "Select the dial up connection that you want to use to connect to the Internet."));
  groupLayout->addLayout(dialForm);
  groupLayout->addLayout(buttons);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Paragraph(
      "Enter the Internet address of the mail server computer that delivers your mail, for "
      "example mail.harbour.example. If you do not know it, ask your Internet provider."));
  layout->addLayout(form);
  layout->addWidget(group);
  layout->addStretch();
  connect(properties_, &QPushButton::clicked, this, &MailServerPage::EditEntry);
  connect(newConnection_, &QPushButton::clicked, this, &MailServerPage::NewEntry);
}

void MailServerPage::ListEntries(const QString& selected) {
  dialUp_->clear();
  std::vector<ras::PhonebookEntry> entries;
  try {
    // A nonzero result shows a message, but any entries that were returned are still listed.
    if (state_.phonebook.Entries(entries) != 0) ui::ShowMessage(strings::IDS_SETUP_DIALUP_FAILED);
    for (const ras::PhonebookEntry& entry : entries)
      dialUp_->addItem(QString::fromStdString(entry.name));
  } catch (const std::bad_alloc&) {
    ui::ShowMessage(strings::IDS_SETUP_DIALUP_NO_MEMORY);
  }
  // The entry chosen before, else the first.
  dialUp_->setCurrentIndex(std::max(0, dialUp_->findText(selected)));
  // Properties needs a selected entry to edit.
  properties_->setEnabled(dialUp_->count() > 0);
}

void MailServerPage::Load() {
  address_->setText(QString::fromStdString(state_.values.HostAddress));
  serverType_->setCurrentIndex(state_.values.SMTPOnly == 1 ? 1 : 0);
  ListEntries(QString::fromStdString(state_.values.DialUpName));
}

void MailServerPage::EditEntry() {
  config::EditPhonebookEntry(state_.phonebook, dialUp_->currentText().toStdString(), this);
}

void MailServerPage::NewEntry() {
  // A cancelled dialog returns nothing and the list stays; otherwise the list is rebuilt with the
  // new entry selected.
  if (const auto name = config::NewPhonebookEntry(state_.phonebook, this))
    ListEntries(QString::fromStdString(*name));
}

bool MailServerPage::validatePage() {
  state_.values.HostAddress = Text(address_);
  state_.values.DialUpName = dialUp_->currentText().toStdString();
  // Index 0 is SMTP/POP3 and 1 is SMTP only; Load shows any stored value other than 1 as
  // SMTP/POP3.
  state_.values.SMTPOnly = serverType_->currentIndex();
  StoreMailServerPage(state_.registry, state_.values);
  return true;
}

AttachmentsPage::AttachmentsPage(WizardState& state)
    : SetupPage(state, strings::IDS_SETUP_PAGE_ATTACHMENTS, "Attachments"),
      coding_(new QButtonGroup(this)) {
  auto* mime = WithId(new QRadioButton(QStringLiteral("&MIME")), 1014);
  auto* uuencode = WithId(new QRadioButton(QStringLiteral("&UUEncode")), 1015);
  coding_->addButton(mime, 0);
  coding_->addButton(uuencode, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Paragraph(
      "Choose which protocol you wish to use in order to send binary files over the Internet. "
      "If you do not know, just press Next."));
  layout->addWidget(mime);
  layout->addWidget(uuencode);
  layout->addStretch();
}

void AttachmentsPage::Load() {
  // A stored value with no matching button leaves both unchecked, and validatePage then keeps the
  // stored value.
  if (QAbstractButton* button = coding_->button(state_.values.AttachmentOption))
    button->setChecked(true);
}

bool AttachmentsPage::validatePage() {
  if (coding_->checkedId() >= 0) state_.values.AttachmentOption = coding_->checkedId();
  StoreAttachmentsPage(state_.registry, state_.values);
  return true;
}

ConnectionPage::ConnectionPage(WizardState& state)
    : SetupPage(state, strings::IDS_SETUP_PAGE_CONNECTION, "Connection"),
      option_(new QButtonGroup(this)),
      frequency_(WithId(new QLineEdit, 1002)),
      atStartup_(WithId(
          new QCheckBox(QStringLiteral("Check for &new messages on Exchange startup")), 1016)) {
  auto* everyMessage =
      WithId(new QRadioButton(QStringLiteral("Every time a message is &sent")), 1000);
  auto* every = WithId(new QRadioButton(QStringLiteral("E&very")), 1001);
  auto* atShutdown = WithId(new QRadioButton(QStringLiteral("On &Exchange shutdown")), 1003);
  // The button ids are the stored ConnectOption: 0 every message, 1 every so many minutes, 2 at
  // shutdown.
  option_->addButton(everyMessage, 0);
  option_->addButton(every, 1);
  option_->addButton(atShutdown, 2);
  frequency_->setMaximumWidth(60);

  auto* grid = new QGridLayout;
  grid->addWidget(everyMessage, 0, 0, 1, 5);
  grid->addWidget(every, 1, 0);
  grid->addWidget(frequency_, 1, 1);
  // The spin buttons step the minutes field between 0 and kMaxConnectFreq, the same range that
  // validatePage accepts.
  grid->addWidget(config::SpinButtons(frequency_, 1017, 0, config::kMaxConnectFreq), 1, 2);
  grid->addWidget(BuddyLabel("&minutes", frequency_), 1, 3);
  grid->addWidget(atShutdown, 2, 0, 1, 5);
  grid->addWidget(atStartup_, 3, 0, 1, 5);
  grid->setColumnStretch(4, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Paragraph(QString::fromStdString(
      strings::Format(strings::IDS_SETUP_CONNECTION_INTRO, "Finish"))));
  layout->addLayout(grid);
  layout->addStretch();
}

void ConnectionPage::Load() {
  if (QAbstractButton* button = option_->button(state_.values.ConnectOption))
    button->setChecked(true);
  frequency_->setText(QString::number(state_.values.ConnectFreq));
  atStartup_->setChecked(state_.values.ConnectAtStartup);
}

bool ConnectionPage::validatePage() {
  int frequency = 0;
  // A minutes value that is not a number in range keeps the wizard on this page with nothing
  // stored.
  if (!config::SettingsPage::ReadInteger(frequency_, 0, config::kMaxConnectFreq, frequency))
    return false;
  if (option_->checkedId() >= 0) state_.values.ConnectOption = option_->checkedId();
  state_.values.ConnectFreq = frequency;
  state_.values.ConnectAtStartup = atStartup_->isChecked();
  StoreConnectionPage(state_.registry, state_.values);
  return true;
}

QString FullNameFromGecos(const char* gecos) {
  // Returns an empty name when the account has no GECOS field.
  if (!gecos) return {};
  // Only the first comma-separated field counts, so "Ann Lee,Room 4,," gives "Ann Lee", cut to
  // kMaxFullName characters.
  return QString::fromLocal8Bit(gecos).section(QLatin1Char(','), 0, 0).left(kMaxFullName);
}

QString AccountFullName() {
  // getpwuid can return null for an account with no entry; the name is then empty.
  const passwd* account = getpwuid(getuid());
  return FullNameFromGecos(account ? account->pw_gecos : nullptr);
}

QString ProposedMailbox(const QString& fullName) {
  // The first word, lower-cased: "Ann Lee" gives "ann". A one-word name gives nothing, and a
  // leading space gives an empty mailbox.
  const qsizetype space = fullName.indexOf(QLatin1Char(' '));
  return space < 0 ? QString() : fullName.left(space).toLower();
}

}  // namespace corvane::setup
