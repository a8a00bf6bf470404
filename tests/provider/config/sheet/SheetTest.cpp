// The settings sheet offscreen: what each page refuses and where the focus
// goes, the password prompt of the Details page, the phonebook buttons, and
// that values put in come back out unchanged.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

#include "db/Database.h"
#include "db/Workgroup.h"
#include "platform/ras/Phonebook.h"
#include "platform/ui/MessageBox.h"
#include "provider/config/ProviderSettings.h"
#include "provider/config/sheet/AttachmentPage.h"
#include "provider/config/sheet/ConnectionPage.h"
#include "provider/config/sheet/DetailsPageMU.h"
#include "provider/config/sheet/HostPage.h"
#include "provider/config/sheet/PasswordDialog.h"
#include "provider/config/sheet/PhonebookEntryDialog.h"
#include "provider/config/sheet/SecurityPage.h"
#include "provider/config/sheet/SMTPSettings.h"
#include "provider/config/sheet/StoragePage.h"
#include "tests/admin/GuiTestSupport.h"
#include "tests/admin/QtTestMain.h"

namespace corvane::config {

using test::ClickCancel;
using test::ClickOk;
using test::OnModal;

namespace {

// These texts are compared whole against what the pages show, so any change to the wording shown
// must be made here too.
const QString kNeedHost = "You must supply a host address to send mail to!";
const QString kWrongPassword = "The password that you entered is incorrect!";

// Controls are found by object name, which is the decimal control number. The lookup returns null
// if no child of type T has that name, and callers use the result without checking it.
template <class T>
T* Control(QWidget* parent, int id) {
  return parent->findChild<T*>(QString::number(id));
}

// Answers the next password dialogs in turn: types each password and
// presses OK, or cancels for a null one.
void AnswerPasswords(std::vector<const char*> passwords) {
  // The empty list ends the recursion, so no handler is left waiting for a dialog that never
  // comes.
  if (passwords.empty()) return;
  // The lambda copies the vector, so the handler still holds the passwords after this call
  // returns.
  OnModal<PasswordDialog>([passwords](PasswordDialog* dialog) {
    const char* password = passwords.front();
    // The handler for the following dialog is armed before this one is closed, so a prompt that
    // reopens right after a wrong answer is answered as well. For example, {"secret", nullptr}
    // types "secret" into the first dialog and cancels the second.
    AnswerPasswords({passwords.begin() + 1, passwords.end()});
    if (!password) return ClickCancel(dialog);
    Control<QLineEdit>(dialog, 1004)->setText(QString::fromUtf8(password));
    ClickOk(dialog);
  });
}

}  // namespace

class SheetTest : public QObject {
  Q_OBJECT

 private:
  // Turns the presenter's recorded texts into a QStringList and then clears them, so each check
  // sees only the messages shown since the last call.
  QStringList TakeMessages() {
    QStringList texts;
    for (const std::string& text : shown_->Texts()) texts << QString::fromStdString(text);
    shown_->Clear();
    return texts;
  }

  // Settings unlike every default, with max as the user.
  void FillDistinct(ProviderSettings& s) {
    s.ConnectOption = 2;
    s.ConnectFreq = 1440;
    s.Filename = "/var/tmp/queues.dat";
    s.HostAddress = "mail.tavrik.example";
    s.DialUpName = "Office";
    s.AttachmentOptions = 0;
    s.ConnectAtStartup = false;
    s.HangUpMinutes = 45;
    s.PromptBeforeDisconnect = false;
    s.AutoDisconnect = true;
    s.SilentConnection = true;
    s.SMTPOnly = true;
    s.UseModem = false;
    s.DataSourceName = "Tavrik";
    // max_ belongs to users_, not to the empty user lists the tests pass to ProviderSettings, and
    // the round-trip tests still expect max_ back out.
    s.SelectedUser = max_;
  }

  // The sheet is built over the fixed users_ and the phonebook that init() recreates for each
  // test. It is returned hidden and with no settings copied in.
  std::unique_ptr<SMTPSettings> Sheet() {
    auto sheet = std::make_unique<SMTPSettings>(users_, *phonebook_);
    return sheet;
  }

  // Shows the sheet and changes to page `index`; the result tells whether
  // the sheet let the user go there.
  static bool GoTo(SMTPSettings& sheet, int index) {
    // The sheet can refuse to leave the current page by keeping its old index, so the result is
    // read back instead of assumed.
    sheet.Tabs().setCurrentIndex(index);
    return sheet.Tabs().currentIndex() == index;
  }

  // Records each message the pages show, with its text and whether it was brought to the front.
  // TakeMessages and Shown() read these records.
  ui::ScopedScriptedPresenter shown_;
  db::UserList users_;
  // These point into users_, are set once in initTestCase, and stay valid as long as users_ owns
  // the users.
  db::User* max_ = nullptr;
  db::User* ada_ = nullptr;
  db::User* eve_ = nullptr;
  QTemporaryDir dir_;
  // Recreated by init() for each test so that edits made by one test do not reach the next.
  std::unique_ptr<ras::Phonebook> phonebook_;
  db::Database database_;

 private slots:
  void initTestCase() {
    // The lambda returns the address of the stored user, which Append returns by reference.
    const auto add = [this](const char* name, const char* password, int id) {
      auto user = std::make_unique<db::User>();
      user->ID = id;
      user->Name = name;
      user->Password = password;
      return &users_.Append(std::move(user));
    };
    // max_ and eve_ have empty passwords, so choosing them asks nothing. ada_'s "Secret" is
    // matched with its case, so "secret" is refused in choosingAUserAsksForTheirPassword.
    max_ = add("Max", "", 1);
    ada_ = add("Ada", "Secret", 2);
    eve_ = add("Eve", "", 3);
    // Every phonebook file is written into dir_, so nothing else can run if it failed.
    QVERIFY(dir_.isValid());
  }

  void init() {
    TakeMessages();
    phonebook_ = std::make_unique<ras::Phonebook>(dir_.filePath("phonebook.ini").toStdString());
    // Write returns 0 on success. Each test starts with "Office" with no commands and "Home" with
    // the up command "true".
    QCOMPARE(phonebook_->Write({{.name = "Office"}, {.name = "Home", .up = "true"}}), 0u);
  }

  void okWithoutVisitingPagesGivesBackWhatWasPutIn() {
    db::UserList noUsers;
    ProviderSettings in(database_, noUsers);
    FillDistinct(in);
    auto sheet = Sheet();
    sheet->CopyFrom(in);
    // exec() blocks, so the OK press must be armed before it is called.
    OnModal<SMTPSettings>([](SMTPSettings* s) { ClickOk(s); });
    // No page is ever made current, so every field below must pass through the pages untouched.
    QCOMPARE(sheet->exec(), int(QDialog::Accepted));
    ProviderSettings out(database_, noUsers);
    sheet->CopyTo(out);
    QCOMPARE(out.ConnectOption, in.ConnectOption);
    QCOMPARE(out.ConnectFreq, in.ConnectFreq);
    QCOMPARE(out.Filename, in.Filename);
    QCOMPARE(out.HostAddress, in.HostAddress);
    QCOMPARE(out.DialUpName, in.DialUpName);
    QCOMPARE(out.AttachmentOptions, in.AttachmentOptions);
    QCOMPARE(out.ConnectAtStartup, in.ConnectAtStartup);
    QCOMPARE(out.HangUpMinutes, in.HangUpMinutes);
    QCOMPARE(out.PromptBeforeDisconnect, in.PromptBeforeDisconnect);
    QCOMPARE(out.AutoDisconnect, in.AutoDisconnect);
    QCOMPARE(out.SilentConnection, in.SilentConnection);
    QCOMPARE(out.SMTPOnly, in.SMTPOnly);
    QCOMPARE(out.UseModem, in.UseModem);
    QCOMPARE(out.DataSourceName, in.DataSourceName);
    QCOMPARE(out.SelectedUser, max_);
    // Pressing OK on pages that were never visited raises no message.
    QVERIFY(TakeMessages().isEmpty());
  }

  void visitingEveryPageKeepsTheValues() {
    db::UserList noUsers;
    ProviderSettings in(database_, noUsers);
    FillDistinct(in);
    // With the modem on, the Host page demands an address, and FillDistinct supplies one, so
    // leaving page 1 is allowed.
    in.UseModem = true;
    auto sheet = Sheet();
    sheet->CopyFrom(in);
    sheet->show();
    // Page 0 is current from the start. Pages 1 to 4 are each entered and left, and the Security
    // page is not visited.
    for (int page = 1; page < 5; ++page) QVERIFY(GoTo(*sheet, page));
    // The sheet is accepted directly instead of through exec(), so no modal handler is needed.
    sheet->accept();
    QCOMPARE(sheet->result(), int(QDialog::Accepted));
    ProviderSettings out(database_, noUsers);
    sheet->CopyTo(out);
    QCOMPARE(out.DialUpName, "Office");
    QCOMPARE(out.HostAddress, in.HostAddress);
    QCOMPARE(out.SMTPOnly, true);
    QCOMPARE(out.ConnectOption, 2);
    QCOMPARE(out.HangUpMinutes, 45);
    QCOMPARE(out.AttachmentOptions, 0);
    QCOMPARE(out.Filename, in.Filename);
    QCOMPARE(out.DataSourceName, in.DataSourceName);
  }

  // The underlined letters, pressed with Alt, on pages where every control
  // they name is enabled; buttons are left out, since their letter presses
  // them.
  void lettersFocusTheirControls_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<char>("letter");
    QTest::addColumn<int>("control");
    QTest::newRow("host_address") << 1 << 'a' << 1008;
    QTest::newRow("host_type") << 1 << 't' << 1034;
    QTest::newRow("host_dial_up_service") << 1 << 'v' << 1020;
    QTest::newRow("connection_frequency") << 2 << 'm' << 1002;
    QTest::newRow("connection_hang_up") << 2 << 'i' << 1018;
    QTest::newRow("connection_prompt") << 2 << 'p' << 1025;
    QTest::newRow("connection_silent") << 2 << 'l' << 1038;
    QTest::newRow("attachments_mime") << 3 << 'm' << 1014;
    QTest::newRow("attachments_uuencode") << 3 << 'u' << 1015;
    QTest::newRow("storage_filename") << 4 << 'f' << 1006;
    QTest::newRow("storage_data_source") << 4 << 's' << 1033;
  }

  void lettersFocusTheirControls() {
    QFETCH(int, page);
    QFETCH(char, letter);
    QFETCH(int, control);
    db::UserList noUsers;
    ProviderSettings in(database_, noUsers);
    FillDistinct(in);
    in.UseModem = true;
    // ConnectOption 1 enables the frequency field and UseModem enables the host controls, so every
    // control in the data rows can take focus.
    in.ConnectOption = 1;
    auto sheet = Sheet();
    sheet->CopyFrom(in);
    sheet->show();
    QApplication::setActiveWindow(sheet.get());
    QVERIFY(QTest::qWaitForWindowActive(sheet.get()));
    QVERIFY(GoTo(*sheet, page));
    // Focus starts away from the control, so only the letter can move it.
    sheet->Tabs().tabBar()->setFocus();
    QCOMPARE(QApplication::focusWidget(), sheet->Tabs().tabBar());
    // Qt's key codes for A to Z are consecutive. For example, 'v' is Qt::Key_A + 21, which is
    // Qt::Key_V.
    QTest::keyClick(sheet.get(), Qt::Key(Qt::Key_A + (letter - 'a')), Qt::AltModifier);
    QVERIFY(QApplication::focusWidget());
    QCOMPARE(QApplication::focusWidget()->objectName(), QString::number(control));
    // The letter moves focus inside the page without changing the tab.
    QCOMPARE(sheet->Tabs().currentIndex(), page);
  }

  void securityRefusals_data() {
    QTest::addColumn<QString>("mechanism");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("fingerprint");
    QTest::addColumn<QString>("message");  // empty: accepted
    QTest::addColumn<int>("focus");
    // 64 hexadecimal digits, the length the page requires for a fingerprint.
    const QString sha256 = QString("ab").repeated(32);
    // An empty mechanism must be one of the combo's items, or the index check below fails.
    QTest::newRow("defaults") << "" << "" << "" << "" << 0;
    QTest::newRow("xoauth2_with_command") << "XOAUTH2" << "oauth-token --user group" << "" << "" << 0;
    // A command made only of spaces counts as missing.
    QTest::newRow("xoauth2_without_command") << "XOAUTH2" << "  " << ""
                                             << "An XOAUTH2 logon needs a token command" << 1204;
    // 31 "AB:" groups plus a final "AB" make 32 bytes written with colons and capital letters. The
    // value is accepted and kept exactly as typed, colons included.
    QTest::newRow("fingerprint_as_shown_with_colons")
        << "PLAIN" << "" << QString("AB:").repeated(31) + "AB" << "" << 0;
    QTest::newRow("fingerprint_plain_hex") << "LOGIN" << "" << sha256 << "" << 0;
    // 62 digits is two short, and "zz" is not hexadecimal. Both rows put focus on the fingerprint
    // field.
    QTest::newRow("fingerprint_too_short") << "" << "" << sha256.left(62) << "64 hexadecimal digits" << 1205;
    QTest::newRow("fingerprint_not_hex") << "" << "" << QString("zz").repeated(32) << "64 hexadecimal digits" << 1205;
  }

  // The Security page keeps what it is given, refuses what a session could
  // not use, and a refusal changes none of its values.
  void securityRefusals() {
    QFETCH(QString, mechanism);
    QFETCH(QString, command);
    QFETCH(QString, fingerprint);
    QFETCH(QString, message);
    QFETCH(int, focus);
    auto sheet = Sheet();
    // The Details page refuses to be left with no user, so one is chosen before going to the
    // Security page.
    sheet->Details().SelectedUser = max_;
    SecurityPage& page = sheet->Security();
    // These start values differ from what the controls are set to below. An accepted Save must
    // store 1, and a refusal must leave 2.
    page.Security = 2;
    page.SMTPAuth = false;
    sheet->show();
    QVERIFY(GoTo(*sheet, 5));
    QApplication::setActiveWindow(sheet.get());
    QVERIFY(QTest::qWaitForWindowActive(sheet.get()));
    auto* mechanisms = Control<QComboBox>(&page, 1203);
    mechanisms->setCurrentIndex(mechanisms->findData(mechanism));
    // findData returns -1 for a mechanism the combo does not offer, and this check catches that.
    QVERIFY(mechanisms->currentIndex() >= 0);
    Control<QLineEdit>(&page, 1204)->setText(command);
    Control<QLineEdit>(&page, 1205)->setText(fingerprint);
    // Combo index 1 is stored as Security 1, as the accepted branch checks.
    Control<QComboBox>(&page, 1201)->setCurrentIndex(1);

    // Save is called directly, so the result does not depend on tab navigation.
    const bool accepted = page.Save();
    QCOMPARE(accepted, message.isEmpty());
    if (accepted) {
      QVERIFY(TakeMessages().isEmpty());
      QCOMPARE(page.Security, 1);
      QCOMPARE(page.SMTPAuth, false);
      QCOMPARE(QString::fromStdString(page.AuthMechanism), mechanism);
      QCOMPARE(QString::fromStdString(page.TokenCommand), command);
      QCOMPARE(QString::fromStdString(page.CertificateFingerprint), fingerprint);
    } else {
      const QStringList shown = TakeMessages();
      QCOMPARE(shown.size(), 1);
      // The data rows give only part of each message, so the text is searched instead of compared
      // whole.
      QVERIFY2(shown.front().contains(message), qPrintable(shown.front()));
      QCOMPARE(QApplication::focusWidget()->objectName(), QString::number(focus));
      QCOMPARE(page.Security, 2);
      // Even in refused rows that chose XOAUTH2, the mechanism stays empty, which shows that no
      // field is copied on a refusal.
      QVERIFY(page.AuthMechanism.empty());
    }
  }

  void tokenCommandOnlyForAnXOAuth2Logon() {
    auto sheet = Sheet();
    sheet->Details().SelectedUser = max_;
    sheet->Security().AuthMechanism = "LOGIN";
    sheet->show();
    QVERIFY(GoTo(*sheet, 5));
    auto* mechanisms = Control<QComboBox>(&sheet->Security(), 1203);
    auto* command = Control<QLineEdit>(&sheet->Security(), 1204);
    QCOMPARE(mechanisms->currentText(), "LOGIN");
    // A LOGIN logon disables the token command field.
    QVERIFY(!command->isEnabled());
    mechanisms->setCurrentIndex(mechanisms->findData("XOAUTH2"));
    QVERIFY(command->isEnabled());
    // The best the server offers may be XOAUTH2.
    mechanisms->setCurrentIndex(mechanisms->findData(""));
    QVERIFY(command->isEnabled());
  }

  // "Test connection" runs the owner's test with the address from the Host
  // page and the Security page's values, once they pass its checks.
  void testConnectionUsesTheEnteredSettings() {
    auto sheet = Sheet();
    sheet->Details().SelectedUser = max_;
    sheet->Host().HostAddress = "mail.tavrik.example";
    sheet->show();
    QVERIFY(GoTo(*sheet, 5));
    auto* test = Control<QPushButton>(&sheet->Security(), 1206);
    // The Test button stays disabled until the owner supplies a connection test, even though a
    // host address is present.
    QVERIFY(!test->isEnabled());
    std::vector<std::string> tested;
    bool enabledWhileTesting = false;
    // The callback records the host, the Security value and the fingerprint as one string. It also
    // notes whether the button was enabled while the test was running.
    sheet->SetConnectionTest([&](const std::string& host, const SecurityPage& page) {
      tested.push_back(host + " " + std::to_string(page.Security) + " " + page.CertificateFingerprint);
      enabledWhileTesting |= test->isEnabled();
    });
    QVERIFY(test->isEnabled());
    // Changed on the Host page, kept when that page is left.
    QVERIFY(GoTo(*sheet, 1));
    Control<QLineEdit>(sheet.get(), 1008)->setText("smtp.tavrik.example");
    QVERIFY(GoTo(*sheet, 5));
    // Index 2 is stored as Security 2, which appears in the expected string below.
    Control<QComboBox>(&sheet->Security(), 1201)->setCurrentIndex(2);
    auto* fingerprint = Control<QLineEdit>(&sheet->Security(), 1205);
    // An invalid fingerprint stops the test before the callback runs and shows one message.
    fingerprint->setText("not a fingerprint");
    QTest::mouseClick(test, Qt::LeftButton);
    QVERIFY(tested.empty());
    QCOMPARE(TakeMessages().size(), 1);
    fingerprint->setText(QString("0f").repeated(32));
    QTest::mouseClick(test, Qt::LeftButton);
    // The host is the address edited on the Host page, not the one set before the sheet was shown.
    QCOMPARE(tested, std::vector<std::string>{"smtp.tavrik.example 2 " + QString("0f").repeated(32).toStdString()});
    // No second test while one runs.
    QVERIFY(!enabledWhileTesting);
    // The button is enabled again once the test returns.
    QVERIFY(test->isEnabled());
  }

  void serverTypeIndexMapsBothWays_data() {
    QTest::addColumn<bool>("smtpOnly");
    QTest::addColumn<int>("index");
    QTest::newRow("SMTP only is index 0") << true << 0;
    QTest::newRow("SMTP/POP3 is index 1") << false << 1;
  }
  void serverTypeIndexMapsBothWays() {
    QFETCH(bool, smtpOnly);
    QFETCH(int, index);
    db::UserList noUsers;
    ProviderSettings settings(database_, noUsers);
    settings.SMTPOnly = smtpOnly;
    settings.HostAddress = "mail.example";
    settings.SelectedUser = max_;
    auto sheet = Sheet();
    sheet->CopyFrom(settings);
    sheet->show();
    QVERIFY(GoTo(*sheet, 1));
    auto* type = Control<QComboBox>(sheet.get(), 1034);
    QCOMPARE(type->currentIndex(), index);
    QCOMPARE(type->itemText(0), "SMTP");
    QCOMPARE(type->itemText(1), "SMTP/POP3");
    // Choosing the other type flips the setting; no choice counts as SMTP/POP3.
    type->setCurrentIndex(1 - index);
    sheet->accept();
    sheet->CopyTo(settings);
    QCOMPARE(settings.SMTPOnly, !smtpOnly);
    // Only index 0 means SMTP only. Index -1, for no choice, gives SMTPOnly false, just as index 1
    // does.
    sheet->Host().ServerType = -1;
    sheet->CopyTo(settings);
    QCOMPARE(settings.SMTPOnly, false);
  }

  // The page is used outside a sheet. show() and EnsureLoaded() put UseModem and the address into
  // the controls.
  void emptyHostAddressNeedsTheModemUnchecked() {
    HostPageMU page(*phonebook_);
    page.UseModem = false;
    page.show();
    page.EnsureLoaded();
    auto* modem = Control<QCheckBox>(&page, 1037);
    auto* address = Control<QLineEdit>(&page, 1008);
    // With the modem unchecked, the address field is disabled and an empty address is accepted.
    QVERIFY(!address->isEnabled());
    QVERIFY(page.Save());
    QVERIFY(TakeMessages().isEmpty());

    modem->setChecked(true);
    QVERIFY(address->isEnabled());
    QVERIFY(!page.Save());
    QCOMPARE(TakeMessages(), QStringList{kNeedHost});
    QCOMPARE(page.focusWidget(), address);
    // The box is checked, but the refused Save did not copy it to UseModem.
    QCOMPARE(page.UseModem, false);  // a refusal keeps the fields
  }

  void hostAddressRefusalIsBroughtToTheFront() {
    HostPageMU page(*phonebook_);
    page.show();
    page.EnsureLoaded();
    // A page left at its defaults refuses to save with an empty address.
    QVERIFY(!page.Save());
    QCOMPARE(shown_->Shown().size(), 1u);
    // This refusal is flagged to be brought to the front, unlike the Details page refusal in
    // noUserSelectedIsRefused.
    QVERIFY(shown_->Shown()[0].foreground);
    TakeMessages();
  }

  void modemCheckBoxEnablesTheDialUpControls() {
    HostPageMU page(*phonebook_);
    page.UseModem = true;
    page.DialUpName = "Home";
    page.show();
    page.EnsureLoaded();
    auto* entries = Control<QComboBox>(&page, 1020);
    // These are the two entries written by init(). "Home" is selected because it matches
    // DialUpName.
    QCOMPARE(entries->count(), 2);
    QCOMPARE(entries->currentText(), "Home");
    const QList<QWidget*> controlled = {entries, Control<QPushButton>(&page, 1022),
                                        Control<QPushButton>(&page, 1021),
                                        Control<QLineEdit>(&page, 1008),
                                        Control<QComboBox>(&page, 1034)};
    for (QWidget* w : controlled) QVERIFY(w->isEnabled());
    // click() toggles the box from checked to unchecked, which disables all five controls
    // together.
    Control<QCheckBox>(&page, 1037)->click();
    for (QWidget* w : controlled) QVERIFY(!w->isEnabled());
  }

  void noPhonebookEntriesDisablesProperties() {
    // An empty phonebook is written, so the saved "Office" name matches no entry.
    QCOMPARE(phonebook_->Write({}), 0u);
    HostPageMU page(*phonebook_);
    page.DialUpName = "Office";
    page.show();
    page.EnsureLoaded();
    QCOMPARE(Control<QComboBox>(&page, 1020)->count(), 0);
    QVERIFY(!Control<QPushButton>(&page, 1022)->isEnabled());
    // Properties (1022) needs a selected entry, but New (1021) stays usable so an entry can be
    // added.
    QVERIFY(Control<QPushButton>(&page, 1021)->isEnabled());
  }

  void newConnectionAddsAnEntryAndSelectsIt() {
    HostPageMU page(*phonebook_);
    page.show();
    page.EnsureLoaded();
    OnModal<PhonebookEntryDialog>([](PhonebookEntryDialog* dialog) {
      auto* name = dialog->findChild<QLineEdit*>("name");
      // A refused OK keeps the dialog open, so this one handler drives all three attempts. The two
      // refusals are shown in order.
      ClickOk(dialog);  // no name yet: refused, the dialog stays
      name->setText("Office");
      ClickOk(dialog);  // taken
      name->setText("Lab");
      dialog->findChild<QLineEdit*>("up")->setText("ip link set lab up");
      ClickOk(dialog);
    });
    Control<QPushButton>(&page, 1021)->click();
    QCOMPARE(TakeMessages(), (QStringList{"You must give the connection a name!",
                                          "The phonebook already has a connection named 'Office'!"}));
    QCOMPARE(Control<QComboBox>(&page, 1020)->currentText(), "Lab");
    ras::PhonebookEntry lab;
    // Find returns 0 when the entry is found and fills `lab`.
    QCOMPARE(phonebook_->Find("Lab", lab), 0u);
    QCOMPARE(lab.up, "ip link set lab up");
  }

  void propertiesEditsTheSelectedEntry() {
    HostPageMU page(*phonebook_);
    page.DialUpName = "Home";
    page.show();
    page.EnsureLoaded();
    OnModal<PhonebookEntryDialog>([](PhonebookEntryDialog* dialog) {
      // The entry's name cannot be edited from Properties.
      QVERIFY(dialog->findChild<QLineEdit*>("name")->isReadOnly());
      dialog->findChild<QLineEdit*>("down")->setText("ip link set home down");
      ClickOk(dialog);
    });
    Control<QPushButton>(&page, 1022)->click();
    ras::PhonebookEntry home;
    QCOMPARE(phonebook_->Find("Home", home), 0u);
    // The up command written by init() survives an edit that changed only the down command.
    QCOMPARE(home.up, "true");
    QCOMPARE(home.down, "ip link set home down");
  }

  void connectionNumbers_data() {
    QTest::addColumn<QString>("frequency");
    QTest::addColumn<QString>("hangUp");
    QTest::addColumn<bool>("autoDisconnect");
    QTest::addColumn<QString>("message");  // empty: accepted
    QTest::addColumn<int>("focus");
    const QString frequencyRange = "Please enter an integer between 0 and 1440.";
    const QString hangUpRange = "Please enter an integer between 1 and 10000.";
    // The bounds are inclusive: frequency from 0 to 1440 and hang-up from 1 to 10000. One past
    // either end, or text that is not a number, is refused.
    QTest::newRow("frequency 0") << "0" << "2" << true << "" << 0;
    QTest::newRow("frequency 1440") << "1440" << "10000" << true << "" << 0;
    QTest::newRow("frequency 1441") << "1441" << "2" << true << frequencyRange << 1002;
    QTest::newRow("frequency -1") << "-1" << "2" << true << frequencyRange << 1002;
    QTest::newRow("frequency not a number") << "ten" << "2" << true
                                            << "Please enter an integer." << 1002;
    QTest::newRow("hang-up 0") << "30" << "0" << true << hangUpRange << 1018;
    // The hang-up minutes are checked even while the field is disabled. Focus 0 skips the focus
    // check because a disabled field cannot take focus.
    QTest::newRow("hang-up 0 while disabled") << "30" << "0" << false << hangUpRange << 0;
    QTest::newRow("hang-up 10001") << "30" << "10001" << true << hangUpRange << 1018;
  }
  void connectionNumbers() {
    QFETCH(QString, frequency);
    QFETCH(QString, hangUp);
    QFETCH(bool, autoDisconnect);
    QFETCH(QString, message);
    QFETCH(int, focus);
    ConnectionPage page;
    // Connect option 1 enables the frequency field, so a refused frequency can take focus.
    page.ConnectOption = 1;
    page.show();
    page.EnsureLoaded();
    Control<QCheckBox>(&page, 1026)->setChecked(autoDisconnect);
    // The auto-disconnect box alone decides whether the hang-up field is enabled.
    QCOMPARE(Control<QLineEdit>(&page, 1018)->isEnabled(), autoDisconnect);
    Control<QLineEdit>(&page, 1002)->setText(frequency);
    Control<QLineEdit>(&page, 1018)->setText(hangUp);
    QCOMPARE(page.Save(), message.isEmpty());
    QCOMPARE(TakeMessages(), message.isEmpty() ? QStringList{} : QStringList{message});
    if (message.isEmpty()) {
      // An accepted Save stores both fields as integers.
      QCOMPARE(page.ConnectFreq, frequency.toInt());
      QCOMPARE(page.HangUpMinutes, hangUp.toInt());
    } else if (focus) {
      QCOMPARE(page.focusWidget(), Control<QLineEdit>(&page, focus));
    }
  }

  void connectOptionEnablesTheFrequency() {
    ConnectionPage page;
    page.ConnectOption = 0;
    page.AutoDisconnect = false;
    page.show();
    page.EnsureLoaded();
    auto* frequency = Control<QLineEdit>(&page, 1002);
    QVERIFY(!frequency->isEnabled());
    QVERIFY(!Control<QLineEdit>(&page, 1018)->isEnabled());
    // Control 1001 enables the frequency field and 1003 disables it. Choosing 1003 saves
    // ConnectOption 2.
    Control<QRadioButton>(&page, 1001)->click();
    QVERIFY(frequency->isEnabled());
    Control<QRadioButton>(&page, 1003)->click();
    QVERIFY(!frequency->isEnabled());
    QVERIFY(page.Save());
    QCOMPARE(page.ConnectOption, 2);
  }

  void storageFileName_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("message");
    // 256 characters is the largest length accepted. An empty name has its own message.
    QTest::newRow("256 characters") << 256 << "";
    QTest::newRow("257 characters") << 257 << "Please enter no more than 256 characters.";
    QTest::newRow("empty") << 0
                           << "You must supply a storage filename for the service provider to "
                              "keep important information!";
  }
  void storageFileName() {
    QFETCH(int, length);
    QFETCH(QString, message);
    StoragePageMU page;
    page.Filename = std::string(static_cast<std::size_t>(length), 'q');
    page.show();
    page.EnsureLoaded();
    // EnsureLoaded can show messages while listing data sources. They are dropped here so that
    // only Save's messages are compared.
    TakeMessages();  // whatever the data-source listing said
    QCOMPARE(page.Save(), message.isEmpty());
    QCOMPARE(TakeMessages(), message.isEmpty() ? QStringList{} : QStringList{message});
    if (!message.isEmpty()) QCOMPARE(page.focusWidget(), Control<QLineEdit>(&page, 1006));
  }

  void browseOffersDataFiles() {
    // The pipe-separated filter string keeps only each label, and the trailing "||" adds no empty
    // filter.
    QCOMPARE(FileDialogFilters("Data Files (*.dat) |*.dat|All Files (*.*)|*.*||"),
             (QStringList{"Data Files (*.dat)", "All Files (*.*)"}));
    StoragePageMU page;
    page.Filename = dir_.filePath("old.dat").toStdString();
    page.show();
    page.EnsureLoaded();
    OnModal<QFileDialog>([this](QFileDialog* dialog) {
      QCOMPARE(dialog->defaultSuffix(), "dat");
      QCOMPARE(dialog->nameFilters(), (QStringList{"Data Files (*.dat)", "All Files (*.*)"}));
      // With the default suffix "dat", choosing "queues" gives "queues.dat" in the field.
      dialog->selectFile(dir_.filePath("queues"));
      static_cast<QDialog*>(dialog)->accept();
    });
    Control<QPushButton>(&page, 1007)->click();
    QCOMPARE(Control<QLineEdit>(&page, 1006)->text(), dir_.filePath("queues.dat"));
  }

  void choosingAUserAsksForTheirPassword() {
    DetailsPageMU page(users_);
    page.SelectedUser = eve_;
    page.show();
    page.EnsureLoaded();
    auto* combo = Control<QComboBox>(&page, 1030);
    // eve_ is third in users_, so index 2 is recorded.
    QCOMPARE(page.RecordedIndex(), 2);

    // Max has no password: chosen without a prompt.
    combo->setCurrentIndex(0);
    // setCurrentIndex does not emit activated, so the signal is emitted by hand as a user's choice
    // would emit it.
    emit combo->activated(0);
    QCOMPARE(page.RecordedIndex(), 0);
    QVERIFY(page.IsModified());

    // Ada's is asked for: a wrong one is refused and asked again, then cancel.
    AnswerPasswords({"secret", nullptr});
    combo->setCurrentIndex(1);
    emit combo->activated(1);
    QCOMPARE(TakeMessages(), QStringList{kWrongPassword});
    QCOMPARE(page.RecordedIndex(), 0);
    QCOMPARE(combo->currentIndex(), 0);  // the refused choice is undone

    // Retried with the right one.
    AnswerPasswords({"Secret"});
    combo->setCurrentIndex(1);
    emit combo->activated(1);
    QCOMPARE(page.RecordedIndex(), 1);
    QVERIFY(page.Save());
    QCOMPARE(page.SelectedUser, ada_);

    // The same item again asks nothing (no dialog is answered here).
    emit combo->activated(1);
    QCOMPARE(page.RecordedIndex(), 1);
    QVERIFY(TakeMessages().isEmpty());
  }

  void attemptLimitRefusesAfterTheLastWrongAnswer() {
    AnswerPasswords({"one", "two"});
    // With a limit of two attempts, two wrong answers give false and show the message once for
    // each attempt.
    QVERIFY(!VerifyPassword(*ada_, 2, nullptr));
    QCOMPARE(TakeMessages(), (QStringList{kWrongPassword, kWrongPassword}));
  }

  void noUserSelectedIsRefused() {
    DetailsPageMU page(users_);
    page.show();
    page.EnsureLoaded();
    // With no SelectedUser, the combo has no current item.
    QCOMPARE(Control<QComboBox>(&page, 1030)->currentIndex(), -1);
    QVERIFY(!page.Save());
    QCOMPARE(shown_->Shown().size(), 1u);
    QVERIFY(!shown_->Shown()[0].foreground);  // shown plainly
    QCOMPARE(TakeMessages(), QStringList{"You must select a user!"});
  }

  void aRefusalKeepsTheSheetOnItsPage() {
    db::UserList noUsers;
    ProviderSettings settings(database_, noUsers);
    settings.SelectedUser = max_;
    settings.UseModem = true;
    auto sheet = Sheet();
    sheet->CopyFrom(settings);
    // The title and the six tab titles are checked in tab order. The screenshot tool relies on the
    // same order for its file names.
    QCOMPARE(sheet->windowTitle(), "Corvane Settings");
    const QStringList titles = {"Details", "Host", "Connection", "Attachments", "Storage", "Security"};
    QCOMPARE(sheet->Tabs().count(), titles.size());
    for (int i = 0; i < titles.size(); ++i) QCOMPARE(sheet->Tabs().tabText(i), titles[i]);
    sheet->show();
    QVERIFY(GoTo(*sheet, 1));
    QVERIFY(!GoTo(*sheet, 2));  // no host address with the modem
    QCOMPARE(TakeMessages(), QStringList{kNeedHost});
    // Accepting checks the current page again. The refusal repeats its message and keeps the sheet
    // open on the Host page.
    sheet->accept();
    QCOMPARE(TakeMessages(), QStringList{kNeedHost});
    QVERIFY(sheet->isVisible());
    Control<QLineEdit>(sheet.get(), 1008)->setText("mail.example");
    // Once an address is typed, the same move to the Connection page is allowed.
    QVERIFY(GoTo(*sheet, 2));
  }
};

}  // namespace corvane::config

CORVANE_QTEST_MAIN(corvane::config::SheetTest)
#include "SheetTest.moc"
