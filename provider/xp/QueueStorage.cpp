/*
 * Provides the QueueStorage the library uses: a wrapper that forwards each call to a StorageFile
 * over the two queues. Distributed marks are kept on the incoming queue only.
 */
#include "provider/xp/QueueStorage.h"

namespace corvane::xp {

namespace {

class StorageFileQueues final : public QueueStorage {
 public:
  StorageFileQueues(MessageList& outgoing, MessageList& incoming) : file_(outgoing, incoming) {}

  LoadResult Load(const std::string& name) override { return file_.Load(name); }
  // An empty file name counts as no name given.
  bool HasName() const override { return !file_.Name().empty(); }
  bool Save() override { return file_.Save(); }
  bool SaveAppended(Queue queue, std::size_t count) override {
    return file_.SaveAppended(queue, count);
  }
  bool SaveRemoved(Queue queue, const Message& message) override {
    return file_.SaveRemoved(queue, message);
  }
  bool SaveDelivered(const std::vector<const Message*>& messages) override {
    return file_.SaveDelivered(messages);
  }
  void MarkDistributed(const Message& message) override {
    file_.MarkDistributed(Queue::Incoming, message);
  }
  std::vector<const Message*> Distributed() const override {
    return file_.Distributed(Queue::Incoming);
  }

 private:
  StorageFile file_;
};

}  // namespace

QueueStorageFactory StorageFileFactory() {
  // Each call makes a fresh storage bound to the queues passed in. Those queues must outlive it.
  return [](MessageList& outgoing, MessageList& incoming) {
    return std::make_unique<StorageFileQueues>(outgoing, incoming);
  };
}

}  // namespace corvane::xp
