#pragma once

namespace corvane::setup {

// crvsetup with windows: the backdrop maximised, the wizard over it, and
// after Finish the installation; Cancel installs nothing. Messages are
// shown as dialogs, the reason of a failed installation among them. Needs a
// QApplication. Returns 1 when the installation failed, else 0.
int RunWindowedSetup();

}  // namespace corvane::setup
