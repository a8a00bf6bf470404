#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/mapi/MapiInterfaces.h"

class QSettings;

namespace corvane::db {
class Database;
class User;
class UserList;
}  // namespace corvane::db

namespace corvane::config {

// The provider's profile properties, in the order in which they are read
// into and written from one property array. A property's slot in that array
// is its position in this list.
inline constexpr std::array<mapi::ULONG, 15> kProfileTags = {
    0x66010003,  // ConnectOption
    0x66020003,  // ConnectFreq
    0x6604001E,  // Filename (storage file)
    0x6605001E,  // HostAddress
    0x6606001E,  // DialUpName
    0x66070003,  // AttachmentOptions
    0x66080003,  // ConnectAtStartup
    0x66090003,  // HangUpMinutes
    0x660A0003,  // PromptBeforeDisconnect
    0x660B0003,  // AutoDisconnect
    0x660C0003,  // SilentConnection
    0x660D0003,  // SMTPOnly
    0x660E0003,  // UserID
    0x660F0003,  // UseModem
    0x6610001E,  // DataSourceName
};
inline constexpr mapi::PropTagArray kProfileProperties = {kProfileTags.size(), kProfileTags.data()};

// The provider's one settings record: the registry defaults (QSettings
// "Tavrik"/"Corvane"), overlaid by the properties of the provider's profile
// section. Borrows the provider's database connection and user list, which
// outlive it; `SelectedUser` points into that list.
class ProviderSettings {
 public:
  // Reads the registry defaults; a missing value, or one that is not a
  // number where a number is expected, gives the default.
  ProviderSettings(db::Database& database, db::UserList& users);
  ProviderSettings(const QSettings& registry, db::Database& database, db::UserList& users);
  ProviderSettings(const ProviderSettings&) = delete;
  ProviderSettings& operator=(const ProviderSettings&) = delete;

  // Overlays the profile section's properties, opens the workgroup database
  // and loads the workgroup and its active users, and resolves the user.
  // Once that has succeeded, returns true at once unless `force`. False when
  // the section cannot be read or the database step fails (its messages
  // have been shown).
  bool LoadFromProfile(mapi::IMAPISupport* support, bool force);

  // Copies each slot of `props` whose tag is the expected one into its
  // field; other slots (absent properties) leave their fields alone.
  void ApplyProfileProperties(mapi::ULONG count, const mapi::PropValue* props);

  // `SelectedUser` becomes the first loaded user whose ID is `UserID`, or
  // none.
  void ResolveUser();

  // Writes all fifteen slots into `props`, an array read from the profile
  // with kProfileProperties. A string goes into the slot's own buffer when
  // the text there is at least as long, else into a new buffer chained to
  // `props` with the support object's allocate-more routine, so freeing
  // `props` frees it. `UserID` is written from `SelectedUser`.
  mapi::HRESULT StoreProfileProperties(mapi::IMAPISupport* support, mapi::PropValue* props) const;

  // Opens the workgroup database on `DataSourceName` unless it is open, and
  // loads the workgroup and the active users. Shows 1092 when no data
  // source is named and 1089 when it cannot be opened.
  bool OpenWorkgroupDatabase();

  bool IsLoaded() const { return loaded_; }

  std::int32_t ConnectOption = 0;
  std::int32_t ConnectFreq = 30;
  std::string Filename;
  std::string HostAddress;
  std::string DialUpName;
  std::int32_t AttachmentOptions = 1;
  bool ConnectAtStartup = true;
  std::int32_t HangUpMinutes = 2;
  bool PromptBeforeDisconnect = true;
  bool AutoDisconnect = false;
  bool SilentConnection = false;
  bool SMTPOnly = false;
  std::int32_t UserID = 0;
  const db::User* SelectedUser = nullptr;  // in the borrowed user list
  bool UseModem = true;
  std::string DataSourceName;

 private:
  db::Database& database_;
  db::UserList& users_;
  bool loaded_ = false;
};

}  // namespace corvane::config
