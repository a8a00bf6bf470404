/*
 * Fills the provider's settings in two layers: the constructor reads registry values through
 * kRegistry, and LoadFromProfile overlays the profile section's properties slot by slot through
 * kSlotFields before opening the workgroup database and resolving the user. StoreProfileProperties
 * writes the fields back into a property array in the same slot order. A slot's index is the only
 * link between its tag in kProfileTags and its field in kSlotFields, so the two tables must stay
 * in the same order. Field holds a member pointer of one of three types, so one table drives
 * reading and writing for integers, flags and text alike.
 */
#include "provider/config/ProviderSettings.h"

#include <QSettings>
#include <QStringList>

#include <cstring>
#include <variant>

#include "db/Database.h"
#include "db/SQLiteFile.h"
#include "db/Workgroup.h"
#include "platform/strings/Strings.h"
#include "platform/ui/MessageBox.h"

namespace corvane::config {
namespace {

using PS = ProviderSettings;
using Field = std::variant<std::int32_t PS::*, bool PS::*, std::string PS::*>;

// The field of each profile slot, in the order of kProfileTags.
const std::array<Field, kProfileTags.size()> kSlotFields = {
    &PS::ConnectOption,    &PS::ConnectFreq,    &PS::Filename,
    &PS::HostAddress,      &PS::DialUpName,     &PS::AttachmentOptions,
    &PS::ConnectAtStartup, &PS::HangUpMinutes,  &PS::PromptBeforeDisconnect,
    &PS::AutoDisconnect,   &PS::SilentConnection, &PS::SMTPOnly,
    &PS::UserID,           &PS::UseModem,       &PS::DataSourceName,
};
// UserID's index in both tables; the store step writes this slot from SelectedUser instead of from
// the field.
constexpr std::size_t kUserIDSlot = 12;

// One registry key and the field it sets.
struct RegistryValue {
  const char* key;  // section/key
  Field field;
};

// `HangUpMinutes` and `SilentConnection` have no registry value.
const RegistryValue kRegistry[] = {
    {"Connection/ConnectOption", &PS::ConnectOption},
    {"Connection/ConnectFreq", &PS::ConnectFreq},
    {"Connection/ConnectAtStartup", &PS::ConnectAtStartup},
    {"Host/HostAddress", &PS::HostAddress},
    {"Host/DialUpName", &PS::DialUpName},
    {"Storage/Filename", &PS::Filename},
    {"Attachments/AttachmentOptions", &PS::AttachmentOptions},
    {"Connection/PromptBeforeDisconnect", &PS::PromptBeforeDisconnect},
    {"Connection/AutoDisconnect", &PS::AutoDisconnect},
    {"Host/SMTPOnly", &PS::SMTPOnly},
    {"Details/UserID", &PS::UserID},
    {"Host/UseModem", &PS::UseModem},
    {"Storage/DataSourceName", &PS::DataSourceName},
};

// A missing key leaves the field at its default.
void ReadRegistryValue(const QSettings& registry, const RegistryValue& entry, PS& settings) {
  const QVariant value = registry.value(entry.key);
  if (!value.isValid()) return;
  // The settings file reads "a,b" as a list of two.
  const QString text = value.typeId() == QMetaType::QStringList
                           ? value.toStringList().join(',')
                           : value.toString();
  // Text fields take the value as read, untrimmed.
  if (auto* text_field = std::get_if<std::string PS::*>(&entry.field)) {
    settings.*(*text_field) = text.toStdString();
    return;
  }
  // A number that does not parse after trimming leaves the field alone; for a flag any nonzero
  // integer is true, so "2" reads as true and "yes" keeps the default.
  bool ok = false;
  const int number = text.trimmed().toInt(&ok);
  if (!ok) return;
  if (auto* int_field = std::get_if<std::int32_t PS::*>(&entry.field))
    settings.*(*int_field) = number;
  else
    settings.*std::get<bool PS::*>(entry.field) = number != 0;
}

}  // namespace

// The organization name comes from the string table.
ProviderSettings::ProviderSettings(db::Database& database, db::UserList& users)
    : ProviderSettings(QSettings(QString::fromUtf8(strings::Text(strings::IDS_REGISTRY_MAKER)),
                                 "Corvane"),
                       database, users) {}

// The database and user list are only kept here; nothing is opened until LoadFromProfile.
ProviderSettings::ProviderSettings(const QSettings& registry, db::Database& database,
                                   db::UserList& users)
    : database_(database), users_(users) {
  for (const RegistryValue& entry : kRegistry) ReadRegistryValue(registry, entry, *this);
}

bool ProviderSettings::LoadFromProfile(mapi::IMAPISupport* support, bool force) {
  // A forced call reloads even after success; without `force` a successful load is done once.
  if (loaded_ && !force) return true;
  if (!support) return false;
  mapi::FreeBufferFn free = nullptr;
  // Only the free routine is needed, to release the array GetProps allocates; without it the call
  // fails before reading anything.
  if (mapi::Failed(support->GetMemAllocRoutines(nullptr, nullptr, &free)) || !free) return false;
  mapi::Ref<mapi::IProfSect> section;
  if (mapi::Failed(support->OpenProfileSection(nullptr, 0, section.Put()))) return false;
  mapi::ULONG count = 0;
  mapi::PropValue* props = nullptr;
  const mapi::HRESULT hr = section->GetProps(&kProfileProperties, 0, &count, &props);
  // The section is released once its properties are read; the array is freed separately below.
  section.Reset();
  if (mapi::Failed(hr)) return false;
  // The profile is applied first, so OpenWorkgroupDatabase uses the profile's DataSourceName.
  ApplyProfileProperties(count, props);
  free(props);
  // On any failure `loaded_` stays false, so the next call runs the whole sequence again.
  if (!OpenWorkgroupDatabase()) return false;
  ResolveUser();
  loaded_ = true;
  return true;
}

void ProviderSettings::ApplyProfileProperties(mapi::ULONG count, const mapi::PropValue* props) {
  // A null array applies nothing, and the loop stops at whichever of `count` or the table size is
  // smaller.
  for (std::size_t slot = 0; props && slot < count && slot < kProfileTags.size(); ++slot) {
    const mapi::PropValue& value = props[slot];
    // A property missing from the section comes back with a different tag, so its field keeps the
    // registry value.
    if (value.tag != kProfileTags[slot]) continue;
    std::visit(
        [&](auto field) {
          using T = std::remove_reference_t<decltype(this->*field)>;
          // A null string becomes empty; a flag is true for any nonzero value.
          if constexpr (std::is_same_v<T, std::string>)
            this->*field = value.value.str ? value.value.str : "";
          else if constexpr (std::is_same_v<T, bool>)
            this->*field = value.value.l != 0;
          else
            this->*field = value.value.l;
        },
        kSlotFields[slot]);
  }
}

// Runs after LoadUsers in LoadFromProfile, so it sees the freshly loaded list.
void ProviderSettings::ResolveUser() { SelectedUser = db::FindUserByID(users_, UserID); }

mapi::HRESULT ProviderSettings::StoreProfileProperties(mapi::IMAPISupport* support,
                                                       mapi::PropValue* props) const {
  // The allocate-more routine is needed before any string slot can be written.
  if (!support || !props) return mapi::E_INVALIDARG;
  mapi::AllocateMoreFn allocateMore = nullptr;
  if (const mapi::HRESULT hr = support->GetMemAllocRoutines(nullptr, &allocateMore, nullptr);
      mapi::Failed(hr))
    return hr;
  if (!allocateMore) return mapi::E_FAIL;
  for (std::size_t slot = 0; slot < kProfileTags.size(); ++slot) {
    mapi::PropValue& value = props[slot];
    // The slot already holds a string of this property with a buffer that may be reused.
    const bool hadText = value.tag == kProfileTags[slot] &&
                         mapi::PropType(value.tag) == mapi::PT_STRING8 && value.value.str;
    value.tag = kProfileTags[slot];
    // An unresolved user stores 0, whatever the UserID field holds.
    if (slot == kUserIDSlot) {
      value.value.l = SelectedUser ? SelectedUser->ID : 0;
      continue;
    }
    if (auto* int_field = std::get_if<std::int32_t PS::*>(&kSlotFields[slot])) {
      value.value.l = this->*(*int_field);
    } else if (auto* bool_field = std::get_if<bool PS::*>(&kSlotFields[slot])) {
      value.value.l = this->*(*bool_field) ? 1 : 0;
    } else {
      const std::string& text = this->*std::get<std::string PS::*>(kSlotFields[slot]);
      // Old "host.a" (6 characters) takes new "host.b" in place; new "mail.host" (9) needs a new
      // 10-byte buffer chained to `props`.
      if (!hadText || std::strlen(value.value.str) < text.size()) {
        void* buffer = nullptr;
        const mapi::HRESULT hr =
            allocateMore(static_cast<mapi::ULONG>(text.size() + 1), props, &buffer);
        // Slots before this one have already been rewritten when this returns.
        if (mapi::Failed(hr)) return hr;
        value.value.str = static_cast<char*>(buffer);
      }
      // The copy includes the terminating zero.
      std::memcpy(value.value.str, text.c_str(), text.size() + 1);
    }
  }
  return mapi::S_OK;
}

bool ProviderSettings::OpenWorkgroupDatabase() {
  // An empty name shows its message and fails before the database is touched.
  if (DataSourceName.empty()) {
    ui::ShowMessage(strings::IDS_NEED_DATASOURCE);
    return false;
  }
  // A connection that is already open is kept as it is, even on a forced reload.
  if (!database_.IsOpen()) {
    // When MissingSQLiteFile names a file, that name is shown and no open is tried.
    if (auto file = db::MissingSQLiteFile(DataSourceName)) {
      ui::ShowMessage(strings::IDS_CMD_FILE_MISSING, *file);
      return false;
    }
    try {
      // Only a DBException becomes the failure message; other exceptions pass to the caller.
      database_.Open(DataSourceName, "ODBC;");
    } catch (const db::DBException&) {
      ui::ShowMessage(strings::IDS_OPEN_DATASOURCE_FAILED, DataSourceName);
      return false;
    }
  }
  // The users are loaded only when the workgroup loads, and both must succeed.
  return db::LoadWorkgroup(database_, false) && db::LoadUsers(users_, database_, false, false);
}

}  // namespace corvane::config
