// admin_screenshots DIR: renders the administrator's window and dialogs
// offscreen, on a workgroup database of its own, into PNG files in DIR.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QTabWidget>

#include <cstdio>

#include "admin/model/Administration.h"
#include "admin/ui/ChangePasswordDialog.h"
#include "admin/ui/MainFrame.h"
#include "admin/ui/UserDialog.h"
#include "admin/ui/UserList.h"
#include "admin/ui/UserSplitter.h"
#include "admin/ui/WorkgroupSheet.h"
#include "tests/admin/AdminTestSupport.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestEnvironment.h"

namespace {

using namespace corvane;

// Shows the widget and lets it take its preferred size before the capture, then hides it so the
// next dialog is captured on its own. Returns whether the file was written.
bool Save(QWidget& widget, const QDir& dir, const char* name) {
  widget.show();
  widget.adjustSize();
  const bool saved = test::SaveScreenshot(widget, dir, QString::fromLatin1(name));
  widget.hide();
  return saved;
}

}  // namespace

// Exits with 2 on wrong usage and with 1 if the administration cannot start or any screenshot
// fails to save.
int main(int argc, char** argv) {
  test::PrepareTestEnvironment();
  QApplication app(argc, argv);
  // The count is checked after QApplication has been built, because QApplication removes the Qt
  // options it recognises from argc and argv.
  if (argc != 2) {
    std::fputs("usage: admin_screenshots DIR\n", stderr);
    return 2;
  }
  const QDir dir(QString::fromLocal8Bit(argv[1]));

  test::TestDatabase database(test::Backend::SQLite);
  const std::string& source = database.DataSource();
  test::InsertWorkgroup(source, {0, "Harbour Office", "harbour", "tide42", "harbour.example"});
  test::InsertUser(source, {0, "Ada Byron", "engine", "ada", true});
  test::InsertUser(source, {0, "Brian Kernel", "", "brian", true});
  test::InsertUser(source, {0, "Carla Shell", "", "carla", false});
  test::InsertUser(source, {0, "Evan Moor", "", "evan", true});
  test::InsertUser(source, {0, "Dmitri Lune", "", "dmitri", true});
  test::InsertUser(source, {0, "Édouard Vasse", "", "edouard", true});
  auto admin = admin::Administration::Start(source);
  if (!admin) return 1;

  // Each result is combined with &=, so one failure makes the exit code 1 while the remaining
  // screenshots are still taken.
  bool saved = true;
  admin::CMainFrame frame(*admin);
  frame.resize(560, 320);
  admin::CUserList* list = frame.Splitter()->List();
  // Selects the second row of the list, so the main window is captured with a user selected.
  list->setCurrentRow(1, QItemSelectionModel::ClearAndSelect);
  frame.show();
  // Saved directly rather than through Save, so that adjustSize does not override the 560 by 320
  // size set above, and the frame stays shown behind the dialogs.
  saved &= test::SaveScreenshot(frame, dir, "admin-main-window.png");

  admin::UserDialog user(admin->Users(), nullptr, &frame);
  user.SetName("Brian Kernel");
  user.SetMailbox("brian");
  user.SetActive(true);
  saved &= Save(user, dir, "admin-user-dialog.png");

  admin::ChangePasswordDialog password(&frame);
  password.SetPassword("kernel1");
  password.SetVerify("kernel1");
  saved &= Save(password, dir, "admin-change-password.png");

  admin::WorkgroupSheet sheet(admin->GetWorkgroup(), &frame);
  saved &= Save(sheet, dir, "admin-workgroup-name.png");
  // Switches the sheet to its second tab, so the same sheet is saved twice, once on each tab.
  sheet.findChild<QTabWidget*>()->setCurrentIndex(1);
  saved &= Save(sheet, dir, "admin-workgroup-address.png");
  return saved ? 0 : 1;
}
