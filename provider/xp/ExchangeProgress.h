#pragma once

#include <optional>

#include "platform/log/Progress.h"
#include "provider/xp/ExchangeProbe.h"

namespace corvane::xp {

class ConnectionManager;

// The log's progress lines for an exchange, from the points the connection
// manager passes: "exchange: sent N of M" and "exchange: fetched N" while
// the sessions run (spaced out, see log::Progress), and one summary line
// when the last of them ended.
class ExchangeProgress final : public ExchangeProbe {
 public:
  explicit ExchangeProgress(const ConnectionManager& manager,
                            log::Progress::Clock clock = std::chrono::steady_clock::now)
      : manager_(manager), clock_(std::move(clock)) {}
  void At(std::string_view point) override;

 private:
  const ConnectionManager& manager_;  // owns the probe slot this sits in
  log::Progress::Clock clock_;
  std::optional<log::Progress> sent_;
  std::optional<log::Progress> fetched_;
};

}  // namespace corvane::xp
