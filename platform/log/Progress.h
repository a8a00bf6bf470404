#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace corvane::log {

// Counts the steps of a long piece of work and logs "<what> N of M" (or
// "<what> N" when the total is unknown) at most once per interval, so a
// thousand messages give a few lines rather than a thousand. Nothing is
// logged for work that ends within the first interval; the caller logs
// its own summary.
class Progress {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::seconds kInterval{2};

  // `total` 0: unknown.
  explicit Progress(std::string what, std::size_t total = 0, Clock clock = std::chrono::steady_clock::now);

  void Step();
  std::size_t Done() const { return done_; }
  // "N of M" (or "N").
  std::string Count() const;
  // Seconds since the work began, with one decimal.
  std::string Elapsed() const;

 private:
  std::string what_;
  std::size_t total_;
  Clock clock_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_;
  std::size_t done_ = 0;
};

}  // namespace corvane::log
