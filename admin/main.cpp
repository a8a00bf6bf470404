// crvadmin: the administrator's program for the workgroup and its users.
#include <QApplication>

#include <memory>

#include "admin/model/Administration.h"
#include "admin/ui/Application.h"
#include "admin/ui/MainFrame.h"

int main(int argc, char** argv) {
  using namespace corvane;
  QApplication app(argc, argv);
  // Installs the message presenter before Start, so messages shown while opening the database
  // already use it.
  admin::SetUpApplication();
  std::unique_ptr<admin::Administration> administration =
      admin::Administration::Start(admin::ConfiguredDataSource());
  // Start has already shown its message.
  if (!administration) return 1;
  admin::CMainFrame frame(*administration);
  frame.show();
  return QApplication::exec();
}
