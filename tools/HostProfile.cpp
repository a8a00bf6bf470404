/*
 * Wraps a profile file and the section that belongs to the crvxport provider library, and keeps an
 * in-memory ProviderSettings in step with that section. Open and Create find or add the section
 * and hand it to the private constructor, which calls Reload. Reload builds fresh settings and
 * overlays the section's properties on them. Set validates a value, writes it into a copy of the
 * section, stores the copy back and reloads, so Settings and Value show the change at once;
 * nothing reaches disk until Save. Slots are shared by kSettingNames, kFields and
 * config::kProfileTags, with one extra slot past the tags for the mailbox folder.
 */
#include "tools/HostProfile.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <variant>

#include "platform/log/Log.h"
#include "platform/mapi/MapiMemory.h"
#include "platform/strings/Strings.h"
#include "platform/ui/MessageBox.h"
#include "tools/host/Mailbox.h"

namespace corvane::tools {
namespace {

namespace fs = std::filesystem;
using PS = config::ProviderSettings;
using namespace corvane::strings;

// Compared byte for byte with each provider's PR_PROVIDER_DLL_NAME, and written there by Create.
constexpr std::string_view kProviderLibrary = "crvxport";

// The settings' fields in slot order, for showing them.
using Field = std::variant<std::int32_t PS::*, bool PS::*, std::string PS::*>;
// Indexed by slot, the same as kProfileTags and kSettingNames. The static_assert below keeps the
// counts equal, but not the order.
const Field kFields[] = {&PS::ConnectOption, &PS::ConnectFreq,       &PS::Filename,
                         &PS::HostAddress,   &PS::DialUpName,        &PS::AttachmentOptions,
                         &PS::ConnectAtStartup, &PS::HangUpMinutes,  &PS::PromptBeforeDisconnect,
                         &PS::AutoDisconnect, &PS::SilentConnection, &PS::SMTPOnly,
                         &PS::UserID,         &PS::UseModem,         &PS::DataSourceName};
static_assert(std::size(kFields) == config::kProfileTags.size());

// The range a number setting accepts.
struct Range {
  std::int32_t low, high;
};
// Set calls this only for tags whose type is not PT_STRING8. Any slot not listed here gets 0..1.
// For example, ConnectFreq "0" is refused because its low is 1, while HangUpMinutes "0" passes.
Range RangeOf(std::size_t slot) {
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  switch (slot) {
    case 0: return {0, 2};      // ConnectOption
    case 1: return {1, kMax};   // ConnectFreq
    case 5: return {0, 1};      // AttachmentOptions
    case 7: return {0, kMax};   // HangUpMinutes
    case 12: return {0, kMax};  // UserID
    default: return {0, 1};     // the switches
  }
}

std::optional<mapi::MapiUid> FindProvider(const mapi::Profile& profile) {
  for (const mapi::MapiUid& uid : profile.Providers()) {
    const mapi::PropertyBag* section = profile.Section(uid);
    const mapi::StoredProp* dll = section ? section->Find(mapi::PR_PROVIDER_DLL_NAME) : nullptr;
    // The first provider whose library name matches wins; sections that are missing or lack the
    // name are skipped.
    if (dll && dll->bytes == kProviderLibrary) return uid;
  }
  return std::nullopt;
}

}  // namespace

HostProfile::HostProfile(std::string name, std::shared_ptr<mapi::Profile> profile, mapi::MapiUid provider)
    : name_(std::move(name)), profile_(std::move(profile)), provider_(provider) {
  // Reload runs here so that Settings is usable as soon as Open or Create returns.
  Reload();
}

std::unique_ptr<HostProfile> HostProfile::Open(const std::string& name) {
  const std::string path = mapi::Profile::PathFor(name);
  // An empty path means the name cannot be a profile's, which is a different message from
  // "missing".
  if (path.empty()) {
    ui::ShowMessage(IDS_CMD_PROFILE_BAD_NAME, name);
    return nullptr;
  }
  if (!fs::exists(path)) {
    ui::ShowMessage(IDS_CMD_PROFILE_MISSING, name);
    return nullptr;
  }
  std::string error;
  // The loader's error text goes only to the log with the path; the user sees the shorter message.
  std::shared_ptr<mapi::Profile> profile = mapi::Profile::Load(path, &error);
  if (!profile) {
    log::Line("profile " + path + ": " + error);
    ui::ShowMessage(IDS_CMD_PROFILE_UNREADABLE, path);
    return nullptr;
  }
  const std::optional<mapi::MapiUid> provider = FindProvider(*profile);
  if (!provider) {
    ui::ShowMessage(IDS_CMD_PROFILE_NO_PROVIDER, name);
    return nullptr;
  }
  return std::unique_ptr<HostProfile>(new HostProfile(name, std::move(profile), *provider));
}

std::unique_ptr<HostProfile> HostProfile::Create(const std::string& name) {
  const std::string path = mapi::Profile::PathFor(name);
  if (path.empty()) {
    ui::ShowMessage(IDS_CMD_PROFILE_BAD_NAME, name);
    return nullptr;
  }
  if (fs::exists(path)) {
    ui::ShowMessage(IDS_CMD_PROFILE_EXISTS, name);
    return nullptr;
  }
  auto profile = std::make_shared<mapi::Profile>(path);
  // The provider section is added in memory only; the file does not exist until Save.
  const mapi::MapiUid provider = profile->AddProvider(kProviderLibrary, "Corvane");
  return std::unique_ptr<HostProfile>(new HostProfile(name, std::move(profile), provider));
}

std::string HostProfile::ChosenName(const std::optional<std::string>& given) {
  if (given) return *given;
  const char* named = std::getenv("CORVANE_PROFILE");
  // A set but empty CORVANE_PROFILE counts as unset.
  return named && *named ? named : "default";
}

std::vector<std::string> HostProfile::List() {
  std::vector<std::string> names;
  std::error_code error;
  // The error_code overloads mean a missing or unreadable folder ends the loop with whatever was
  // collected, instead of throwing.
  for (fs::directory_iterator it(mapi::Profile::Folder(), error), end; !error && it != end; it.increment(error))
    if (it->path().extension() == ".profile") names.push_back(it->path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

void HostProfile::Reload() {
  // A new settings object each time, so nothing from an earlier Reload survives. With no section,
  // or when Get fails, the settings stay at their defaults.
  settings_ = std::make_unique<config::ProviderSettings>(database_, users_);
  const mapi::PropertyBag* section = profile_->Section(provider_);
  if (!section) return;
  mapi::ULONG count = 0;
  mapi::PropValue* props = nullptr;
  if (mapi::Failed(section->Get(&config::kProfileProperties, std::numeric_limits<std::size_t>::max(), &count,
                                &props)))
    return;
  settings_->ApplyProfileProperties(count, props);
  // Only reached when Get succeeded, and the buffer is freed after the settings have copied from
  // it.
  mapi::FreeBuffer(props);
}

bool HostProfile::Set(std::string_view name, const std::string& value) {
  const auto* found = std::find(std::begin(kSettingNames), std::end(kSettingNames), name);
  if (found == std::end(kSettingNames)) {
    ui::ShowMessage(IDS_CMD_PROFILE_UNKNOWN_SETTING, name);
    return false;
  }
  // The slot is the name's index. "MailboxFolder" is last, so its slot equals kProfileTags.size(),
  // as the header's static_assert guarantees.
  const std::size_t slot = static_cast<std::size_t>(found - std::begin(kSettingNames));
  const mapi::PropertyBag* current = profile_->Section(provider_);
  // Works on a copy, so a refused value leaves the stored section untouched.
  mapi::PropertyBag section = current ? *current : mapi::PropertyBag();
  if (slot == config::kProfileTags.size()) {
    section.SetText(kMailboxFolderTag, value);
  } else if (const mapi::ULONG tag = config::kProfileTags[slot]; (tag & 0xFFFF) == mapi::PT_STRING8) {
    section.SetText(tag, value);
  } else {
    std::int32_t number = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    const Range range = RangeOf(slot);
    // The whole text must be a number in range. "12x" fails because end stops at 'x', "-1" fails
    // for HangUpMinutes, and a value beyond int32 gives an error code.
    if (error != std::errc() || end != value.data() + value.size() || number < range.low || number > range.high) {
      ui::ShowMessage(IDS_CMD_PROFILE_BAD_VALUE, std::string(name) + "=" + value);
      return false;
    }
    section.SetLong(tag, number);
  }
  profile_->SetSection(provider_, std::move(section));
  // Keeps Settings in step with the section just stored.
  Reload();
  return true;
}

std::string HostProfile::Value(std::size_t index, bool& fromProfile) const {
  const mapi::PropertyBag* section = profile_->Section(provider_);
  if (index == config::kProfileTags.size()) {
    // fromProfile is true only when the section holds the property; otherwise the text shown is
    // the default.
    fromProfile = section && section->Find(kMailboxFolderTag);
    return MailboxFolder();
  }
  fromProfile = section && section->Find(config::kProfileTags[index]);
  return std::visit(
      [&](auto member) -> std::string {
        const auto& value = settings_.get()->*member;
        // Text members are returned as they are. Numbers and bools are printed as integers, so a
        // bool shows as 0 or 1.
        if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::string>) return value;
        else return std::to_string(static_cast<std::int32_t>(value));
      },
      kFields[index]);
}

bool HostProfile::Save() {
  std::string error;
  if (profile_->Save(&error)) return true;
  log::Line("profile " + profile_->Path() + ": " + error);
  ui::ShowMessage(IDS_CMD_PROFILE_SAVE_FAILED, profile_->Path());
  return false;
}

std::string HostProfile::MailboxFolder() const {
  const mapi::PropertyBag* section = profile_->Section(provider_);
  const mapi::StoredProp* folder = section ? section->Find(kMailboxFolderTag) : nullptr;
  // An empty stored folder also falls back to the default root.
  return folder && !folder->bytes.empty() ? folder->bytes : host::Mailbox::DefaultRoot().string();
}

}  // namespace corvane::tools
