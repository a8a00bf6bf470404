/*
 * Encodes and decodes the storage file's two on-disk forms: the snapshot, both queues written
 * through Archive as counted lists, outgoing then incoming, and the journal, a header naming one
 * snapshot by size and checksum followed by records. Each record is a 4-byte length and a 4-byte
 * CRC-32C over the body; the body holds a kind byte, a queue byte and an 8-byte key, and for
 * appends a tagged, serialized message after them. All integers are little-endian. JournalReader
 * walks records in order and tells a torn tail from damage in the middle.
 */
#include "provider/config/StorageFileFormat.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "provider/message/Archive.h"

namespace corvane::storage {
namespace {

constexpr std::uint32_t kJournalMagic = 0x4A565243;  // "CRVJ"
// Length and checksum, 4 bytes each, ahead of every record body.
constexpr std::size_t kRecordHeaderSize = 8;
// Kind, queue and key: 1 + 1 + 8 bytes at the start of every body.
constexpr std::size_t kBodyHeaderSize = 10;

constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    // Reflected, least-significant-bit-first table, one entry per byte value, so the software loop
    // in Crc32c gives the same result as the SSE4.2 path.
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ 0x82F63B78u : c >> 1;
    table[i] = c;
  }
  return table;
}
constexpr auto kCrcTable = MakeCrcTable();

#if defined(__x86_64__)
__attribute__((target("sse4.2"))) std::uint32_t HardwareCrc32c(std::uint32_t crc,
                                                              std::span<const std::uint8_t> bytes) {
  std::size_t i = 0;
  std::uint64_t wide = crc;
  // Eight bytes per instruction, then the last 0 to 7 singly: 13 bytes take one wide step and five
  // narrow ones. memcpy loads the word without needing an aligned address.
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    wide = __builtin_ia32_crc32di(wide, word);
  }
  crc = static_cast<std::uint32_t>(wide);
  for (; i < bytes.size(); ++i) crc = __builtin_ia32_crc32qi(crc, bytes[i]);
  return crc;
}
#endif

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void PutU64(std::vector<std::uint8_t>& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The byte at the highest index is shifted in first, so bytes 0x01 0x02 with width 2 give 0x0201.
std::uint64_t GetLE(std::span<const std::uint8_t> bytes, std::size_t at, int width) {
  std::uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | bytes[at + i];
  return value;
}

bool AllZero(std::span<const std::uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// Writes one record around the body that `writeBody` appends.
template <class WriteBody>
std::size_t EncodeRecord(std::vector<std::uint8_t>& out, RecordKind kind, QueueId queue,
                         std::uint64_t key, WriteBody writeBody) {
  std::size_t start = out.size();
  // The 8 header bytes are reserved now and filled once the body exists, since length and checksum
  // both depend on it.
  out.resize(start + kRecordHeaderSize);
  out.push_back(static_cast<std::uint8_t>(kind));
  out.push_back(static_cast<std::uint8_t>(queue));
  PutU64(out, key);
  writeBody(out);
  std::span<const std::uint8_t> body(out.data() + start + kRecordHeaderSize,
                                     out.size() - start - kRecordHeaderSize);
  std::uint32_t length = static_cast<std::uint32_t>(body.size());
  std::uint32_t crc = Crc32c(body);
  for (int i = 0; i < 4; ++i) {
    out[start + i] = static_cast<std::uint8_t>(length >> (8 * i));
    out[start + 4 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
  }
  // Returns the record's full size: a removal record is 8 + 10 = 18 bytes with a stored length of
  // 10.
  return out.size() - start;
}

// Reads the elements of one counted list, recording each one's size.
void DecodeList(Archive& ar, MessageList& list, std::vector<std::size_t>& sizes) {
  std::size_t count = ar.ReadCount();
  try {
    for (std::size_t i = 0; i < count; ++i) {
      std::size_t start = ar.Offset();
      ar.ReadObjectTag(Message::kClassName);
      auto message = std::make_unique<Message>();
      message->Serialize(ar);
      list.push_back(std::move(message));
      sizes.push_back(ar.Offset() - start);
    }
  } catch (const std::bad_alloc&) {
    // Allocation failure is reported through the archive with the OutOfMemory cause; messages
    // already pushed stay in the list.
    ar.Fail(ArchiveException::Cause::OutOfMemory, "out of memory");
  }
}

void EncodeList(Archive& ar, MessageList& list, std::vector<std::size_t>& sizes) {
  ar.WriteCount(list.size());
  for (auto& message : list) {
    std::size_t start = ar.Bytes().size();
    ar.WriteObjectTag(Message::kClassName);
    message->Serialize(ar);
    sizes.push_back(ar.Bytes().size() - start);
  }
}

}  // namespace

std::uint32_t Crc32c(std::span<const std::uint8_t> bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
#if defined(__x86_64__)
  // The processor's own CRC-32C instruction, where it has one: the whole
  // snapshot is checksummed at every rewrite.
  static const bool hardware = __builtin_cpu_supports("sse4.2");
  if (hardware) return HardwareCrc32c(crc, bytes) ^ 0xFFFFFFFFu;
#endif
  for (std::uint8_t b : bytes) crc = kCrcTable[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

EncodedSnapshot EncodeSnapshot(MessageList& outgoing, MessageList& incoming) {
  Archive ar;
  EncodedSnapshot snapshot;
  snapshot.messageSizes.reserve(outgoing.size() + incoming.size());
  EncodeList(ar, outgoing, snapshot.messageSizes);
  EncodeList(ar, incoming, snapshot.messageSizes);
  snapshot.bytes = ar.TakeBytes();
  return snapshot;
}

void DecodeSnapshot(std::span<const std::uint8_t> bytes, MessageList& outgoing,
                    MessageList& incoming, std::vector<std::size_t>& messageSizes) {
  Archive ar(bytes);
  DecodeList(ar, outgoing, messageSizes);
  DecodeList(ar, incoming, messageSizes);
  // Reads in the order EncodeSnapshot writes; leftover bytes mean the snapshot does not end where
  // its incoming list does.
  if (!ar.AtEnd())
    ar.Fail(ArchiveException::Cause::TooLarge, "bytes follow the incoming queue");
}

std::vector<std::uint8_t> EncodeJournalHeader(std::span<const std::uint8_t> snapshot,
                                              std::uint32_t version) {
  std::vector<std::uint8_t> header;
  PutU32(header, kJournalMagic);
  PutU32(header, version);
  PutU64(header, snapshot.size());
  PutU32(header, Crc32c(snapshot));
  // Magic, version, snapshot size and snapshot checksum, then a checksum over those 20 bytes: 24
  // bytes in all.
  PutU32(header, Crc32c(header));
  return header;
}

bool JournalHeaderNames(std::span<const std::uint8_t> journal,
                        std::span<const std::uint8_t> snapshot) {
  if (journal.size() < kJournalHeaderSize) return false;
  // Rebuilds the header for each accepted version and compares byte for byte, so a journal belongs
  // to this snapshot only if its size and checksum both match.
  for (std::uint32_t version : {1u, 2u}) {
    auto expected = EncodeJournalHeader(snapshot, version);
    if (std::equal(expected.begin(), expected.end(), journal.begin())) return true;
  }
  return false;
}

std::size_t EncodeAppended(std::vector<std::uint8_t>& out, QueueId queue, std::uint64_t key,
                           Message& message) {
  return EncodeRecord(out, RecordKind::Appended, queue, key, [&](std::vector<std::uint8_t>& o) {
    Archive ar;
    ar.WriteObjectTag(Message::kClassName);
    message.Serialize(ar);
    o.insert(o.end(), ar.Bytes().begin(), ar.Bytes().end());
  });
}

std::size_t EncodeRemoved(std::vector<std::uint8_t>& out, QueueId queue, std::uint64_t key) {
  return EncodeRecord(out, RecordKind::Removed, queue, key, [](std::vector<std::uint8_t>&) {});
}

std::size_t EncodeDistributed(std::vector<std::uint8_t>& out, QueueId queue, std::uint64_t key) {
  return EncodeRecord(out, RecordKind::Distributed, queue, key, [](std::vector<std::uint8_t>&) {});
}

JournalReader::JournalReader(std::span<const std::uint8_t> journal)
    : journal_(journal),
      version_(journal.size() >= kJournalHeaderSize
                   ? static_cast<std::uint32_t>(GetLE(journal, 4, 4))
                   : 0) {}

JournalReader::Status JournalReader::Damage(std::string problem) {
  problem_ = std::move(problem) + " (journal offset " + std::to_string(pos_) + ")";
  return Status::Damaged;
}

JournalReader::Status JournalReader::Next(JournalRecord& record) {
  std::size_t remaining = journal_.size() - pos_;
  if (remaining == 0) return Status::End;
  // Only zeros left, as a write cut short can leave them, so this counts as the end rather than
  // damage.
  if (AllZero(journal_.subspan(pos_))) return Status::Torn;
  if (remaining < kRecordHeaderSize) return Status::Torn;
  std::uint64_t length = GetLE(journal_, pos_, 4);
  std::uint32_t crc = static_cast<std::uint32_t>(GetLE(journal_, pos_ + 4, 4));
  // A length running past the end of the file is a record whose write was cut short.
  if (length > remaining - kRecordHeaderSize) return Status::Torn;
  auto body = journal_.subspan(pos_ + kRecordHeaderSize, length);
  // A write cut short can leave the file its full length with zeros in the
  // part that never arrived; only a bad record with more records behind it
  // is damage.
  if (Crc32c(body) != crc)
    return AllZero(journal_.subspan(pos_ + kRecordHeaderSize + length))
               ? Status::Torn
               : Damage("a record fails its checksum");
  if (body.size() < kBodyHeaderSize) return Damage("a record too short for its kind");
  auto kind = static_cast<RecordKind>(body[0]);
  auto queue = body[1];
  // Only queue bytes 0 and 1 are accepted.
  if (queue > 1) return Damage("a record names no queue");
  record.queue = static_cast<QueueId>(queue);
  record.key = GetLE(body, 2, 8);
  // Cleared so a removal or distribution record never carries the message of an earlier append.
  record.message.reset();
  switch (kind) {
    case RecordKind::Removed:
      if (body.size() != kBodyHeaderSize) return Damage("a removal record with data");
      break;
    case RecordKind::Distributed:
      // Distribution records exist only from version 2; in an older journal they count as an
      // unknown kind.
      if (version_ < 2) return Damage("a record of unknown kind");
      if (body.size() != kBodyHeaderSize) return Damage("a distribution record with data");
      break;
    case RecordKind::Appended:
      try {
        Archive ar(body.subspan(kBodyHeaderSize));
        ar.ReadObjectTag(Message::kClassName);
        record.message = std::make_unique<Message>();
        record.message->Serialize(ar);
        if (!ar.AtEnd()) return Damage("bytes follow a message in its record");
      } catch (const ArchiveException& e) {
        return Damage(std::string("a message in a record: ") + e.what());
      } catch (const std::bad_alloc&) {
        return Damage("out of memory reading a message");
      }
      break;
    default:
      return Damage("a record of unknown kind");
  }
  record.kind = kind;
  // The reader advances only past a good record, so after Torn or Damaged pos_ still points at the
  // bad record's start, the offset Damage reports.
  record.size = kRecordHeaderSize + length;
  pos_ += record.size;
  return Status::Record;
}

}  // namespace corvane::storage
