// The captions as a window manager shows them: the window and the dialogs on
// an X server of their own (Xvfb) with a window manager (openbox), their
// titles read from the windows the manager framed, and a screenshot of each
// in the test's output folder.
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <memory>
#include <vector>

#include "admin/model/Administration.h"
#include "admin/ui/Application.h"
#include "admin/ui/ChangePasswordDialog.h"
#include "admin/ui/MainFrame.h"
#include "admin/ui/UserDialog.h"
#include "admin/ui/WorkgroupSheet.h"
#include "platform/strings/StringIds.h"
#include "platform/ui/MessageBox.h"
#include "tests/admin/AdminTestSupport.h"
#include "tests/admin/GuiTestSupport.h"
#include "tests/admin/QtTestMain.h"
#include "tests/admin/XServer.h"
#include "tests/support/TestDatabase.h"

// After the Qt headers: Xlib's macros clash with Qt names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace corvane::admin {

class TitleBarTest : public QObject {
  Q_OBJECT

 private:
  static Display* XDisplay() {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
  }

  // The raw bytes of property `name` of `window`; empty when it is not set.
  static QByteArray Property(Window window, const char* name) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    QByteArray bytes;
    if (XGetWindowProperty(XDisplay(), window, XInternAtom(XDisplay(), name, False), 0, 4096,
                           False, AnyPropertyType, &type, &format, &items, &after,
                           &data) == Success &&
        data) {
      // Xlib hands 32-bit items out as longs.
      const int size = format == 32 ? int(sizeof(long)) : format / 8;
      bytes = QByteArray(reinterpret_cast<const char*>(data), qsizetype(items) * size);
      XFree(data);
    }
    return bytes;
  }

  static std::vector<long> Numbers(Window window, const char* name) {
    const QByteArray bytes = Property(window, name);
    std::vector<long> numbers(std::size_t(bytes.size()) / sizeof(long));
    if (!numbers.empty()) std::memcpy(numbers.data(), bytes.constData(), numbers.size() * sizeof(long));
    return numbers;
  }

  // True once the window manager lists `window` among its clients and has
  // put a title bar above it.
  static bool Framed(Window window) {
    const std::vector<long> clients = Numbers(DefaultRootWindow(XDisplay()), "_NET_CLIENT_LIST");
    const std::vector<long> extents = Numbers(window, "_NET_FRAME_EXTENTS");
    return std::find(clients.begin(), clients.end(), long(window)) != clients.end() &&
           extents.size() == 4 && extents[2] > 0;
  }

  // The title bar of `window` reads `caption`, with room for it beside the
  // manager's icon and buttons (one title bar height each; at most four);
  // the screen is saved as `shot` in the output folder.
  static void ExpectTitle(QWidget* window, const QString& caption, const char* shot) {
    const Window id = window->winId();
    QVERIFY2(QTest::qWaitFor([id] { return Framed(id); }, 10000),
             "the window manager did not frame the window");
    const QString title = QString::fromUtf8(Property(id, "_NET_WM_NAME"));
    const QByteArray shown = Property(id, "_NET_WM_VISIBLE_NAME");
    QDir output(QDir::current().filePath("admin_titlebar_test-output"));
    QVERIFY(output.mkpath("."));
    // Painted once the window holds more than the server's black.
    auto painted = [window] {
      const QImage image = QGuiApplication::primaryScreen()->grabWindow(window->winId()).toImage();
      for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
          if (image.pixelColor(x, y) != QColor(Qt::black)) return true;
      return false;
    };
    QVERIFY2(QTest::qWaitFor(painted, 10000), "the window was not painted");
    const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
    QVERIFY(screen.save(output.filePath(shot)));
    QCOMPARE(title, caption);
    QCOMPARE(QString::fromLatin1(Property(id, "WM_NAME")), caption);
    QVERIFY2(shown.isEmpty() || QString::fromUtf8(shown) == caption, shown.constData());
    QFont bold = window->font();
    bold.setBold(true);
    const long titleBar = Numbers(id, "_NET_FRAME_EXTENTS")[2];
    QVERIFY2(window->width() >= QFontMetrics(bold).horizontalAdvance(caption) + 5 * titleBar,
             "the title bar is too narrow for the caption");
  }

  std::unique_ptr<test::TestDatabase> database_;
  std::unique_ptr<Administration> admin_;

 private slots:
  void initTestCase() {
    QVERIFY(XDisplay());
    const Window root = DefaultRootWindow(XDisplay());
    QVERIFY2(QTest::qWaitFor([root] { return !Property(root, "_NET_SUPPORTING_WM_CHECK").isEmpty(); },
                             10000),
             "no window manager runs");
    database_ = std::make_unique<test::TestDatabase>(test::Backend::SQLite);
    test::InsertWorkgroup(database_->DataSource(),
                          {0, "Harbour", "harbour", "secret", "harbour.example"});
    admin_ = Administration::Start(database_->DataSource());
    QVERIFY(admin_);
  }

  void cleanupTestCase() {
    admin_.reset();
    database_.reset();
  }

  void theWindowsShowTheirOwnCaptions() {
    CMainFrame frame(*admin_);
    frame.show();
    ExpectTitle(&frame, "Corvane Administrator", "main-window.png");

    UserDialog user(admin_->Users(), nullptr, &frame);
    user.show();
    ExpectTitle(&user, "User", "user-dialog.png");
    user.hide();

    ChangePasswordDialog password(&frame);
    password.show();
    ExpectTitle(&password, "Change Password", "change-password.png");
    password.hide();

    WorkgroupSheet sheet(admin_->GetWorkgroup(), &frame);
    sheet.show();
    ExpectTitle(&sheet, "Workgroup", "workgroup.png");
    sheet.hide();
  }

  void messageBoxesShowTheProgramsTitle() {
    CMainFrame frame(*admin_);
    frame.show();
    bool checked = false;
    test::OnModal<QMessageBox>([&checked](QMessageBox* box) {
      ExpectTitle(box, "Corvane Administrator", "message-box.png");
      checked = true;
      box->accept();
    });
    ui::ShowMessage(strings::IDS_ADMIN_OPEN_FAILED);
    QVERIFY(checked);
  }
};

}  // namespace corvane::admin

int main(int argc, char** argv) {
  corvane::test::PrepareTestEnvironment();
  corvane::test::XServer server;
  if (!server.UseForQt("admin_titlebar_test")) return 1;
  QProcess windowManager;
  windowManager.start("openbox", {"--sm-disable"});
  if (!windowManager.waitForStarted(10000)) {
    std::fputs("admin_titlebar_test: openbox did not start\n", stderr);
    return 1;
  }
  int result = 0;
  {
    QApplication app(argc, argv);
    corvane::admin::SetUpApplication();
    corvane::admin::TitleBarTest test;
    result = QTest::qExec(&test, argc, argv);
  }
  windowManager.terminate();
  windowManager.waitForFinished(10000);
  return result;
}

#include "TitleBarTest.moc"
