// corvane profile create|configure|show|list: the host's profiles without a
// display, with the provider's settings by name, the data source and the
// mailbox folder.
#include <cstdio>
#include <memory>
#include <string>

#include "platform/strings/Strings.h"
#include "platform/ui/MessageBox.h"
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
  if (command == "configure" && args.size() == 2) return Usage();

  std::unique_ptr<HostProfile> profile =
      command == "create" ? HostProfile::Create(args[1]) : HostProfile::Open(args[1]);
  if (!profile) return 1;
  if (command == "show") return Show(*profile);
  if (std::optional<int> failed = ApplySettings(args, *profile)) return *failed;
  return profile->Save() ? 0 : 1;
}

}  // namespace corvane::tools
