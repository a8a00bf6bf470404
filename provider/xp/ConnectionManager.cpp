/*
 * Keeps the outgoing and incoming mail queues in memory and makes every change to them durable
 * through save points on the storage object. StartExchange dials up and opens the SMTP client,
 * POP3 and listening sessions. Those sessions report back through the SessionOwner callbacks,
 * which log a trail step, change a queue and save at once. While the SMTP client runs, new
 * outgoing mail goes to waiting_. WithWaiting writes waiting_ as the outgoing tail in every save,
 * and JoinWaiting moves it into outgoing_ once that session has ended. Probe names each crash
 * point between a queue change and its save.
 */
#include "provider/xp/ConnectionManager.h"

#include <algorithm>
#include <iterator>
#include <unordered_set>

#include "db/Workgroup.h"
#include "platform/log/Log.h"
#include "provider/message/MessageStore.h"
#include "provider/session/POP3Socket.h"
#include "provider/session/SMTPSocket.h"
#include "provider/xp/RefusalNotice.h"
#include "provider/xp/Trail.h"

namespace corvane::xp {

using internet::CTVSocket;
using internet::POP3Socket;
using internet::SessionEnd;
using internet::SMTPSocket;

namespace {

std::size_t SizeOf(const Message& message) {
  std::size_t size = message.body.size();
  for (const auto& attachment : message.attachments) size += attachment->size;
  return size;
}

}  // namespace

// storage_ is built from references to outgoing_ and incoming_, which are declared before it and
// so already exist here.
ConnectionManager::ConnectionManager(std::unique_ptr<DialUp> dialUp,
                                     const QueueStorageFactory& storage, config::HostSettings host)
    : dialUp_(std::move(dialUp)),
      host_(std::move(host)),
      storageFactory_(storage),
      storage_(storage(outgoing_, incoming_)) {}

// ClearQueues closes the sessions and saves before the queues go; the sessions are destroyed only
// afterwards.
ConnectionManager::~ConnectionManager() {
  ClearQueues();
  listener_.reset();
  pop3_.reset();
  smtp_.reset();
}

QueueStorage::LoadResult ConnectionManager::LoadStorageFile(const std::string& name) {
  // A load replaces incoming_, so a cached position into it would be stale.
  nextIncoming_.reset();
  const QueueStorage::LoadResult result = storage_->Load(name);
  for (const Message* message : storage_->Distributed()) distributed_.insert(message);
  return result;
}

bool ConnectionManager::SaveStorageFile() { return Save(); }

// The side list is not one of the file's queues; it is saved as the tail of
// the outgoing queue, where it will stand once it joins it.
template <typename SavePoint>
bool ConnectionManager::WithWaiting(SavePoint save) {
  // The splices move list nodes without copying, so the save sees the same Message objects. For
  // example, with 3 outgoing and 2 waiting, the save sees 5, and the last 2 then go back to
  // waiting_ in their order.
  if (waiting_.empty()) return save();
  const auto count = static_cast<std::ptrdiff_t>(waiting_.size());
  outgoing_.splice(outgoing_.end(), waiting_);
  const bool saved = save();
  waiting_.splice(waiting_.end(), outgoing_, std::prev(outgoing_.end(), count), outgoing_.end());
  return saved;
}

bool ConnectionManager::Save() {
  return WithWaiting([this] { return storage_->Save(); });
}

bool ConnectionManager::SaveAppended(Queue queue, std::size_t count) {
  return WithWaiting([&] { return storage_->SaveAppended(queue, count); });
}

bool ConnectionManager::SaveRemoved(Queue queue, const Message& message) {
  return WithWaiting([&] { return storage_->SaveRemoved(queue, message); });
}

void ConnectionManager::JoinWaiting() { outgoing_.splice(outgoing_.end(), waiting_); }

void ConnectionManager::StartExchange(const ExchangeRequest& request) {
  // With force, the count of a running exchange is dropped and its SMTP session is closed and
  // restarted below.
  if (active_ > 0 && !request.force) {
    log::Line("exchange: sessions still running, nothing started");
    return;
  }
  active_ = 0;
  failure_.clear();
  if (smtp_) {
    smtp_->Close();
    smtpRunning_ = false;
    // The old SMTP session no longer runs, so its side list can join the outgoing queue now.
    JoinWaiting();
  } else {
    smtp_ = NewSMTPSocket();
  }
  useMIME_ = request.useMIME;
  smtp_->SetUseMIME(useMIME_);

  if (!dialUp_->EnsureDialUp(request.dialUpName, request.silent)) {
    // No session is started, and active_ stays 0; both queues keep their messages.
    ExchangeFailed("no connection to the Internet; the queues wait for the next one");
    return;
  }
  StartSMTP(request);
  if (!request.smtpOnly) StartPOP3(request);
  Probe("started");
}

void ConnectionManager::StartSMTP(const ExchangeRequest& request) {
  hostAddress_ = request.hostAddress;
  smtp_->SetPort(host_.smtpPort);
  smtp_->SetSecurity(host_.ClientSecurity());
  // The workgroup's login, as the POP3 session has it.
  smtp_->SetAuthentication({host_.smtpAuth, request.loginName, request.loginPassword,
                            host_.authMechanism, host_.tokenCommand});
  // On failure active_ and smtpRunning_ stay unchanged, so no SessionEnded is counted for this
  // session.
  if (!smtp_->OpenClient(request.hostAddress)) {
    ExchangeFailed("cannot start the SMTP session to '" + request.hostAddress + "'");
    return;
  }
  ++active_;
  smtpRunning_ = true;
  log::Line("exchange: SMTP session to " + request.hostAddress + ", " +
            std::to_string(outgoing_.size()) + " message(s) queued");
  // The listener is only opened for SMTP-only exchanges, and once: an existing one is kept across
  // exchanges.
  if (!request.smtpOnly || listener_) return;
  listener_ = NewSMTPSocket();
  listener_->SetPort(host_.listenPort);
  listener_->SetSecurity(host_.ListenerSecurity());
  if (!listener_->OpenListener(host_.listenAddress)) {
    // Tried again at the next exchange.
    log::Line("exchange: cannot listen for SMTP on port " + std::to_string(host_.listenPort) +
              (host_.serverCertificate.empty() && host_.serverKey.empty()
                   ? std::string()
                   : ", or cannot read ServerCertificate and ServerKey"));
    listener_.reset();
    return;
  }
  log::Line("exchange: listening for SMTP on port " + std::to_string(listener_->ListeningPort()));
}

void ConnectionManager::StartPOP3(const ExchangeRequest& request) {
  // A POP3 session is reused, so its login and mechanism stay those of its first exchange.
  if (pop3_) {
    pop3_->Close();
  } else {
    // The login is given once: a changed login takes effect at the next load.
    pop3_ = std::make_unique<POP3Socket>(this);
    pop3_->SetReceivedQueue(&incoming_);
    pop3_->SetLogin(request.loginName, request.loginPassword);
    pop3_->SetAuthentication(host_.authMechanism, host_.tokenCommand);
  }
  pop3_->SetPort(host_.pop3Port);
  pop3_->SetSecurity(host_.ClientSecurity());
  if (!pop3_->OpenClient(request.hostAddress)) {
    ExchangeFailed("cannot start the POP3 session to '" + request.hostAddress + "'");
    return;
  }
  ++active_;
  log::Line("exchange: POP3 session to " + request.hostAddress);
}

std::unique_ptr<SMTPSocket> ConnectionManager::NewSMTPSocket() {
  auto session = std::make_unique<SMTPSocket>(this);
  // Every SMTP session, whether client, listener or from CreateSession, works on the same two
  // queues.
  session->SetOutgoingQueue(&outgoing_);
  session->SetReceivedQueue(&incoming_);
  session->SetMailboxes(nullptr);
  session->SetUseMIME(useMIME_);
  internet::SMTPServerLimits limits;
  limits.maxMessageSize = host_.maxMessageSize;
  session->SetServerLimits(limits);
  return session;
}

std::unique_ptr<SMTPSocket> ConnectionManager::CreateSession() { return NewSMTPSocket(); }

void ConnectionManager::AdoptSession(std::unique_ptr<SMTPSocket> session) {
  serverSessions_.push_back(std::move(session));
}

std::uint16_t ConnectionManager::ListeningPort() const {
  // 0 means no listener is open.
  return listener_ ? listener_->ListeningPort() : 0;
}

void ConnectionManager::ExchangeFailed(const std::string& what) {
  log::Line("exchange: " + what);
  if (failure_.empty()) failure_ = what;
}

void ConnectionManager::ClientEnded(const CTVSocket& session, const std::string& protocol, bool reached) {
  // Newlines are flattened so that the reason stays on one log line.
  std::string why = session.Failure();
  std::replace(why.begin(), why.end(), '\n', ' ');
  // The first match wins: a failure text, then an unreached host, then a session that ended with
  // its state still set. A session whose state is -1 and that has no failure text records nothing.
  if (!why.empty())
    ExchangeFailed(protocol + " session with " + hostAddress_ + " failed: " + why);
  else if (!reached)
    ExchangeFailed("the " + protocol + " host " + hostAddress_ + " could not be reached");
  else if (session.SessionState() != -1)  // a session cut off keeps its state, to resume
    ExchangeFailed(protocol + " session with " + hostAddress_ + " was cut off");
}

void ConnectionManager::SessionEnded(CTVSocket* session, SessionEnd code) {
  switch (code) {
    case SessionEnd::SMTPClientEnded:
    case SessionEnd::SMTPConnectFailed:
      // Clamped at zero, so an end that arrives after StartExchange or ClearQueues reset the count
      // cannot make it negative.
      active_ = std::max(0, active_ - 1);
      smtpRunning_ = false;
      ClientEnded(*session, "SMTP", code == SessionEnd::SMTPClientEnded);
      if (code == SessionEnd::SMTPClientEnded) {
        // Only a session that reached the server restarts the link's idle time.
        dialUp_->SessionStarted();
        Probe("smtp-ended");
        Save();
        Probe("smtp-ended-saved");
      }
      // The join comes after the save, which already wrote waiting_ as the outgoing tail, so the
      // file's order equals the order in memory.
      JoinWaiting();
      break;
    case SessionEnd::Ended:
      if (session == pop3_.get()) {
        active_ = std::max(0, active_ - 1);
        ClientEnded(*session, "POP3", true);
      } else {
        const auto found = std::find_if(serverSessions_.begin(), serverSessions_.end(),
                                        [&](const auto& s) { return s.get() == session; });
        // Erasing destroys the server-role session; a session not in the list is left alone.
        if (found != serverSessions_.end()) serverSessions_.erase(found);
      }
      Probe("session-ended");
      Save();
      Probe("session-ended-saved");
      break;
    case SessionEnd::POP3ConnectFailed:
      active_ = std::max(0, active_ - 1);
      // A failed POP3 connect changed no queue, so nothing is saved.
      ClientEnded(*session, "POP3", false);
      break;
  }
  // The hook is called for every end code, including connect failures.
  if (changedHook_) changedHook_();
}

bool ConnectionManager::SecureReceived(CTVSocket* session, std::size_t count) {
  nextIncoming_.reset();  // the session appended, and may take them back
  // The session's new messages are the last count of incoming_. For example, with 5 queued and
  // count 2, the 4th and 5th are traced and saved as appended.
  count = std::min(count, incoming_.size());
  const char* const by = session == pop3_.get() ? "by POP3" : "by the SMTP listener";
  for (auto it = std::prev(incoming_.end(), static_cast<std::ptrdiff_t>(count)); it != incoming_.end(); ++it) {
    TrailStep(**it, "received",
              std::to_string(SizeOf(**it)) + " bytes " + by + " for " + RecipientList(**it));
    Probe("received");
  }
  // The whole batch in one save point.
  const bool saved = SaveAppended(Queue::Incoming, count);
  Probe("received-saved");
  // The hook runs only on a successful save; the result goes back to the session.
  if (saved && changedHook_) changedHook_();
  return saved;
}

void ConnectionManager::MessageSent(CTVSocket*, const Message& message,
                                    const internet::SMTPReply& reply) {
  TrailStep(message, "sent",
            "to " + RecipientList(message) + " by " + hostAddress_ + ": " +
                std::to_string(reply.code) + " " + reply.text);
  Probe("sent");
}

void ConnectionManager::MessageRefused(CTVSocket*, internet::RefusedMessage refused) {
  const Message& message = *refused.message;
  std::string addresses;
  for (const std::string& address : refused.addresses)
    addresses += (addresses.empty() ? "" : ", ") + address;
  // Without any refusal, the trail shows the default reply.
  const internet::SMTPReply reply = refused.refusals.empty() ? internet::SMTPReply{} : refused.refusals.back().reply;
  TrailStep(message, "refused",
            "for " + addresses + " by " + hostAddress_ + ": " + std::to_string(reply.code) + " " + reply.text);
  std::unique_ptr<Message> notice = RefusalNotice(refused, hostAddress_, std::time(nullptr));
  if (!notice) {
    log::Trail(TrailKey(message), "dropped", "a refused notice gets no notice of its own");
    // Without a notice, the refused message leaves the file directly.
    SaveRemoved(Queue::Outgoing, message);
    return;
  }
  TrailStep(*notice, "queued", "notice of " + TrailKey(message) + " for " + message.sender.address);
  incoming_.push_back(std::move(notice));
  nextIncoming_.reset();
  Probe("notice-queued");
  if (!SaveAppended(Queue::Incoming, 1)) {
    // The notice is not safe: the message stays queued, to be tried again.
    incoming_.pop_back();
    waiting_.push_back(std::move(refused.message));
    return;
  }
  Probe("notice-saved");
  SaveRemoved(Queue::Outgoing, message);
}

void ConnectionManager::AppendOutgoing(std::unique_ptr<Message> message, bool save) {
  TrailStep(*message, "queued", "for " + RecipientList(*message));
  (smtpRunning_ ? waiting_ : outgoing_).push_back(std::move(message));
  if (save) SaveAppended(Queue::Outgoing, 1);
}

bool ConnectionManager::TakeSentMessages(MessageStore& store, db::Database& db) {
  MessageList taken;
  if (!store.TakeSentMessages(db, taken)) return false;
  const std::size_t count = taken.size();
  for (const auto& message : taken)
    TrailStep(*message, "taken", "row " + std::to_string(message->id) + " for " + RecipientList(*message));
  (smtpRunning_ ? waiting_ : outgoing_).splice((smtpRunning_ ? waiting_ : outgoing_).end(), taken);
  Probe("taken");
  // The rows go only once the storage file holds the messages.
  if (SaveAppended(Queue::Outgoing, count)) {
    Probe("taken-saved");
    store.ConfirmTaken(db);
    Probe("taken-confirmed");
  }
  return true;
}

const Message& ConnectionManager::NextIncoming() const {
  // The first unsaved message sits savedIncoming_ places from the head; the position is found once
  // and cached. The caller must check HasIncoming first.
  if (!nextIncoming_) nextIncoming_ = std::next(incoming_.cbegin(), static_cast<std::ptrdiff_t>(savedIncoming_));
  return ***nextIncoming_;
}

void ConnectionManager::MarkIncomingSaved() {
  ++savedIncoming_;
  // List iterators stay valid, so the cache just steps on; past the last message it is dropped.
  if (nextIncoming_ && ++*nextIncoming_ == incoming_.cend()) nextIncoming_.reset();
}

std::unique_ptr<Message> ConnectionManager::PopIncoming() {
  std::unique_ptr<Message> message = std::move(incoming_.front());
  incoming_.pop_front();
  // Taking the saved head leaves the first unsaved message where it was.
  if (savedIncoming_ > 0)
    --savedIncoming_;
  else
    nextIncoming_.reset();
  // The pointer is forgotten before the message can be destroyed, so a later message at the same
  // address is not taken as already distributed.
  distributed_.erase(message.get());
  return message;
}

std::unique_ptr<Message> ConnectionManager::TakeIncoming(bool save) {
  if (incoming_.empty()) return nullptr;
  std::unique_ptr<Message> message = PopIncoming();
  Probe("delivered");
  // The save's result is not checked here.
  if (save) WithWaiting([&] { return storage_->SaveDelivered({message.get()}); });
  Probe("delivered-saved");
  return message;
}

void ConnectionManager::TakeDelivered(std::size_t count) {
  // Kept alive until the save point has written their removals.
  std::vector<std::unique_ptr<Message>> taken;
  std::vector<const Message*> removed;
  for (; count > 0 && !incoming_.empty(); --count) {
    taken.push_back(PopIncoming());
    removed.push_back(taken.back().get());
  }
  // Nothing was queued, so nothing is saved.
  if (taken.empty()) return;
  Probe("delivered");
  WithWaiting([&] { return storage_->SaveDelivered(removed); });
  Probe("delivered-saved");
}

void ConnectionManager::DistributeIncoming(MessageStore& store, db::Database& db,
                                           const db::User& user) {
  if (incoming_.empty()) return;
  nextIncoming_.reset();
  struct Before {
    const Message* message;
    std::string key;
    std::string to;
  };
  std::vector<Before> before;
  // Keys and recipients are taken before the store runs, because the messages it takes out of
  // incoming_ may no longer exist afterwards.
  for (const auto& message : incoming_)
    before.push_back({message.get(), TrailKey(*message), RecipientList(*message)});
  // The mark is saved with the removals: after a restart, a message kept
  // for `user` is not stored for the others once more.
  for (const Message* stored : store.DistributeIncoming(db, incoming_, user, distributed_)) {
    distributed_.insert(stored);
    storage_->MarkDistributed(*stored);
  }
  std::unordered_set<const Message*> kept;
  for (const auto& message : incoming_) kept.insert(message.get());
  // A snapshot message missing from the queue after the store runs is logged as distributed; only
  // its address is compared.
  for (const Before& b : before)
    if (!kept.contains(b.message)) log::Trail(b.key, "distributed", "through the database to " + b.to);
  Probe("distributed");
  // One save writes both the removals and the distributed marks.
  Save();
  Probe("distributed-saved");
}

bool ConnectionManager::CollectReceived(MessageStore& store, db::Database& db,
                                        const db::User& user) {
  // Each claimed row is marked read only once its message is saved here.
  const bool collected =
      store.CollectReceived(db, user, [&](std::unique_ptr<Message> message) {
        TrailStep(*message, "collected", "for " + user.Mailbox);
        incoming_.push_back(std::move(message));
        nextIncoming_.reset();
        Probe("collected");
        // If the save fails, the message is popped again and false stops the collection, so its
        // row is not marked read.
        if (!SaveAppended(Queue::Incoming, 1)) {
          incoming_.pop_back();
          return false;
        }
        Probe("collected-saved");
        return true;
      });
  // This point is reached whether the collection succeeded or not.
  Probe("collect-ended");
  return collected;
}

void ConnectionManager::ClearQueues() {
  // The sessions hold positions in the queues.
  if (smtp_) smtp_->Close();
  if (pop3_) pop3_->Close();
  serverSessions_.clear();
  active_ = 0;
  smtpRunning_ = false;
  JoinWaiting();
  // Only a named storage file is saved; pending side-list messages are part of that save.
  if (storage_->HasName()) Save();
  // A fresh storage object: saving the now empty queues into the old file
  // would empty it.
  storage_.reset();
  outgoing_.clear();
  incoming_.clear();
  savedIncoming_ = 0;
  nextIncoming_.reset();
  distributed_.clear();
  // The new storage object is bound to the same, now empty, lists.
  storage_ = storageFactory_(outgoing_, incoming_);
}

}  // namespace corvane::xp
