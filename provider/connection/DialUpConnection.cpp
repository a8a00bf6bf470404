/*
 * Keeps one RAS handle for the Internet link and drives it. EnsureDialUp first reuses a held or
 * already-up link. Otherwise it reads the entry's dial parameters, asks for credentials when
 * someone can be asked, dials through the prompts and inspects the final status.
 * FindExistingConnection adopts a link by entry name. HangUp and HangUpIfIdle clear the handle,
 * and IdleMinutes measures from the last SessionStarted on the given clock.
 */
#include "provider/connection/DialUpConnection.h"

#include <new>

#include "platform/log/Log.h"
#include "platform/strings/StringIds.h"
#include "platform/strings/Strings.h"
#include "provider/connection/Messages.h"

namespace corvane::connection {

DialUpConnection::DialUpConnection(ras::RasService& ras, ras::Phonebook& phonebook, Clock& clock,
                                   ui::MessagePresenter& presenter, DialUpPrompts& prompts,
                                   std::function<bool()> sessionsBusy)
    : ras_(ras),
      phonebook_(phonebook),
      clock_(clock),
      presenter_(presenter),
      prompts_(prompts),
      sessionsBusy_(std::move(sessionsBusy)) {}

bool DialUpConnection::EnsureDialUp(const std::string& entryName, bool silent) {
  if (handle_ != 0) return true;
  if (FindExistingConnection(entryName)) return true;

  ras::DialParams params;
  if (phonebook_.GetEntryDialParams(entryName.substr(0, ras::kMaxField), params) != 0) {
    Show(presenter_, strings::IDS_DIALUP_PARAMS_FAILED, entryName);
    return false;
  }
  params.phoneNumber.clear();

  // With no display, a request that would ask turns into a silent dial with the stored
  // credentials, and the switch is logged.
  if (!silent && !prompts_.Interactive()) {
    log::Line(strings::Format(strings::IDS_DIALUP_HEADLESS, entryName));
    silent = true;
  }
  if (!silent) {
    bool savePassword = false;
    if (!prompts_.ConnectTo(params, savePassword)) return false;
    // A failed password save is reported, but the dial still goes ahead.
    if (savePassword && phonebook_.SetEntryDialParams(params, false) != 0)
      Show(presenter_, strings::IDS_SAVE_PASSWORD_FAILED, {}, ui::Buttons::Ok, ui::Icon::Stop);
  }

  if (!prompts_.Connecting(ras_, params, handle_)) {
    // Cancel also ends a dial that failed; unlike the user's cancel, that
    // is said.
    ras::ConnectStatus status;
    // A dial counts as failed only when it got a handle and ended disconnected with a nonzero
    // error; a user's cancel is left unreported.
    bool failed = handle_ != 0 && ras_.GetConnectStatus(handle_, status) == 0 &&
                  status.state == ras::StateDisconnected && status.error != 0;
    if (handle_ != 0) ras_.HangUp(handle_);
    handle_ = 0;
    if (failed) Show(presenter_, strings::IDS_DIALUP_CONNECT_FAILED, entryName);
    return false;
  }

  ras::ConnectStatus status;
  // A failed status read counts as an empty status.
  if (ras_.GetConnectStatus(handle_, status) != 0) status = {};
  if (status.state == ras::StateConnected) {
    if (status.error == 0) return true;
    if (status.error == ras::ErrorPortAlreadyOpen) {
      handle_ = 0;  // the dial's own handle stood for nothing of its own
      return FindExistingConnection(entryName);
    }
    Show(presenter_, strings::IDS_DIALUP_CONNECT_FAILED, entryName);
    return false;
  }
  if (handle_ != 0) ras_.HangUp(handle_);
  handle_ = 0;
  // Also reached when DialEndFor ended the wait with Ok on a disconnect with ErrorPortAlreadyOpen.
  // The state is then disconnected, so the modem-in-use message is shown.
  Show(presenter_,
       status.error == ras::ErrorPortAlreadyOpen ? strings::IDS_MODEM_IN_USE
                                                 : strings::IDS_DIALUP_CONNECT_FAILED,
       entryName);
  return false;
}

bool DialUpConnection::FindExistingConnection(const std::string& entryName) {
  std::vector<ras::Connection> connections;
  if (ras_.EnumConnections(connections) != 0) {
    Show(presenter_, strings::IDS_DIALUP_CONNECTIONS_FAILED);
    return false;
  }
  for (const auto& connection : connections) {
    // The first connection with the same entry name is adopted. With none, handle_ is left as it
    // was.
    if (connection.entryName == entryName) {
      handle_ = connection.handle;
      return true;
    }
  }
  return false;
}

void DialUpConnection::HangUp() {
  if (handle_ == 0) return;
  if (ras_.HangUp(handle_) != 0) Show(presenter_, strings::IDS_HANGUP_FAILED);
  // Cleared even when the hang-up fails, so IsConnected reports no link afterwards.
  handle_ = 0;
}

bool DialUpConnection::HangUpIfIdle(bool force) {
  // sessionsBusy_ is asked only when a link is held and force is false.
  if (handle_ != 0 && (force || !sessionsBusy_())) HangUp();
  return handle_ == 0;
}

std::int32_t DialUpConnection::IdleMinutes() const {
  if (!lastSessionStart_) return -1;
  // Truncated: 179 seconds since the last start gives 2 minutes.
  return static_cast<std::int32_t>((clock_.Now() - *lastSessionStart_) / 60);
}

void EnumDialUpEntries(const ras::Phonebook& phonebook, ui::MessagePresenter& presenter,
                       std::vector<std::string>& names) {
  std::vector<ras::PhonebookEntry> entries;
  try {
    if (phonebook.Entries(entries) != 0) {
      Show(presenter, strings::IDS_DIALUP_ENUM_FAILED);
      return;
    }
    for (const auto& entry : entries) names.push_back(entry.name);
  } catch (const std::bad_alloc&) {
    // Names appended before the allocation failure stay in the list.
    Show(presenter, strings::IDS_DIALUP_ENUM_NO_MEMORY);
  }
}

}  // namespace corvane::connection
