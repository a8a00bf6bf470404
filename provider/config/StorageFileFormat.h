#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "provider/message/Message.h"

// The byte layout of the storage file's snapshot and journal
// (docs/storage-file.md). Pure encoding and decoding; the files themselves
// are StorageFile's business.
namespace corvane::storage {

// CRC-32C of `bytes`.
std::uint32_t Crc32c(std::span<const std::uint8_t> bytes);

enum class QueueId : std::uint8_t { Outgoing = 0, Incoming = 1 };

// A snapshot: both queues in one archive. `messageSizes` gives the bytes
// each message took, outgoing queue first, for the rewrite policy.
struct EncodedSnapshot {
  std::vector<std::uint8_t> bytes;
  std::vector<std::size_t> messageSizes;
};
EncodedSnapshot EncodeSnapshot(MessageList& outgoing, MessageList& incoming);

// Appends the snapshot's messages to the two lists and their sizes to
// `messageSizes`. Damage raises ArchiveException; the messages read
// completely before it stay in the lists.
void DecodeSnapshot(std::span<const std::uint8_t> bytes, MessageList& outgoing,
                    MessageList& incoming, std::vector<std::size_t>& messageSizes);

constexpr std::size_t kJournalHeaderSize = 24;

// The journal header that ties a journal to `snapshot`, of the current
// version (2) unless told otherwise.
std::vector<std::uint8_t> EncodeJournalHeader(std::span<const std::uint8_t> snapshot,
                                              std::uint32_t version = 2);
// True when `journal` starts with a sound header, of either version,
// naming `snapshot`.
bool JournalHeaderNames(std::span<const std::uint8_t> journal,
                        std::span<const std::uint8_t> snapshot);

// Distributed: since version 2.
enum class RecordKind : std::uint8_t { Appended = 1, Removed = 2, Distributed = 3 };

// Appends one record to `out`; returns the number of bytes appended.
std::size_t EncodeAppended(std::vector<std::uint8_t>& out, QueueId queue, std::uint64_t key,
                           Message& message);
std::size_t EncodeRemoved(std::vector<std::uint8_t>& out, QueueId queue, std::uint64_t key);
std::size_t EncodeDistributed(std::vector<std::uint8_t>& out, QueueId queue, std::uint64_t key);

struct JournalRecord {
  RecordKind kind = RecordKind::Removed;
  QueueId queue = QueueId::Outgoing;
  std::uint64_t key = 0;
  std::unique_ptr<Message> message;  // Appended only
  std::size_t size = 0;              // bytes of the whole record
};

// Reads the records that follow a journal's header, one at a time. The
// input must outlive the reader.
class JournalReader {
 public:
  enum class Status {
    Record,   // `record` holds the next record
    End,      // the journal ends after a whole record
    Torn,     // the last record is incomplete: a write cut short
    Damaged,  // a record is unreadable and more follow (see Problem)
  };

  explicit JournalReader(std::span<const std::uint8_t> journal);

  Status Next(JournalRecord& record);
  // The end of the last whole record: where the next record belongs.
  std::size_t GoodEnd() const { return pos_; }
  const std::string& Problem() const { return problem_; }

 private:
  Status Damage(std::string problem);

  std::span<const std::uint8_t> journal_;
  std::uint32_t version_ = 0;
  std::size_t pos_ = kJournalHeaderSize;
  std::string problem_;
};

}  // namespace corvane::storage
