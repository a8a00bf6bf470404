/*
 * Creates the provider's objects through class factories found by class identifier. GetClassObject
 * looks the class up in a fixed two-entry table and wraps it in a factory. CreateInstance calls
 * that class's create function and asks the new object for the requested interface. Each factory
 * reports its birth and end to the ProviderApp, and LockServer forwards to it.
 */
#include "provider/xp/ClassFactory.h"

#include <cstdio>
#include <string>

#include "provider/xp/ProviderApp.h"
#include "provider/xp/XPLogon.h"
#include "provider/xp/XPProvider.h"

namespace corvane::xp {

using mapi::HRESULT;

namespace {

class ClassFactory final : public mapi::Object<IClassFactory> {
 public:
  ClassFactory(ProviderApp& app, const ProviderClass& type) : app_(app), type_(type) {
    app_.ObjectCreated();
  }

  HRESULT CreateInstance(mapi::IUnknown* outer, const mapi::Guid& iid, void** out) override {
    if (!out) return mapi::E_INVALIDARG;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    // Adopt takes the one reference that create returns, so none is added here; the caller's
    // reference comes from QueryInterface.
    mapi::Ref<mapi::IUnknown> object = mapi::Ref<mapi::IUnknown>::Adopt(type_.create(app_));
    if (!object) return mapi::E_OUTOFMEMORY;
    return object->QueryInterface(iid, out);
  }

  HRESULT LockServer(int lock) override {
    app_.LockServer(lock != 0);
    return mapi::S_OK;
  }

 private:
  // The destructor is private, so no outside code can delete a factory directly; it pairs
  // ObjectDestroyed with the constructor's ObjectCreated.
  ~ClassFactory() override { app_.ObjectDestroyed(); }

  ProviderApp& app_;
  const ProviderClass& type_;
};

mapi::IUnknown* NewProvider(ProviderApp& app) { return new CXPProvider(app); }
mapi::IUnknown* NewLogon(ProviderApp& app) { return new CXPLogon(app); }

const ProviderClass kClasses[2] = {
    {CLSID_XPProvider, "TV_XPcrvxport", NewProvider},
    {CLSID_XPLogon, "TV_XPSMTPLogon", NewLogon},
};

}  // namespace

const ProviderClass (&ProviderClasses())[2] { return kClasses; }

const ProviderClass* FindClass(const mapi::Guid& clsid) {
  for (const ProviderClass& type : kClasses)
    if (type.clsid == clsid) return &type;
  return nullptr;
}

HRESULT GetClassObject(ProviderApp& app, const mapi::Guid& clsid, const mapi::Guid& iid,
                       void** out) {
  if (!out) return mapi::E_INVALIDARG;
  *out = nullptr;
  const ProviderClass* type = FindClass(clsid);
  if (!type) return CLASS_E_CLASSNOTAVAILABLE;
  mapi::Ref<IClassFactory> factory = mapi::Ref<IClassFactory>::Adopt(new ClassFactory(app, *type));
  return factory->QueryInterface(iid, out);
}

HRESULT CreateObject(ProviderApp& app, const mapi::Guid& clsid, const mapi::Guid& iid,
                     void** out) {
  if (!out) return mapi::E_INVALIDARG;
  *out = nullptr;
  mapi::Ref<IClassFactory> factory;
  // Going through a factory as a host would means both paths share the class lookup and the same
  // creation steps.
  if (HRESULT hr = GetClassObject(app, clsid, IID_IClassFactory,
                                  reinterpret_cast<void**>(factory.Put()));
      mapi::Failed(hr))
    return hr;
  return factory->CreateInstance(nullptr, iid, out);
}

std::string FormatGuid(const mapi::Guid& g) {
  // 38 characters for the braces, 32 hex digits and 4 dashes, plus the terminator.
  char text[39];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(g.data1), g.data2, g.data3, g.data4[0], g.data4[1],
                g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
  return text;
}

}  // namespace corvane::xp
