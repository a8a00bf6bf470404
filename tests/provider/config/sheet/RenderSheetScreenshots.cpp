// settings_sheet_screenshots DIR: renders each page of the settings sheet
// offscreen, over sample users and a sample phonebook, into PNG files in DIR.
#include <QApplication>
#include <QDir>
#include <QTabWidget>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

#include "db/Database.h"
#include "db/Workgroup.h"
#include "platform/ras/Phonebook.h"
#include "provider/config/ProviderSettings.h"
#include "provider/config/sheet/SMTPSettings.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestEnvironment.h"

// Builds the sample data and the sheet, then writes one PNG per tab. The test environment is
// prepared before the QApplication exists, and a wrong argument count exits with 2. The phonebook
// is written into a scratch directory that lasts as long as `main`. Its two entries give the Host
// page a dial-up list, and the selected dial-up name matches the first entry. A connection test
// that does nothing is set so the Security page looks the way it does when a host can be tested.
// Each tab is made current and the sheet resized before its capture. Files are named from `names`
// in tab order, and the exit code is 1 if any capture was not saved.
int main(int argc, char** argv) {
  using namespace corvane;
  test::PrepareTestEnvironment();
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fputs("usage: settings_sheet_screenshots DIR\n", stderr);
    return 2;
  }
  const QDir dir(QString::fromLocal8Bit(argv[1]));
  QTemporaryDir scratch;
  ras::Phonebook phonebook(scratch.filePath("phonebook.ini").toStdString());
  phonebook.Write({{.name = "Harbour ISP", .up = "pon harbour"}, {.name = "Office router"}});

  db::UserList users;
  for (const char* name : {"Ada Byron", "Brian Kernel", "Evan Moor"}) {
    auto user = std::make_unique<db::User>();
    user->Name = name;
    users.Append(std::move(user));
  }
  db::Database database;
  config::ProviderSettings settings(database, users);
  settings.SelectedUser = users.At(1);
  settings.HostAddress = "mail.harbour.example";
  settings.DialUpName = "Harbour ISP";
  settings.ConnectOption = 1;
  settings.ConnectFreq = 30;
  settings.AutoDisconnect = true;
  settings.HangUpMinutes = 5;
  settings.Filename = "/home/brian/.local/share/corvane/queues.dat";
  settings.DataSourceName = "Harbour";

  config::SMTPSettings sheet(users, phonebook);
  sheet.CopyFrom(settings);
  // Shown as with a host to test against; nothing is pressed here.
  sheet.SetConnectionTest([](const std::string&, const config::SecurityPage&) {});
  sheet.show();
  const char* names[] = {"details", "host", "connection", "attachments", "storage", "security"};
  bool saved = true;
  for (int page = 0; page < sheet.Tabs().count(); ++page) {
    sheet.Tabs().setCurrentIndex(page);
    sheet.adjustSize();
    saved &= test::SaveScreenshot(sheet, dir, QStringLiteral("settings-%1.png").arg(names[page]));
  }
  return saved ? 0 : 1;
}
