// crvsetup: installs the workgroup mail gateway on this machine, with the
// wizard, or with --unattended from options or an answers file.
#include <QCoreApplication>

#include <cstring>

#include "platform/strings/Strings.h"
#include "platform/ui/MessageBox.h"
#include "setup/install/Unattended.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--unattended") == 0) {
    QCoreApplication app(argc, argv);
    return corvane::setup::RunUnattended(QCoreApplication::arguments().mid(2));
  }
  corvane::ui::ShowMessage(corvane::strings::IDS_SETUP_NO_WINDOWS);
  return 1;
}
