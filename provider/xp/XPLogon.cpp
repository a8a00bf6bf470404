#include "provider/xp/XPLogon.h"

#include <cstring>

#include "db/Workgroup.h"
#include "provider/xp/ConnectionManager.h"
#include "provider/xp/Exchange.h"
#include "provider/xp/ProviderApp.h"

namespace corvane::xp {

using mapi::HRESULT;
using mapi::ULONG;

// A logon starts with no hang-up declined; the link remembers a declined
// question for as long as this logon lasts.
CXPLogon::CXPLogon(ProviderApp& app) : app_(app), lastConnect_(app.clock()) {
  app_.ObjectCreated();
  app_.DialUpLink().BeginLogon();
}

CXPLogon::~CXPLogon() {
  app_.Manager().SetChangedHook(nullptr);
  app_.ObjectDestroyed();
}

void CXPLogon::SetSupport(mapi::IMAPISupport* support) {
  support_ = mapi::Ref<mapi::IMAPISupport>::Share(support);
  app_.Manager().SetChangedHook([this] { QueuesChanged(); });
  // With nothing saved yet, the call only tells whether the host commits.
  mapi::ULONG committed = 0;
  batchedCommit_ = support && support->CommitSavedMessages(&committed) != mapi::MAPI_E_NO_SUPPORT;
}

bool CXPLogon::LoadSettings() { return app_.Settings().LoadFromProfile(support_.Get(), false); }

bool CXPLogon::Exchange(bool force) {
  if (!LoadSettings()) return false;
  const db::Workgroup* workgroup = db::Workgroup::Current();
  if (!workgroup) return false;
  xp::Exchange(app_.Manager(), app_.Store(), app_.Database(), app_.Settings(), *workgroup, force);
  return true;
}

void CXPLogon::SetStatus(ULONG code) {
  status_ = code;
  if (!support_) return;
  mapi::PropValue status{};
  status.tag = mapi::PR_STATUS_CODE;
  status.value.l = static_cast<mapi::LONG>(code);
  support_->ModifyStatusRow(1, &status, mapi::STATUSROW_UPDATE);
}

void CXPLogon::EndFlushWhenDone() {
  constexpr ULONG flush = mapi::STATUS_INBOUND_FLUSH | mapi::STATUS_OUTBOUND_FLUSH;
  if (!(status_ & flush) || app_.Manager().Busy()) return;
  const std::string& failure = app_.Manager().ExchangeFailure();
  status_ = (status_ & ~flush) | (failure.empty() ? 0 : mapi::STATUS_FAILURE);
  if (!support_) return;
  // The code and its reason change together.
  mapi::PropValue status[2]{};
  status[0].tag = mapi::PR_STATUS_CODE;
  status[0].value.l = static_cast<mapi::LONG>(status_);
  status[1].tag = mapi::PR_STATUS_STRING;
  status[1].value.str = const_cast<char*>(failure.c_str());
  support_->ModifyStatusRow(2, status, mapi::STATUSROW_UPDATE);
}

void CXPLogon::QueuesChanged() {
  EndFlushWhenDone();
  const ConnectionManager& manager = app_.Manager();
  // Once the sessions ended, mail staged meanwhile waits for its commit
  // at the next Poll too.
  const bool waiting = manager.ActiveSessions() == 0
                           ? manager.HasIncoming() || manager.SavedIncoming() > 0
                           : DeliverableDuringSessions();
  if (support_ && waiting) support_->SpoolerNotify(mapi::NOTIFY_NEWMAIL, nullptr);
}

HRESULT CXPLogon::AddressTypes(ULONG*, ULONG* typeCount, char*** types, ULONG* uidCount,
                               mapi::MapiUid*** uids) {
  if (!typeCount || !types || !uidCount || !uids) return mapi::E_INVALIDARG;
  // Ours, valid while the logon lives.
  *typeCount = 1;
  *types = addressTypes_;
  *uidCount = 0;
  *uids = nullptr;
  return mapi::S_OK;
}

HRESULT CXPLogon::RegisterOptions(ULONG* flags, ULONG* optionCount, mapi::OptionData** options) {
  if (!flags || !optionCount || !options) return mapi::E_INVALIDARG;
  *flags = 0;
  *optionCount = 0;
  *options = nullptr;
  void* block = nullptr;
  if (mapi::Failed(app_.memory.allocate(sizeof(mapi::OptionData), &block)))
    return mapi::E_OUTOFMEMORY;
  std::memset(block, 0, sizeof(mapi::OptionData));
  // The address type lives in the option's own chain, so one free releases all.
  void* type = nullptr;
  if (mapi::Failed(app_.memory.allocateMore(sizeof addressType_, block, &type))) {
    app_.memory.free(block);
    return mapi::E_OUTOFMEMORY;
  }
  std::memcpy(type, addressType_, sizeof addressType_);
  auto* option = static_cast<mapi::OptionData*>(block);
  option->flags = mapi::OPTION_TYPE_MESSAGE;
  option->adrType = static_cast<char*>(type);
  *optionCount = 1;
  *options = option;
  return mapi::S_OK;
}

// The status follows this notification alone: nothing is kept between them.
HRESULT CXPLogon::TransportNotify(ULONG* flags, void**) {
  if (!flags) return mapi::E_INVALIDARG;
  ULONG status = mapi::STATUS_AVAILABLE;
  if (*flags & mapi::NOTIFY_BEGIN_INBOUND) status |= mapi::STATUS_INBOUND_ENABLED;
  if (*flags & mapi::NOTIFY_END_INBOUND) status &= ~mapi::STATUS_INBOUND_ENABLED;
  if (*flags & mapi::NOTIFY_BEGIN_INBOUND_FLUSH) status |= mapi::STATUS_INBOUND_ENABLED;
  if (*flags & mapi::NOTIFY_BEGIN_OUTBOUND) status |= mapi::STATUS_OUTBOUND_ENABLED;
  if (*flags & mapi::NOTIFY_END_OUTBOUND) status &= ~mapi::STATUS_OUTBOUND_ENABLED;
  if (*flags & mapi::NOTIFY_BEGIN_OUTBOUND_FLUSH) status |= mapi::STATUS_OUTBOUND_ENABLED;
  SetStatus(status);
  return mapi::S_OK;
}

HRESULT CXPLogon::Idle(ULONG) {
  EndFlushWhenDone();
  const std::time_t now = app_.clock();
  if (!LoadSettings()) return kFailed;
  const config::ProviderSettings& settings = app_.Settings();
  bool connect = false;
  if (!startupDone_ && settings.ConnectAtStartup) {
    startupDone_ = true;
    connect = true;
  } else if (settings.ConnectOption == 1) {
    connect = (now - lastConnect_) / 60 >= settings.ConnectFreq;
  }
  if (connect) {
    lastConnect_ = now;
    if (!Exchange(false)) return kFailed;
  }
  app_.DialUpLink().HangUpWhenIdle(settings);
  return mapi::S_OK;
}

HRESULT CXPLogon::TransportLogoff(ULONG) {
  // The support object is let go last: the settings are read through it.
  struct Release {
    mapi::Ref<mapi::IMAPISupport>& support;
    ~Release() { support.Reset(); }
  } release{support_};
  CommitDelivered();
  // Staged while sessions still run: not committed, so the host drops them,
  // and they are offered again at the next logon.
  app_.Manager().ForgetSavedIncoming();
  if (!LoadSettings()) return kFailed;
  if (app_.Settings().ConnectOption == 2 && !Exchange(false)) return kFailed;
  app_.DialUpLink().HangUpAtLogoff(app_.Settings());
  return mapi::S_OK;
}

HRESULT CXPLogon::EndMessage(ULONG, ULONG*) { return mapi::S_OK; }

// No status object is offered; the out-parameters are never left unset.
HRESULT CXPLogon::OpenStatusEntry(const mapi::Guid*, ULONG, ULONG* objectType,
                                  mapi::IUnknown** status) {
  if (objectType) *objectType = 0;
  if (status) *status = nullptr;
  return mapi::MAPI_E_NO_SUPPORT;
}

HRESULT CXPLogon::ValidateState(ULONG, ULONG) { return mapi::S_OK; }

HRESULT CXPLogon::FlushQueues(ULONG, ULONG, const std::uint8_t*, ULONG flags) {
  if (!Exchange(true)) return kFailed;
  ULONG status = 0;
  if (flags & mapi::FLUSH_DOWNLOAD) status |= mapi::STATUS_INBOUND_FLUSH;
  if (flags & mapi::FLUSH_UPLOAD) status |= mapi::STATUS_OUTBOUND_FLUSH;
  SetStatus(status);
  return mapi::S_OK;
}

}  // namespace corvane::xp
