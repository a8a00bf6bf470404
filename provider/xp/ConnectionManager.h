#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "provider/config/HostSettings.h"
#include "provider/message/Message.h"
#include "provider/session/SessionOwner.h"
#include "provider/xp/DialUp.h"
#include "provider/xp/ExchangeProbe.h"
#include "provider/xp/QueueStorage.h"

namespace corvane {
class MessageStore;
namespace db {
class Database;
class User;
}  // namespace db
namespace internet {
class POP3Socket;
class SMTPSocket;
}  // namespace internet
}  // namespace corvane

namespace corvane::xp {

// What one exchange runs with (StartExchange's arguments).
struct ExchangeRequest {
  std::string dialUpName;
  std::string hostAddress;
  std::string loginName;
  std::string loginPassword;
  bool useMIME = true;
  bool smtpOnly = false;
  bool force = false;
  bool silent = false;
};

// The provider's one connection manager: the outgoing and incoming queues,
// the SMTP client, POP3 and listening sessions that work on them, and the
// save points that keep the queues in the storage file. The dial-up side and
// the storage file are objects of their own that it owns.
//
// No message is lost at any point of an exchange: a message enters a queue
// and is saved before its source lets it go (the database rows, the POP3
// server's copy, the SMTP client's 250), and leaves a queue only once its
// next holder has it. A crash between the two may deliver it twice, never
// not at all.
//
// While the SMTP client session runs, only that session changes the
// outgoing queue: messages appended meanwhile wait in a side list, which is
// saved with the outgoing queue, and join it when the session ends.
//
// Everything runs on the thread of the event loop that drives the sessions.
class ConnectionManager final : public internet::SessionOwner {
 public:
  ConnectionManager(std::unique_ptr<DialUp> dialUp, const QueueStorageFactory& storage,
                    config::HostSettings host);
  ~ConnectionManager() override;
  ConnectionManager(const ConnectionManager&) = delete;
  ConnectionManager& operator=(const ConnectionManager&) = delete;

  // Loads the storage file `name` into the queues and locks it for this
  // process (InUse: another process holds it; nothing was loaded).
  QueueStorage::LoadResult LoadStorageFile(const std::string& name);
  // Saves both queues; false when that failed for good.
  bool SaveStorageFile();

  // Starts the sessions of one exchange; does nothing while an earlier
  // exchange's sessions run, unless `force`, which starts them over.
  void StartExchange(const ExchangeRequest& request);

  // Appends `message` to the outgoing queue (or to the side list while the
  // SMTP client session runs); with `save`, saves the storage file.
  void AppendOutgoing(std::unique_ptr<Message> message, bool save);
  // Moves every sent message waiting in the workgroup database into the
  // outgoing queue: taken, saved, and only then deleted from the database.
  // True when at least one was taken.
  bool TakeSentMessages(MessageStore& store, db::Database& db);

  // Removes and returns the head of the incoming queue (null when empty);
  // with `save`, the storage file forgets it at once: the caller delivers it
  // durably first (and logs the delivery).
  std::unique_ptr<Message> TakeIncoming(bool save);
  // Removes the first `count` messages of the incoming queue, which the
  // host has made durable, with one save point for all their removals.
  void TakeDelivered(std::size_t count);
  // Whether a message waits that the host has not saved yet.
  int HasIncoming() const { return incoming_.size() > savedIncoming_ ? 1 : 0; }
  // The first of those.
  const Message& NextIncoming() const;
  // A host that commits its deliveries in batches saved NextIncoming: it
  // stays at the head of the queue, and in the storage file, until the
  // host has made it durable (TakeIncoming) or dropped it
  // (ForgetSavedIncoming, and it is offered again).
  void MarkIncomingSaved();
  std::size_t SavedIncoming() const { return savedIncoming_; }
  void ForgetSavedIncoming() {
    savedIncoming_ = 0;
    nextIncoming_.reset();
  }

  // On the modem workstation: stores the incoming mail of the other
  // members in the received tables, keeps `user`'s, and saves.
  void DistributeIncoming(MessageStore& store, db::Database& db, const db::User& user);
  // On a workstation without the modem: collects `user`'s received mail
  // from the database into the incoming queue and saves it.
  bool CollectReceived(MessageStore& store, db::Database& db, const db::User& user);

  // Saves (when the storage file has a name), then destroys every message
  // of both queues.
  void ClearQueues();

  // SessionOwner.
  std::unique_ptr<internet::SMTPSocket> CreateSession() override;
  void AdoptSession(std::unique_ptr<internet::SMTPSocket> session) override;
  void SessionEnded(internet::CTVSocket* session, internet::SessionEnd code) override;
  bool SecureReceived(internet::CTVSocket* session, std::size_t count) override;
  // Puts a notice for the sender (RefusalNotice) into the incoming queue,
  // so it reaches the sender like any received mail; the refused message
  // leaves the storage file only once the notice is saved there.
  void MessageRefused(internet::CTVSocket* session, internet::RefusedMessage refused) override;
  void MessageSent(internet::CTVSocket* session, const Message& message,
                   const internet::SMTPReply& reply) override;

  // Called once a session (the exchange's or the listener's) secured
  // received mail or ended, with the queues saved.
  void SetChangedHook(std::function<void()> hook) { changedHook_ = std::move(hook); }

  // Names each point where a crash must lose nothing to `probe` (not owned;
  // null: none).
  void SetProbe(ExchangeProbe* probe) { probe_ = probe; }

  // What made the current exchange fail, for the log: the dial-up, or the
  // first of its client sessions that could not connect, was refused or
  // was cut off. Empty while nothing failed; each exchange starts empty. A
  // message the SMTP host refused for good is no failure: its sender gets
  // a notice.
  const std::string& ExchangeFailure() const { return failure_; }

  // Sessions started by the current exchange and not yet ended.
  int ActiveSessions() const { return active_; }
  // True while a session of an exchange or a server-role session runs.
  bool Busy() const { return active_ > 0 || !serverSessions_.empty(); }
  bool HasListener() const { return listener_ != nullptr; }
  std::uint16_t ListeningPort() const;

  const MessageList& Outgoing() const { return outgoing_; }
  const MessageList& Incoming() const { return incoming_; }
  // Messages waiting for the SMTP client session to end.
  const MessageList& WaitingOutgoing() const { return waiting_; }

 private:
  using Queue = QueueStorage::Queue;

  // Save points. The side list is saved as the tail of the outgoing queue.
  bool Save();
  bool SaveAppended(Queue queue, std::size_t count);
  bool SaveRemoved(Queue queue, const Message& message);
  template <typename SavePoint>
  bool WithWaiting(SavePoint save);

  void JoinWaiting();
  // Removes the head of the (non-empty) incoming queue from memory.
  std::unique_ptr<Message> PopIncoming();
  void Probe(std::string_view point) {
    if (probe_) probe_->At(point);
  }
  // Logs `what`; the first failure of an exchange is the one kept.
  void ExchangeFailed(const std::string& what);
  // Records how the client `session` of `protocol` ended; `reached`:
  // its connection was made.
  void ClientEnded(const internet::CTVSocket& session, const std::string& protocol, bool reached);
  void StartSMTP(const ExchangeRequest& request);
  void StartPOP3(const ExchangeRequest& request);
  std::unique_ptr<internet::SMTPSocket> NewSMTPSocket();

  ExchangeProbe* probe_ = nullptr;  // not owned
  std::function<void()> changedHook_;
  std::unique_ptr<DialUp> dialUp_;
  config::HostSettings host_;
  MessageList outgoing_;
  MessageList incoming_;
  std::size_t savedIncoming_ = 0;  // at its head, saved by the host
  // NextIncoming's message once found, so that a long saved head is not
  // walked at every call; forgotten whenever the incoming queue changes
  // other than by MarkIncomingSaved.
  mutable std::optional<MessageList::const_iterator> nextIncoming_;
  MessageList waiting_;  // appended while the SMTP client session runs
  // Incoming mail already stored for the other members and kept for this
  // user: not stored again while it waits for delivery. Marked in the
  // storage file too, so that a restart does not store it again either.
  std::set<const Message*> distributed_;
  QueueStorageFactory storageFactory_;
  std::unique_ptr<QueueStorage> storage_;

  std::unique_ptr<internet::SMTPSocket> smtp_;
  std::unique_ptr<internet::SMTPSocket> listener_;
  std::unique_ptr<internet::POP3Socket> pop3_;
  std::vector<std::unique_ptr<internet::SMTPSocket>> serverSessions_;
  std::string hostAddress_;  // of the current exchange
  std::string failure_;      // of the current exchange
  bool useMIME_ = true;
  bool smtpRunning_ = false;
  int active_ = 0;
};

}  // namespace corvane::xp
