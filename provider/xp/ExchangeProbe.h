#pragma once

#include <string_view>

namespace corvane::xp {

// A test's view of the points of an exchange where the process may die: the
// connection manager names each point as it passes it. The crash test kills
// the process at a chosen one and checks that no mail was lost. A provider
// runs without one.
class ExchangeProbe {
 public:
  virtual ~ExchangeProbe() = default;
  virtual void At(std::string_view point) = 0;
};

}  // namespace corvane::xp
