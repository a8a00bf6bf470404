/*
 * Applies the hang-up settings to a dial-up connection at two moments, during idle processing and
 * at log-off. Both paths ask through the shared Show helper and end in HangUpIfIdle. A declined
 * idle question is kept in declined_, so every later Idle call on the same object returns at once.
 */
#include "provider/connection/HangUpPolicy.h"

#include "platform/strings/StringIds.h"
#include "provider/connection/Messages.h"

namespace corvane::connection {

void HangUpPolicy::Idle(DialUpConnection& connection, const HangUpSettings& settings) {
  // IdleMinutes is -1 before the first session, so this never hangs up
  // before the first exchange.
  if (!settings.useModem || !settings.autoDisconnect ||
      connection.IdleMinutes() < settings.hangUpMinutes || !connection.IsConnected())
    return;
  // Once the user has said No, Idle neither asks nor hangs up again for this object's lifetime.
  if (declined_) return;
  // Any answer other than Yes, including a closed box, counts as declining.
  if (settings.promptBeforeDisconnect &&
      Show(presenter_, strings::IDS_ASK_DISCONNECT, {}, ui::Buttons::YesNo, ui::Icon::Question) !=
          ui::Answer::Yes) {
    declined_ = true;
    return;
  }
  connection.HangUpIfIdle(false);
}

void HangUpPolicy::Logoff(DialUpConnection& connection, const HangUpSettings& settings) {
  if (settings.promptBeforeDisconnect && connection.IsConnected() &&
      Show(presenter_, strings::IDS_ASK_DISCONNECT_SHUTDOWN, {}, ui::Buttons::YesNo,
           ui::Icon::Question) != ui::Answer::Yes)
    return;
  // Each round polls HangUpIfIdle(false) for up to kRoundMs (15000 ms) and processes events
  // between tries. If it is still false, Yes starts another round and any other answer forces
  // HangUpIfIdle(true).
  for (;;) {
    const std::int64_t end = clock_.Milliseconds() + kRoundMs;
    bool done = connection.HangUpIfIdle(false);
    while (!done && clock_.Milliseconds() < end) {
      clock_.ProcessEvents(end - clock_.Milliseconds());
      done = connection.HangUpIfIdle(false);
    }
    if (done) return;
    if (Show(presenter_, strings::IDS_WAIT_FOR_SESSIONS, {}, ui::Buttons::YesNo,
             ui::Icon::Question) != ui::Answer::Yes) {
      connection.HangUpIfIdle(true);
      return;
    }
  }
}

}  // namespace corvane::connection
