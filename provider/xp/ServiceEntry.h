#pragma once

#include <functional>

#include "platform/mapi/MapiInterfaces.h"

class QSettings;

namespace corvane::config {
class SMTPSettings;
}
namespace corvane::ras {
class Phonebook;
}

namespace corvane::xp {

class ProviderApp;

// Shows the settings sheet modally; true when the user pressed OK.
using SheetRunner = std::function<bool(config::SMTPSettings& sheet)>;

// The sheet's own modal loop.
bool ExecSheet(config::SMTPSettings& sheet);

// The message-service entry: install, delete and uninstall do nothing;
// create and configure read the provider's profile properties (merging the
// caller's ConnectOption and ConnectFreq), and with SERVICE_UI_ALWAYS show
// the sheet over `app`'s settings and write all fifteen properties back on
// OK. The sheet's Security page edits the connection security settings of
// `machine` ("Host"), which OK writes there. `runSheet` empty means there
// is no display: a call that wants the sheet then fails with
// MAPI_E_NO_SUPPORT. The database connection is closed again when this
// call opened it.
mapi::HRESULT RunServiceEntry(ProviderApp& app, ras::Phonebook& phonebook, QSettings& machine,
                              mapi::IMAPISupport* support, mapi::ULONG flags,
                              mapi::ULONG context, mapi::ULONG propCount,
                              const mapi::PropValue* props, mapi::IProviderAdmin* admin,
                              const SheetRunner& runSheet);

}  // namespace corvane::xp
