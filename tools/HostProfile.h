#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/Database.h"
#include "db/Workgroup.h"
#include "platform/mapi/Profile.h"
#include "provider/config/ProviderSettings.h"

// A profile as the corvane host uses it: the profile file with the
// provider's section, the provider's settings as the provider will see
// them (registry defaults overlaid by the section), and the host's own
// setting, the mailbox folder, kept in the same section.
namespace corvane::tools {

// The setting names the profile command takes: the provider's fifteen,
// in their slot order, then the host's own.
inline constexpr std::string_view kSettingNames[] = {
    "ConnectOption",     "ConnectFreq",      "Filename",   "HostAddress",
    "DialUpName",        "AttachmentOptions", "ConnectAtStartup", "HangUpMinutes",
    "PromptBeforeDisconnect", "AutoDisconnect", "SilentConnection", "SMTPOnly",
    "UserID",            "UseModem",         "DataSourceName", "MailboxFolder"};
static_assert(std::size(kSettingNames) == config::kProfileTags.size() + 1);

// The host's property: where the profile's Maildir is.
inline constexpr mapi::ULONG kMailboxFolderTag = 0x6680001E;

class HostProfile {
 public:
  // The profile `name` with its provider section; shows a message and
  // gives null when the profile does not exist, cannot be read or has no
  // section for the provider.
  static std::unique_ptr<HostProfile> Open(const std::string& name);
  // A new profile `name` with an empty provider section, not yet saved;
  // null (with a message) when the name cannot be a profile's or the
  // profile exists.
  static std::unique_ptr<HostProfile> Create(const std::string& name);

  // The profile a command works on: `given` (--profile), else
  // $CORVANE_PROFILE, else "default".
  static std::string ChosenName(const std::optional<std::string>& given);

  // The names of the profiles in the profile folder, sorted.
  static std::vector<std::string> List();

  const std::string& Name() const { return name_; }
  mapi::Profile& File() { return *profile_; }
  std::shared_ptr<mapi::Profile> SharedFile() const { return profile_; }
  const mapi::MapiUid& Provider() const { return provider_; }

  // The provider's settings: registry defaults with the section's values.
  const config::ProviderSettings& Settings() const { return *settings_; }
  // Sets a setting by name from its text; false with a message when the
  // name is unknown or the value does not fit. Changes stay in memory
  // until Save.
  bool Set(std::string_view name, const std::string& value);
  // The setting's text and whether the profile holds it (else: default).
  std::string Value(std::size_t index, bool& fromProfile) const;
  bool Save();

  std::string StorageFileName() const { return settings_->Filename; }
  // The mailbox folder: the profile's, else the default (~/Maildir).
  std::string MailboxFolder() const;

 private:
  HostProfile(std::string name, std::shared_ptr<mapi::Profile> profile, mapi::MapiUid provider);
  void Reload();

  std::string name_;
  std::shared_ptr<mapi::Profile> profile_;
  mapi::MapiUid provider_;
  db::Database database_;  // never opened: the settings only read values
  db::UserList users_;
  std::unique_ptr<config::ProviderSettings> settings_;
};

}  // namespace corvane::tools
