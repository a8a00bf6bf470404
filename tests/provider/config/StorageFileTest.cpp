/*
 * Tests StorageFile, which keeps the outgoing and incoming message queues in a snapshot file
 * followed by a journal of appended, removed and marked messages. Save points add records to the
 * journal. Rewrite writes a new snapshot to a .new file and renames it over the old one. Load
 * reads the snapshot and replays the journal whose header names that snapshot. The fixture binds a
 * StorageFile to two queues. LoadedElsewhere closes it, loads the files into a second StorageFile
 * as a fresh process would, and then reloads the first. The tests cover the byte layout, torn and
 * damaged files, the lock against a second user, failed saves, distribution marks, and the bounds
 * on unflushed removals and bytes written.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/strings/Strings.h"
#include "platform/ui/MessageBox.h"
#include "provider/config/StorageFile.h"
#include "provider/config/StorageFileFormat.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Queue = StorageFile::Queue;

// Every message gets the same fixed date, so two messages differ only in subject and body size.
std::unique_ptr<Message> MakeMessage(const std::string& subject, std::size_t bodySize = 0) {
  auto m = std::make_unique<Message>();
  m->date = 0x5F000000;
  m->subject = subject;
  m->body.assign(bodySize, 'b');
  return m;
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file; a missing file gives no bytes.
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // trunc replaces whatever the file held before.
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> Subjects(const MessageList& list) {
  std::vector<std::string> subjects;
  for (const auto& m : list) subjects.push_back(m->subject);
  return subjects;
}

// Two queues and a storage file on them, in a folder of their own.
class StorageFileTest : public testing::Test {
 protected:
  // The subjects of both queues, in order, as one comparable value.
  struct State {
    std::vector<std::string> outgoing, incoming;
    bool operator==(const State&) const = default;
  };

  // The journal, the new snapshot and the set-aside files are named after this file, with the
  // suffixes .journal, .new and .corrupt-.
  std::string Name() const { return dir_.filePath("queues.dat").toStdString(); }

  State Current() const { return {Subjects(outgoing_), Subjects(incoming_)}; }

  // What a fresh process would load from the files as they are now.
  State LoadedElsewhere(StorageFile::LoadResult expected = StorageFile::LoadResult::Loaded) {
    // The fixture's file must be closed first, because a second user of an open file is refused.
    file_.Close();
    MessageList out, in;
    StorageFile other(out, in);
    EXPECT_EQ(other.Load(Name()), expected);
    State state{Subjects(out), Subjects(in)};
    other.Close();
    // The fixture's queues are emptied so the reload fills them from the files alone.
    outgoing_.clear();
    incoming_.clear();
    EXPECT_EQ(file_.Load(Name()), StorageFile::LoadResult::Loaded);
    return state;
  }

  void Append(Queue queue, const std::string& subject, std::size_t bodySize = 0) {
    (queue == Queue::Outgoing ? outgoing_ : incoming_).push_back(MakeMessage(subject, bodySize));
    ASSERT_TRUE(file_.SaveAppended(queue));
  }

  void RemoveHead(Queue queue) {
    auto& list = queue == Queue::Outgoing ? outgoing_ : incoming_;
    // The head is kept alive until the removal save point, which is given the message itself, has
    // returned.
    auto head = std::move(list.front());
    list.pop_front();
    ASSERT_TRUE(file_.SaveRemoved(queue, *head));
  }

  // Files whose names hold .corrupt- are the ones a damaged load set aside. Sorting puts the
  // snapshot's name before its journal's, since "corrupt" sorts before "journal".
  std::vector<std::string> CorruptFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path().toStdString())) {
      std::string name = entry.path().filename().string();
      if (name.find(".corrupt-") != std::string::npos) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  QTemporaryDir dir_;
  // Records the boxes shown and answers them from a script.
  ui::ScopedScriptedPresenter boxes_;
  MessageList outgoing_, incoming_;
  // Declared after the queues it is bound to, so they are built before it and destroyed after it.
  StorageFile file_{outgoing_, incoming_};
};

TEST_F(StorageFileTest, SnapshotHoldsBothQueuesInTheArchiveLayout) {
  // Loading a missing file succeeds and gives empty queues.
  ASSERT_EQ(file_.Load(Name()), StorageFile::LoadResult::Loaded);
  EXPECT_FALSE(fs::exists(Name())) << "loading a missing file creates nothing";
  outgoing_.push_back(MakeMessage("a"));
  incoming_.push_back(MakeMessage(""));
  // After this save the snapshot file holds exactly the bytes below.
  ASSERT_TRUE(file_.Save());

  const Bytes expected = {
      0x01, 0x00,                                            // outgoing: 1 message
      0xFF, 0xFF, 0x01, 0x00, 0x07, 0x00,                    // new class, schema 1
      'M', 'e', 's', 's', 'a', 'g', 'e',                     //
      0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x5F,        // version, date
      0x01, 'a', 0x00,                                       // subject, body
      0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // sender
      0x00, 0x00, 0x00, 0x00,                                // no recipients, attachments
      0x01, 0x00,                                            // incoming: 1 message
      0x01, 0x80,                                            // class 1 again
      0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x5F,        //
      0x00, 0x00,                                            //
      0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
      0x00, 0x00, 0x00, 0x00,
  };
  EXPECT_EQ(ReadFile(Name()), expected);

  // The journal: its header names that snapshot, then one removal record.
  auto head = std::move(incoming_.front());
  incoming_.pop_front();
  // A removal goes to the journal, and the snapshot stays as it was.
  ASSERT_TRUE(file_.SaveRemoved(Queue::Incoming, *head));
  Bytes journal = ReadFile(Name() + ".journal");
  Bytes header = storage::EncodeJournalHeader(expected);
  // The journal is its header plus one record of 18 bytes: a 4-byte length, a 4-byte CRC and the
  // 10-byte body.
  ASSERT_EQ(journal.size(), storage::kJournalHeaderSize + 18);
  EXPECT_TRUE(std::equal(header.begin(), header.end(), journal.begin()));
  EXPECT_EQ(Bytes(journal.begin(), journal.begin() + 4), (Bytes{'C', 'R', 'V', 'J'}));
  const Bytes body = {0x02, 0x01, 0x02, 0, 0, 0, 0, 0, 0, 0};  // removed, incoming, key 2
  std::uint32_t crc = storage::Crc32c(body);
  // Length and CRC are stored low byte first, and the CRC covers only the body.
  Bytes record = {10, 0, 0, 0, static_cast<std::uint8_t>(crc), static_cast<std::uint8_t>(crc >> 8),
                  static_cast<std::uint8_t>(crc >> 16), static_cast<std::uint8_t>(crc >> 24)};
  record.insert(record.end(), body.begin(), body.end());
  EXPECT_EQ(Bytes(journal.begin() + storage::kJournalHeaderSize, journal.end()), record);
  EXPECT_EQ(storage::Crc32c(Bytes{'1', '2', '3', '4', '5', '6', '7', '8', '9'}), 0xE3069283u)
      << "CRC-32C check value";
}

TEST_F(StorageFileTest, SavePointsReplayInOrder) {
  ASSERT_EQ(file_.Load(Name()), StorageFile::LoadResult::Loaded);
  Append(Queue::Outgoing, "o1");
  Append(Queue::Outgoing, "o2");
  Append(Queue::Incoming, "i1");
  Append(Queue::Incoming, "same");
  Append(Queue::Incoming, "same");  // identical contents, a message of its own
  RemoveHead(Queue::Outgoing);
  RemoveHead(Queue::Incoming);
  // An SMTP session takes a message from the middle without saying which:
  // the general save point finds it, and a message appended unreported.
  outgoing_.push_back(MakeMessage("o3"));
  // Outgoing was {o2, o3}, so erasing the front takes o2. Popping the back takes one of the two
  // identical incoming messages.
  outgoing_.erase(outgoing_.begin());
  incoming_.pop_back();
  // The general save point notices o2 and one "same" gone and o3 added, even though none of them
  // was reported.
  ASSERT_TRUE(file_.Save());
  EXPECT_EQ(Current(), (State{{"o3"}, {"same"}}));
  EXPECT_EQ(LoadedElsewhere(), Current());

  // Queues that were loaded go on from there.
  Append(Queue::Outgoing, "o4");
  RemoveHead(Queue::Incoming);
  EXPECT_EQ(LoadedElsewhere(), (State{{"o3", "o4"}, {}}));
  EXPECT_TRUE(boxes_->Shown().empty());
}

TEST_F(StorageFileTest, ASaveCutShortAtAnyPointLeavesTheStateBeforeOrAfterIt) {
  ASSERT_EQ(file_.Load(Name()), StorageFile::LoadResult::Loaded);
  // Bodies of 40 bytes make the records long enough to give many cut points.
  Append(Queue::Outgoing, "kept", 40);
  Append(Queue::Incoming, "gone", 40);
  const State before = Current();
  const Bytes snapshot = ReadFile(Name());
  const Bytes journalBefore = ReadFile(Name() + ".journal");

  // One save point: a message added, another removed.
  outgoing_.push_back(MakeMessage("new", 30));
  incoming_.clear();
  ASSERT_TRUE(file_.Save());
  const State after = Current();
  const Bytes journalAfter = ReadFile(Name() + ".journal");
  ASSERT_GT(journalAfter.size(), journalBefore.size());
  // Closed so the loop below can overwrite the journal file freely.
  file_.Close();

  // The save point's records torn at every length, and written to their
  // full length with the tail still zeros (what a crash can leave). Its
  // records append before they remove, so a torn one may keep a message
  // too many but never loses one.
  const State between{after.outgoing, before.incoming};
  // Every cut from the old journal's end to the new one's, both ends included.
  for (std::size_t cut = journalBefore.size(); cut <= journalAfter.size(); ++cut) {
    SCOPED_TRACE("journal cut at " + std::to_string(cut));
    for (bool zeroed : {false, true}) {
      Bytes journal = journalAfter;
      if (zeroed)
        std::fill(journal.begin() + static_cast<std::ptrdiff_t>(cut), journal.end(), 0);
      else
        journal.resize(cut);
      WriteFile(Name() + ".journal", journal);
      State loaded = LoadedElsewhere();
      // LoadedElsewhere reopens the fixture's file, so it is closed again before the next write.
      file_.Close();
      // Only the intact journal gives the state after the save point; any torn form gives the
      // state before it, or the in-between state.
      if (journal == journalAfter)
        EXPECT_EQ(loaded, after);
      else
        EXPECT_TRUE(loaded == before || loaded == between) << "zeroed " << zeroed;
    }
  }
  // A torn tail counts as an unfinished write: nothing is set aside and no box is shown.
  EXPECT_TRUE(CorruptFiles().empty());
  EXPECT_TRUE(boxes_->Shown().empty());

  // A rewrite cut short: the new snapshot written to any length but never
  // renamed over the old one.
  WriteFile(Name() + ".journal", journalAfter);
  MessageList out, in;
  out.push_back(MakeMessage("rewritten"));
  // EncodeSnapshot gives the bytes that a rewrite of these queues would write.
  Bytes newSnapshot = storage::EncodeSnapshot(out, in).bytes;
  for (std::size_t cut = 0; cut <= newSnapshot.size(); ++cut) {
    // A leftover .new file of any length is ignored by the load.
    WriteFile(Name() + ".new", Bytes(newSnapshot.begin(), newSnapshot.begin() + cut));
    ASSERT_EQ(LoadedElsewhere(), after) << "new file cut at " << cut;
    file_.Close();
  }

  // Renamed, but the journal not yet restarted: its header names the old
  // snapshot, so its changes (already in the new one) are not applied twice.
  outgoing_.clear();
  ASSERT_EQ(file_.Load(Name()), StorageFile::LoadResult::Loaded);
  ASSERT_TRUE(file_.Rewrite());
  file_.Close();
  WriteFile(Name() + ".journal", journalAfter);
  EXPECT_EQ(LoadedElsewhere(), after);
  // The snapshot did change, so the state now comes from it and not from replaying the journal.
  EXPECT_NE(ReadFile(Name()), snapshot);
}

TEST_F(StorageFileTest, ADamagedFileIsReportedAndKeptAside) {
  // A fixed clock gives the set-aside files a known timestamp in their names.
  file_.SetClock([] { return std::time_t{1700000000}; });
  ASSERT_EQ(file_.Load(Name()), StorageFile::LoadResult::Loaded);
  Append(Queue::Outgoing, "first");
  Append(Queue::Outgoing, "second");
  ASSERT_TRUE(file_.Rewrite());
  file_.Close();
  Bytes damaged = ReadFile(Name());
  damaged.resize(damaged.size() - 3);  // the second message cut short
  WriteFile(Name(), damaged);
  outgoing_.clear();

  // Retry makes the load try again and Cancel then gives up, so the box appears twice.
  boxes_->Script({ui::Answer::Retry, ui::Answer::Cancel});
  EXPECT_EQ(file_.Load(Name()), StorageFile::LoadResult::Damaged);
  std::string text = strings::Format(strings::IDS_LOAD_STORAGE_FAILED, Name());
  EXPECT_EQ(boxes_->Texts(), (std::vector<std::string>{text, text}));
  EXPECT_EQ(boxes_->Shown()[0].buttons, ui::Buttons::RetryCancel);
  // What was read before the damage is kept, which is the first message.
  EXPECT_EQ(Subjects(outgoing_), std::vector<std::string>{"first"});
  auto aside = CorruptFiles();
  ASSERT_EQ(aside.size(), 2u) << "the snapshot and its journal";
  EXPECT_EQ(ReadFile(dir_.filePath(QString::fromStdString(aside[0])).toStdString()), damaged);
  // The name starts with the snapshot's name, the suffix and the time from the fixed clock.
  EXPECT_EQ(aside[0].rfind("queues.dat.corrupt-2023111", 0), 0u) << aside[0];
  boxes_->Clear();
  // After the damaged load, the files hold only what was kept.
  EXPECT_EQ(LoadedElsewhere(), (State{{"first"}, {}})) << "a sound file of what was kept";
}

TEST_F(StorageFileTest, ADamagedJournalRecordKeepsTheRecordsBeforeIt) {
  ASSERT_EQ(file_.Load(Name()), StorageFile::LoadResult::Loaded);
  Append(Queue::Incoming, "snap");
  // Journal sizes after each append mark where the r1 and r2 records start; the first append left
  // the journal as its header alone.
  const std::size_t start = ReadFile(Name() + ".journal").size();
  Append(Queue::Incoming, "r1");
  const std::size_t second = ReadFile(Name() + ".journal").size();
  Append(Queue::Incoming, "r2");
  file_.Close();
  const Bytes journal = ReadFile(Name() + ".journal");
  ASSERT_EQ(start, storage::kJournalHeaderSize);

  struct Case {
    const char* name;
    std::size_t at;  // byte flipped
    std::vector<std::string> kept;
  };
  // Offset 5 lies inside a record's CRC, and offset 12 inside the first record's body, past its 8
  // bytes of length and CRC.
  const Case cases[] = {
      {"first_record_crc", start + 5, {"snap"}},
      {"first_record_body", start + 12, {"snap"}},
      {"second_record_crc", second + 5, {"snap", "r1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh folder, with a snapshot holding snap and the journal with one
    // flipped byte.
    fs::remove_all(dir_.path().toStdString());
    fs::create_directories(dir_.path().toStdString());
    incoming_.clear();
    MessageList out, in;
    in.push_back(MakeMessage("snap"));
    WriteFile(Name(), storage::EncodeSnapshot(out, in).bytes);
    Bytes bad = journal;
    bad[c.at] ^= 0x40;
    WriteFile(Name() + ".journal", bad);
    boxes_->Clear();
    StorageFile::LoadResult result = file_.Load(Name());
    if (c.at == second + 5) {
      // The last record failing its checksum is a torn write, not damage.
      EXPECT_EQ(result, StorageFile::LoadResult::Loaded);
      EXPECT_TRUE(boxes_->Shown().empty());
      EXPECT_TRUE(CorruptFiles().empty());
    } else {
      // A bad record that is not the last one is damage: it is reported, only the journal is set
      // aside, and the records before it are kept.
      EXPECT_EQ(result, StorageFile::LoadResult::Damaged);
      EXPECT_EQ(boxes_->Texts(),
                std::vector<std::string>{strings::Format(strings::IDS_LOAD_STORAGE_FAILED, Name())});
      ASSERT_EQ(CorruptFiles().size(), 1u);
      EXPECT_NE(CorruptFiles()[0].find(".journal.corrupt-"), std::string::npos);
    }
    EXPECT_EQ(Subjects(incoming_), c.kept);
    file_.Close();
  }
}

TEST_F(StorageFileTest, EveryFlippedJournalByteLoadsAPrefixOrIsSetAside) {
  ASSERT_EQ(file_.Load(Name()), StorageFile::LoadResult::Loaded);
  Append(Queue::Outgoing, "a");
  Append(Queue::Outgoing, "b");
  RemoveHead(Queue::Outgoing);
  Append(Queue::Incoming, "c");
  file_.Close();
  const Bytes snapshot = ReadFile(Name());
  const Bytes journal = ReadFile(Name() + ".journal");
  // The snapshot's state and then the state after each later record; any one of them is an
  // acceptable result.
  const std::vector<State> prefixes = {
      {{"a"}, {}}, {{"a", "b"}, {}}, {{"b"}, {}}, {{"b"}, {"c"}}};
  for (std::size_t at = 0; at < journal.size(); ++at) {
    Bytes bad = journal;
    bad[at] ^= 0x01;
    // Both files are written again each time, since a damaged load sets them aside.
    WriteFile(Name(), snapshot);
    WriteFile(Name() + ".journal", bad);
    MessageList out, in;
    StorageFile other(out, in);
    auto result = other.Load(Name());
    State state{Subjects(out), Subjects(in)};
    EXPECT_NE(std::find(prefixes.begin(), prefixes.end(), state), prefixes.end())
        << "flipped byte " << at;
    // Damage is never reported as the file being in use.
    EXPECT_NE(result, StorageFile::LoadResult::InUse);
  }
}

TEST_F(StorageFileTest, ASecondUserOfTheFileIsRefused) {
  ASSERT_EQ(file_.Load(Name()), StorageFile::LoadResult::Loaded);
  Append(Queue::Outgoing, "mine");

  MessageList out, in;
  // A second StorageFile in the same process is refused while the first one holds the file.
  StorageFile second(out, in);
  EXPECT_EQ(second.Load(Name()), StorageFile::LoadResult::InUse);
  EXPECT_EQ(boxes_->Texts(),
            std::vector<std::string>{strings::Format(strings::IDS_STORAGE_IN_USE, Name())});
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(second.Save()) << "a refused storage file writes nothing";

  // The lock also holds across processes: a child tries the same load and reports the result
  // through its exit code.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    MessageList o, i;
    StorageFile other(o, i);
    // _exit ends the child without running the parent's gtest teardown and destructors.
    _exit(other.Load(Name()) == StorageFile::LoadResult::InUse && o.empty() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other process was let in";

  // Once the first user closes, the refused object can load and sees the saved message.
  file_.Close();
  EXPECT_EQ(second.Load(Name()), StorageFile::LoadResult::Loaded);
  EXPECT_EQ(Subjects(out), std::vector<std::string>{"mine"});
}

TEST_F(StorageFileTest, AFailedSaveAsksRetryOrCancelAndKeepsThePreviousFile) {
  ASSERT_EQ(file_.Load(Name()), StorageFile::LoadResult::Loaded);
  Append(Queue::Outgoing, "saved");
  const Bytes before = ReadFile(Name());
  fs::create_directory(Name() + ".new");  // the new snapshot cannot be made, not even by root
  outgoing_.push_back(MakeMessage("unsaved"));
  // Retry makes the rewrite try again and Cancel gives up, so the error box shows twice.
  boxes_->Script({ui::Answer::Retry, ui::Answer::Cancel});
  EXPECT_FALSE(file_.Rewrite());
  std::string text = strings::Format(strings::IDS_SAVE_STORAGE_FAILED, Name());
  EXPECT_EQ(boxes_->Texts(), (std::vector<std::string>{text, text}));
  // The failed rewrite leaves the old snapshot as it was.
  EXPECT_EQ(ReadFile(Name()), before);
  fs::remove(Name() + ".new");
  boxes_->Clear();
  ASSERT_TRUE(file_.Save()) << "the change not saved is found by the next save point";
  EXPECT_EQ(LoadedElsewhere(), (State{{"saved", "unsaved"}, {}}));
}

TEST_F(StorageFileTest, NoNameIsReportedAndNothingIsSaved) {
  // An empty name is refused with its own message, and later saves fail.
  EXPECT_EQ(file_.Load(""), StorageFile::LoadResult::NoName);
  EXPECT_EQ(boxes_->Texts(),
            std::vector<std::string>{std::string(strings::Text(strings::IDS_NO_STORAGE_FILE))});
  outgoing_.push_back(MakeMessage("x"));
  EXPECT_FALSE(file_.Save());
}

TEST_F(StorageFileTest, ADistributionMarkLastsThroughRestartsAndRewritesUntilItsMessageLeaves) {
  ASSERT_EQ(file_.Load(Name()), StorageFile::LoadResult::Loaded);
  Append(Queue::Incoming, "kept");
  Append(Queue::Incoming, "plain");
  // The subjects of the incoming messages that are marked as distributed.
  auto marked = [&] {
    std::vector<std::string> subjects;
    for (const Message* message : file_.Distributed(Queue::Incoming)) subjects.push_back(message->subject);
    return subjects;
  };
  // The mark is written by the general save point that follows.
  file_.MarkDistributed(Queue::Incoming, *incoming_.front());
  ASSERT_TRUE(file_.Save());
  using Subjects = std::vector<std::string>;
  EXPECT_EQ(LoadedElsewhere(), (State{{}, {"kept", "plain"}}));
  EXPECT_EQ(marked(), Subjects{"kept"}) << "read back from the journal";
  ASSERT_TRUE(file_.Rewrite());
  EXPECT_EQ(LoadedElsewhere(), (State{{}, {"kept", "plain"}}));
  EXPECT_EQ(marked(), Subjects{"kept"}) << "carried into the new journal";
  // Removing the marked message drops its mark.
  RemoveHead(Queue::Incoming);
  EXPECT_EQ(LoadedElsewhere(), (State{{}, {"plain"}}));
  EXPECT_EQ(marked(), Subjects{});
}

TEST_F(StorageFileTest, AJournalOfTheFirstVersionStillLoadsButCannotHoldMarks) {
  const struct {
    const char* name;
    bool mark;
    StorageFile::LoadResult result;
    State state;
  } cases[] = {
      {"appended_and_removed", false, StorageFile::LoadResult::Loaded, {{"o1"}, {"i2"}}},
      {"a_mark", true, StorageFile::LoadResult::Damaged, {{"o1"}, {"i1", "i2"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    file_.Close();
    fs::remove_all(dir_.path().toStdString());
    fs::create_directories(dir_.path().toStdString());
    outgoing_.clear();
    incoming_.clear();
    ASSERT_EQ(file_.Load(Name()), StorageFile::LoadResult::Loaded);
    // With a snapshot already written, the appends below land in the journal, where the swapped
    // header can reach them.
    ASSERT_TRUE(file_.Rewrite());  // the snapshot: two empty queues
    Append(Queue::Outgoing, "o1");
    Append(Queue::Incoming, "i1");
    Append(Queue::Incoming, "i2");
    if (c.mark) {
      file_.MarkDistributed(Queue::Incoming, *incoming_.front());
      ASSERT_TRUE(file_.Save());
    } else {
      RemoveHead(Queue::Incoming);
    }
    file_.Close();
    // The same records under the first version's header.
    Bytes journal = ReadFile(Name() + ".journal");
    // The second argument gives the header version; the header is copied over the start of the
    // journal, and the records after it stay as they are.
    const Bytes header = storage::EncodeJournalHeader(ReadFile(Name()), 1);
    std::copy(header.begin(), header.end(), journal.begin());
    WriteFile(Name() + ".journal", journal);
    // The damaged load shows one box, answered Cancel.
    if (c.result == StorageFile::LoadResult::Damaged) boxes_->Script({ui::Answer::Cancel});
    outgoing_.clear();
    incoming_.clear();
    EXPECT_EQ(file_.Load(Name()), c.result);
    EXPECT_EQ(Current(), c.state);
    // Marks are never read from a first-version journal.
    EXPECT_TRUE(file_.Distributed(Queue::Incoming).empty());
  }
}

// A delivered message's removal is written at once but may wait for the
// flush of a later save point; whatever adds to the file never waits.
TEST_F(StorageFileTest, ADeliveredMessageWaitsForTheNextFlushAndNothingAddedWaits) {
  ASSERT_EQ(file_.Load(Name()), StorageFile::LoadResult::Loaded);
  for (const char* subject : {"a", "b", "c", "d"}) Append(Queue::Incoming, subject);
  // Takes the head and reports it as delivered, which may leave its removal unflushed.
  auto deliver = [&] {
    auto head = std::move(incoming_.front());
    incoming_.pop_front();
    ASSERT_TRUE(file_.SaveDelivered({head.get()}));
  };
  EXPECT_TRUE(file_.AllFlushed());
  deliver();
  EXPECT_FALSE(file_.AllFlushed());
  Append(Queue::Outgoing, "o");
  EXPECT_TRUE(file_.AllFlushed()) << "an append flushes the removal before it too";

  deliver();
  // With a mark pending, the next delivery is flushed at once.
  file_.MarkDistributed(Queue::Incoming, *incoming_.back());
  deliver();
  EXPECT_TRUE(file_.AllFlushed()) << "a mark is never left waiting";
  deliver();
  ASSERT_FALSE(file_.AllFlushed());
  ASSERT_TRUE(file_.Save());
  EXPECT_TRUE(file_.AllFlushed()) << "a save point with nothing new still flushes";

  // These messages are then delivered one by one: every delivery but the last stays unflushed, and
  // the last one flushes.
  for (std::size_t i = 0; i < StorageFile::kMaxUnflushedRemovals; ++i)
    Append(Queue::Incoming, "m" + std::to_string(i));
  for (std::size_t i = 1; i < StorageFile::kMaxUnflushedRemovals; ++i) deliver();
  EXPECT_FALSE(file_.AllFlushed());
  deliver();
  EXPECT_TRUE(file_.AllFlushed()) << "waiting removals are bounded";

  // A batch counts as its messages: one fewer than the bound waits, the
  // bound is flushed at once.
  for (const std::size_t size : {StorageFile::kMaxUnflushedRemovals - 1, StorageFile::kMaxUnflushedRemovals}) {
    for (std::size_t i = 0; i < size; ++i) Append(Queue::Incoming, "b" + std::to_string(i));
    MessageList taken;
    std::vector<const Message*> batch;
    for (std::size_t i = 0; i < size; ++i) {
      // splice moves each message into taken, which keeps it alive while its pointer sits in the
      // batch.
      taken.splice(taken.end(), incoming_, incoming_.begin());
      batch.push_back(taken.back().get());
    }
    ASSERT_TRUE(file_.SaveDelivered(batch));
    EXPECT_EQ(file_.AllFlushed(), size == StorageFile::kMaxUnflushedRemovals) << size;
  }

  Append(Queue::Incoming, "last");
  deliver();
  ASSERT_FALSE(file_.AllFlushed());
  // Closing flushes; a fresh process reads every removal back.
  EXPECT_EQ(LoadedElsewhere(), (State{{"o"}, {}}));
  EXPECT_TRUE(file_.AllFlushed());
  EXPECT_TRUE(boxes_->Shown().empty());
}

TEST_F(StorageFileTest, BytesWrittenGrowWithTheWorkNotItsSquare) {
  ASSERT_EQ(file_.Load(Name()), StorageFile::LoadResult::Loaded);
  // 150 messages of 2048 bytes each make 307200 bytes of body in all.
  const int kMessages = 150;
  std::size_t mail = 0;
  std::size_t peak = 0;
  for (int i = 0; i < kMessages; ++i) {
    Append(Queue::Incoming, "m" + std::to_string(i), 2048);
    mail += 2048;
    // The largest total of snapshot and journal, measured after each append.
    peak = std::max(peak, static_cast<std::size_t>(fs::file_size(Name()) +
                                                   fs::file_size(Name() + ".journal")));
  }
  EXPECT_EQ(LoadedElsewhere(), Current()) << "rewrites in between lost nothing";
  for (int i = 0; i < kMessages; ++i) RemoveHead(Queue::Incoming);
  // Without rewrites the journal would hold every message; with a rewrite
  // per save point the snapshot would be written 150 times.
  EXPECT_LT(fs::file_size(Name() + ".journal"), mail);
  // Both files together never exceed twice the mail.
  EXPECT_LE(peak, 2 * mail);
  // Once every message is removed, both files together come to at most 200 KiB, less than the 300
  // KiB of mail written.
  EXPECT_LE(fs::file_size(Name()) + fs::file_size(Name() + ".journal"), 200u * 1024)
      << "space of removed messages is given back";
  EXPECT_EQ(LoadedElsewhere(), (State{{}, {}}));
}

}  // namespace
}  // namespace corvane
