/*
 * Builds the process-wide objects in two ways. The library constructor wires the phonebook link,
 * the storage file and a progress probe. The test constructor takes link, storage and host
 * settings and installs no probe.
 */
#include "provider/xp/ProviderApp.h"

#include <QSettings>

#include "provider/xp/PhonebookLink.h"
#include "provider/xp/QueueStorage.h"

namespace corvane::xp {

ProviderApp::ProviderApp()
    : settings_(database_, users_),
      link_(nullptr) {
  auto link = std::make_unique<PhonebookLink>(ras::Phonebook::DefaultPath(),
                                              [this] { return manager_->Busy(); });
  link_ = link.get();
  manager_ = std::make_unique<ConnectionManager>(std::move(link), StorageFileFactory(),
                                                 config::HostSettings::Load());
  progress_ = std::make_unique<ExchangeProgress>(*manager_);
  manager_->SetProbe(progress_.get());
}

ProviderApp::ProviderApp(const QSettings& registry, std::unique_ptr<Link> link,
                         const QueueStorageFactory& storage, config::HostSettings host)
    : settings_(registry, database_, users_),
      link_(link.get()),
      manager_(std::make_unique<ConnectionManager>(std::move(link), storage, std::move(host))) {}

ProviderApp::~ProviderApp() {
  // The manager is destroyed first and without a probe, while the store, settings and database
  // members still exist.
  manager_->SetProbe(nullptr);
  manager_.reset();
}

}  // namespace corvane::xp
