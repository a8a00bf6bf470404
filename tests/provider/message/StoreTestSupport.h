#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "db/Database.h"
#include "db/Recordsets.h"
#include "provider/message/Message.h"

// Messages and direct table reads for the message store tests.
namespace corvane::test::store {

inline constexpr const char* kDomain = "tavrik.example";
inline constexpr std::time_t kDate = 1700000000;

struct RecipientEntry {
  std::string name;
  std::string address;
  std::int32_t type;
};

// A message from max@tavrik.example dated kDate, with body "Body of <subject>".
std::unique_ptr<Message> MakeMessage(const std::string& subject,
                                     const std::vector<RecipientEntry>& recipients);
// Appends an attachment of `size` bytes of Pattern(size, fileName[0]).
void AddAttachment(Message& message, const std::string& fileName, std::uint32_t size);
std::vector<std::uint8_t> Pattern(std::size_t size, char seed);
std::vector<std::uint8_t> AttachmentData(const Attachment& attachment);

struct MessageRow {
  std::int32_t id;
  std::time_t sendTime;
  std::string from, subject, body;
};
struct RecipientRow {
  std::int32_t id, message, type;
  std::string name, address;
  bool read;
};
struct AttachmentRow {
  std::int32_t id, message;
  std::string fileName, displayName;
  std::vector<std::uint8_t> data;
};

// The rows of a table in key order.
template <class MessageRecordset>
std::vector<MessageRow> ReadMessageRows(db::Database& db);
std::vector<RecipientRow> ReadRecipientRows(db::Database& db, const char* table);
std::vector<AttachmentRow> ReadAttachmentRows(db::Database& db, const char* table);
// Rows in one of the six message tables.
int CountRows(db::Database& db, const std::string& table);

}  // namespace corvane::test::store
