#pragma once

#include <cstdint>
#include <ctime>

namespace corvane::connection {

// Time and waiting for the dial-up side; tests put a fake in its place.
class Clock {
 public:
  virtual ~Clock() = default;
  // Calendar time, whole seconds (session start times, idle minutes).
  virtual std::time_t Now() = 0;
  // A monotonic count of milliseconds (the log-off wait rounds).
  virtual std::int64_t Milliseconds() = 0;
  // Lets the thread handle its events (socket notifications finish the
  // sessions meanwhile), waiting at most `maxMs` for one to arrive.
  virtual void ProcessEvents(std::int64_t maxMs) = 0;
};

// The real clock and the application's event loop.
class SystemClock final : public Clock {
 public:
  std::time_t Now() override;
  std::int64_t Milliseconds() override;
  void ProcessEvents(std::int64_t maxMs) override;
};

}  // namespace corvane::connection
