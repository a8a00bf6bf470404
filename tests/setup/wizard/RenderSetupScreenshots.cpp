// setup_screenshots DIR: renders the setup backdrop and every page of the
// setup wizard offscreen, over sample answers, into PNG files in DIR.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>

#include "platform/ras/Phonebook.h"
#include "platform/ui/MessageBox.h"
#include "setup/wizard/SetupBackdrop.h"
#include "setup/wizard/SetupWizard.h"
#include "tests/setup/wizard/FakeCatalog.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestEnvironment.h"

// Exit codes: 2 for a bad command line, 1 if a page is not reached or any picture fails to save, 0
// otherwise.
int main(int argc, char** argv) {
  using namespace corvane;
  using setup::SetupWizard;
  test::PrepareTestEnvironment();
  QApplication app(argc, argv);
  // Arguments are checked only after `QApplication` is built, because its constructor removes the
  // Qt options it recognises from `argc` and `argv`.
  if (argc != 2) {
    std::fputs("usage: setup_screenshots DIR\n", stderr);
    return 2;
  }
  const QDir dir(QString::fromLocal8Bit(argv[1]));
  // A refused page would show its message here rather than in a box.
  ui::ScopedScriptedPresenter refusals;

  // Collected with `&=` so every picture is still attempted after one fails.
  bool saved = true;
  setup::SetupBackdrop backdrop;
  backdrop.resize(800, 500);
  backdrop.show();
  saved &= test::SaveScreenshot(backdrop, dir, "setup-backdrop.png");

  QTemporaryDir scratch;
  QSettings registry(scratch.filePath("Corvane.conf"), QSettings::IniFormat);
  // Stored answers fill the later pages' fields, so Next passes the Workgroup, User and Mail
  // Server pages without typing.
  registry.setValue("Details/UserName", "Brian Kernel");
  registry.setValue("Workgroup/HostName", "harbour");
  registry.setValue("Workgroup/Password", "tide42");
  registry.setValue("Workgroup/Address", "harbour.example");
  // A stored modem choice keeps the Mail Server and Attachments pages in the sequence, so every
  // page is pictured.
  registry.setValue("Host/UseModem", 1);
  registry.setValue("Host/HostAddress", "mail.harbour.example");
  ras::Phonebook phonebook(scratch.filePath("phonebook.ini").toStdString());
  ras::PhonebookEntry isp, router;
  isp.name = "Harbour ISP";
  isp.up = "pon harbour";
  router.name = "Office router";
  phonebook.Write({isp, router});
  setup::test::FakeCatalog catalog;
  // No listed name matches the one typed on the Database page, so that page leads on to the
  // Workgroup page.
  catalog.names = {"Harbour", "Quay"};

  SetupWizard wizard(registry, catalog, phonebook, scratch.path());
  wizard.show();
  const char* names[] = {"welcome", "database",    "workgroup",   "user",
                         "modem",   "mail-server", "attachments", "connection"};
  // The loop relies on page ids running consecutively from Welcome to Connection, and on `names`
  // being indexed by id.
  for (int page = SetupWizard::Welcome; page <= SetupWizard::Connection; ++page) {
    if (wizard.currentId() != page) {
      std::fprintf(stderr, "the wizard did not reach page %s: %s\n", names[page],
                   refusals->Texts().empty() ? "" : refusals->Texts().back().c_str());
      return 1;
    }
    auto* file = wizard.currentPage()->findChild<QLineEdit*>("1008");
    if (page == SetupWizard::Database) {
      wizard.currentPage()->findChild<QComboBox*>("1007")->setEditText("INTERNET_MAIL");
      file->setText("/srv/corvane/workgroup.mdb");
    }
    saved &= test::SaveScreenshot(wizard, dir, QStringLiteral("setup-%1.png").arg(names[page]));
    // The sample file name is not there to be created; a scratch one is.
    if (file) file->setText(scratch.filePath("workgroup.mdb"));
    // The Connection page is last, so there is no Next to press.
    if (page != SetupWizard::Connection) wizard.next();
  }
  return saved ? 0 : 1;
}
