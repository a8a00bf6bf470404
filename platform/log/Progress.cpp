/*
 * Counts steps and logs the count at most once per kInterval, measured from the last line logged.
 * The clock is a function, so any time source can drive it.
 */
#include "platform/log/Progress.h"

#include <cstdio>
#include <utility>

#include "platform/log/Log.h"

namespace corvane::log {

Progress::Progress(std::string what, std::size_t total, Clock clock)
    : what_(std::move(what)), total_(total), clock_(std::move(clock)), start_(clock_()), last_(start_) {}

void Progress::Step() {
  ++done_;
  const auto now = clock_();
  // Because last_ starts at start_, with kInterval 2 s steps at 0.5 s and 1.9 s log nothing. A
  // step at 2.1 s logs, and the next line can come at 4.1 s at the earliest.
  if (now - last_ < kInterval) return;
  last_ = now;
  Line(what_ + " " + Count());
}

std::string Progress::Count() const {
  std::string text = std::to_string(done_);
  // A total of 0 gives just "N".
  if (total_) text += " of " + std::to_string(total_);
  return text;
}

std::string Progress::Elapsed() const {
  const std::chrono::duration<double> seconds = clock_() - start_;
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", seconds.count());
  return text;
}

}  // namespace corvane::log
