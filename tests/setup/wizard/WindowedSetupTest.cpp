// crvsetup's windowed run in a home of its own: Cancel installs nothing and
// keeps what the pages stored; Finish hands the answers to the installation,
// whose outcome is shown as a dialog (here a failure: this test's folder is
// no staged tree).
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>

#include "setup/wizard/SetupWizard.h"
#include "setup/wizard/WindowedSetup.h"
#include "tests/admin/GuiTestSupport.h"
#include "tests/admin/QtTestMain.h"

namespace corvane::setup {

using test::OnModal;

// Runs `RunWindowedSetup` with a home folder of its own and drives its modal wizard through
// `OnModal` handlers. Each handler runs once the dialog is shown and must close it, or the run
// would not return.
class WindowedSetupTest : public QObject {
  Q_OBJECT

 private:
  // A fresh reader of the settings file under the temporary home, so the checks see only what the
  // run wrote to disk.
  QSettings Stored() const {
    return QSettings(home_.filePath(".config/Tavrik/Corvane.conf"), QSettings::IniFormat);
  }

  // Answers the Database page with a new data source and moves on.
  void LeaveDatabasePage(SetupWizard* wizard) {
    // The first Next leaves Welcome. A new name on a new file makes the second Next land on the
    // Workgroup page.
    wizard->next();
    wizard->currentPage()->findChild<QComboBox*>("1007")->setEditText("Harbour");
    wizard->currentPage()->findChild<QLineEdit*>("1008")->setText(home_.filePath("workgroup.db"));
    wizard->next();
  }

  QTemporaryDir home_;

 private slots:
  void initTestCase() {
    QVERIFY(home_.isValid());
    // The environment must point into the temporary folder before any run, so the settings, the
    // menu entry and any installation go there and not into the real home.
    setenv("HOME", qPrintable(home_.path()), 1);
    setenv("XDG_CONFIG_HOME", qPrintable(home_.filePath(".config")), 1);
    setenv("XDG_DATA_HOME", qPrintable(home_.filePath(".local/share")), 1);
  }

  void cancelInstallsNothingAndKeepsWhatWasStored() {
    int reached = -1;
    OnModal<SetupWizard>([&](SetupWizard* wizard) {
      LeaveDatabasePage(wizard);
      reached = wizard->currentId();
      wizard->reject();
    });
    // A cancelled run returns 0, and the Database page's answer is stored already because leaving
    // a page stores it.
    QCOMPARE(RunWindowedSetup(), 0);
    QCOMPARE(reached, int(SetupWizard::Workgroup));
    QCOMPARE(Stored().value("Storage/DataSourceName").toString(), "Harbour");
    // With no applications folder, no menu entry was written, so the installation did not run.
    QVERIFY(!QDir(home_.filePath(".local/share/applications")).exists());
  }

  void finishRunsTheInstallationAndShowsItsOutcome() {
    QString outcome;
    int reached = -1;
    OnModal<SetupWizard>([&](SetupWizard* wizard) {
      LeaveDatabasePage(wizard);
      for (const auto& [id, text] : {std::pair{"1010", "harbour"}, {"1004", "tide42"},
                                     {"1011", "harbour.example"}})
        wizard->currentPage()->findChild<QLineEdit*>(id)->setText(text);
      wizard->next();
      wizard->currentPage()->findChild<QLineEdit*>("1013")->setText("Brian Kernel");
      wizard->currentPage()->findChild<QLineEdit*>("1014")->setText("brian");
      wizard->next();
      // Choosing 1016 makes Next go from the Modem page straight to the Connection page.
      wizard->currentPage()->findChild<QRadioButton*>("1016")->click();
      wizard->next();
      reached = wizard->currentId();
      // Rejecting ends the modal run so the `QCOMPARE` below reports the wrong page instead of the
      // test hanging.
      if (reached != SetupWizard::Connection) return wizard->reject();
      // The handler is registered before Finish because the outcome box opens modally inside the
      // click.
      OnModal<QMessageBox>([&](QMessageBox* box) {
        outcome = box->text();
        box->button(QMessageBox::Ok)->click();
      });
      wizard->button(QWizard::FinishButton)->click();
    });
    const int result = RunWindowedSetup();
    QCOMPARE(reached, int(SetupWizard::Connection));
    // The installation fails in this folder, so the run returns 1 and the message starts with the
    // failure text.
    QCOMPARE(result, 1);
    QVERIFY2(outcome.startsWith("The SMTP Mail gateway Installation failed."), qPrintable(outcome));
    QCOMPARE(Stored().value("Workgroup/HostName").toString(), "harbour");
    // Finishing stores the Modem page's LAN answer as 0 and the Connection page's default
    // frequency of 30.
    QCOMPARE(Stored().value("Host/UseModem").toInt(), 0);
    QCOMPARE(Stored().value("Connection/ConnectFreq").toInt(), 30);
  }
};

}  // namespace corvane::setup

CORVANE_QTEST_MAIN(corvane::setup::WindowedSetupTest)
#include "WindowedSetupTest.moc"
