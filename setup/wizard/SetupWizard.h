#pragma once

#include <QString>
#include <QWizard>

#include "setup/SetupKeys.h"
#include "setup/install/InstallAnswers.h"

class QSettings;

namespace corvane::ras {
class Phonebook;
}

namespace corvane::setup {

class DataSourceCatalog;

// What the pages share: where the answers are kept, what they were when
// the wizard started, and the answers collected so far. The wizard owns it;
// the settings, catalog and phonebook belong to the wizard's owner and
// outlive it.
struct WizardState {
  QSettings& registry;
  DataSourceCatalog& catalog;
  ras::Phonebook& phonebook;
  QString storageDirectory;  // where the provider's storage file goes
  SetupValues values;        // each page's controls start from these
  InstallAnswers answers;
};

// "Corvane Setup": eight pages that collect the installation's answers.
// Moving on from a page with Next (the last one with Finish) checks it and
// stores its keys; Back stores nothing. Joining an existing workgroup
// database skips the Workgroup page, and a machine without the modem skips
// the Mail Server and Attachments pages, in both directions. After Finish
// (exec() returns Accepted) Answers() is complete; installing is the
// caller's.
class SetupWizard final : public QWizard {
  Q_OBJECT

 public:
  enum PageId { Welcome, Database, Workgroup, User, Modem, MailServer, Attachments, Connection };

  SetupWizard(QSettings& registry, DataSourceCatalog& catalog, ras::Phonebook& phonebook,
              QString storageDirectory, QWidget* parent = nullptr);

  const InstallAnswers& Answers() const { return state_.answers; }

 private:
  WizardState state_;
};

}  // namespace corvane::setup
