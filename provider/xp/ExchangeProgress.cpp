/*
 * Turns the connection manager's probe points into progress counters. "started" creates fresh sent
 * and fetched counters, and later points step them. A session-end point with no session left
 * active logs the summary and clears both counters.
 */
#include "provider/xp/ExchangeProgress.h"

#include "platform/log/Log.h"
#include "provider/xp/ConnectionManager.h"

namespace corvane::xp {

void ExchangeProgress::At(std::string_view point) {
  if (point == "started") {
    // The sent total is the outgoing queue's size when the exchange starts.
    sent_.emplace("exchange: sent", manager_.Outgoing().size(), clock_);
    fetched_.emplace("exchange: fetched", 0, clock_);
    return;
  }
  if (!sent_) return;  // mail taken by the listener between exchanges
  if (point == "sent") {
    sent_->Step();
  } else if (point == "received") {
    fetched_->Step();
  } else if ((point == "smtp-ended-saved" || point == "session-ended-saved") &&
             manager_.ActiveSessions() == 0) {
    log::Line("exchange: sent " + sent_->Count() + ", fetched " + fetched_->Count() + " in " +
              sent_->Elapsed());
    sent_.reset();
    fetched_.reset();
  }
}

}  // namespace corvane::xp
