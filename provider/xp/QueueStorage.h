#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "provider/config/StorageFile.h"
#include "provider/message/Message.h"

namespace corvane::xp {

// The storage file as the connection manager uses it: where the two queues
// are kept on disk between sessions, and the save points that make each
// change durable. Each Save* returns once the queues as reported are on
// disk, false when that failed for good (the user was told). Tests put a
// recorder of the save points in its place.
class QueueStorage {
 public:
  using Queue = StorageFile::Queue;
  using LoadResult = StorageFile::LoadResult;

  virtual ~QueueStorage() = default;

  // Appends the messages of file `name` to the queues (none when there is
  // no such file yet).
  virtual LoadResult Load(const std::string& name) = 0;
  // True once a name was given to Load.
  virtual bool HasName() const = 0;

  // Compares the queues with the file and writes the difference.
  virtual bool Save() = 0;
  // The last `count` messages of `queue` were just appended.
  virtual bool SaveAppended(Queue queue, std::size_t count) = 0;
  // `message` was just taken out of `queue`; it may be destroyed afterwards.
  virtual bool SaveRemoved(Queue queue, const Message& message) = 0;
  // `messages` were just delivered out of the incoming queue. Their
  // removal may wait for the next save point: lost, it only delivers them
  // again.
  virtual bool SaveDelivered(const std::vector<const Message*>& messages) {
    bool saved = true;
    for (const Message* message : messages) saved = SaveRemoved(Queue::Incoming, *message) && saved;
    return saved;
  }

  // `message` of the incoming queue has been stored for the other members;
  // the mark goes to disk with the next save point and is kept until the
  // message leaves the queue.
  virtual void MarkDistributed(const Message& message) = 0;
  // The incoming messages marked so, as loaded.
  virtual std::vector<const Message*> Distributed() const = 0;
};

// Makes the storage for the manager's two queues, which outlive it.
using QueueStorageFactory =
    std::function<std::unique_ptr<QueueStorage>(MessageList& outgoing, MessageList& incoming)>;

// The storage file proper.
QueueStorageFactory StorageFileFactory();

}  // namespace corvane::xp
