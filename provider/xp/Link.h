#pragma once

#include <string>

#include "provider/xp/DialUp.h"

namespace corvane::config {
class ProviderSettings;
}

namespace corvane::xp {

// The dial-up side as the whole provider uses it: the connection manager
// brings the link up through EnsureDialUp, the logon applies the hang-up
// rules through the two operations below.
class Link : public DialUp {
 public:
  // The idle hang-up policy, after any exchange an Idle call started.
  // `declined` is the logon's flag: set when the user answered No to the
  // hang-up question, and while set nothing happens.
  virtual void HangUpWhenIdle(const config::ProviderSettings& settings, bool& declined) = 0;
  // The log-off hang-up procedure: returns once the link is down or the
  // user chose to leave it up.
  virtual void HangUpAtLogoff(const config::ProviderSettings& settings) = 0;
};

// A link that is always up (a LAN or a router): nothing to dial and
// nothing to hang up.
class AlwaysOnLink final : public Link {
 public:
  bool EnsureDialUp(const std::string&, bool) override { return true; }
  void HangUpWhenIdle(const config::ProviderSettings&, bool&) override {}
  void HangUpAtLogoff(const config::ProviderSettings&) override {}
};

}  // namespace corvane::xp
