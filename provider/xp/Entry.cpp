// The library's exported entry points and its process-wide objects.

#include <dlfcn.h>

#include <QApplication>
#include <QSettings>

#include "platform/log/Log.h"
#include "platform/ras/Phonebook.h"
#include "platform/strings/StringIds.h"
#include "platform/ui/QtMessagePresenter.h"
#include "provider/config/sheet/SettingsPage.h"
#include "provider/xp/ClassFactory.h"
#include "provider/xp/ClassRegistry.h"
#include "provider/xp/ProviderApp.h"
#include "provider/xp/ServiceEntry.h"

using corvane::mapi::AllocateBufferFn;
using corvane::mapi::AllocateMoreFn;
using corvane::mapi::FreeBufferFn;
using corvane::mapi::Guid;
using corvane::mapi::HRESULT;
using corvane::mapi::ULONG;
namespace mapi = corvane::mapi;
namespace ui = corvane::ui;
namespace xp = corvane::xp;

namespace {

// Made when the library is loaded, destroyed when it is unloaded.
xp::ProviderApp theApp;

// The file this library was loaded from, for the class registry.
std::string LibraryPath() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&LibraryPath), &info) || !info.dli_fname) return {};
  return info.dli_fname;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) HRESULT XPProviderInit(
    void*, void*, AllocateBufferFn allocate, AllocateMoreFn allocateMore, FreeBufferFn free,
    ULONG, ULONG mapiVersion, ULONG* providerVersion, mapi::IXPProvider** provider) {
  if (provider) *provider = nullptr;
  if (allocate && allocateMore && free) theApp.memory = {allocate, allocateMore, free};
  if (mapiVersion > mapi::CURRENT_SPI_VERSION) return mapi::MAPI_E_VERSION;
  if (!providerVersion || !provider) return mapi::E_INVALIDARG;
  *providerVersion = mapi::CURRENT_SPI_VERSION;
  if (mapi::Failed(xp::CreateObject(theApp, xp::CLSID_XPProvider, mapi::IID_IXPProvider,
                                    reinterpret_cast<void**>(provider))))
    return mapi::E_FAIL;
  return mapi::S_OK;
}

__attribute__((visibility("default"))) HRESULT DllGetClassObject(const Guid* clsid,
                                                                 const Guid* iid, void** out) {
  if (!clsid || !iid) return mapi::E_INVALIDARG;
  return xp::GetClassObject(theApp, *clsid, *iid, out);
}

__attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
  return theApp.CanUnload() ? mapi::S_OK : mapi::S_FALSE;
}

// The host hands over its message layer before XPProviderInit: from then on
// this library's boxes are shown, or answered, as the host's own are (a
// dialog, a log line, a test's script). Without the call they are log lines.
__attribute__((visibility("default"))) void SetHostPresenter(ui::PresenterSource host) {
  if (host) ui::SetPresenter(std::make_unique<ui::ForwardingPresenter>(host));
}

// Registers both classes with this library's path. Unlike the historical
// entry point, a registry that cannot be written is reported as a failure.
__attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  xp::ClassRegistry registry(xp::ClassRegistry::DefaultPath());
  std::string error;
  // A damaged registry is replaced by one that holds at least our classes.
  if (!registry.Load(&error)) corvane::log::Line("class registry: " + error);
  const std::string library = LibraryPath();
  for (const xp::ProviderClass& type : xp::ProviderClasses())
    registry.Register({xp::FormatGuid(type.clsid), std::string(type.progId), library});
  if (!registry.Save(&error)) {
    corvane::log::Line("class registry: " + error);
    return mapi::E_FAIL;
  }
  return mapi::S_OK;
}

// The sheet is shown without an owner window, and only in a process with a
// widget application: a host without a display gets MAPI_E_NO_SUPPORT when
// it asks for the sheet.
__attribute__((visibility("default"))) HRESULT ServiceEntry(
    void*, void*, mapi::IMAPISupport* support, ULONG, ULONG flags, ULONG context,
    ULONG propCount, const mapi::PropValue* props, mapi::IProviderAdmin* admin,
    mapi::MapiError** error) {
  if (error) *error = nullptr;
  corvane::ras::Phonebook phonebook(corvane::ras::Phonebook::DefaultPath());
  QSettings machine("Tavrik", "Corvane");
  if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
    return xp::RunServiceEntry(theApp, phonebook, machine, support, flags, context, propCount, props, admin,
                               xp::SheetRunner());
  // With a display the sheet's messages are message boxes over it, for
  // the call, whatever the host's layer does otherwise.
  std::unique_ptr<ui::MessagePresenter> previous =
      ui::SetPresenter(std::make_unique<ui::QtMessagePresenter>(
          corvane::config::SheetText(corvane::strings::IDS_SETTINGS_CAPTION)));
  const HRESULT result = xp::RunServiceEntry(theApp, phonebook, machine, support, flags, context, propCount,
                                             props, admin, xp::ExecSheet);
  ui::SetPresenter(std::move(previous));
  return result;
}

}  // extern "C"
