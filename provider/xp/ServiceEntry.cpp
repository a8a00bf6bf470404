#include "provider/xp/ServiceEntry.h"

#include <QSettings>

#include <cstring>

#include "db/Workgroup.h"
#include "platform/mapi/MapiMemory.h"
#include "platform/strings/StringIds.h"
#include "platform/ui/MessageBox.h"
#include "provider/config/HostSettings.h"
#include "provider/config/ProviderSettings.h"
#include "provider/config/sheet/SMTPSettings.h"
#include "provider/xp/ConnectionTest.h"
#include "provider/xp/ProviderApp.h"

namespace corvane::xp {
namespace {

constexpr mapi::ULONG kConnectOption = 0x66010003;
constexpr mapi::ULONG kConnectFreq = 0x66020003;
constexpr mapi::ULONG kProviderUidColumn[] = {mapi::PR_PROVIDER_UID};
constexpr mapi::PropTagArray kProviderUidColumns = {1, kProviderUidColumn};
// How long a connection test waits for each reply of the host.
constexpr std::chrono::seconds kTestReplyWait{30};

// What a create or configure call holds, released on every way out.
struct CallState {
  mapi::FreeBufferFn free = nullptr;
  mapi::Ref<mapi::IProfSect> section;
  mapi::PropValue* read = nullptr;     // the properties as the section gave them
  mapi::PropValue* working = nullptr;  // the merged copy, when there is one
  db::Database* openedDatabase = nullptr;

  CallState() = default;
  CallState(const CallState&) = delete;
  CallState& operator=(const CallState&) = delete;
  ~CallState() {
    if (openedDatabase) openedDatabase->Close();
    section.Reset();
    if (free) {
      free(working);
      free(read);
    }
  }
};

// Opens the section of the service's (one) provider for writing.
mapi::HRESULT OpenProviderSection(mapi::IProviderAdmin* admin, mapi::Ref<mapi::IProfSect>& section) {
  mapi::Ref<mapi::IMAPITable> table;
  mapi::HRESULT hr = admin->GetProviderTable(0, table.Put());
  if (mapi::Failed(hr)) return hr;
  if (hr = table->SetColumns(&kProviderUidColumns, 0); mapi::Failed(hr)) return hr;
  mapi::RowSet* rows = nullptr;
  if (hr = table->QueryRows(1, 0, &rows); mapi::Failed(hr)) return hr;
  mapi::MapiUid uid{};
  bool found = false;
  if (rows && rows->count > 0 && rows->rows[0].count > 0) {
    const mapi::PropValue& column = rows->rows[0].props[0];
    if (column.tag == mapi::PR_PROVIDER_UID && column.value.bin.size == sizeof uid) {
      std::memcpy(uid.ab, column.value.bin.data, sizeof uid);
      found = true;
    }
  }
  mapi::FreeProws(rows);
  if (!found) return mapi::MAPI_E_NOT_FOUND;
  return admin->OpenProfileSection(&uid, nullptr, mapi::MAPI_MODIFY, section.Put());
}

// Puts the caller's ConnectOption and ConnectFreq into the slots of the
// properties read; an absent one of the two starts as 0.
mapi::HRESULT MergeCallerProperties(mapi::ULONG count, mapi::PropValue* read,
                                    mapi::ULONG propCount, const mapi::PropValue* props) {
  for (const mapi::ULONG tag : {kConnectOption, kConnectFreq}) {
    mapi::PropValue& slot = read[(tag >> 16) - 0x6601];
    if (slot.tag != tag) {
      slot.tag = tag;
      slot.value.l = 0;
    }
  }
  for (mapi::ULONG i = 0; i < propCount; ++i) {
    const mapi::ULONG tag = props[i].tag;
    if (tag != kConnectOption && tag != kConnectFreq) return mapi::E_INVALIDARG;
    const mapi::ULONG slot = (tag >> 16) - 0x6601;
    if (slot >= count) return mapi::E_INVALIDARG;
    read[slot].value.l = props[i].value.l;
  }
  return mapi::S_OK;
}

// The session a connection test makes: to the address on the Host page,
// with the security entered on the Security page, on the port the settings
// would give once saved (the ports follow Security unless one is set), and
// with the workgroup's login as an exchange uses it.
ConnectionTestTarget TestTarget(const std::string& address, const config::HostSettings& entered,
                                QSettings& machine) {
  const config::HostSettings resolved = entered.AsSavedIn(machine);
  const db::Workgroup* workgroup = db::Workgroup::Current();
  return {address, resolved.smtpPort, resolved.ClientSecurity(),
          {resolved.smtpAuth, workgroup ? workgroup->LoginName : std::string(),
           workgroup ? workgroup->LoginPassword : std::string(), resolved.authMechanism,
           resolved.tokenCommand}};
}

}  // namespace

bool ExecSheet(config::SMTPSettings& sheet) { return sheet.exec() == QDialog::Accepted; }

mapi::HRESULT RunServiceEntry(ProviderApp& app, ras::Phonebook& phonebook, QSettings& machine,
                              mapi::IMAPISupport* support, mapi::ULONG flags,
                              mapi::ULONG context, mapi::ULONG propCount,
                              const mapi::PropValue* props, mapi::IProviderAdmin* admin,
                              const SheetRunner& runSheet) {
  switch (context) {
    case mapi::MSG_SERVICE_INSTALL:
    case mapi::MSG_SERVICE_DELETE:
    case mapi::MSG_SERVICE_UNINSTALL:
      return mapi::S_OK;
    case mapi::MSG_SERVICE_CREATE:
    case mapi::MSG_SERVICE_CONFIGURE:
      break;
    default:
      return mapi::MAPI_E_NO_SUPPORT;
  }
  if (flags & mapi::MAPI_UNICODE) return mapi::MAPI_E_BAD_CHARWIDTH;
  if (!support || !admin || (propCount > 0 && !props)) return mapi::E_INVALIDARG;

  mapi::AllocateBufferFn allocate = nullptr;
  mapi::AllocateMoreFn allocateMore = nullptr;
  mapi::FreeBufferFn free = nullptr;
  mapi::HRESULT hr = support->GetMemAllocRoutines(&allocate, &allocateMore, &free);
  if (mapi::Failed(hr)) return hr;

  CallState call;
  call.free = free;
  if (hr = OpenProviderSection(admin, call.section); mapi::Failed(hr)) return hr;
  mapi::ULONG count = 0;
  hr = call.section->GetProps(&config::kProfileProperties, 0, &count, &call.read);
  if (mapi::Failed(hr)) return hr;
  if (count != config::kProfileTags.size()) return mapi::E_FAIL;

  mapi::PropValue* working = call.read;
  if (propCount > 0) {
    if (hr = MergeCallerProperties(count, call.read, propCount, props); mapi::Failed(hr)) return hr;
    hr = mapi::ScDupPropset(static_cast<int>(count), call.read, allocate, &call.working);
    if (mapi::Failed(hr)) return hr;
    working = call.working;
  }
  if (!(flags & mapi::SERVICE_UI_ALWAYS)) return mapi::S_OK;
  if (!runSheet) {
    ui::ShowMessage(strings::IDS_NO_DISPLAY_FOR_SHEET);
    return mapi::MAPI_E_NO_SUPPORT;
  }

  config::ProviderSettings& settings = app.Settings();
  settings.ApplyProfileProperties(count, working);
  // A connection that was open before this call (a logon in this process)
  // stays open.
  if (!app.Database().IsOpen()) call.openedDatabase = &app.Database();
  if (!settings.OpenWorkgroupDatabase()) return 2;
  settings.ResolveUser();

  config::HostSettings host = config::HostSettings::Load(machine);
  {
    config::SMTPSettings sheet(app.Users(), phonebook);
    sheet.CopyFrom(settings);
    sheet.CopyFrom(host);
    sheet.SetConnectionTest([&sheet, &host, &machine](const std::string& address, const config::SecurityPage&) {
      config::HostSettings entered = host;
      sheet.CopyTo(entered);
      RunConnectionTest(TestTarget(address, entered, machine), kTestReplyWait);
    });
    if (!runSheet(sheet)) return mapi::MAPI_E_USER_CANCEL;
    sheet.CopyTo(settings);
    sheet.CopyTo(host);
  }
  ui::ShowMessage(strings::IDS_OPTIONS_NEXT_LOGON, ui::Buttons::Ok, ui::Icon::Information, true);

  if (hr = settings.StoreProfileProperties(support, working); mapi::Failed(hr)) return hr;
  hr = call.section->SetProps(count, working);
  if (mapi::Failed(hr)) return hr;
  call.section->SaveChanges(0);
  host.SaveSecurity(machine);
  return hr;
}

}  // namespace corvane::xp
