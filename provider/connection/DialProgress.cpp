/*
 * Maps dial states to status texts and to the end of a wait, and provides the headless wait on a
 * local event loop. HeadlessPrompts::Connecting listens to the RAS service's dial events for its
 * own handle and quits the loop once DialEndFor reports Ok or Cancel.
 */
#include "provider/connection/DialProgress.h"

#include <QEventLoop>

#include "platform/strings/StringIds.h"
#include "provider/connection/Messages.h"

namespace corvane::connection {

std::optional<int> StatusTextFor(std::uint32_t state) {
  switch (state) {
    case ras::StateOpenPort:
    case ras::StatePortOpened:
      return strings::IDS_STATUS_INITIALISING;
    case ras::StateConnectDevice:
      return strings::IDS_STATUS_DIALING;
    case ras::StateAuthenticate:
    case ras::StateAuthenticated:
    case ras::StateStartAuthentication:
      return strings::IDS_STATUS_VERIFYING;
    default:
      return std::nullopt;
  }
}

DialEnd DialEndFor(std::uint32_t state, ras::Error error) {
  // A disconnect with any other error, including none, ends with Cancel; every other state keeps
  // the wait running.
  if (state == ras::StateConnected) return DialEnd::Ok;
  if (state == ras::StateDisconnected)
    return error == ras::ErrorPortAlreadyOpen ? DialEnd::Ok : DialEnd::Cancel;
  return DialEnd::Running;
}

bool HeadlessPrompts::Connecting(ras::RasService& ras, const ras::DialParams& params,
                                 ras::Handle& handle) {
  QEventLoop loop;
  DialEnd end = DialEnd::Running;
  // The dial itself is bounded by its entry's time limit.
  auto connection = QObject::connect(&ras, &ras::RasService::DialEvent, &loop,
                                     [&](quint32 h, quint32 state, quint32 error) {
                                       if (h != handle) return;
                                       end = DialEndFor(state, error);
                                       if (end != DialEnd::Running) loop.quit();
                                     });
  if (ras.Dial(params, handle) != 0) {
    Show(presenter_, strings::IDS_DIALUP_CONNECT_FAILED, params.entryName);
    return false;
  }
  // Returns once a matching event ends the wait with Ok or Cancel.
  loop.exec();
  QObject::disconnect(connection);
  return end == DialEnd::Ok;
}

}  // namespace corvane::connection
