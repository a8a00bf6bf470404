#pragma once

namespace corvane {
class MessageStore;
namespace config {
class ProviderSettings;
}
namespace db {
class Database;
class Workgroup;
}  // namespace db
}  // namespace corvane

namespace corvane::xp {

class ConnectionManager;

// The logon's exchange, once `settings` are loaded. Without `UseModem`:
// collects the selected user's received mail from the database into the
// incoming queue (saved there before the database lets it go); nothing goes
// to the network. With `UseModem`: moves the sent mail waiting in the
// database into the outgoing queue and starts the sessions with the
// workgroup's login; they then run on the event loop. A non-forced
// exchange while sessions run only takes the sent mail.
void Exchange(ConnectionManager& manager, MessageStore& store, db::Database& db,
              const config::ProviderSettings& settings, const db::Workgroup& workgroup,
              bool force);

}  // namespace corvane::xp
