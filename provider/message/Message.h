#pragma once

#include <cstdint>
#include <ctime>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// Recipient type codes; stored in the database and in the storage file, so
// the values are fixed.
enum RecipientType : std::int32_t {
  RecipientSender = 0,
  RecipientTo = 1,
  RecipientCc = 2,
  RecipientBcc = 3,
  RecipientUnspecified = 4,
};

class Archive;

// One address of a message.
class Recipient {
 public:
  static constexpr std::string_view kClassName = "Recipient";

  explicit Recipient(std::int32_t type = RecipientUnspecified) : type(type) {}

  // True when the address is a workgroup member's: it ends, ignoring case,
  // in "@" followed by the current workgroup's address. Without a current
  // workgroup nothing is local.
  bool IsLocal() const;

  // Stores or loads according to the archive's direction; loading raises
  // ArchiveException on damaged input.
  void Serialize(Archive& ar);

  std::string name;
  std::string address;
  std::int32_t type;
};

// One attached file. `data` is empty (and `size` 0) for an attachment that
// refers to a file on disk by `fileName`.
class Attachment {
 public:
  static constexpr std::string_view kClassName = "Attachment";

  Attachment() = default;
  Attachment(const Attachment&) = delete;
  Attachment& operator=(const Attachment&) = delete;

  // The last component of `fileName` made absolute; empty when the path
  // cannot be resolved. Both "/" and "\\" separate components, since names
  // from Windows senders carry backslashes.
  std::string GetBaseName() const;

  void Serialize(Archive& ar);

  std::string fileName;
  std::string displayName;
  std::unique_ptr<std::uint8_t[]> data;
  std::uint32_t size = 0;
  // Set only by local submission: `data` is empty and the content is the
  // file `fileName` names, read when the message is composed. Attachments
  // from the network never refer to a file. Not archived: an archived
  // attachment without data and with an absolute file name reads back as
  // one (only submission ever stored such an attachment).
  bool refersToLocalFile = false;
};

// One mail item. Owns its recipients and attachments; destroying it
// destroys the recipients, then the attachments.
class Message {
 public:
  static constexpr std::string_view kClassName = "Message";

  Message() = default;
  ~Message();
  Message(const Message&) = delete;
  Message& operator=(const Message&) = delete;

  void Serialize(Archive& ar);

  std::int32_t id = 0;  // database row; never archived
  std::string subject;
  std::string body;
  std::time_t date = std::time(nullptr);
  Recipient sender{RecipientSender};
  std::list<std::unique_ptr<Recipient>> recipients;
  std::list<std::unique_ptr<Attachment>> attachments;
};

// A queue of messages (the outgoing and incoming queues); owns its messages.
using MessageList = std::list<std::unique_ptr<Message>>;

// Stores `list` into `ar`, or appends the messages read from `ar` to it.
// A damaged archive raises ArchiveException; the messages read completely
// before the damage stay in `list`.
void SerializeMessageList(Archive& ar, MessageList& list);

}  // namespace corvane
