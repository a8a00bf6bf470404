// crvsetup: installs the workgroup mail gateway on this machine, with the
// wizard, or with --unattended from options or an answers file.
#include <QApplication>

#include <cstring>

#include "platform/strings/Strings.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/QtMessagePresenter.h"
#include "setup/install/Unattended.h"
#include "setup/wizard/WindowedSetup.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--unattended") == 0) {
    QCoreApplication app(argc, argv);
    return corvane::setup::RunUnattended(QCoreApplication::arguments().mid(2));
  }
  if (!corvane::ui::DisplayAvailable()) {
    corvane::ui::ShowMessage(corvane::strings::IDS_SETUP_NO_WINDOWS);
    return 1;
  }
  QApplication app(argc, argv);
  return corvane::setup::RunWindowedSetup();
}
