// corvane queue: the queues of a storage file as the provider left them
// (snapshot and journal), in both forms, and a damaged file reported with
// 1028 and left exactly as it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <QByteArray>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "platform/strings/Strings.h"
#include "provider/config/StorageFile.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// The result of one run of the command.
struct CommandRun {
  int status;
  std::string output;  // stdout and stderr
};

// Runs CORVANE_COMMAND through the shell with stderr merged into the output; arguments are passed
// unquoted. status is -1 when popen fails or the process did not exit normally, for example when
// it was killed by a signal.
CommandRun Corvane(const std::string& arguments) {
  const std::string command = std::string(CORVANE_COMMAND) + " " + arguments + " 2>&1";
  CommandRun run{-1, {}};
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.output.append(buffer, n);
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// One To recipient, and the body is "body of " followed by the subject.
std::unique_ptr<Message> MakeMessage(const std::string& subject, const std::string& to) {
  auto message = std::make_unique<Message>();
  message->subject = subject;
  message->body = "body of " + subject;
  message->sender.name = "Ann";
  message->sender.address = "ann@office.test";
  auto recipient = std::make_unique<Recipient>(RecipientTo);
  recipient->name = recipient->address = to;
  message->recipients.push_back(std::move(recipient));
  return message;
}

std::string FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file as bytes; a missing file gives an empty string.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class QueueCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/crvqueue-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // The journal and lock files sit beside it, named by appending ".journal" and ".lock".
    name_ = (dir_ / "queues.dat").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Loads the storage file (taking its lock) and saves `messages`
  // (subject, recipient) into the outgoing queue as a fresh snapshot.
  void Snapshot(StorageFile& file, MessageList& outgoing,
                std::initializer_list<std::pair<const char*, const char*>> messages) {
    ASSERT_EQ(file.Load(name_), StorageFile::LoadResult::Loaded);
    // The list is filled before SaveAppended, which is told how many messages were added.
    for (const auto& [subject, to] : messages) outgoing.push_back(MakeMessage(subject, to));
    ASSERT_TRUE(file.SaveAppended(StorageFile::Queue::Outgoing, messages.size()));
    ASSERT_TRUE(file.Rewrite());
  }

  fs::path dir_;
  std::string name_;
};

TEST_F(QueueCommandTest, ListsBothQueuesWithTheJournalApplied) {
  {
    MessageList outgoing, incoming;
    StorageFile file(outgoing, incoming);
    Snapshot(file, outgoing, {{"first out", "bob@example.org"}, {"second out", "carl@example.org"}});
    // After the snapshot: one more in, one taken out (journal records).
    auto in = MakeMessage("report in", "ann@office.test");
    auto attachment = std::make_unique<Attachment>();
    attachment->fileName = attachment->displayName = "data.bin";
    attachment->size = 3;
    attachment->data = std::make_unique<std::uint8_t[]>(3);
    std::memcpy(attachment->data.get(), "\x01\x02\x03", 3);
    in->attachments.push_back(std::move(attachment));
    incoming.push_back(std::move(in));
    ASSERT_TRUE(file.SaveAppended(StorageFile::Queue::Incoming));
    // The head leaves the list before SaveRemoved records its removal in the journal.
    auto head = std::move(outgoing.front());
    outgoing.pop_front();
    ASSERT_TRUE(file.SaveRemoved(StorageFile::Queue::Outgoing, *head));
    ASSERT_TRUE(fs::exists(name_ + ".journal"));
    // The provider still holds the file: the listing runs beside it.
    const CommandRun table = Corvane("queue --storage " + name_);
    EXPECT_EQ(table.status, 0) << table.output;
    // The journal is applied to the snapshot: "first out" is gone and "second out" is left.
    EXPECT_NE(table.output.find("Outgoing: 1\n"), std::string::npos) << table.output;
    EXPECT_NE(table.output.find("ann@office.test -> carl@example.org  second out"), std::string::npos)
        << table.output;
    EXPECT_NE(table.output.find("Incoming: 1\n"), std::string::npos) << table.output;
    EXPECT_EQ(table.output.find("first out"), std::string::npos) << table.output;
  }

  // Runs after the block, once the StorageFile has been destroyed.
  const CommandRun json = Corvane("queue --json --storage " + name_);
  ASSERT_EQ(json.status, 0) << json.output;
  std::vector<QJsonObject> lines;
  for (const QByteArray& line : QByteArray::fromStdString(json.output).split('\n'))
    if (!line.isEmpty()) lines.push_back(QJsonDocument::fromJson(line).object());
  ASSERT_EQ(lines.size(), 2u) << json.output;
  EXPECT_EQ(lines[0]["queue"].toString(), "outgoing");
  EXPECT_EQ(lines[0]["subject"].toString(), "second out");
  EXPECT_EQ(lines[0]["recipients"].toArray()[0].toObject()["address"].toString(), "carl@example.org");
  EXPECT_EQ(lines[0]["sender"].toObject()["address"].toString(), "ann@office.test");
  EXPECT_EQ(lines[1]["queue"].toString(), "incoming");
  EXPECT_EQ(lines[1]["body"].toString(), "body of report in");
  // "body of report in" has 17 characters and the attachment 3 bytes, which makes 20.
  EXPECT_EQ(lines[1]["size"].toInt(), 17 + 3);
  const QJsonObject attachment = lines[1]["attachments"].toArray()[0].toObject();
  EXPECT_EQ(attachment["fileName"].toString(), "data.bin");
  EXPECT_EQ(attachment["size"].toInt(), 3);
  EXPECT_EQ(attachment["sha256"].toString(),
            QString::fromLatin1(QCryptographicHash::hash(QByteArray("\x01\x02\x03", 3),
                                                         QCryptographicHash::Sha256).toHex()));
}

TEST_F(QueueCommandTest, UnreadableFilesGive1028AndStayUntouched) {
  // The expected failure text, formatted with this storage path.
  const std::string text1028 = strings::Format(strings::IDS_LOAD_STORAGE_FAILED, name_);
  // Missing.
  CommandRun run = Corvane("queue --storage " + name_);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find(text1028), std::string::npos) << run.output;
  // A missing file must not be created by the listing.
  EXPECT_FALSE(fs::exists(name_));

  // Damaged: a sound snapshot cut short.
  {
    MessageList outgoing, incoming;
    StorageFile file(outgoing, incoming);
    Snapshot(file, outgoing, {{"one", "bob@example.org"}, {"two", "bob@example.org"}});
  }
  // Without the journal and lock only the snapshot is left, and cutting 5 bytes from its end
  // breaks it.
  fs::remove(name_ + ".journal");
  fs::remove(name_ + ".lock");
  std::string bytes = FileBytes(name_);
  bytes.resize(bytes.size() - 5);
  std::ofstream(name_, std::ios::binary | std::ios::trunc) << bytes;

  run = Corvane("queue --storage " + name_);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find(text1028), std::string::npos) << run.output;
  // The damaged file keeps its bytes exactly, and the listing below shows that no journal or lock
  // file was made either.
  EXPECT_EQ(FileBytes(name_), bytes);
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(dir_)) files.push_back(entry.path().filename().string());
  EXPECT_EQ(files, std::vector<std::string>{"queues.dat"});
}

// Exit status 2 in each of four cases: no --storage, --storage given together with --profile,
// --storage with no value, and an unknown option.
TEST_F(QueueCommandTest, UsageErrors) {
  EXPECT_EQ(Corvane("queue").status, 2);
  EXPECT_EQ(Corvane("queue --storage a --profile b").status, 2);
  EXPECT_EQ(Corvane("queue --storage").status, 2);
  EXPECT_EQ(Corvane("queue --storage a --bogus").status, 2);
}

}  // namespace
}  // namespace corvane
