// corvane profile create|configure|show|list: the host's profiles with the
// provider's settings by name, the data source and the mailbox folder.
// Create and configure go through the provider library's ServiceEntry, with
// --ui showing its settings sheet.
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <QApplication>

#include "platform/mapi/Profile.h"

#include "platform/strings/Strings.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/QtMessagePresenter.h"
#include "tools/Command.h"
#include "tools/HostProfile.h"

namespace corvane::tools {
namespace {

using namespace corvane::strings;

int Usage() {
  std::fprintf(stderr, "%s\n", std::string(Text(IDS_CMD_PROFILE_USAGE)).c_str());
  return 2;
}

// Applies the "--set KEY=VALUE" words after the profile's name; the exit
// code when one cannot be used.
std::optional<int> ApplySettings(const Arguments& args, HostProfile& profile) {
  for (std::size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--ui") continue;
    if (args[i] != "--set" || i + 1 == args.size()) {
      ui::ShowMessage(IDS_CMD_BAD_OPTION, args[i]);
      return Usage();
    }
    const std::string& assignment = args[++i];
    const std::size_t equals = assignment.find('=');
    if (equals == std::string::npos) {
      ui::ShowMessage(IDS_CMD_PROFILE_BAD_VALUE, assignment);
      return 2;
    }
    if (!profile.Set(std::string_view(assignment).substr(0, equals), assignment.substr(equals + 1))) return 1;
  }
  return std::nullopt;
}

int Show(HostProfile& profile) {
  std::printf("profile %s (%s)\n", profile.Name().c_str(), profile.File().Path().c_str());
  for (std::size_t i = 0; i < std::size(kSettingNames); ++i) {
    bool fromProfile = false;
    const std::string value = profile.Value(i, fromProfile);
    std::printf("  %-24.*s %s%s\n", static_cast<int>(kSettingNames[i].size()), kSettingNames[i].data(),
                value.c_str(), fromProfile ? "" : "  (default)");
  }
  return 0;
}

// The provider library's ServiceEntry over the profile's provider section,
// as it is in memory. With SERVICE_UI_ALWAYS it shows the settings sheet and
// writes the profile on OK; without, it checks the section and writes
// nothing. Failures the library has not shown already are shown here.
mapi::HRESULT CallServiceEntry(HostProfile& profile, mapi::ULONG flags, mapi::ULONG context) {
  const std::string library = ProviderLibrary();
  if (library.empty()) return mapi::E_FAIL;
  // The sheet needs a widget application for as long as it is shown.
  std::unique_ptr<QApplication> app;
  int argc = 1;
  char name[] = "corvane";
  char* argv[] = {name, nullptr};
  if (flags & mapi::SERVICE_UI_ALWAYS) app = std::make_unique<QApplication>(argc, argv);
  void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  auto* entry = handle ? reinterpret_cast<mapi::ServiceEntryFn>(::dlsym(handle, "ServiceEntry")) : nullptr;
  if (!entry) {
    ui::ShowMessage(IDS_CMD_NO_PROVIDER_LIBRARY, library);
    if (handle) ::dlclose(handle);
    return mapi::E_FAIL;
  }
  auto support = mapi::Ref<mapi::Support>::Adopt(new mapi::Support(profile.SharedFile(), profile.Provider()));
  auto admin = mapi::Ref<mapi::ProviderAdmin>::Adopt(new mapi::ProviderAdmin(profile.SharedFile()));
  mapi::MapiError* error = nullptr;
  const mapi::HRESULT result = entry(nullptr, nullptr, support.Get(), 0, flags, context, 0, nullptr, admin.Get(), &error);
  support.Reset();
  admin.Reset();
  ::dlclose(handle);
  // Cancelling is the user's own doing; 2 means the library has told why.
  if (mapi::Failed(result) && result != mapi::MAPI_E_USER_CANCEL && result != 2) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(result));
    ui::ShowMessage(IDS_CMD_PROFILE_SERVICE_FAILED, code);
  }
  return result;
}

}  // namespace

int RunProfileCommand(const Arguments& args) {
  if (args.empty()) return Usage();
  const std::string& command = args[0];
  if (command == "list") {
    if (args.size() != 1) return Usage();
    for (const std::string& name : HostProfile::List()) std::printf("%s\n", name.c_str());
    return 0;
  }
  if (args.size() < 2 || (command != "create" && command != "configure" && command != "show")) return Usage();
  if (command == "show" && args.size() != 2) return Usage();
  const bool withSheet = std::find(args.begin() + 2, args.end(), "--ui") != args.end();
  if (command == "configure" && args.size() == 2) return Usage();
  if (withSheet && !ui::DisplayAvailable()) {
    ui::ShowMessage(IDS_NO_DISPLAY_FOR_SHEET);
    return 1;
  }

  std::unique_ptr<HostProfile> profile =
      command == "create" ? HostProfile::Create(args[1]) : HostProfile::Open(args[1]);
  if (!profile) return 1;
  if (command == "show") return Show(*profile);
  if (std::optional<int> failed = ApplySettings(args, *profile)) return *failed;
  const mapi::ULONG context = command == "create" ? mapi::MSG_SERVICE_CREATE : mapi::MSG_SERVICE_CONFIGURE;
  // The explicit settings are in memory only. With the sheet they are its
  // starting values and the service entry writes them on OK; a cancelled
  // sheet leaves the profile as it was, and a new one is not made at all.
  if (withSheet) return CallServiceEntry(*profile, mapi::SERVICE_UI_ALWAYS, context) == mapi::S_OK ? 0 : 1;
  // Without the sheet the service entry writes nothing: the settings given
  // are the command's to write once it has accepted the call.
  if (CallServiceEntry(*profile, 0, context) != mapi::S_OK) return 1;
  return profile->Save() ? 0 : 1;
}

}  // namespace corvane::tools
