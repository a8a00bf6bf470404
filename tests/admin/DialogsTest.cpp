// The user dialog, the change-password dialog and the workgroup sheet on
// their own: what they refuse, where the focus goes, what they hand back.
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <memory>

#include "admin/ui/ChangePasswordDialog.h"
#include "admin/ui/UserDialog.h"
#include "admin/ui/WorkgroupPages.h"
#include "admin/ui/WorkgroupSheet.h"
#include "db/Workgroup.h"
#include "platform/ui/MessageBox.h"
#include "tests/admin/GuiTestSupport.h"
#include "tests/admin/QtTestMain.h"

namespace corvane::admin {

using test::ClickCancel;
using test::ClickOk;

// Each test builds its own dialogs. The messages they show are collected by shown_ and read back
// as text by TakeMessages, so a refusal is checked by its wording.
class DialogsTest : public QObject {
  Q_OBJECT

 private:
  // The messages shown since the last call.
  QStringList TakeMessages() {
    QStringList texts;
    for (const std::string& text : shown_->Texts()) texts << QString::fromStdString(text);
    // Clearing makes the next call return only the messages shown after this one.
    shown_->Clear();
    return texts;
  }

  static QLineEdit* Input(QWidget* dialog, const char* name) {
    // Controls are found by their object name; findChild returns null when no QLineEdit has that
    // name.
    return dialog->findChild<QLineEdit*>(QString::fromLatin1(name));
  }

  ui::ScopedScriptedPresenter shown_;
  // An empty user list, for dialogs that need no other user to clash with.
  db::UserList noUsers_;

 private slots:
  // Each row gives the minimum length, the two entries typed, the one message expected (empty when
  // OK is accepted) and the object name of the control that must then have focus.
  void changePasswordChecks_data() {
    QTest::addColumn<int>("minimum");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("verify");
    QTest::addColumn<QString>("message");  // empty: accepted
    QTest::addColumn<QString>("focus");
    const QString tooShort = "You must supply a password of six characters or more!";
    const QString differs =
        "The password verification differs from the password. Please reenter one or both of "
        "these!";
    QTest::newRow("five characters") << 6 << "abcde" << "abcde" << tooShort << "password";
    // The verification is compared with letter case, so 'Secret' and 'secret' differ, and the
    // focus goes to the verify field.
    QTest::newRow("verification differs in case") << 6 << "Secret" << "secret" << differs << "verify";
    // With both faults at once, only the length message appears, with focus on the password, so
    // length is checked before the entries are compared.
    QTest::newRow("too short and different") << 6 << "abc" << "xyz" << tooShort << "password";
    QTest::newRow("six matching characters") << 6 << "Secret" << "Secret" << "" << "";
    // At a minimum of one, an empty password is still refused, while a single character passes.
    QTest::newRow("empty at the minimum of one") << 1 << "" << "" << tooShort << "password";
    QTest::newRow("one character at the minimum of one") << 1 << "a" << "a" << "" << "";
  }

  void changePasswordChecks() {
    QFETCH(int, minimum);
    QFETCH(QString, password);
    QFETCH(QString, verify);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    ChangePasswordDialog dialog(nullptr);
    // Rows with a minimum of one leave the dialog at the minimum it was built with.
    if (minimum != 1) dialog.SetMinimumLength(minimum);
    dialog.show();
    Input(&dialog, "password")->setText(password);
    Input(&dialog, "verify")->setText(verify);
    ClickOk(&dialog);
    if (message.isEmpty()) {
      QCOMPARE(dialog.result(), int(QDialog::Accepted));
      QCOMPARE(dialog.Password(), password.toStdString());
      QVERIFY(TakeMessages().isEmpty());
    } else {
      // A refusal keeps the dialog open, shows exactly one message and moves the focus to the
      // row's control.
      QVERIFY(dialog.isVisible());
      QCOMPARE(TakeMessages(), QStringList{message});
      QCOMPARE(dialog.focusWidget(), Input(&dialog, focus.toLatin1().constData()));
    }
  }

  void passwordsAreMaskedAndTheLoginPasswordIsNot() {
    ChangePasswordDialog dialog(nullptr);
    QCOMPARE(Input(&dialog, "password")->echoMode(), QLineEdit::Password);
    QCOMPARE(Input(&dialog, "verify")->echoMode(), QLineEdit::Password);
    WGAddressPage page;
    // The workgroup's login password is shown as typed, unlike the user's password and its
    // verification.
    QCOMPARE(Input(&page, "loginPassword")->echoMode(), QLineEdit::Normal);
  }

  // Rows as for the password checks: the entries typed, the message expected (empty when accepted)
  // and the control that must get focus.
  void userDialogChecks_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("mailbox");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");
    // With both entries empty, only the name is reported, so the name is checked first.
    QTest::newRow("both empty") << "" << "" << "You must supply a name for the user!" << "name";
    QTest::newRow("mailbox empty") << "Ada" << ""
                                   << "You must supply a mailbox name for the user!" << "mailbox";
    QTest::newRow("name empty") << "" << "ada" << "You must supply a name for the user!" << "name";
    QTest::newRow("a name of blanks") << "  " << "ada" << "You must supply a name for the user!"
                                      << "name";
    // Surrounding blanks are accepted and kept: the accepted branch compares Name() with the text
    // exactly as typed.
    QTest::newRow("blanks around are kept") << " Ada " << "ada" << "" << "";
    // 'ann' clashes with the existing user built with 'Ann', since letter case is ignored for
    // mailboxes.
    QTest::newRow("taken in other case")
        << "Ann Quay" << "ann"
        << "Another user already has the mailbox 'ann'! Mailboxes that differ only in letter "
           "case are the same address."
        << "mailbox";
    // The '@' makes the mailbox invalid; the message lists the characters a mailbox may hold.
    QTest::newRow("not an address")
        << "Ada" << "a@b"
        << "A mailbox may hold only the letters A to Z and a to z, digits, the characters "
           "! # $ % & ' * + - / = ? ^ _ ` { | } ~ and single dots between them!"
        << "mailbox";
  }

  void userDialogChecks() {
    QFETCH(QString, name);
    QFETCH(QString, mailbox);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    db::UserList users;
    users.Append(std::make_unique<db::User>(db::User{1, "Ann", "", "Ann", true}));
    UserDialog dialog(users, nullptr, nullptr);
    dialog.show();
    Input(&dialog, "name")->setText(name);
    Input(&dialog, "mailbox")->setText(mailbox);
    ClickOk(&dialog);
    if (message.isEmpty()) {
      QCOMPARE(dialog.result(), int(QDialog::Accepted));
      QCOMPARE(dialog.Name(), name.toStdString());
      QCOMPARE(dialog.Mailbox(), mailbox.toStdString());
    } else {
      QVERIFY(dialog.isVisible());
      QCOMPARE(TakeMessages(), QStringList{message});
      QCOMPARE(dialog.focusWidget(), Input(&dialog, focus.toLatin1().constData()));
    }
  }

  void userDialogStartsEmptyAndInactive() {
    UserDialog dialog(noUsers_, nullptr, nullptr);
    QCOMPARE(dialog.Name(), std::string());
    QCOMPARE(dialog.Mailbox(), std::string());
    QCOMPARE(dialog.Password(), std::string());
    // A new user dialog starts with every text empty and the user not active.
    QVERIFY(!dialog.Active());
  }

  // The user dialog passes its password to the change-password dialog in
  // both entries and takes back only what that dialog's OK confirms.
  void changePasswordKeepsThePasswordUnlessConfirmed() {
    UserDialog dialog(noUsers_, nullptr, nullptr);
    dialog.SetPassword("secret1");
    dialog.show();
    // Found by object name; clicking it opens the change-password dialog.
    auto* change = dialog.findChild<QPushButton*>("changePassword");

    QString offeredPassword, offeredVerify;
    // The handler is registered before the click, which opens the inner dialog and returns only
    // once that dialog has closed; the values it captured are checked afterwards.
    test::OnModal<ChangePasswordDialog>([&](ChangePasswordDialog* inner) {
      offeredPassword = Input(inner, "password")->text();
      offeredVerify = Input(inner, "verify")->text();
      Input(inner, "password")->setText("edited1");
      Input(inner, "verify")->setText("edited1");
      // Cancel after editing, so the user dialog must keep secret1.
      ClickCancel(inner);
    });
    change->click();
    QCOMPARE(offeredPassword, QString("secret1"));
    QCOMPARE(offeredVerify, QString("secret1"));
    QCOMPARE(dialog.Password(), std::string("secret1"));

    test::OnModal<ChangePasswordDialog>([&](ChangePasswordDialog* inner) {
      // 'short' has five characters, under the six the message asks for.
      Input(inner, "password")->setText("short");
      Input(inner, "verify")->setText("short");
      ClickOk(inner);  // refused: the dialog stays
      Input(inner, "password")->setText("longer1");
      Input(inner, "verify")->setText("longer1");
      // The second OK, with seven characters, closes the dialog.
      ClickOk(inner);
    });
    change->click();
    QCOMPARE(dialog.Password(), std::string("longer1"));
    // Only the refused first OK produced a message.
    QCOMPARE(TakeMessages(),
             QStringList{"You must supply a password of six characters or more!"});
  }

  void addressPageWithThreeEmptyFieldsNamesOnlyTheLoginName() {
    db::Workgroup workgroup;
    workgroup.Name = "Harbour";
    // The name is set and the three Address fields are empty.
    WorkgroupSheet sheet(workgroup, nullptr);
    sheet.show();
    auto* tabs = sheet.findChild<QTabWidget*>();
    // Index 1 is the Address page; leaving the Name page is allowed because the name is set.
    tabs->setCurrentIndex(1);
    QCOMPARE(tabs->currentIndex(), 1);
    ClickOk(&sheet);
    QVERIFY(sheet.isVisible());
    // With login name, password and address all empty, the one message names only the login name.
    QCOMPARE(TakeMessages(), QStringList{"You must supply a login name!"});
    QCOMPARE(sheet.focusWidget(), Input(&sheet, "loginName"));
    // A refused OK copies nothing back into the workgroup.
    QCOMPARE(workgroup.LoginName, std::string());
  }

  void anEmptyNamePageCannotBeLeft() {
    db::Workgroup workgroup;
    workgroup.LoginName = "harbour";
    workgroup.LoginPassword = "secret";
    workgroup.Address = "harbour.example";
    WorkgroupSheet sheet(workgroup, nullptr);
    sheet.show();
    auto* tabs = sheet.findChild<QTabWidget*>();
    // Leaving the Name page with an empty name is refused: the tab stays at 0 and the name field
    // gets focus.
    tabs->setCurrentIndex(1);
    QCOMPARE(tabs->currentIndex(), 0);
    QCOMPARE(TakeMessages(), QStringList{"Must supply a name for the workgroup!"});
    QCOMPARE(sheet.focusWidget(), Input(&sheet, "workgroupName"));

    Input(&sheet, "workgroupName")->setText("Harbour");
    // Once a name is typed, the same switch goes through without a message.
    tabs->setCurrentIndex(1);
    QCOMPARE(tabs->currentIndex(), 1);
    QVERIFY(TakeMessages().isEmpty());
  }

  // OK checks the page not shown as well: a workgroup made by setup has an
  // empty name, which must not be saved from the Address page.
  void okChecksThePageNotShownToo() {
    db::Workgroup workgroup;
    workgroup.LoginName = "harbour";
    workgroup.LoginPassword = "secret";
    workgroup.Address = "harbour.example";
    WorkgroupSheet sheet(workgroup, nullptr);
    sheet.show();
    auto* tabs = sheet.findChild<QTabWidget*>();
    // Set the Address page current before the Name page's check can run.
    {
      // Blocking the tab widget's signals keeps the sheet from seeing the page change, so the Name
      // page's check does not run on the way.
      const QSignalBlocker block(tabs);
      tabs->setCurrentIndex(1);
    }
    ClickOk(&sheet);
    QVERIFY(sheet.isVisible());
    // OK checks the Name page too, and on refusal goes back to it.
    QCOMPARE(tabs->currentIndex(), 0);
    QCOMPARE(TakeMessages(), QStringList{"Must supply a name for the workgroup!"});
  }

  void okCopiesTheValuesAndCancelLeavesThem() {
    db::Workgroup workgroup;
    workgroup.Name = "Harbour";
    workgroup.LoginName = "harbour";
    workgroup.LoginPassword = "secret";
    workgroup.Address = "harbour.example";
    {
      // The first sheet lives in its own scope, so it is gone before the second is built on the
      // same workgroup.
      WorkgroupSheet sheet(workgroup, nullptr);
      sheet.show();
      Input(&sheet, "workgroupName")->setText("Changed");
      ClickCancel(&sheet);
      QCOMPARE(workgroup.Name, std::string("Harbour"));
    }
    WorkgroupSheet sheet(workgroup, nullptr);
    sheet.show();
    // The sheet starts from the workgroup's values, the login password among them.
    QCOMPARE(Input(&sheet, "loginPassword")->text(), QString("secret"));
    Input(&sheet, "workgroupName")->setText("Harbour Office");
    Input(&sheet, "loginName")->setText("office");
    Input(&sheet, "loginPassword")->setText("s3cret");
    Input(&sheet, "address")->setText("office.example");
    ClickOk(&sheet);
    // OK copies all four entries back into the workgroup.
    QCOMPARE(sheet.result(), int(QDialog::Accepted));
    QCOMPARE(workgroup.Name, std::string("Harbour Office"));
    QCOMPARE(workgroup.LoginName, std::string("office"));
    QCOMPARE(workgroup.LoginPassword, std::string("s3cret"));
    QCOMPARE(workgroup.Address, std::string("office.example"));
    QVERIFY(TakeMessages().isEmpty());
  }

  // A longer text would be stored whole by SQLite and then make its row
  // unreadable for every program; the inputs stop at the column's width.
  void inputsStopAtTheColumnWidth() {
    UserDialog user(noUsers_, nullptr, nullptr);
    ChangePasswordDialog password(nullptr);
    db::Workgroup workgroup;
    WorkgroupSheet sheet(workgroup, nullptr);
    const QList<QLineEdit*> inputs = user.findChildren<QLineEdit*>() +
                                     password.findChildren<QLineEdit*>() +
                                     sheet.findChildren<QLineEdit*>();
    // Two inputs in the user dialog, two in the change-password dialog and four in the sheet; a
    // changed count fails here, before the widths are checked.
    QCOMPARE(inputs.size(), 2 + 2 + 4);
    for (QLineEdit* input : inputs) {
      input->setText(QString(300, QLatin1Char('x')));
      // Setting 300 characters keeps only 255, the inputs' maximum length.
      QCOMPARE(input->text().size(), 255);
    }
  }
};

}  // namespace corvane::admin

CORVANE_QTEST_MAIN(corvane::admin::DialogsTest)
#include "DialogsTest.moc"
