/*
 * The real clock: calendar seconds from time(), steady milliseconds unaffected by changes to the
 * wall clock, and a bounded wait on the Qt event loop.
 */
#include "provider/connection/Clock.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>

namespace corvane::connection {

std::time_t SystemClock::Now() { return std::time(nullptr); }

std::int64_t SystemClock::Milliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void SystemClock::ProcessEvents(std::int64_t maxMs) {
  // The timer bounds the wait when nothing else happens.
  QTimer wake;
  wake.setSingleShot(true);
  // Clamped to 0 through 60000 so the int cast cannot overflow; a 90000 ms request waits at most a
  // minute. The timer's timeout is itself an event and ends processEvents.
  wake.start(static_cast<int>(std::clamp<std::int64_t>(maxMs, 0, 60'000)));
  QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

}  // namespace corvane::connection
