#pragma once

#include "platform/mapi/MapiInterfaces.h"

namespace corvane::xp {

class ProviderApp;

// The provider object the host gets from XPProviderInit: logs on (one logon
// per call) and shuts the provider down. Lives while the host holds a
// reference; counts as a live object of the library meanwhile.
class CXPProvider final : public mapi::Object<mapi::IXPProvider> {
 public:
  explicit CXPProvider(ProviderApp& app);

  // Saves and empties the queues and closes the workgroup database.
  mapi::HRESULT Shutdown(mapi::ULONG* flags) override;
  // Reads the settings from the profile, opens the workgroup database,
  // resolves this workstation's user and loads the storage file. Refused
  // with MAPI_E_BAD_CHARWIDTH for MAPI_UNICODE, and MAPI_E_USER_CANCEL when
  // the settings or the database cannot be loaded, no user is selected
  // (message 1107), or another process holds the storage file. On success
  // asks for Idle and Poll calls through `flags`.
  mapi::HRESULT TransportLogon(mapi::IMAPISupport* support, mapi::ULONG uiParam,
                               const char* profileName, mapi::ULONG* flags,
                               mapi::MapiError** error, mapi::IXPLogon** logon) override;

 private:
  ~CXPProvider() override;

  ProviderApp& app_;
  mapi::Ref<mapi::IMAPISupport> support_;
};

}  // namespace corvane::xp
