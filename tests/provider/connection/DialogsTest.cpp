/*
 * Qt Test suite for the dial-up dialogs, run through CORVANE_QTEST_MAIN against a phonebook in a
 * temporary directory. It checks that Connect To shows and returns credentials, and that
 * Connecting ends with the result and status of the dial it drives. It also checks that Connecting
 * can be cancelled mid-dial and that the prompts are headless without a display. initTestCase
 * writes the phonebook before the other private slots run in declaration order. All slots share
 * one RasService and one ScriptedPresenter, so a slot that compares box texts clears the presenter
 * first.
 */
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include "platform/strings/StringIds.h"
#include "platform/strings/Strings.h"
#include "provider/connection/ui/ConnectToDialog.h"
#include "provider/connection/ui/ConnectingDialog.h"
#include "provider/connection/ui/WidgetPrompts.h"
#include "tests/admin/QtTestMain.h"

namespace corvane::connection {

class DialogsTest : public QObject {
  Q_OBJECT

 private:
  static ras::DialParams Params(std::string entry) {
    ras::DialParams params;
    params.entryName = std::move(entry);
    return params;
  }

  // An entry with only a name and an up command; the command's exit status or delay picks the
  // outcome each dial test expects.
  static ras::PhonebookEntry Entry(std::string name, std::string up = {}) {
    ras::PhonebookEntry e;
    e.name = std::move(name);
    e.up = std::move(up);
    return e;
  }

  QTemporaryDir dir_;
  ras::Phonebook phonebook_{dir_.filePath("phonebook.ini").toStdString()};
  ras::RasService ras_{phonebook_};
  ui::ScriptedPresenter boxes_;

 private slots:
  // lan comes up, fails exits 1, busy exits 2, and slow sleeps long enough to be cancelled
  // mid-dial.
  void initTestCase() {
    QCOMPARE(phonebook_.Write({Entry("lan"), Entry("fails", "exit 1"), Entry("busy", "exit 2"),
                               Entry("slow", "sleep 30")}),
             0u);
  }

  void connectToShowsAndTakesTheCredentials() {
    ras::DialParams params = Params("Office");
    params.userName = "max";
    params.password = "old";
    ConnectToDialog dialog(params);
    QCOMPARE(dialog.windowTitle(), QString("Connect To"));
    QCOMPARE(dialog.findChild<QLabel*>("entryName")->text(), QString("Office"));
    auto* user = dialog.findChild<QLineEdit*>("userName");
    auto* password = dialog.findChild<QLineEdit*>("password");
    QCOMPARE(user->text(), QString("max"));
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    QVERIFY(!dialog.findChild<QCheckBox*>("savePassword")->isChecked());
    user->setText("ada");
    password->setText("new");
    dialog.findChild<QCheckBox*>("savePassword")->setChecked(true);
    // ApplyTo copies the edited fields back into params, and SavePassword reads the check box.
    dialog.ApplyTo(params);
    QCOMPARE(params.userName, std::string("ada"));
    QCOMPARE(params.password, std::string("new"));
    QVERIFY(dialog.SavePassword());
  }

  // Each row gives an entry, the exec result and the last status shown. The busy entry still ends
  // Accepted.
  void connectingEndsAsTheDialEnds_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("status");
    QTest::newRow("connected") << "lan" << int(QDialog::Accepted) << "Status: Initialising Modem...";
    QTest::newRow("failed") << "fails" << int(QDialog::Rejected) << "Status: Dialing...";
    QTest::newRow("port_already_open") << "busy" << int(QDialog::Accepted) << "Status: Dialing...";
  }

  void connectingEndsAsTheDialEnds() {
    QFETCH(QString, entry);
    QFETCH(int, result);
    QFETCH(QString, status);
    ras::DialParams params = Params(entry.toStdString());
    ras::Handle handle = 0;
    ConnectingDialog dialog(ras_, params, handle, boxes_);
    QCOMPARE(dialog.exec(), result);
    QCOMPARE(dialog.windowTitle(), "Connecting to " + entry);
    QCOMPARE(dialog.StatusText(), status);
    // A handle is set even when the dial failed, and it is hung up before the next row.
    QVERIFY(handle != 0);
    ras_.HangUp(handle);
  }

  void connectingCanBeCancelled() {
    ras::DialParams params = Params("slow");
    ras::Handle handle = 0;
    ConnectingDialog dialog(ras_, params, handle, boxes_);
    // Passing &dialog as context drops this connection when the dialog is destroyed, so later
    // dials on ras_ do not reach it. The click is queued with a zero timer so it runs from the
    // dialog's own event loop after the signal handler returns.
    connect(&ras_, &ras::RasService::DialEvent, &dialog, [&](quint32, quint32 state, quint32) {
      if (state != ras::StateConnectDevice) return;
      for (auto* button : dialog.findChildren<QPushButton*>())
        if (button->text() == "&Cancel") QTimer::singleShot(0, button, &QPushButton::click);
    });
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QCOMPARE(dialog.StatusText(), QString("Status: Dialing..."));
    // Hanging up the cancelled dial's handle must succeed.
    QCOMPARE(ras_.HangUp(handle), 0u);
  }

  void connectingAnUnknownEntrySaysSo() {
    ras::DialParams params = Params("nowhere");
    ras::Handle handle = 0;
    // boxes_ is shared by all slots, so it is cleared before its texts are compared.
    boxes_.Clear();
    ConnectingDialog dialog(ras_, params, handle, boxes_);
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    // For the dialog alone, an unknown entry fails within the dial and is reported as a connect
    // failure.
    QCOMPARE(boxes_.Texts(), std::vector<std::string>{
                                 strings::Format(strings::IDS_DIALUP_CONNECT_FAILED, "nowhere")});
  }

  void withoutADisplayThePromptsAreHeadless() {
    // The suite expects the offscreen platform, where MakeDialUpPrompts must give prompts that are
    // not interactive.
    QCOMPARE(QApplication::platformName(), QString("offscreen"));
    QVERIFY(!MakeDialUpPrompts(boxes_)->Interactive());
  }
};

}  // namespace corvane::connection

CORVANE_QTEST_MAIN(corvane::connection::DialogsTest)
#include "DialogsTest.moc"
