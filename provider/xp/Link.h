#pragma once

#include "provider/xp/DialUp.h"

namespace corvane::config {
class ProviderSettings;
}

namespace corvane::xp {

// The dial-up side as the whole provider uses it: the connection manager
// brings the link up through EnsureDialUp, each logon applies the hang-up
// rules through the operations below.
class Link : public DialUp {
 public:
  // A logon begins: the user has declined no hang-up yet.
  virtual void BeginLogon() = 0;
  // The idle hang-up policy, after any exchange an Idle call started. Once
  // the user declined, nothing happens for the rest of the logon.
  virtual void HangUpWhenIdle(const config::ProviderSettings& settings) = 0;
  // The log-off hang-up procedure: returns once the link is down or the
  // user chose to leave it up.
  virtual void HangUpAtLogoff(const config::ProviderSettings& settings) = 0;
};

}  // namespace corvane::xp
