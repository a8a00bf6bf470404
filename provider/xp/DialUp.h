#pragma once

#include <string>

namespace corvane::xp {

// The dial-up side of the connection manager as its session side uses it.
class DialUp {
 public:
  virtual ~DialUp() = default;

  // True when a connection to the Internet is available afterwards
  // (brought up, adopted, or always on); false leaves every session unstarted.
  virtual bool EnsureDialUp(const std::string& entry, bool silent) = 0;

  // An SMTP client session reached the server and has ended: the link's
  // idle time counts from now. A failed connection never restarts it.
  virtual void SessionStarted() {}
};

}  // namespace corvane::xp
