// The built provider library, loaded and called as a host does.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <QTemporaryDir>

#include "platform/mapi/MapiInterfaces.h"
#include "platform/mapi/MapiMemory.h"
#include "platform/mapi/Profile.h"
#include "provider/xp/ClassFactory.h"

namespace corvane::xp {
namespace {

using mapi::HRESULT;
using mapi::ULONG;

// Loads the built library by path with dlopen and reaches it only through symbols it exports, as a
// host process would.
class LibraryTest : public testing::Test {
 protected:
  void SetUp() override {
    // Where DllRegisterServer writes its registry.
    ASSERT_TRUE(config_.isValid());
    // Set before dlopen and before any entry point runs, so whatever the library writes under the
    // config home lands in this test's temporary directory.
    setenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit().constData(), 1);
    // RTLD_NOW resolves every reference at load, so a missing dependency fails here rather than
    // mid-test; RTLD_LOCAL keeps the library's symbols out of the process's global scope.
    library_ = dlopen(CRVXPORT_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
    init_ = Resolve<mapi::XPProviderInitFn>("XPProviderInit");
    getClassObject_ = Resolve<DllGetClassObjectFn>("DllGetClassObject");
    canUnloadNow_ = Resolve<DllCanUnloadNowFn>("DllCanUnloadNow");
    registerServer_ = Resolve<DllRegisterServerFn>("DllRegisterServer");
    serviceEntry_ = Resolve<mapi::ServiceEntryFn>("ServiceEntry");
  }
  void TearDown() override {
    // Only when dlopen succeeded; SetUp can stop early after a failed load.
    if (library_) dlclose(library_);
  }

  template <class Fn>
  Fn Resolve(const char* name) {
    void* symbol = dlsym(library_, name);
    // EXPECT rather than ASSERT because ASSERT cannot return from a function with a result; a
    // missing symbol still fails the test and yields a null pointer.
    EXPECT_NE(symbol, nullptr) << name;
    return reinterpret_cast<Fn>(symbol);
  }

  HRESULT Init(ULONG version, ULONG* providerVersion, mapi::IXPProvider** provider) {
    // Passes the MAPI allocators themselves, so anything the provider allocates can be freed with
    // mapi::FreeBuffer.
    return init_(nullptr, nullptr, mapi::AllocateBuffer, mapi::AllocateMore, mapi::FreeBuffer, 0,
                 version, providerVersion, provider);
  }

  QTemporaryDir config_;
  void* library_ = nullptr;
  mapi::XPProviderInitFn init_ = nullptr;
  DllGetClassObjectFn getClassObject_ = nullptr;
  DllCanUnloadNowFn canUnloadNow_ = nullptr;
  DllRegisterServerFn registerServer_ = nullptr;
  mapi::ServiceEntryFn serviceEntry_ = nullptr;
};

TEST_F(LibraryTest, OnlyTheEntryPointsAreExported) {
  // Internal C++ symbols, looked up by mangled name, must not resolve, which checks that the
  // library exports only its entry points.
  EXPECT_EQ(dlsym(library_, "_ZN7corvane2xp11ProviderAppD1Ev"), nullptr);
  EXPECT_EQ(dlsym(library_, "_ZN7corvane4mapi12FreeBufferEPv"), nullptr);
}

TEST_F(LibraryTest, XPProviderInitChecksTheVersion) {
  ULONG version = 0;
  // Starts non-null so the test can see that a refused version sets the provider pointer to null.
  mapi::IXPProvider* provider = reinterpret_cast<mapi::IXPProvider*>(&version);
  // One above the version that is accepted below; the refusal must leave no object alive, so the
  // library can still unload.
  EXPECT_EQ(Init(0x00010011, &version, &provider), mapi::MAPI_E_VERSION);
  EXPECT_EQ(provider, nullptr);
  EXPECT_EQ(canUnloadNow_(), mapi::S_OK);

  ASSERT_EQ(Init(0x00010010, &version, &provider), mapi::S_OK);
  EXPECT_EQ(version, 0x00010010u);
  ASSERT_NE(provider, nullptr);
  void* again = nullptr;
  EXPECT_EQ(provider->QueryInterface(mapi::IID_IXPProvider, &again), mapi::S_OK);
  EXPECT_EQ(again, provider);
  // QueryInterface added a reference, so the object lives through the first Release and the
  // library stays loaded until the second.
  provider->Release();
  EXPECT_EQ(canUnloadNow_(), mapi::S_FALSE);
  provider->Release();
  EXPECT_EQ(canUnloadNow_(), mapi::S_OK);
}

TEST_F(LibraryTest, FactoriesAndTheirLocksKeepTheLibraryLoaded) {
  IClassFactory* factory = nullptr;
  ASSERT_EQ(getClassObject_(&CLSID_XPLogon, &IID_IClassFactory, reinterpret_cast<void**>(&factory)),
            mapi::S_OK);
  EXPECT_EQ(canUnloadNow_(), mapi::S_FALSE);

  mapi::IXPLogon* logon = nullptr;
  // The logon factory hands out only IXPLogon; asking it for the provider interface fails.
  EXPECT_EQ(factory->CreateInstance(nullptr, mapi::IID_IXPProvider, reinterpret_cast<void**>(&logon)),
            mapi::E_NOINTERFACE);
  ASSERT_EQ(factory->CreateInstance(nullptr, mapi::IID_IXPLogon, reinterpret_cast<void**>(&logon)),
            mapi::S_OK);
  ASSERT_NE(logon, nullptr);
  factory->LockServer(1);
  factory->Release();
  EXPECT_EQ(canUnloadNow_(), mapi::S_FALSE);  // the logon and the lock
  logon->Release();
  EXPECT_EQ(canUnloadNow_(), mapi::S_FALSE);  // the lock
  ASSERT_EQ(getClassObject_(&CLSID_XPLogon, &IID_IClassFactory, reinterpret_cast<void**>(&factory)),
            mapi::S_OK);
  factory->LockServer(0);
  factory->Release();
  EXPECT_EQ(canUnloadNow_(), mapi::S_OK);

  const mapi::Guid other = {0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  // Non-null on entry so the test can see that an unknown class nulls the out pointer.
  void* none = &factory;
  EXPECT_EQ(getClassObject_(&other, &IID_IClassFactory, &none), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(none, nullptr);
}

TEST_F(LibraryTest, DllRegisterServerWritesBothClassesWithTheLibraryPath) {
  ASSERT_EQ(registerServer_(), mapi::S_OK);
  // The file must end up with one line per class, proving the second call replaced the first one's
  // entries.
  ASSERT_EQ(registerServer_(), mapi::S_OK);  // again: replaced, not added twice
  std::ifstream in(config_.filePath("Tavrik/Classes").toStdString());
  std::stringstream text;
  text << in.rdbuf();
  const std::string library = CRVXPORT_PATH;
  EXPECT_EQ(text.str(), "corvane-classes 1\n"
                        "{A3D2CA09-4CF6-11CF-8000-0000C0024956} TV_XPcrvxport " + library + "\n"
                        "{A3D2CA08-4CF6-11CF-8000-0000C0024956} TV_XPSMTPLogon " + library + "\n");
}

// The contexts that need no profile, through the exported symbol.
TEST_F(LibraryTest, ServiceEntryAnswersContextsAndFlags) {
  // Non-null so the test can see the entry point clear it on success.
  mapi::MapiError* error = reinterpret_cast<mapi::MapiError*>(this);
  const auto call = [&](ULONG flags, ULONG context) {
    return serviceEntry_(nullptr, nullptr, nullptr, 0, flags, context, 0, nullptr, nullptr, &error);
  };
  EXPECT_EQ(call(0, mapi::MSG_SERVICE_INSTALL), mapi::S_OK);
  EXPECT_EQ(error, nullptr);
  EXPECT_EQ(call(0, mapi::MSG_SERVICE_UNINSTALL), mapi::S_OK);
  // A context value ServiceEntry does not handle answers MAPI_E_NO_SUPPORT.
  EXPECT_EQ(call(0, 6), mapi::MAPI_E_NO_SUPPORT);
  EXPECT_EQ(call(mapi::MAPI_UNICODE, mapi::MSG_SERVICE_CONFIGURE), mapi::MAPI_E_BAD_CHARWIDTH);
}

// Without a widget application in the process the sheet cannot be shown;
// without the flag the profile is only read.
TEST_F(LibraryTest, ServiceEntryWithoutADisplayOffersNoSheet) {
  auto profile = std::make_shared<mapi::Profile>(config_.filePath("p.profile").toStdString());
  const mapi::MapiUid uid = profile->AddProvider("crvxport", "Corvane");
  auto support = mapi::Ref<mapi::Support>::Adopt(new mapi::Support(profile, uid));
  auto admin = mapi::Ref<mapi::ProviderAdmin>::Adopt(new mapi::ProviderAdmin(profile));
  const auto call = [&](ULONG flags) {
    return serviceEntry_(nullptr, nullptr, support.Get(), 0, flags, mapi::MSG_SERVICE_CONFIGURE, 0,
                         nullptr, admin.Get(), nullptr);
  };
  EXPECT_EQ(call(0), mapi::S_OK);
  EXPECT_EQ(call(mapi::SERVICE_UI_ALWAYS), mapi::MAPI_E_NO_SUPPORT);
  // Without SERVICE_UI_ALWAYS the profile is only read, so the connect option tag is still absent
  // afterwards.
  EXPECT_EQ(profile->Section(uid)->Find(0x66010003), nullptr);
}

}  // namespace
}  // namespace corvane::xp
