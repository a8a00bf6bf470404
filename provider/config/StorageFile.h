#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "provider/config/StorageFileDisk.h"
#include "provider/config/StorageFileFormat.h"
#include "provider/message/Message.h"

namespace corvane {

// Keeps the two queues of the modem workstation on disk: a snapshot in the
// archive layout plus a journal of what changed since, beside it
// (docs/storage-file.md). It holds no messages itself; it loads into and
// saves from the two queues it is given, which must outlive it.
//
// A save point writes only what changed and returns once that is on disk.
// Messages are known by address: every message appended to a queue must be
// reported (SaveAppended, or Save) before it is removed or another message
// is appended, so that a new message at a freed address is never mistaken
// for the old one. Removals may be reported one by one or found by Save.
//
// Failures are shown through the message layer: 1028 (load) and 1027
// (save) with Retry and Cancel. While the file is locked by another
// process, or before a successful Load, nothing is read or written.
class StorageFile {
 public:
  using Queue = storage::QueueId;

  enum class LoadResult {
    Loaded,   // both queues read completely (or no file yet)
    NoName,   // no name set: message 1074, nothing loaded, nothing saved
    Damaged,  // the file was damaged: what came before the damage is
              // queued, the damaged file set aside, a sound one written
    InUse,    // another process holds the storage file; nothing loaded
    Failed,   // the lock file could not be made; nothing loaded or saved
  };

  StorageFile(MessageList& outgoing, MessageList& incoming);
  ~StorageFile() = default;
  StorageFile(const StorageFile&) = delete;
  StorageFile& operator=(const StorageFile&) = delete;

  // Reads both queues of the storage file `name` into the two lists for a
  // listing, without taking the lock and without changing any file. A
  // missing file gives empty queues. False, with `problem` set, when the
  // file cannot be read or is damaged; the messages read before the damage
  // are in the lists.
  static bool Peek(const std::string& name, MessageList& outgoing, MessageList& incoming,
                   std::string& problem);

  // Takes the lock on `name` and appends the file's messages to the queues.
  LoadResult Load(const std::string& name);
  const std::string& Name() const { return name_; }
  // True between a Load that took the lock and Close.
  bool IsOpen() const { return lock_.IsHeld(); }
  // Releases the lock; later saves do nothing.
  void Close();

  // Save points. Each returns true once the queues as reported are on
  // disk, false when the user cancelled a failed save.
  // Compares the queues with the file and writes the difference.
  bool Save();
  // The last `count` messages of `queue` were just appended.
  bool SaveAppended(Queue queue, std::size_t count = 1);
  // `message` was just taken out of `queue`; it may be destroyed once this
  // returns.
  bool SaveRemoved(Queue queue, const Message& message);
  // The same for incoming messages just delivered, whose removals are
  // written but flushed only with the next save point, at Close, or once
  // kMaxUnflushedRemovals wait: losing them to a power cut delivers the
  // messages a second time, never loses them, and spares a flush per
  // message.
  bool SaveDelivered(const std::vector<const Message*>& messages);
  static constexpr std::size_t kMaxUnflushedRemovals = 64;
  // False while delivered messages' removals wait for a flush.
  bool AllFlushed() const { return unflushedRemovals_ == 0; }
  // Writes a whole new snapshot and restarts the journal.
  bool Rewrite();

  // `message` of `queue` has been stored for the other members of the
  // workgroup. The mark is written with the next save point and kept, on
  // disk too, until the message leaves the queue.
  void MarkDistributed(Queue queue, const Message& message);
  // The marked messages of `queue`, as loaded or marked since.
  std::vector<const Message*> Distributed(Queue queue) const;

  // The clock used for the names of files set aside (tests fix it).
  void SetClock(std::function<std::time_t()> clock) { clock_ = std::move(clock); }

 private:
  struct Known {
    std::uint64_t key = 0;
    std::size_t bytes = 0;
    std::uint64_t mark = 0;  // the last Save that found it queued
    bool distributed = false;
  };
  // A batch of journal records and the bookkeeping it brings once written.
  struct Appended {
    Queue queue;
    const Message* message;
    std::uint64_t key;
    std::size_t bytes;
  };
  struct Batch {
    std::vector<std::uint8_t> bytes;
    std::vector<Appended> appended;
    std::vector<std::pair<Queue, const Message*>> removed;
    std::vector<std::pair<Queue, const Message*>> marked;
  };

  MessageList& QueueOf(Queue queue) { return queue == Queue::Outgoing ? outgoing_ : incoming_; }
  std::unordered_map<const Message*, Known>& KnownOf(Queue queue) {
    return known_[static_cast<int>(queue)];
  }
  void AddAppended(Batch& batch, Queue queue, Message& message);
  void AddRemoved(Batch& batch, Queue queue, const Message* message);
  void AddMarks(Batch& batch);
  bool Commit(Batch& batch, storage::AppendFile::Flush flush = storage::AppendFile::Flush::Now);
  bool WriteSnapshot(std::string& error);
  bool NeedsRewrite() const;
  bool ReportSaveFailure(const std::string& error);
  void Forget();

  MessageList& outgoing_;
  MessageList& incoming_;
  std::string name_;
  storage::FileLock lock_;
  storage::AppendFile journal_;
  bool snapshotOnDisk_ = false;
  bool journalStarted_ = false;  // the journal on disk names the snapshot on disk
  std::size_t snapshotBytes_ = 0;
  std::size_t liveBytes_ = 0;
  std::uint64_t nextKey_ = 1;
  std::uint64_t mark_ = 0;
  std::size_t unflushedRemovals_ = 0;
  std::unordered_map<const Message*, Known> known_[2];
  // Marked, not yet written.
  std::vector<std::pair<Queue, const Message*>> marks_;
  std::function<std::time_t()> clock_ = [] { return std::time(nullptr); };
};

}  // namespace corvane
