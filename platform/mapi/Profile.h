#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/mapi/MapiObjects.h"
#include "platform/mapi/PropertyBag.h"

namespace corvane::mapi {

// A profile: named sections of properties, one per provider (and any other
// section opened by identifier), kept in one file per profile. The file's
// layout is in docs/mapi-profile.md. Changes stay in memory until Save.
class Profile {
 public:
  // Where profiles live: $XDG_CONFIG_HOME (else ~/.config), then
  // Tavrik/Profiles.
  static std::string Folder();
  // A profile name is a file name: 1 to 64 characters, none of them '/',
  // a control character or a leading '.'.
  static bool ValidName(std::string_view name);
  // The file of profile `name` in Folder(); empty for an invalid name.
  static std::string PathFor(std::string_view name);

  // An empty profile to be kept at `path`; nothing is written until Save.
  explicit Profile(std::string path);

  // Reads the profile at `path`. A missing file gives an empty profile; a
  // file that cannot be read, is larger than 16 MiB or is damaged gives
  // nullptr and `error` says why (naming the line).
  static std::shared_ptr<Profile> Load(const std::string& path, std::string* error);

  // Writes the profile: a new file beside the old one (mode 0600), flushed
  // to disk and renamed over it, so that a failure leaves the old file
  // whole. Creates the folder when missing.
  bool Save(std::string* error) const;

  const std::string& Path() const { return path_; }

  // Adds a provider: a new section with a fresh PR_PROVIDER_UID, its
  // PR_PROVIDER_DLL_NAME and PR_DISPLAY_NAME.
  MapiUid AddProvider(std::string_view dllName, std::string_view displayName);
  // The sections that describe a provider, in file order.
  std::vector<MapiUid> Providers() const;

  // nullptr when the profile has no such section.
  const PropertyBag* Section(const MapiUid& uid) const;
  void SetSection(const MapiUid& uid, PropertyBag properties);

 private:
  std::string path_;
  std::vector<std::pair<MapiUid, PropertyBag>> sections_;
};

// A section opened on a profile: a working copy of its properties, which
// SaveChanges puts into the profile and writes to the profile's file.
class ProfileSection final : public PropObject<IProfSect> {
 public:
  ProfileSection(std::shared_ptr<Profile> profile, MapiUid uid, bool writable);
  HRESULT SaveChanges(ULONG flags) override;

 private:
  std::shared_ptr<Profile> profile_;
  MapiUid uid_;
};

// The support object the host hands a provider at logon: memory routines,
// the status row, and the provider's profile section.
class Support final : public Object<IMAPISupport> {
 public:
  Support(std::shared_ptr<Profile> profile, MapiUid provider);

  HRESULT GetMemAllocRoutines(AllocateBufferFn* allocate, AllocateMoreFn* allocateMore,
                              FreeBufferFn* free) override;
  HRESULT ModifyStatusRow(ULONG count, const PropValue* props, ULONG flags) override;
  HRESULT OpenProfileSection(const MapiUid* uid, ULONG flags, IProfSect** section) override;
  HRESULT CommitSavedMessages(ULONG* committed) override;
  HRESULT SpoolerNotify(ULONG flags, void* data) override;

  const PropertyBag& StatusRow() const { return statusRow_; }
  // How the host commits saved messages: returns how many are durable.
  // Without one, CommitSavedMessages is not supported.
  void SetCommit(std::function<ULONG()> commit) { commit_ = std::move(commit); }
  // Called after the provider changed its status row or said mail has come
  // in, from inside that call: the host looks again once the provider has
  // returned, never from the callback itself.
  void SetNotice(std::function<void()> notice) { notice_ = std::move(notice); }

 private:
  std::shared_ptr<Profile> profile_;
  MapiUid provider_;
  PropertyBag statusRow_;
  std::function<ULONG()> commit_;
  std::function<void()> notice_;
};

// The administration object of a profile's service, handed to the service
// entry: the provider table and the sections.
class ProviderAdmin final : public Object<IProviderAdmin> {
 public:
  explicit ProviderAdmin(std::shared_ptr<Profile> profile);

  HRESULT GetProviderTable(ULONG flags, IMAPITable** table) override;
  HRESULT OpenProfileSection(const MapiUid* uid, const Guid* iid, ULONG flags,
                             IProfSect** section) override;

 private:
  std::shared_ptr<Profile> profile_;
};

}  // namespace corvane::mapi
