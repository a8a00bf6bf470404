/*
 * Qt versions of the dial-up prompts. ConnectTo runs the Connect To dialog and copies its edits
 * back only when it is accepted. Connecting runs the Connecting dialog over the caller's handle.
 * MakeDialUpPrompts chooses between these widget prompts and the headless ones, and both dialogs
 * are parented to the active window, or to none if none is active.
 */
#include "provider/connection/ui/WidgetPrompts.h"

#include <QApplication>
#include <QWidget>

#include "provider/connection/ui/ConnectToDialog.h"
#include "provider/connection/ui/ConnectingDialog.h"

namespace corvane::connection {

bool WidgetPrompts::ConnectTo(ras::DialParams& params, bool& savePassword) {
  // A drag or button press in progress would otherwise keep the mouse.
  if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
  ConnectToDialog dialog(params, QApplication::activeWindow());
  // On cancel, `params` and `savePassword` are left unchanged.
  if (dialog.exec() != QDialog::Accepted) return false;
  dialog.ApplyTo(params);
  savePassword = dialog.SavePassword();
  return true;
}

bool WidgetPrompts::Connecting(ras::RasService& ras, const ras::DialParams& params,
                               ras::Handle& handle) {
  ConnectingDialog dialog(ras, params, handle, presenter_, QApplication::activeWindow());
  return dialog.exec() == QDialog::Accepted;
}

std::unique_ptr<DialUpPrompts> MakeDialUpPrompts(ui::MessagePresenter& presenter) {
  // A plain QCoreApplication, or the offscreen and minimal platforms, cannot show dialogs, so
  // those get the headless prompts.
  const bool display = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr &&
                       QApplication::platformName() != "offscreen" &&
                       QApplication::platformName() != "minimal";
  if (display) return std::make_unique<WidgetPrompts>(presenter);
  return std::make_unique<HeadlessPrompts>(presenter);
}

}  // namespace corvane::connection
