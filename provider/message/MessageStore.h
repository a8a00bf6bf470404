#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

#include "provider/message/Message.h"

namespace corvane {

namespace db {
class Database;
class User;
}  // namespace db

// The message queues in the workgroup database, and this workstation's list
// of received messages waiting for the inbox.
//
// Sent tables: any workstation queues outgoing mail (QueueOutgoing); the
// modem workstation takes it for its SMTP session (TakeSentMessages, then
// ConfirmTaken). Received tables: the modem workstation stores mail for the
// other members (DistributeIncoming); each member's workstation collects its
// own (CollectReceived), and the last collector deletes the message.
//
// Every operation takes the open connection and catches the database errors
// itself: it shows its message box and reports failure. A message is written
// with its recipient and attachment rows in one transaction, so no other
// workstation sees a message row without its recipients, and a failed write
// leaves nothing behind. Bodies are written and read whole; the other text
// columns hold at most 255 characters: longer subjects, names and addresses
// are cut when written (text that is not UTF-8 to 255 bytes).
//
// One store exists per provider; it owns the messages in its list. Not
// thread-safe; the connection must not be inside a transaction when an
// operation is called.
class MessageStore {
 public:
  MessageStore() = default;
  MessageStore(const MessageStore&) = delete;
  MessageStore& operator=(const MessageStore&) = delete;

  // Writes `message` to the sent tables. On success destroys it (`message`
  // becomes null) and returns true. On failure shows "Failed to send the
  // message '<subject>'!", writes nothing and leaves `message` to the caller.
  bool QueueOutgoing(db::Database& db, std::unique_ptr<Message>& message);

  // Take, save, confirm. TakeSentMessages appends every queued message,
  // complete with recipients and attachments and with `id` = its row, to the
  // tail of `list`, in the order they were queued. The rows stay in the
  // tables, so a process that dies before the caller saved `list` loses
  // nothing; the caller saves `list` (the storage file) and then calls
  // ConfirmTaken, which deletes the rows of every message taken and not yet
  // confirmed. Until then TakeSentMessages does not hand out those messages
  // again. A process that dies between saving and confirming takes them
  // again at its next start: mail may be sent twice, but never lost.
  //
  // TakeSentMessages returns true when it appended at least one message; on
  // a database error it shows "Failed to load sent messages from database!"
  // and appends nothing. A message whose body cannot be held in memory is
  // reported the same way, one with an attachment that cannot be held as
  // "Failed to load received attachment '<name>'!"; either stays queued and
  // the others are taken. ConfirmTaken returns false on a database error
  // (shown as "Failed to delete message from the database!"); the rows then
  // stay pending and the next ConfirmTaken deletes them.
  bool TakeSentMessages(db::Database& db, MessageList& list);
  bool ConfirmTaken(db::Database& db);
  // Number of messages taken and not yet confirmed.
  std::size_t PendingTaken() const { return taken_.size(); }

  // Writes a received message to the received tables for the other members;
  // `owner` is the modem workstation user's address (its own recipient row
  // is written as already read). `message` is not consumed. On failure shows
  // "Failed to receive the message '<subject>'!" and writes nothing.
  bool StoreReceived(db::Database& db, const Message& message, std::string_view owner);

  // On the modem workstation: stores every incoming message that names
  // another member, and removes from `incoming` (destroying it) each stored
  // message that does not name `user` as well. Messages for `user`, messages
  // with no member among their recipients and messages that failed to store
  // stay in `incoming`. Messages in `done` (stored by an earlier call and
  // kept for `user`) are left alone. Returns the messages this call stored
  // and kept for `user`.
  std::vector<const Message*> DistributeIncoming(db::Database& db, MessageList& incoming,
                                                 const db::User& user,
                                                 const std::set<const Message*>& done = {});
  // Whether DistributeIncoming would store `message` for a member other
  // than `user`: one of its local recipients is someone else.
  static bool ForOtherMembers(const Message& message, const db::User& user);

  // On a member's workstation: appends every received message with an
  // unread recipient row for `user` to this store's list (once per such
  // row), marks the row read, then runs PurgeDelivered. Addresses are
  // matched without regard to letter case. Each row is claimed (marked read
  // only if it is still unread) in the transaction that loads its message,
  // so two workstations of one user never both get it; a message that fails
  // to load leaves its row unread. A row that names a message that does not
  // exist is skipped and left as it is. False on a database error ("Failed
  // to load received messages from the database!").
  //
  // With `secure`, each claimed message goes to it instead of this store's
  // list, before the claim is committed: it makes the message durable and
  // returns true, or false to roll the claim back (the row stays unread). A
  // crash in between delivers the message twice at worst.
  using SecureCollected = std::function<bool(std::unique_ptr<Message> message)>;
  bool CollectReceived(db::Database& db, const db::User& user,
                       const SecureCollected& secure = {});

  // Appends the received message `id` with its recipients and attachments
  // to this store's list. False when there is no such message, when an
  // attachment could not be loaded, or on a database error ("Failed to load
  // received message from the database!").
  bool LoadReceivedMessage(db::Database& db, std::int32_t id);

  // Deletes every received message all of whose recipient rows are read.
  bool PurgeDelivered(db::Database& db);

  // Deletes the received message `id` and its recipient and attachment rows
  // in one transaction (rows naming `id` are deleted even when the message
  // row is gone). False on a database error ("Failed to delete message from
  // the database!").
  bool DeleteReceivedMessage(db::Database& db, std::int32_t id);

  // The head of this store's list, or null when it is empty.
  std::unique_ptr<Message> PopReceived();
  // 1 when the list holds a message, else 0.
  int HasReceived() const { return received_.empty() ? 0 : 1; }

  // Row operations. `table` is one of the recipient or attachment table
  // names of db/Recordsets.h. They raise db::DBException and show nothing.
  //
  // Save*: one row per element, in list order, with [Message] = messageId.
  // A recipient's [Read] is 1 when it is not a member's address or equals
  // `owner` exactly, else 0. False when a row was refused or an attachment
  // has a size but no data; the other rows are still written.
  static bool SaveRecipients(db::Database& db, const std::list<std::unique_ptr<Recipient>>& list,
                             const char* table, std::int32_t messageId, std::string_view owner);
  static bool SaveAttachments(db::Database& db,
                              const std::list<std::unique_ptr<Attachment>>& list,
                              const char* table, std::int32_t messageId);
  // Load*: append the rows of message `messageId`, in the order they were
  // written, and delete them when `deleteRows`. An attachment whose data
  // cannot be held in memory is reported ("Failed to load received
  // attachment '<name>'!"), left out and its row kept; LoadAttachments then
  // returns false.
  static void LoadRecipients(db::Database& db, std::list<std::unique_ptr<Recipient>>& list,
                             const char* table, std::int32_t messageId, bool deleteRows);
  static bool LoadAttachments(db::Database& db, std::list<std::unique_ptr<Attachment>>& list,
                              const char* table, std::int32_t messageId, bool deleteRows);

 private:
  MessageList received_;
  std::set<std::int32_t> taken_;  // sent rows handed out, not yet deleted
};

}  // namespace corvane
