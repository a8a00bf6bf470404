#pragma once

#include <cstdint>

#include "platform/ui/MessageBox.h"
#include "provider/connection/Clock.h"
#include "provider/connection/DialUpConnection.h"

namespace corvane::connection {

// The settings that decide when the link is hung up.
struct HangUpSettings {
  bool useModem = true;
  bool autoDisconnect = false;
  std::int32_t hangUpMinutes = 2;
  bool promptBeforeDisconnect = true;
};

// When a logon hangs up: after idle minutes during its idle processing,
// and when it ends. One per logon; it remembers a declined question for the
// rest of the logon.
class HangUpPolicy {
 public:
  HangUpPolicy(ui::MessagePresenter& presenter, Clock& clock)
      : presenter_(presenter), clock_(clock) {}

  // Idle processing: hangs up a link idle for `hangUpMinutes`, asking
  // first (1084) when so configured. Declining stops both the question and
  // the hang-up for the rest of the logon.
  void Idle(DialUpConnection& connection, const HangUpSettings& settings);
  // Log-off: asks first when so configured (1085), then waits in rounds of
  // 15 seconds for running sessions, handling events meanwhile; after each
  // round the user chooses to wait on or to cut them off (1069).
  void Logoff(DialUpConnection& connection, const HangUpSettings& settings);

  static constexpr std::int64_t kRoundMs = 15'000;

 private:
  ui::MessagePresenter& presenter_;
  Clock& clock_;
  bool declined_ = false;
};

}  // namespace corvane::connection
