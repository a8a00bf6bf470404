#pragma once

#include <atomic>
#include <ctime>
#include <functional>
#include <memory>

#include "db/Database.h"
#include "db/Workgroup.h"
#include "platform/mapi/MapiMemory.h"
#include "provider/config/HostSettings.h"
#include "provider/config/ProviderSettings.h"
#include "provider/message/MessageStore.h"
#include "provider/xp/ConnectionManager.h"
#include "provider/xp/ExchangeProgress.h"
#include "provider/xp/Link.h"

class QSettings;

namespace corvane::xp {

// The memory routines every structure handed to the host is allocated
// with: the host's own once XPProviderInit gave them.
struct MemoryRoutines {
  mapi::AllocateBufferFn allocate = mapi::AllocateBuffer;
  mapi::AllocateMoreFn allocateMore = mapi::AllocateMore;
  mapi::FreeBufferFn free = mapi::FreeBuffer;

  // Frees a row set (or an address list): each row's array, then the set.
  void FreeRows(mapi::RowSet* rows) const {
    if (!rows) return;
    for (mapi::ULONG i = 0; i < rows->count; ++i) free(rows->rows[i].props);
    free(rows);
  }
};

// The provider's process-wide objects: the settings, the workgroup
// database connection and its users, the message store and the connection
// manager. The library keeps one from load to unload; tests make their own.
// Destruction closes the sessions and saves the queues (the manager goes
// first), then the store, the settings and the database connection.
class ProviderApp {
 public:
  // What the library runs with: the registry defaults, the storage file,
  // the "Host" settings and the phonebook's link.
  ProviderApp();
  ProviderApp(const QSettings& registry, std::unique_ptr<Link> link,
              const QueueStorageFactory& storage, config::HostSettings host);
  ~ProviderApp();
  ProviderApp(const ProviderApp&) = delete;
  ProviderApp& operator=(const ProviderApp&) = delete;

  db::Database& Database() { return database_; }
  db::UserList& Users() { return users_; }
  config::ProviderSettings& Settings() { return settings_; }
  MessageStore& Store() { return store_; }
  ConnectionManager& Manager() { return *manager_; }
  Link& DialUpLink() { return *link_; }

  MemoryRoutines memory;
  // The time the logon's schedule runs on (tests set it).
  std::function<std::time_t()> clock = [] { return std::time(nullptr); };

  // The message reference counter: starts at 1, so the first reference
  // handed out is 2.
  mapi::ULONG NextReference() { return ++references_; }

  // Provider, logon and class factory objects alive, and locks taken on the
  // factories: the library may be unloaded only when both are 0.
  void ObjectCreated() { ++objects_; }
  void ObjectDestroyed() { --objects_; }
  void LockServer(bool lock) { lock ? ++locks_ : --locks_; }
  bool CanUnload() const { return objects_ == 0 && locks_ <= 0; }

 private:
  db::Database database_;
  db::UserList users_;
  config::ProviderSettings settings_;
  MessageStore store_;
  Link* link_;  // owned by the manager
  std::unique_ptr<ConnectionManager> manager_;
  std::unique_ptr<ExchangeProgress> progress_;  // the manager's probe
  mapi::ULONG references_ = 1;
  std::atomic<int> objects_ = 0;
  std::atomic<int> locks_ = 0;
};

}  // namespace corvane::xp
