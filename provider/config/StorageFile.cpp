#include "provider/config/StorageFile.h"

#include <algorithm>
#include <filesystem>
#include <unordered_map>
#include <unordered_set>

#include "platform/files/DurableFile.h"
#include "platform/log/Log.h"
#include "platform/strings/StringIds.h"
#include "platform/ui/MessageBox.h"
#include "provider/message/Archive.h"

namespace corvane {
namespace {

using storage::QueueId;

// Below this many dead bytes the files are never worth a rewrite.
constexpr std::size_t kSmallWaste = 64 * 1024;

std::string JournalName(const std::string& name) { return name + ".journal"; }
std::string LockName(const std::string& name) { return name + ".lock"; }

int Index(QueueId queue) { return static_cast<int>(queue); }

void Note(const std::string& what) { log::Line("storage file: " + what); }

// What one reading of the files found, before it joins the queues.
struct ReadState {
  struct Slot {
    QueueId queue;
    MessageList::iterator at;
    std::size_t bytes;
    bool distributed = false;
  };

  MessageList lists[2];
  std::unordered_map<std::uint64_t, Slot> byKey;
  std::uint64_t nextKey = 1;
  bool snapshotExists = false;
  std::vector<std::uint8_t> snapshot;
  bool journalNamesSnapshot = false;
  std::size_t journalGoodEnd = 0;
  std::string problem;  // empty: read completely
  bool snapshotDamaged = false;
  bool journalDamaged = false;

  void Add(QueueId queue, std::unique_ptr<Message> message, std::size_t bytes) {
    auto& list = lists[Index(queue)];
    list.push_back(std::move(message));
    byKey.emplace(nextKey++, Slot{queue, std::prev(list.end()), bytes});
  }

  // Applies one journal record; false (with `problem` set) when it does
  // not fit what was read so far.
  bool Apply(storage::JournalRecord& record) {
    if (record.kind == storage::RecordKind::Appended) {
      if (record.key != nextKey) {
        problem = "the journal appends message " + std::to_string(record.key) + " where " +
                  std::to_string(nextKey) + " was due";
        return false;
      }
      Add(record.queue, std::move(record.message), record.size);
      return true;
    }
    auto found = byKey.find(record.key);
    if (found == byKey.end() || found->second.queue != record.queue) {
      problem = "the journal names message " + std::to_string(record.key) +
                ", which is not in that queue";
      return false;
    }
    if (record.kind == storage::RecordKind::Distributed) {
      found->second.distributed = true;
      return true;
    }
    lists[Index(record.queue)].erase(found->second.at);
    byKey.erase(found);
    return true;
  }

  void ReadSnapshot(const std::string& name) {
    auto file = storage::ReadWholeFile(name);
    snapshotExists = file.exists;
    if (!file.error.empty()) {
      problem = file.error;
      snapshotDamaged = true;
      return;
    }
    if (!file.exists) return;
    MessageList read[2];
    std::vector<std::size_t> sizes;
    try {
      storage::DecodeSnapshot(file.bytes, read[0], read[1], sizes);
    } catch (const ArchiveException& e) {
      problem = e.what();
      snapshotDamaged = true;
    }
    std::size_t i = 0;
    for (QueueId queue : {QueueId::Outgoing, QueueId::Incoming})
      for (auto& message : read[Index(queue)]) Add(queue, std::move(message), sizes[i++]);
    snapshot = std::move(file.bytes);
  }

  void ReadJournal(const std::string& name) {
    auto file = storage::ReadWholeFile(JournalName(name));
    if (!file.error.empty()) {
      problem = file.error;
      journalDamaged = true;
      return;
    }
    // A journal naming another snapshot predates the snapshot's last
    // rewrite, which already holds its changes.
    if (!storage::JournalHeaderNames(file.bytes, snapshot)) return;
    journalNamesSnapshot = true;
    storage::JournalReader reader(file.bytes);
    storage::JournalRecord record;
    for (;;) {
      auto status = reader.Next(record);
      if (status == storage::JournalReader::Status::Record) {
        if (Apply(record)) continue;
        journalDamaged = true;
      } else if (status == storage::JournalReader::Status::Damaged) {
        problem = reader.Problem();
        journalDamaged = true;
      }
      break;  // the end, or a torn last record, which is left out
    }
    journalGoodEnd = reader.GoodEnd();
  }

  void Read(const std::string& name) {
    ReadSnapshot(name);
    if (snapshotExists && !snapshotDamaged) ReadJournal(name);
  }
};

}  // namespace

StorageFile::StorageFile(MessageList& outgoing, MessageList& incoming)
    : outgoing_(outgoing), incoming_(incoming) {}

bool StorageFile::Peek(const std::string& name, MessageList& outgoing, MessageList& incoming,
                       std::string& problem) {
  ReadState state;
  state.Read(name);
  outgoing.splice(outgoing.end(), state.lists[0]);
  incoming.splice(incoming.end(), state.lists[1]);
  problem = state.problem;
  return problem.empty();
}

StorageFile::LoadResult StorageFile::Load(const std::string& name) {
  Close();
  if (name.empty()) {
    ui::ShowMessage(strings::IDS_NO_STORAGE_FILE);
    return LoadResult::NoName;
  }
  for (;;) {
    std::string error;
    auto locked = lock_.Acquire(LockName(name), error);
    if (locked == storage::FileLock::Result::Locked) break;
    Note(error);
    if (locked == storage::FileLock::Result::Busy) {
      ui::ShowMessage(strings::IDS_STORAGE_IN_USE, name, ui::Buttons::Ok, ui::Icon::Stop, true);
      return LoadResult::InUse;
    }
    if (ui::ShowMessage(strings::IDS_LOAD_STORAGE_FAILED, name, ui::Buttons::RetryCancel,
                        ui::Icon::Stop, true) != ui::Answer::Retry)
      return LoadResult::Failed;
  }
  name_ = name;

  ReadState state;
  for (;;) {
    state = ReadState();
    state.Read(name);
    if (state.problem.empty()) break;
    Note(name + ": " + state.problem);
    if (ui::ShowMessage(strings::IDS_LOAD_STORAGE_FAILED, name, ui::Buttons::RetryCancel,
                        ui::Icon::Stop, true) != ui::Answer::Retry)
      break;
  }

  for (auto& [key, slot] : state.byKey) {
    KnownOf(slot.queue).emplace(slot.at->get(), Known{key, slot.bytes, 0, slot.distributed});
    liveBytes_ += slot.bytes;
  }
  nextKey_ = state.nextKey;
  outgoing_.splice(outgoing_.end(), state.lists[0]);
  incoming_.splice(incoming_.end(), state.lists[1]);

  if (!state.problem.empty()) {
    // Damaged files go aside untouched; a sound snapshot of what could be
    // read takes their place.
    std::string error;
    bool aside = true;
    std::time_t now = clock_();
    auto setAside = [&](const std::string& path) {
      std::string kept = storage::SetAside(path, now, error);
      if (!kept.empty()) Note("damaged file kept as " + kept);
      return !kept.empty();
    };
    if (state.snapshotDamaged && state.snapshotExists) aside = setAside(name);
    std::error_code ignored;
    bool journalThere = std::filesystem::exists(JournalName(name), ignored);
    if (aside && journalThere && (state.snapshotDamaged || state.journalDamaged))
      aside = setAside(JournalName(name));
    if (!aside) {
      // Saving now would overwrite what could not be put aside.
      Note(error);
      Close();
      return LoadResult::Damaged;
    }
    Rewrite();
    return LoadResult::Damaged;
  }

  snapshotOnDisk_ = state.snapshotExists;
  snapshotBytes_ = state.snapshot.size();
  if (state.journalNamesSnapshot) {
    std::string error;
    journalStarted_ = journal_.Open(JournalName(name), state.journalGoodEnd, error);
  }
  return LoadResult::Loaded;
}

void StorageFile::Close() {
  std::string error;
  if (unflushedRemovals_ > 0 && journal_.IsOpen() && !journal_.FlushWaiting(error)) Note(error);
  unflushedRemovals_ = 0;
  journal_.Close();
  marks_.clear();
  lock_.Release();
  Forget();
  name_.clear();
  snapshotOnDisk_ = false;
  journalStarted_ = false;
  snapshotBytes_ = 0;
  nextKey_ = 1;
}

void StorageFile::Forget() {
  known_[0].clear();
  known_[1].clear();
  liveBytes_ = 0;
}

void StorageFile::MarkDistributed(Queue queue, const Message& message) {
  marks_.push_back({queue, &message});
}

std::vector<const Message*> StorageFile::Distributed(Queue queue) const {
  std::vector<const Message*> marked;
  for (const auto& [message, known] : known_[static_cast<int>(queue)])
    if (known.distributed) marked.push_back(message);
  return marked;
}

// Marks not yet written go with the batch, for messages the file knows or
// the batch appends and does not remove.
void StorageFile::AddMarks(Batch& batch) {
  for (const auto& [queue, message] : marks_) {
    if (std::find(batch.removed.begin(), batch.removed.end(), std::pair{queue, message}) !=
        batch.removed.end())
      continue;
    std::uint64_t key = 0;
    if (auto found = KnownOf(queue).find(message); found != KnownOf(queue).end()) {
      if (found->second.distributed) continue;
      key = found->second.key;
    } else {
      auto appended = std::find_if(batch.appended.begin(), batch.appended.end(),
                                   [&](const Appended& a) { return a.message == message; });
      if (appended == batch.appended.end()) continue;
      key = appended->key;
    }
    storage::EncodeDistributed(batch.bytes, queue, key);
    batch.marked.push_back({queue, message});
  }
}

void StorageFile::AddAppended(Batch& batch, Queue queue, Message& message) {
  std::uint64_t key = nextKey_ + batch.appended.size();
  std::size_t bytes = storage::EncodeAppended(batch.bytes, queue, key, message);
  batch.appended.push_back({queue, &message, key, bytes});
}

void StorageFile::AddRemoved(Batch& batch, Queue queue, const Message* message) {
  storage::EncodeRemoved(batch.bytes, queue, KnownOf(queue).at(message).key);
  batch.removed.push_back({queue, message});
}

bool StorageFile::Save() {
  if (!IsOpen()) return false;
  if (!snapshotOnDisk_) return Rewrite();
  Batch batch;
  ++mark_;
  try {
    for (Queue queue : {Queue::Outgoing, Queue::Incoming}) {
      auto& known = KnownOf(queue);
      for (auto& message : QueueOf(queue)) {
        auto found = known.find(message.get());
        if (found != known.end())
          found->second.mark = mark_;
        else
          AddAppended(batch, queue, *message);
      }
    }
  } catch (const ArchiveException&) {
    return Rewrite();  // reports what cannot be written
  }
  for (Queue queue : {Queue::Outgoing, Queue::Incoming})
    for (auto& [message, known] : KnownOf(queue))
      if (known.mark != mark_) AddRemoved(batch, queue, message);
  return Commit(batch);
}

bool StorageFile::SaveAppended(Queue queue, std::size_t count) {
  if (!IsOpen()) return false;
  auto& list = QueueOf(queue);
  count = std::min(count, list.size());
  Batch batch;
  try {
    for (auto it = std::prev(list.end(), static_cast<std::ptrdiff_t>(count)); it != list.end();
         ++it) {
      // A known address here is a message that left unreported and whose
      // memory the new one reuses.
      if (KnownOf(queue).contains(it->get())) AddRemoved(batch, queue, it->get());
      AddAppended(batch, queue, **it);
    }
  } catch (const ArchiveException&) {
    return Rewrite();
  }
  return Commit(batch);
}

bool StorageFile::SaveRemoved(Queue queue, const Message& message) {
  if (!IsOpen()) return false;
  Batch batch;
  if (KnownOf(queue).contains(&message)) AddRemoved(batch, queue, &message);
  return Commit(batch);
}

bool StorageFile::SaveDelivered(const std::vector<const Message*>& messages) {
  if (!IsOpen()) return false;
  Batch batch;
  for (const Message* message : messages)
    if (KnownOf(Queue::Incoming).contains(message)) AddRemoved(batch, Queue::Incoming, message);
  return Commit(batch, unflushedRemovals_ + messages.size() < kMaxUnflushedRemovals
                           ? storage::AppendFile::Flush::Later
                           : storage::AppendFile::Flush::Now);
}

bool StorageFile::Commit(Batch& batch, storage::AppendFile::Flush flush) {
  using Flush = storage::AppendFile::Flush;
  if (!IsOpen()) return false;
  if (!snapshotOnDisk_ || !journalStarted_ || !journal_.IsOpen()) return Rewrite();
  AddMarks(batch);
  // A mark left over would name whatever message next takes its address.
  marks_.clear();
  // Only removals may wait: what is added is relied on as soon as this
  // returns.
  if (!batch.appended.empty() || !batch.marked.empty()) flush = Flush::Now;
  for (;;) {
    std::string error;
    if (batch.bytes.empty() ? flush == Flush::Later || unflushedRemovals_ == 0 ||
                                  journal_.FlushWaiting(error)
                            : journal_.Append(batch.bytes, error, flush))
      break;
    if (!ReportSaveFailure(error)) return false;
    if (!journal_.IsOpen()) return Rewrite();
  }
  unflushedRemovals_ = flush == Flush::Later ? unflushedRemovals_ + batch.removed.size() : 0;
  for (auto& [queue, message] : batch.removed) {
    auto& known = KnownOf(queue);
    auto found = known.find(message);
    liveBytes_ -= found->second.bytes;
    known.erase(found);
  }
  for (auto& appended : batch.appended) {
    KnownOf(appended.queue)[appended.message] = Known{appended.key, appended.bytes};
    liveBytes_ += appended.bytes;
  }
  for (auto& [queue, message] : batch.marked) KnownOf(queue)[message].distributed = true;
  nextKey_ += batch.appended.size();
  if (NeedsRewrite()) {
    // The save point is on disk already; a failed rewrite only leaves the
    // journal longer, and the next save point tries again.
    std::string error;
    if (!WriteSnapshot(error))
      Note("rewrite: " + error);
  }
  return true;
}

// Only the bytes of messages that left are worth a rewrite: a journal of
// appended messages holds nothing a new snapshot would drop, and rewriting it
// as the queue grows would write each message again and again. With the dead
// bytes kept under three times the live ones, the files stay within four
// times the queues, and emptying a queue writes about a third of its bytes
// again (a quarter, then a sixteenth, ...).
bool StorageFile::NeedsRewrite() const {
  const std::size_t files = snapshotBytes_ + journal_.Size();
  const std::size_t dead = files > liveBytes_ ? files - liveBytes_ : 0;
  return dead > 3 * liveBytes_ + kSmallWaste;
}

bool StorageFile::Rewrite() {
  if (!IsOpen()) return false;
  for (;;) {
    std::string error;
    if (WriteSnapshot(error)) return true;
    if (!ReportSaveFailure(error)) return false;
  }
}

bool StorageFile::WriteSnapshot(std::string& error) {
  storage::EncodedSnapshot snapshot;
  try {
    snapshot = storage::EncodeSnapshot(outgoing_, incoming_);
  } catch (const ArchiveException& e) {
    error = e.what();
    return false;
  }
  if (!files::ReplaceFile(name_, snapshot.bytes, error)) return false;
  snapshotOnDisk_ = true;
  snapshotBytes_ = snapshot.bytes.size();
  unflushedRemovals_ = 0;  // the snapshot holds what they removed
  // The snapshot is the bare archive: the marks live in the journal and
  // start the new one.
  std::unordered_set<const Message*> distributed;
  for (Queue queue : {Queue::Outgoing, Queue::Incoming}) {
    for (const auto& [message, known] : KnownOf(queue))
      if (known.distributed) distributed.insert(message);
  }
  for (const auto& mark : marks_) distributed.insert(mark.second);
  marks_.clear();
  Forget();
  std::size_t i = 0;
  nextKey_ = 1;
  std::vector<std::uint8_t> marks;
  for (Queue queue : {Queue::Outgoing, Queue::Incoming}) {
    for (auto& message : QueueOf(queue)) {
      std::size_t bytes = snapshot.messageSizes[i++];
      const bool marked = distributed.contains(message.get());
      if (marked) storage::EncodeDistributed(marks, queue, nextKey_);
      KnownOf(queue).emplace(message.get(), Known{nextKey_++, bytes, 0, marked});
      liveBytes_ += bytes;
    }
  }
  // The restart is flushed with the next record (the marks, if any); until
  // then a crash leaves the old header, which names the old snapshot and is
  // ignored: marked messages would at worst be distributed again.
  std::string journalError;
  journalStarted_ = (journal_.IsOpen() || journal_.Open(JournalName(name_), 0, journalError)) &&
                    journal_.Restart(storage::EncodeJournalHeader(snapshot.bytes), journalError) &&
                    (marks.empty() || journal_.Append(marks, journalError));
  if (!journalStarted_) Note(journalError);
  return true;
}

bool StorageFile::ReportSaveFailure(const std::string& error) {
  Note(error);
  return ui::ShowMessage(strings::IDS_SAVE_STORAGE_FAILED, name_, ui::Buttons::RetryCancel,
                         ui::Icon::Stop, true) == ui::Answer::Retry;
}

}  // namespace corvane
