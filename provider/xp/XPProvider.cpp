/*
 * Implements the transport provider object that the host calls to log on and to shut down. Each
 * instance counts as a live object of ProviderApp from construction to destruction. TransportLogon
 * checks its arguments, loads the profile settings and the storage file through ProviderApp, then
 * creates the logon object and hands it to the caller. Shutdown empties the queues, closes the
 * database and drops the support reference kept at logon.
 */
#include "provider/xp/XPProvider.h"

#include "platform/log/Log.h"
#include "platform/strings/StringIds.h"
#include "platform/ui/MessageBox.h"
#include "provider/xp/ClassFactory.h"
#include "provider/xp/ProviderApp.h"
#include "provider/xp/XPLogon.h"

namespace corvane::xp {

using mapi::HRESULT;
using mapi::ULONG;

CXPProvider::CXPProvider(ProviderApp& app) : app_(app) { app_.ObjectCreated(); }

CXPProvider::~CXPProvider() { app_.ObjectDestroyed(); }

HRESULT CXPProvider::TransportLogon(mapi::IMAPISupport* support, ULONG, const char*,
                                    ULONG* flags, mapi::MapiError** error,
                                    mapi::IXPLogon** logon) {
  // Out parameters are cleared first, so every failing return leaves them null.
  if (error) *error = nullptr;
  if (logon) *logon = nullptr;
  if (!support || !flags || !logon) return mapi::E_INVALIDARG;
  support_ = mapi::Ref<mapi::IMAPISupport>::Share(support);
  if (*flags & mapi::MAPI_UNICODE) return mapi::MAPI_E_BAD_CHARWIDTH;

  config::ProviderSettings& settings = app_.Settings();
  if (!settings.LoadFromProfile(support, true)) return mapi::MAPI_E_USER_CANCEL;
  if (!settings.SelectedUser) {
    ui::ShowMessage(strings::IDS_NO_USER_FOR_MACHINE);
    return mapi::MAPI_E_USER_CANCEL;
  }
  if (!settings.LoadFromProfile(support, false)) return mapi::MAPI_E_USER_CANCEL;
  // An empty name shows why there is no storage file; the logon goes on.
  // A storage file another process holds would mean two exchanges on one
  // pair of queues: that logon is refused.
  if (app_.Manager().LoadStorageFile(settings.Filename) == QueueStorage::LoadResult::InUse)
    return mapi::MAPI_E_USER_CANCEL;

  mapi::Ref<mapi::IXPLogon> created;
  if (mapi::Failed(CreateObject(app_, CLSID_XPLogon, mapi::IID_IXPLogon,
                                reinterpret_cast<void**>(created.Put()))))
    return mapi::E_FAIL;
  // The cast relies on CreateObject with CLSID_XPLogon producing a CXPLogon.
  static_cast<CXPLogon*>(created.Get())->SetSupport(support);
  *flags |= mapi::LOGON_SP_IDLE | mapi::LOGON_SP_POLL;
  log::Line("provider: logged on for " + settings.SelectedUser->Mailbox +
            (settings.UseModem ? " on the modem workstation" : ""));
  *logon = created.Detach();
  return mapi::S_OK;
}

HRESULT CXPProvider::Shutdown(ULONG*) {
  app_.Manager().ClearQueues();
  app_.Database().Close();
  support_.Reset();
  return mapi::S_OK;
}

}  // namespace corvane::xp
