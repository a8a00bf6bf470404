#pragma once

#include <functional>
#include <set>
#include <string>

#include <QObject>

#include "platform/mapi/MapiInterfaces.h"
#include "platform/mapi/Profile.h"
#include "tools/host/Mailbox.h"

// The spooler's side of a provider logon: loads the provider library,
// logs on with a profile, hands it the outbox's messages and takes the
// messages it delivers into the mailbox. Everything runs on the calling
// thread, which must run a Qt event loop for the provider's sessions.
namespace corvane::host {

class Spooler {
 public:
  Spooler(std::shared_ptr<mapi::Profile> profile, mapi::MapiUid provider, std::string profileName,
          Mailbox& mailbox);
  ~Spooler();
  Spooler(const Spooler&) = delete;
  Spooler& operator=(const Spooler&) = delete;

  // Loads `library`, calls XPProviderInit and TransportLogon. False, with
  // the reason in the log, when any step fails; Stop undoes what was done.
  bool Start(const std::string& library);
  // TransportLogoff, Shutdown, and the library unloaded.
  void Stop();

  // Submits each waiting outbox message once: taken ones move to the sent
  // folder, refused ones stay (and wait for the next start).
  void SubmitWaiting();
  // Takes every message the provider has for the inbox.
  void DeliverWaiting();
  // False when the provider reported a failure (a started exchange failed).
  bool Idle();
  // Asks for an exchange now, both ways.
  bool Flush();
  // The provider's status code (its status row), 0 before it set one.
  std::uint32_t StatusCode() const;
  // True while the provider reports a flush in its status row.
  bool Flushing() const;
  // Why the flushed exchange failed, as its status row says once the flush
  // ended; empty when it did not.
  std::string ExchangeFailure() const;

  // `notice` runs on a later turn of the event loop whenever the provider
  // changed its status row or said mail has come in (several at once run
  // it once): the time to deliver, or to see whether a flush has ended.
  void SetNotice(std::function<void()> notice) { notice_ = std::move(notice); }

  // Steps that failed since the start (refused submissions, failed
  // deliveries and calls).
  int Failures() const { return failures_; }
  int Submitted() const { return submitted_; }
  int Delivered() const { return delivered_; }

 private:
  // Commits what the provider's deliveries staged in the inbox (the
  // support object's CommitSavedMessages); returns how many are in.
  mapi::ULONG CommitDelivered();

  std::shared_ptr<mapi::Profile> profile_;
  mapi::MapiUid providerUid_;
  std::string profileName_;
  Mailbox& mailbox_;
  void* library_ = nullptr;
  mapi::Ref<mapi::Support> support_;
  mapi::Ref<mapi::IXPProvider> provider_;
  mapi::Ref<mapi::IXPLogon> logon_;
  std::set<std::string> refused_;  // outbox files not offered again
  std::function<void()> notice_;
  bool noticePending_ = false;
  bool providerCommits_ = false;  // the provider asks for its commits
  QObject noticeContext_;  // drops a pending notice with the spooler
  int failures_ = 0;
  int submitted_ = 0;
  int delivered_ = 0;
};

}  // namespace corvane::host
