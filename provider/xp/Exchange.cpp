#include "provider/xp/Exchange.h"

#include "db/Workgroup.h"
#include "provider/xp/ConnectionManager.h"

namespace corvane::xp {

void Exchange(ConnectionManager& manager, MessageStore& store, db::Database& db,
              const ExchangeSettings& settings, const db::Workgroup& workgroup,
              const db::User& user, bool force) {
  if (!settings.useModem) {
    manager.CollectReceived(store, db, user);
    return;
  }
  manager.TakeSentMessages(store, db);
  ExchangeRequest request;
  request.dialUpName = settings.dialUpName;
  request.hostAddress = settings.hostAddress;
  request.loginName = workgroup.LoginName;
  request.loginPassword = workgroup.LoginPassword;
  request.useMIME = settings.attachmentOptions == 0;
  request.smtpOnly = settings.smtpOnly;
  request.force = force;
  request.silent = settings.silentConnection;
  manager.StartExchange(request);
}

}  // namespace corvane::xp
