#pragma once

#include <string_view>

#include "platform/mapi/MapiInterfaces.h"

// The provider's two classes, created by class identifier through class
// factories as a host creates in-process objects.
namespace corvane::xp {

class ProviderApp;

inline constexpr mapi::Guid IID_IClassFactory = {
    0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

class IClassFactory : public mapi::IUnknown {
 public:
  static constexpr const mapi::Guid& kIID = IID_IClassFactory;
  // `outer` must be nullptr: the classes cannot be aggregated.
  virtual mapi::HRESULT CreateInstance(mapi::IUnknown* outer, const mapi::Guid& iid,
                                       void** out) = 0;
  // Nonzero keeps the library loaded; zero undoes one earlier lock.
  virtual mapi::HRESULT LockServer(int lock) = 0;

 protected:
  ~IClassFactory() = default;
};

inline constexpr mapi::Guid CLSID_XPProvider = {
    0xA3D2CA09, 0x4CF6, 0x11CF, {0x80, 0x00, 0x00, 0x00, 0xC0, 0x02, 0x49, 0x56}};
inline constexpr mapi::Guid CLSID_XPLogon = {
    0xA3D2CA08, 0x4CF6, 0x11CF, {0x80, 0x00, 0x00, 0x00, 0xC0, 0x02, 0x49, 0x56}};

// A class the library offers: its identifiers and how to make one.
struct ProviderClass {
  const mapi::Guid& clsid;
  std::string_view progId;
  mapi::IUnknown* (*create)(ProviderApp& app);  // one reference, or nullptr
};

// Both classes, the provider's first.
const ProviderClass (&ProviderClasses())[2];
const ProviderClass* FindClass(const mapi::Guid& clsid);

// A new factory for `clsid` (asked for `iid`) in `out`;
// CLASS_E_CLASSNOTAVAILABLE for a class the library does not offer.
inline constexpr mapi::HRESULT CLASS_E_CLASSNOTAVAILABLE = mapi::Code(0x80040111);
inline constexpr mapi::HRESULT CLASS_E_NOAGGREGATION = mapi::Code(0x80040110);
mapi::HRESULT GetClassObject(ProviderApp& app, const mapi::Guid& clsid, const mapi::Guid& iid,
                             void** out);

// Creates an object of `clsid` through its factory and asks it for `iid`.
mapi::HRESULT CreateObject(ProviderApp& app, const mapi::Guid& clsid, const mapi::Guid& iid,
                           void** out);

// "{A3D2CA09-4CF6-11CF-8000-0000C0024956}"
std::string FormatGuid(const mapi::Guid& guid);

}  // namespace corvane::xp

namespace corvane::xp {

// The library's class entry points, as a host resolves them.
using DllGetClassObjectFn = mapi::HRESULT (*)(const mapi::Guid* clsid, const mapi::Guid* iid,
                                              void** out);
using DllCanUnloadNowFn = mapi::HRESULT (*)();
using DllRegisterServerFn = mapi::HRESULT (*)();

}  // namespace corvane::xp
