/*
 * Reads the Caps, Num and Scroll Lock indicators through the XKB extension on Qt's X11 connection.
 */
#include "admin/ui/LockKeys.h"

#include <QGuiApplication>

// After the Qt headers: Xlib defines macros that clash with Qt names.
#include <X11/XKBlib.h>

namespace corvane::admin {
namespace {

bool IndicatorOn(Display* display, const char* name) {
  // True asks only for an existing atom, giving 0 rather than creating one when the server does
  // not know the name.
  const Atom atom = XInternAtom(display, name, True);
  if (atom == 0) return false;
  Bool on = False;
  if (!XkbGetNamedIndicator(display, atom, nullptr, &on, nullptr, nullptr)) return false;
  return on != False;
}

}  // namespace

LockKeyState ReadLockKeys() {
  // qGuiApp is null before the application exists, and the interface is null on platforms other
  // than X11.
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  Display* display = x11 ? x11->display() : nullptr;
  if (!display) return {};
  return {IndicatorOn(display, "Caps Lock"), IndicatorOn(display, "Num Lock"),
          IndicatorOn(display, "Scroll Lock")};
}

}  // namespace corvane::admin
