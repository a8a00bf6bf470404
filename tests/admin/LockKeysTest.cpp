// The lock key indicators against a real X server (Xvfb): what the display
// reports reaches the status bar.
#include <QApplication>
#include <QLabel>
#include <QStatusBar>
#include <QTest>

#include <cstdio>
#include <cstdlib>

#include "admin/model/Administration.h"
#include "admin/ui/LockKeys.h"
#include "admin/ui/MainFrame.h"
#include "admin/ui/UserList.h"
#include "admin/ui/UserSplitter.h"
#include "tests/admin/AdminTestSupport.h"
#include "tests/admin/QtTestMain.h"
#include "tests/admin/XServer.h"
#include "tests/support/TestDatabase.h"

// After the Qt headers: Xlib's macros clash with Qt names.
#include <X11/XKBlib.h>
#include <X11/keysym.h>

namespace corvane::admin {

// Sets the X display's Caps Lock and Num Lock on the core keyboard, then checks that they show
// both through ReadLockKeys and in the main window's status bar.
class LockKeysTest : public QObject {
  Q_OBJECT

 private:
  // Returns null when the application is not on the X11 platform plugin; the test's first check
  // stops on that rather than passing a null display to Xlib.
  static Display* XDisplay() {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
  }

  // Latches the modifier bits in mask when on is true and releases them otherwise; XSync waits
  // until the server has done so, so a read right after sees the new state.
  static void Lock(unsigned mask, bool on) {
    XkbLockModifiers(XDisplay(), XkbUseCoreKbd, mask, on ? mask : 0);
    XSync(XDisplay(), False);
  }

 private slots:
  void theStatusBarShowsTheLocksTheDisplayReports() {
    QVERIFY(XDisplay());
    // Num Lock has no fixed modifier bit like LockMask; the server's modifier mapping decides its
    // bit, and zero means the keysym is mapped to none.
    const unsigned numLock = XkbKeysymToModifiers(XDisplay(), XK_Num_Lock);
    QVERIFY(numLock != 0);

    // Checked before locking, so the later true value can only come from the Lock calls.
    QVERIFY(!ReadLockKeys().capsLock);
    Lock(LockMask, true);
    Lock(numLock, true);
    QVERIFY(ReadLockKeys().capsLock);
    QVERIFY(ReadLockKeys().numLock);
    QVERIFY(!ReadLockKeys().scrollLock);

    test::TestDatabase database(test::Backend::SQLite);
    test::InsertWorkgroup(database.DataSource(), {0, "Harbour", "harbour", "secret", "h.example"});
    auto admin = Administration::Start(database.DataSource());
    QVERIFY(admin);
    CMainFrame frame(*admin);
    frame.show();
    auto indicators = [&frame] {
      QStringList texts;
      for (QLabel* label : frame.statusBar()->findChildren<QLabel*>()) texts << label->text();
      return texts;
    };
    // The labels come in the order Caps, Num, Scroll, and an unlocked key shows an empty text.
    QCOMPARE(indicators(), (QStringList{"CAP", "NUM", ""}));

    // A key let go in the window is when the indicators are read again.
    Lock(LockMask, false);
    QTest::keyRelease(frame.Splitter()->List(), Qt::Key_CapsLock);
    QCOMPARE(indicators(), (QStringList{"", "NUM", ""}));
  }
};

}  // namespace corvane::admin

// The X server must be running and chosen for Qt before QApplication is built, because the
// platform plugin opens its display then; if it cannot be used, the test exits with status 1.
int main(int argc, char** argv) {
  corvane::test::PrepareTestEnvironment();
  corvane::test::XServer server;
  if (!server.UseForQt("admin_lockkeys_test")) return 1;
  QApplication app(argc, argv);
  corvane::admin::LockKeysTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "LockKeysTest.moc"
