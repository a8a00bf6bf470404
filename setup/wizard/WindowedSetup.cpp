/*
 * Runs setup in windows. A dialog presenter is installed first, so messages from both the wizard
 * and the installation appear as dialogs. The settings, data-source catalog and phonebook are
 * built on the stack so that they outlive the wizard that refers to them. Installation happens
 * only when the wizard is accepted.
 */
#include "setup/wizard/WindowedSetup.h"

#include <QSettings>

#include <memory>
#include <optional>

#include "platform/ras/Phonebook.h"
#include "platform/strings/Strings.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/QtMessagePresenter.h"
#include "provider/config/sheet/SettingsPage.h"
#include "setup/install/Installation.h"
#include "setup/wizard/HelperCatalog.h"
#include "setup/wizard/SetupBackdrop.h"
#include "setup/wizard/SetupWizard.h"

namespace corvane::setup {

int RunWindowedSetup() {
  ui::SetPresenter(
      std::make_unique<ui::QtMessagePresenter>(config::SheetText(strings::IDS_SETUP_TITLE)));
  QSettings registry(config::SheetText(strings::IDS_REGISTRY_MAKER), QStringLiteral("Corvane"));
  const InstallLayout layout = InstallLayout::Defaults();
  HelperCatalog catalog(layout.HelperLibraryPath());
  ras::Phonebook phonebook(ras::Phonebook::DefaultPath());

  SetupBackdrop backdrop;
  backdrop.showMaximized();
  SetupWizard wizard(registry, catalog, phonebook, QString::fromStdString(layout.DataDir()),
                     &backdrop);
  std::optional<ReasonCode> failure;
  if (wizard.exec() == QDialog::Accepted) {
    InstallAnswers answers = wizard.Answers();
    // The ODBC INF path comes from the layout rather than from any page, so it is added after the
    // wizard.
    answers.odbcInfPath = layout.OdbcInfPath();
    failure = Installation(layout).Run(answers);
  }
  backdrop.close();
  return failure ? 1 : 0;
}

}  // namespace corvane::setup
