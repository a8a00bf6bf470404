#include "provider/message/MessageStore.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "db/Database.h"
#include "db/Recordsets.h"
#include "db/Workgroup.h"
#include "platform/strings/StringIds.h"
#include "platform/ui/MessageBox.h"

namespace corvane {
namespace {

// Statements about many rows name at most this many keys each.
constexpr std::size_t kKeysPerStatement = 500;

bool EqualsNoCase(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or
// values past U+10FFFF).
bool IsUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t length;
    char32_t value;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      length = 2, value = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3, value = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4, value = c & 0x07;
    } else {
      return false;
    }
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      value = (value << 6) | (next & 0x3F);
    }
    if ((length == 3 && (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF))) ||
        (length == 4 && (value < 0x10000 || value > 0x10FFFF)))
      return false;
    i += length;
  }
  return true;
}

// `text` cut to the width of a text column: 255 characters, on a character
// boundary. Text that is not UTF-8 has no characters to count and is cut to
// 255 bytes. Either way it fits the column's fetch buffer: a longer text
// would make its row unreadable, and one such row would stop every take and
// collection.
// Which of the workgroup's members a message names: the one with address
// `own`, and anyone else.
struct LocalReach {
  bool own = false;
  bool others = false;
};

LocalReach LocalReachOf(const Message& message, std::string_view own) {
  LocalReach reach;
  for (const auto& recipient : message.recipients) {
    if (!recipient->IsLocal()) continue;
    (EqualsNoCase(recipient->address, own) ? reach.own : reach.others) = true;
  }
  return reach;
}

std::string FitText(std::string_view text) {
  if (!IsUtf8(text)) return std::string(text.substr(0, db::kMaxTextChars));
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && chars++ == db::kMaxTextChars)
      return std::string(text.substr(0, i));
  return std::string(text);
}

// The type code as the 16-bit [Type] column holds it; a code that does not
// fit is written as To rather than refused.
std::int32_t FitType(std::int32_t type) {
  return type >= INT16_MIN && type <= INT16_MAX ? type : RecipientTo;
}

// `keys` in slices of at most kKeysPerStatement, for statements that name them.
std::vector<std::vector<std::int32_t>> Slices(const std::vector<std::int32_t>& keys) {
  std::vector<std::vector<std::int32_t>> slices;
  for (std::size_t first = 0; first < keys.size(); first += kKeysPerStatement)
    slices.emplace_back(keys.begin() + static_cast<std::ptrdiff_t>(first),
                        keys.begin() + static_cast<std::ptrdiff_t>(
                                           std::min(keys.size(), first + kKeysPerStatement)));
  return slices;
}

// Removes the rows of `table` whose `column` holds one of `keys`.
void DeleteRows(db::Database& db, const char* table, const char* column,
                const std::vector<std::int32_t>& keys) {
  for (const auto& slice : Slices(keys)) {
    std::string sql = "DELETE FROM " + db.Quote(table) + " WHERE " + db.Quote(column) + " IN (";
    for (std::size_t i = 0; i < slice.size(); ++i) sql += (i == 0 ? "" : ",") + std::to_string(slice[i]);
    db.ExecuteSQL(sql + ')');
  }
}

// Deletes messages and everything that names them, in one transaction.
void DeleteMessages(db::Database& db, const char* messages, const char* recipients,
                    const char* attachments, const std::vector<std::int32_t>& ids) {
  db::Transaction transaction(db);
  DeleteRows(db, recipients, "Message", ids);
  DeleteRows(db, attachments, "Message", ids);
  DeleteRows(db, messages, "ID", ids);
  transaction.Commit();
}

std::unique_ptr<Recipient> MakeRecipient(const db::RecipientRecordset& rs) {
  auto recipient = std::make_unique<Recipient>(rs.m_Type);
  recipient->name = rs.m_Name;
  recipient->address = rs.m_Address;
  return recipient;
}

// The attachment of the current row, its data moved out of the recordset,
// or null (after telling the user) when its data cannot be held.
std::unique_ptr<Attachment> MakeAttachment(db::AttachmentRecordset& rs) {
  auto attachment = std::make_unique<Attachment>();
  attachment->fileName = rs.m_Filename;
  attachment->displayName = rs.m_DisplayName;
  if (rs.LongDataUnreachable() || rs.m_Data.size() > UINT32_MAX) {
    ui::ShowMessage(strings::IDS_LOAD_ATTACHMENT_FAILED, attachment->displayName);
    return nullptr;
  }
  attachment->size = static_cast<std::uint32_t>(rs.m_Data.size());
  if (attachment->size != 0) attachment->data = rs.m_Data.Release();
  return attachment;
}

// A row read from a recipient or attachment table, kept until the rows of
// a scan are put in key order.
template <class T>
struct Row {
  std::int32_t id;
  std::int32_t message;
  std::unique_ptr<T> item;  // null: the row could not be loaded
};

template <class T>
void SortByKey(std::vector<Row<T>>& rows) {
  std::sort(rows.begin(), rows.end(), [](const Row<T>& a, const Row<T>& b) { return a.id < b.id; });
}

// The rows of a recipient table that belong to `messages`, in key order.
std::vector<Row<Recipient>> ReadRecipients(db::Database& db, const char* table,
                                           std::vector<std::int32_t> messages) {
  std::vector<Row<Recipient>> rows;
  db::RecipientRecordset rs(db);
  rs.m_TableName = table;
  rs.AddFilter("Message", std::move(messages));
  rs.Open(db::OpenType::Dynaset);
  for (; !rs.IsBOF() && !rs.IsEOF(); rs.MoveNext())
    rows.push_back({rs.m_ID, rs.m_Message, MakeRecipient(rs)});
  SortByKey(rows);
  return rows;
}

// The same for an attachment table; a row whose data could not be held
// comes back with a null item.
std::vector<Row<Attachment>> ReadAttachments(db::Database& db, const char* table,
                                             std::vector<std::int32_t> messages) {
  std::vector<Row<Attachment>> rows;
  db::AttachmentRecordset rs(db);
  rs.m_TableName = table;
  rs.AddFilter("Message", std::move(messages));
  rs.Open(db::OpenType::Dynaset);
  for (; !rs.IsBOF() && !rs.IsEOF(); rs.MoveNext())
    rows.push_back({rs.m_ID, rs.m_Message, MakeAttachment(rs)});
  SortByKey(rows);
  return rows;
}

// Writes the message row and returns its key, or 0 when the row was refused.
template <class Recordset>
std::int32_t WriteMessageRow(db::Database& db, const Message& message, std::string_view from) {
  Recordset rs(db);
  rs.AddNew();
  rs.m_SendTime = message.date;
  rs.m_From = FitText(from);
  rs.m_Subject = FitText(message.subject);
  rs.m_Body = message.body;  // whole: a long text column
  return rs.Update() ? rs.m_ID : 0;
}

// A message with its recipient and attachment rows, in one transaction.
template <class Recordset>
bool WriteMessage(db::Database& db, const Message& message, std::string_view from,
                  const char* recipients, const char* attachments, std::string_view owner) {
  try {
    db::Transaction transaction(db);
    const std::int32_t id = WriteMessageRow<Recordset>(db, message, from);
    if (id == 0) return false;
    bool ok = MessageStore::SaveRecipients(db, message.recipients, recipients, id, owner);
    ok = MessageStore::SaveAttachments(db, message.attachments, attachments, id) && ok;
    if (!ok) return false;
    transaction.Commit();
    return true;
  } catch (const db::DBException&) {
    return false;
  }
}

// The message of the current row, its body moved out of the recordset; null
// when the body cannot be held.
std::unique_ptr<Message> MakeMessage(db::MessageRecordset& rs) {
  if (rs.LongDataUnreachable()) return nullptr;
  auto message = std::make_unique<Message>();
  message->id = rs.m_ID;
  message->date = rs.m_SendTime;
  message->subject = rs.m_Subject;
  message->body = std::move(rs.m_Body);
  return message;
}

}  // namespace

bool MessageStore::SaveRecipients(db::Database& db,
                                  const std::list<std::unique_ptr<Recipient>>& list,
                                  const char* table, std::int32_t messageId,
                                  std::string_view owner) {
  bool ok = true;
  db::RecipientRecordset rs(db);
  rs.m_TableName = table;
  for (const auto& recipient : list) {
    rs.AddNew();
    rs.m_Name = FitText(recipient->name);
    rs.m_Address = FitText(recipient->address);
    rs.m_Type = FitType(recipient->type);
    rs.m_Message = messageId;
    rs.m_Read = !recipient->IsLocal() || (!owner.empty() && recipient->address == owner);
    if (!rs.Update()) ok = false;
  }
  return ok;
}

bool MessageStore::SaveAttachments(db::Database& db,
                                   const std::list<std::unique_ptr<Attachment>>& list,
                                   const char* table, std::int32_t messageId) {
  bool ok = true;
  db::AttachmentRecordset rs(db);
  rs.m_TableName = table;
  for (const auto& attachment : list) {
    if (attachment->size != 0 && !attachment->data) {
      ok = false;
      continue;
    }
    rs.AddNew();
    rs.m_Message = messageId;
    rs.m_Filename = FitText(attachment->fileName);
    rs.m_DisplayName = FitText(attachment->displayName);
    rs.m_Data.Borrow(attachment->data.get(), attachment->size);
    if (!rs.Update()) ok = false;
  }
  return ok;
}

// Rows are deleted after the scan, so that no row is deleted under an open
// cursor.
void MessageStore::LoadRecipients(db::Database& db, std::list<std::unique_ptr<Recipient>>& list,
                                  const char* table, std::int32_t messageId, bool deleteRows) {
  std::vector<std::int32_t> loaded;
  for (auto& row : ReadRecipients(db, table, {messageId})) {
    loaded.push_back(row.id);
    list.push_back(std::move(row.item));
  }
  if (deleteRows) DeleteRows(db, table, "ID", loaded);
}

bool MessageStore::LoadAttachments(db::Database& db, std::list<std::unique_ptr<Attachment>>& list,
                                   const char* table, std::int32_t messageId, bool deleteRows) {
  bool complete = true;
  std::vector<std::int32_t> loaded;
  for (auto& row : ReadAttachments(db, table, {messageId})) {
    if (!row.item) {  // reported; its row stays
      complete = false;
      continue;
    }
    loaded.push_back(row.id);
    list.push_back(std::move(row.item));
  }
  if (deleteRows) DeleteRows(db, table, "ID", loaded);
  return complete;
}

bool MessageStore::QueueOutgoing(db::Database& db, std::unique_ptr<Message>& message) {
  if (!WriteMessage<db::TXMessageRecordset>(db, *message, message->sender.address,
                                            db::kSentRecipients, db::kSentAttachments, {})) {
    ui::ShowMessage(strings::IDS_SEND_MESSAGE_FAILED, message->subject);
    return false;
  }
  message.reset();
  return true;
}

bool MessageStore::TakeSentMessages(db::Database& db, MessageList& list) {
  // Three scans, one per table, joined here: a message row is visible only
  // together with its recipient and attachment rows (one transaction). The
  // recipient and attachment rows are read by the keys of the messages
  // found, so rows of messages queued meanwhile are never touched.
  std::map<std::int32_t, std::unique_ptr<Message>> found;
  bool complete = true;
  try {
    {
      db::TXMessageRecordset rs(db);
      rs.Open(db::OpenType::Dynaset);
      for (; !rs.IsBOF() && !rs.IsEOF(); rs.MoveNext()) {
        if (taken_.contains(rs.m_ID)) continue;
        auto message = MakeMessage(rs);
        if (!message) {  // stays queued for the next take
          complete = false;
          continue;
        }
        message->sender.address = rs.m_From;
        found.emplace(message->id, std::move(message));
      }
    }
    std::vector<std::int32_t> keys;
    for (const auto& [id, message] : found) keys.push_back(id);
    for (const auto& slice : Slices(keys)) {
      for (auto& row : ReadRecipients(db, db::kSentRecipients, slice))
        found.at(row.message)->recipients.push_back(std::move(row.item));
      for (auto& row : ReadAttachments(db, db::kSentAttachments, slice)) {
        auto at = found.find(row.message);
        if (at == found.end()) continue;  // its message was dropped already
        if (row.item)
          at->second->attachments.push_back(std::move(row.item));
        else
          found.erase(at);  // incomplete: stays queued for the next take
      }
    }
  } catch (const db::DBException&) {
    complete = false;
    found.clear();
  }
  if (!complete) ui::ShowMessage(strings::IDS_LOAD_SENT_FAILED);
  for (auto& [id, message] : found) {
    taken_.insert(id);
    list.push_back(std::move(message));
  }
  return !found.empty();
}

bool MessageStore::ConfirmTaken(db::Database& db) {
  if (taken_.empty()) return true;
  try {
    DeleteMessages(db, "SentMessages", db::kSentRecipients, db::kSentAttachments,
                   std::vector<std::int32_t>(taken_.begin(), taken_.end()));
  } catch (const db::DBException&) {
    ui::ShowMessage(strings::IDS_DELETE_MESSAGE_FAILED);
    return false;
  }
  taken_.clear();
  return true;
}

bool MessageStore::StoreReceived(db::Database& db, const Message& message, std::string_view owner) {
  if (!WriteMessage<db::RXMessageRecordset>(db, message, message.sender.name,
                                            db::kReceivedRecipients, db::kReceivedAttachments,
                                            owner)) {
    ui::ShowMessage(strings::IDS_RECEIVE_MESSAGE_FAILED, message.subject);
    return false;
  }
  return true;
}

std::vector<const Message*> MessageStore::DistributeIncoming(db::Database& db,
                                                            MessageList& incoming,
                                                            const db::User& user,
                                                            const std::set<const Message*>& done) {
  const std::string own = db::GetMailAddress(user);
  std::vector<const Message*> kept;
  for (auto it = incoming.begin(); it != incoming.end();) {
    if (done.contains(it->get())) {
      ++it;
      continue;
    }
    const LocalReach reach = LocalReachOf(**it, own);
    const bool stored = reach.others && StoreReceived(db, **it, own);
    if (stored && !reach.own) {
      it = incoming.erase(it);
      continue;
    }
    if (stored) kept.push_back(it->get());
    ++it;
  }
  return kept;
}

bool MessageStore::ForOtherMembers(const Message& message, const db::User& user) {
  return LocalReachOf(message, db::GetMailAddress(user)).others;
}

bool MessageStore::CollectReceived(db::Database& db, const db::User& user,
                                   const SecureCollected& secure) {
  const std::string own = db::GetMailAddress(user);
  bool ok = true;
  try {
    // The unread rows for this user, read first so that no cursor is open
    // while messages are loaded and rows marked.
    std::vector<std::pair<std::int32_t, std::int32_t>> unread;  // row, message
    {
      db::RecipientRecordset rs(db);
      rs.m_TableName = db::kReceivedRecipients;
      rs.Open(db::OpenType::Dynaset);
      for (; !rs.IsBOF() && !rs.IsEOF(); rs.MoveNext())
        if (!rs.m_Read && EqualsNoCase(rs.m_Address, own)) unread.emplace_back(rs.m_ID, rs.m_Message);
    }
    std::sort(unread.begin(), unread.end());
    const std::string table = db.Quote(db::kReceivedRecipients);
    const std::string read = db.Quote("Read");
    for (const auto& [row, message] : unread) {
      // Another workstation of the same user may be collecting too: the row
      // is claimed before the message is loaded, and only one claim of a row
      // changes it. A failed load rolls the claim back.
      db::Transaction transaction(db);
      if (db.ExecuteSQL("UPDATE " + table + " SET " + read + " = TRUE WHERE " + db.Quote("ID") +
                        " = " + std::to_string(row) + " AND " + read + " = FALSE") != 1)
        continue;  // taken by the other workstation
      if (!LoadReceivedMessage(db, message)) continue;
      if (secure) {
        std::unique_ptr<Message> loaded = std::move(received_.back());
        received_.pop_back();
        if (!secure(std::move(loaded))) continue;
      }
      try {
        transaction.Commit();
      } catch (const db::DBException&) {
        if (!secure) received_.pop_back();  // still unread: it comes again next time
        throw;
      }
    }
  } catch (const db::DBException&) {
    ui::ShowMessage(strings::IDS_LOAD_RECEIVED_MESSAGES_FAILED);
    ok = false;
  }
  return PurgeDelivered(db) && ok;
}

bool MessageStore::LoadReceivedMessage(db::Database& db, std::int32_t id) {
  try {
    db::RXMessageRecordset rs(db);
    rs.AddFilter("ID", id);
    rs.Open(db::OpenType::Dynaset);
    if (rs.IsEOF()) return false;
    auto message = MakeMessage(rs);
    if (!message) {
      ui::ShowMessage(strings::IDS_LOAD_RECEIVED_MESSAGE_FAILED);
      return false;
    }
    message->sender.name = rs.m_From;
    rs.Close();
    LoadRecipients(db, message->recipients, db::kReceivedRecipients, id, false);
    // A message missing an attachment is not handed out; it stays unread
    // and is loaded again at the next collection.
    if (!LoadAttachments(db, message->attachments, db::kReceivedAttachments, id, false))
      return false;
    received_.push_back(std::move(message));
    return true;
  } catch (const db::DBException&) {
    ui::ShowMessage(strings::IDS_LOAD_RECEIVED_MESSAGE_FAILED);
    return false;
  }
}

bool MessageStore::PurgeDelivered(db::Database& db) {
  std::map<std::int32_t, bool> allRead;  // message -> every row read so far
  try {
    db::RecipientRecordset rs(db);
    rs.m_TableName = db::kReceivedRecipients;
    rs.Open(db::OpenType::Dynaset);
    for (; !rs.IsBOF() && !rs.IsEOF(); rs.MoveNext()) {
      auto [at, first] = allRead.try_emplace(rs.m_Message, rs.m_Read);
      if (!first && !rs.m_Read) at->second = false;
    }
  } catch (const db::DBException&) {
    ui::ShowMessage(strings::IDS_LOAD_RECEIVED_MESSAGES_FAILED);
    return false;
  }
  bool ok = true;
  for (const auto& [id, read] : allRead)
    if (read && !DeleteReceivedMessage(db, id)) ok = false;
  return ok;
}

bool MessageStore::DeleteReceivedMessage(db::Database& db, std::int32_t id) {
  try {
    DeleteMessages(db, "ReceivedMessages", db::kReceivedRecipients, db::kReceivedAttachments, {id});
    return true;
  } catch (const db::DBException&) {
    ui::ShowMessage(strings::IDS_DELETE_MESSAGE_FAILED);
    return false;
  }
}

std::unique_ptr<Message> MessageStore::PopReceived() {
  if (received_.empty()) return nullptr;
  auto message = std::move(received_.front());
  received_.pop_front();
  return message;
}

}  // namespace corvane
