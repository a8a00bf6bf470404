// crvadmin: the administrator's program for the workgroup and its users.
#include <QApplication>

#include <memory>

#include "admin/model/Administration.h"
#include "admin/ui/MainFrame.h"
#include "admin/ui/UiText.h"
#include "platform/ui/QtMessagePresenter.h"

int main(int argc, char** argv) {
  using namespace corvane;
  QApplication app(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("Tavrik"));
  QApplication::setApplicationName(QStringLiteral("Corvane"));
  QApplication::setApplicationDisplayName(admin::UiText(strings::IDS_ADMIN_TITLE));
  // Without a display the messages go to stderr.
  const QString platform = QGuiApplication::platformName();
  if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal"))
    ui::SetPresenter(std::make_unique<ui::QtMessagePresenter>());

  std::unique_ptr<admin::Administration> administration =
      admin::Administration::Start(admin::ConfiguredDataSource());
  if (!administration) return 1;
  admin::CMainFrame frame(*administration);
  frame.show();
  return QApplication::exec();
}
