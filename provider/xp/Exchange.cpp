/*
 * Builds one exchange from the settings: a database collection for the selected user when the
 * modem is off, otherwise an ExchangeRequest filled from the settings and the workgroup's login
 * and handed to the manager.
 */
#include "provider/xp/Exchange.h"

#include "db/Workgroup.h"
#include "provider/config/ProviderSettings.h"
#include "provider/xp/ConnectionManager.h"

namespace corvane::xp {

void Exchange(ConnectionManager& manager, MessageStore& store, db::Database& db,
              const config::ProviderSettings& settings, const db::Workgroup& workgroup,
              bool force) {
  if (!settings.UseModem) {
    // With no selected user, nothing is collected.
    if (settings.SelectedUser) manager.CollectReceived(store, db, *settings.SelectedUser);
    return;
  }
  manager.TakeSentMessages(store, db);
  ExchangeRequest request;
  request.dialUpName = settings.DialUpName;
  request.hostAddress = settings.HostAddress;
  request.loginName = workgroup.LoginName;
  request.loginPassword = workgroup.LoginPassword;
  // Only AttachmentOptions 0 asks for MIME; any other value turns it off.
  request.useMIME = settings.AttachmentOptions == 0;
  request.smtpOnly = settings.SMTPOnly;
  request.force = force;
  request.silent = settings.SilentConnection;
  manager.StartExchange(request);
}

}  // namespace corvane::xp
