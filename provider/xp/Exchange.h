#pragma once

#include <cstdint>
#include <string>

namespace corvane {
class MessageStore;
namespace db {
class Database;
class User;
class Workgroup;
}  // namespace db
}  // namespace corvane

namespace corvane::xp {

class ConnectionManager;

// The settings an exchange runs with, from the provider's settings record.
struct ExchangeSettings {
  bool useModem = true;
  std::string dialUpName;
  std::string hostAddress;
  std::int32_t attachmentOptions = 1;  // 0 MIME, 1 uuencode
  bool smtpOnly = false;
  bool silentConnection = false;
};

// The logon's exchange, once its settings are loaded. Without the modem:
// collects `user`'s received mail from the database into the incoming queue
// (saved there before the database forgets it); nothing goes to the network.
// With the modem: moves the sent mail waiting in the database into the
// outgoing queue and starts the sessions with the workgroup's login; the
// sessions then run on the event loop. A non-forced exchange while sessions
// run only takes the sent mail.
void Exchange(ConnectionManager& manager, MessageStore& store, db::Database& db,
              const ExchangeSettings& settings, const db::Workgroup& workgroup,
              const db::User& user, bool force);

}  // namespace corvane::xp
