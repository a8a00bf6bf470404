#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ras/Phonebook.h"
#include "platform/ras/RasService.h"
#include "platform/ui/MessageBox.h"
#include "provider/connection/Clock.h"
#include "provider/connection/DialProgress.h"

namespace corvane::connection {

// The dial-up side of the connection manager: holds the link to the
// Internet (dialled here or adopted from elsewhere), reports whether it is
// up and how long the sessions have been idle, and hangs it up. Everything
// it uses is given to it and must outlive it. Destroying it leaves the
// link as it is.
class DialUpConnection {
 public:
  // `sessionsBusy` tells whether any session (an exchange's or one the
  // listener accepted) is still running.
  DialUpConnection(ras::RasService& ras, ras::Phonebook& phonebook, Clock& clock,
                   ui::MessagePresenter& presenter, DialUpPrompts& prompts,
                   std::function<bool()> sessionsBusy);
  DialUpConnection(const DialUpConnection&) = delete;
  DialUpConnection& operator=(const DialUpConnection&) = delete;

  // True when a link to the Internet is up afterwards: one held already,
  // one of `entryName` that is up, or one dialled now. `silent`: dial with
  // the stored credentials without asking.
  bool EnsureDialUp(const std::string& entryName, bool silent);
  // Adopts the link of `entryName` if it is up.
  bool FindExistingConnection(const std::string& entryName);
  bool IsConnected() const { return handle_ != 0; }
  void HangUp();
  // Hangs up when a link is held and no session is busy (or `force`);
  // true when no link is held afterwards.
  bool HangUpIfIdle(bool force);
  // Whole minutes since the last session start; -1 before the first.
  std::int32_t IdleMinutes() const;
  // An exchange has just opened its SMTP client session.
  void SessionStarted() { lastSessionStart_ = clock_.Now(); }

 private:
  ras::RasService& ras_;
  ras::Phonebook& phonebook_;
  Clock& clock_;
  ui::MessagePresenter& presenter_;
  DialUpPrompts& prompts_;
  std::function<bool()> sessionsBusy_;
  ras::Handle handle_ = 0;
  std::optional<std::time_t> lastSessionStart_;  // none: no session yet
};

// Appends the name of every phonebook entry to `names`, in phonebook order.
void EnumDialUpEntries(const ras::Phonebook& phonebook, ui::MessagePresenter& presenter,
                       std::vector<std::string>& names);

}  // namespace corvane::connection
