/*
 * Builds test messages whose content is derived only from their arguments and reads the message
 * tables directly through recordsets. Because MakeMessage and AddAttachment are deterministic, a
 * test can rebuild the expected message from a subject and compare it field by field. The row
 * readers copy every row of one table into plain structs sorted by id. CountRows maps a table name
 * to the matching reader.
 */
#include "tests/provider/message/StoreTestSupport.h"

#include <algorithm>
#include <stdexcept>

namespace corvane::test::store {

// Every field comes from `subject` or the fixed kDate and kDomain, so two calls with the same
// arguments give equal messages. Recipients keep the order given.
std::unique_ptr<Message> MakeMessage(const std::string& subject,
                                     const std::vector<RecipientEntry>& recipients) {
  auto message = std::make_unique<Message>();
  message->subject = subject;
  message->body = "Body of " + subject;
  message->date = kDate;
  message->sender.address = std::string("max@") + kDomain;
  for (const auto& wanted : recipients) {
    auto recipient = std::make_unique<Recipient>(wanted.type);
    recipient->name = wanted.name;
    recipient->address = wanted.address;
    message->recipients.push_back(std::move(recipient));
  }
  return message;
}

std::vector<std::uint8_t> Pattern(std::size_t size, char seed) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<std::uint8_t>(static_cast<std::size_t>(seed) + i * 31 + (i >> 8));
  return bytes;
}

void AddAttachment(Message& message, const std::string& fileName, std::uint32_t size) {
  auto attachment = std::make_unique<Attachment>();
  attachment->fileName = fileName;
  attachment->displayName = "Display " + fileName;
  // A zero size leaves data null and size 0, as in a default Attachment. An empty fileName seeds
  // the pattern with '?'.
  if (size != 0) {
    auto bytes = Pattern(size, fileName.empty() ? '?' : fileName[0]);
    attachment->data = std::make_unique<std::uint8_t[]>(size);
    std::copy(bytes.begin(), bytes.end(), attachment->data.get());
    attachment->size = size;
  }
  message.attachments.push_back(std::move(attachment));
}

std::vector<std::uint8_t> AttachmentData(const Attachment& attachment) {
  // A null data pointer gives an empty vector, so a zero-size attachment compares equal to any
  // other empty one.
  if (!attachment.data) return {};
  return {attachment.data.get(), attachment.data.get() + attachment.size};
}

template <class MessageRecordset>
std::vector<MessageRow> ReadMessageRows(db::Database& db) {
  std::vector<MessageRow> rows;
  MessageRecordset rs(db);
  rs.Open();
  // The loop also stops on BOF, so an empty table yields no rows.
  for (; !rs.IsBOF() && !rs.IsEOF(); rs.MoveNext())
    rows.push_back({rs.m_ID, rs.m_SendTime, rs.m_From, rs.m_Subject, rs.m_Body});
  // Rows are sorted by id so callers do not depend on the recordset's own order.
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  return rows;
}

// Explicit instantiations for the sent and received recordsets, which other files need because the
// template is defined only here.
template std::vector<MessageRow> ReadMessageRows<db::TXMessageRecordset>(db::Database&);
template std::vector<MessageRow> ReadMessageRows<db::RXMessageRecordset>(db::Database&);

std::vector<RecipientRow> ReadRecipientRows(db::Database& db, const char* table) {
  std::vector<RecipientRow> rows;
  db::RecipientRecordset rs(db);
  // The table name is set before Open, so one recordset type reads either the sent or the received
  // table.
  rs.m_TableName = table;
  rs.Open();
  for (; !rs.IsBOF() && !rs.IsEOF(); rs.MoveNext())
    rows.push_back({rs.m_ID, rs.m_Message, rs.m_Type, rs.m_Name, rs.m_Address, rs.m_Read});
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  return rows;
}

std::vector<AttachmentRow> ReadAttachmentRows(db::Database& db, const char* table) {
  std::vector<AttachmentRow> rows;
  db::AttachmentRecordset rs(db);
  rs.m_TableName = table;
  rs.Open();
  for (; !rs.IsBOF() && !rs.IsEOF(); rs.MoveNext())
    rows.push_back({rs.m_ID, rs.m_Message, rs.m_Filename, rs.m_DisplayName,
                    {rs.m_Data.data(), rs.m_Data.data() + rs.m_Data.size()}});
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  return rows;
}

// Rows are counted by reading them all. Any name other than the six message tables throws
// invalid_argument.
int CountRows(db::Database& db, const std::string& table) {
  if (table == "SentMessages") return static_cast<int>(ReadMessageRows<db::TXMessageRecordset>(db).size());
  if (table == "ReceivedMessages")
    return static_cast<int>(ReadMessageRows<db::RXMessageRecordset>(db).size());
  if (table == db::kSentRecipients || table == db::kReceivedRecipients)
    return static_cast<int>(ReadRecipientRows(db, table.c_str()).size());
  if (table == db::kSentAttachments || table == db::kReceivedAttachments)
    return static_cast<int>(ReadAttachmentRows(db, table.c_str()).size());
  throw std::invalid_argument("not a message table: " + table);
}

}  // namespace corvane::test::store
