#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/ras/Phonebook.h"
#include "platform/ras/RasService.h"
#include "platform/ui/MessageBox.h"
#include "provider/connection/Clock.h"
#include "provider/connection/DialProgress.h"
#include "provider/connection/DialUpConnection.h"
#include "provider/connection/HangUpPolicy.h"
#include "provider/xp/Link.h"

namespace corvane::xp {

// The link of a phonebook entry: dialled, adopted or always on, and hung
// up by the idle and log-off rules. A profile that names no entry has no
// dial-up at all: the network is taken to be there, and nothing is hung up.
// Boxes go to the message layer's presenter of the moment; dialling never
// opens a window (the stored credentials are used).
class PhonebookLink final : public Link {
 public:
  // `sessionsBusy` tells whether a session still runs.
  PhonebookLink(const std::string& phonebookPath, std::function<bool()> sessionsBusy);

  bool EnsureDialUp(const std::string& entry, bool silent) override;
  void SessionStarted() override { connection_.SessionStarted(); }
  void BeginLogon() override;
  void HangUpWhenIdle(const config::ProviderSettings& settings) override;
  void HangUpAtLogoff(const config::ProviderSettings& settings) override;

 private:
  // Shows each box through whichever presenter is installed when it shows.
  ui::ForwardingPresenter presenter_{&ui::Presenter};
  ras::Phonebook phonebook_;
  ras::RasService ras_;
  connection::SystemClock clock_;
  connection::HeadlessPrompts prompts_;
  connection::DialUpConnection connection_;
  std::optional<connection::HangUpPolicy> policy_;  // the current logon's
};

}  // namespace corvane::xp
