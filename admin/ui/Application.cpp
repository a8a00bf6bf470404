/*
 * Prepares the QApplication with the organisation and application names that ConfiguredDataSource
 * also gives QSettings. Except on the offscreen and minimal platforms, it installs a message-box
 * presenter titled from the string table.
 */
#include "admin/ui/Application.h"

#include <QApplication>

#include <memory>

#include "admin/ui/UiText.h"
#include "platform/ui/QtMessagePresenter.h"

namespace corvane::admin {

void SetUpApplication() {
  QApplication::setOrganizationName(QStringLiteral("Tavrik"));
  QApplication::setApplicationName(QStringLiteral("Corvane"));
  // Without a display the messages go to stderr.
  const QString platform = QGuiApplication::platformName();
  if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal"))
    ui::SetPresenter(std::make_unique<ui::QtMessagePresenter>(UiText(strings::IDS_ADMIN_TITLE)));
}

}  // namespace corvane::admin
