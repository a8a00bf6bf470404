/*
 * Builds the setup wizard around one WizardState, whose saved values are read from the settings
 * once, at construction. Each of the eight pages gets a reference to that same state and is
 * registered under its PageId, with Welcome as the start page.
 */
#include "setup/wizard/SetupWizard.h"

#include <utility>

#include "platform/strings/StringIds.h"
#include "provider/config/sheet/SettingsPage.h"
#include "setup/wizard/SetupPages.h"
#include "setup/wizard/SidePicture.h"

namespace corvane::setup {

SetupWizard::SetupWizard(QSettings& registry, DataSourceCatalog& catalog,
                         ras::Phonebook& phonebook, QString storageDirectory, QWidget* parent)
    : QWizard(parent),
      state_{registry, catalog, phonebook, std::move(storageDirectory),
             LoadSetupValues(registry), InstallAnswers{}} {
  setWindowTitle(config::SheetText(strings::IDS_SETUP_TITLE));
  setWizardStyle(QWizard::ClassicStyle);
  setPixmap(QWizard::WatermarkPixmap, DrawSidePicture());
  setPage(Welcome, new WelcomePage(state_));
  setPage(Database, new DatabasePage(state_));
  setPage(Workgroup, new WorkgroupPage(state_));
  setPage(User, new UserPage(state_));
  setPage(Modem, new ModemPage(state_));
  setPage(MailServer, new MailServerPage(state_));
  setPage(Attachments, new AttachmentsPage(state_));
  setPage(Connection, new ConnectionPage(state_));
  setStartId(Welcome);
}

}  // namespace corvane::setup
