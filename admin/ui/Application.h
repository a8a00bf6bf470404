#pragma once

namespace corvane::admin {

// Names the application for its settings (organisation "Tavrik",
// application "Corvane") and, on a display, shows messages in message boxes
// titled "Corvane Administrator". Call once the QApplication exists.
//
// No display name is set: the platform would append it to every window's
// title, and the window manager would show "User — Corvane Administrator"
// cut off in the user dialog's title bar.
void SetUpApplication();

}  // namespace corvane::admin
