// Two workstations queue outgoing mail and collect received mail while the
// modem workstation takes the outgoing mail and stores incoming mail, each a
// process of its own on one database. Every message must arrive exactly
// once, with its own recipients and attachments.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "db/Database.h"
#include "db/Recordsets.h"
#include "db/Workgroup.h"
#include "platform/ui/MessageBox.h"
#include "provider/message/Archive.h"
#include "provider/message/MessageStore.h"
#include "tests/db/DbTestFixture.h"
#include "tests/provider/message/StoreTestSupport.h"

namespace corvane {
namespace {

using test::DbTest;
using namespace test::store;
using Clock = std::chrono::steady_clock;

constexpr int kOutgoingPerWorkstation = 200;
constexpr int kIncomingPerKind = 60;  // for ann, for bob, for both
constexpr auto kDeadline = std::chrono::seconds(90);

std::uint32_t SizeFor(int i) { return static_cast<std::uint32_t>((i * 997) % 6000); }

// The attachment data names its message, so that an attachment that landed
// on the wrong message shows.
void AddTaggedAttachment(Message& message, const std::string& fileName, std::uint32_t size) {
  AddAttachment(message, fileName, size);
  Attachment& a = *message.attachments.back();
  const std::string& tag = message.subject;
  for (std::size_t i = 0; i < tag.size() && i < a.size; ++i)
    a.data[i] = static_cast<std::uint8_t>(tag[i]);
}

std::unique_ptr<Message> Outgoing(const std::string& subject, int i) {
  auto m = MakeMessage(subject, {{subject + "/to", "to." + subject + "@example.org", RecipientTo},
                                 {subject + "/cc", "cc." + subject + "@example.org", RecipientCc}});
  AddTaggedAttachment(*m, subject + ".bin", SizeFor(i) + 64);
  return m;
}

std::unique_ptr<Message> Incoming(const std::string& kind, int i) {
  const std::string subject = kind + "-" + std::to_string(i);
  std::vector<RecipientEntry> to;
  if (kind != "bob") to.push_back({subject + "/ann", "ann@tavrik.example", RecipientTo});
  if (kind != "ann") to.push_back({subject + "/bob", "bob@tavrik.example", RecipientCc});
  to.push_back({subject + "/zed", "zed@example.org", RecipientTo});
  auto m = MakeMessage(subject, to);
  AddTaggedAttachment(*m, subject + ".a", SizeFor(i) + 64);
  AddTaggedAttachment(*m, subject + ".b", 0);
  return m;
}

// What differs between `got` and the message `expected` it should be.
std::string Compare(const Message& got, const Message& expected) {
  std::ostringstream diff;
  if (got.body != expected.body) diff << " body";
  if (got.date != expected.date) diff << " date";
  if (got.recipients.size() != expected.recipients.size()) {
    diff << " recipient count " << got.recipients.size();
  } else {
    for (auto g = got.recipients.begin(), e = expected.recipients.begin();
         g != got.recipients.end(); ++g, ++e)
      if ((*g)->name != (*e)->name || (*g)->address != (*e)->address || (*g)->type != (*e)->type)
        diff << " recipient " << (*g)->name;
  }
  if (got.attachments.size() != expected.attachments.size()) {
    diff << " attachment count " << got.attachments.size();
  } else {
    for (auto g = got.attachments.begin(), e = expected.attachments.begin();
         g != got.attachments.end(); ++g, ++e)
      if ((*g)->fileName != (*e)->fileName || AttachmentData(**g) != AttachmentData(**e))
        diff << " attachment " << (*g)->fileName;
  }
  return diff.str().empty() ? std::string() : got.subject + ":" + diff.str();
}

std::string CheckOutgoing(const Message& m) {
  auto dash = m.subject.rfind('-');
  if (dash == std::string::npos) return "unexpected " + m.subject;
  return Compare(m, *Outgoing(m.subject, std::stoi(m.subject.substr(dash + 1))));
}

std::string CheckIncoming(const Message& m) {
  auto dash = m.subject.rfind('-');
  if (dash == std::string::npos) return "unexpected " + m.subject;
  return Compare(m, *Incoming(m.subject.substr(0, dash), std::stoi(m.subject.substr(dash + 1))));
}

// Each expected subject seen exactly once, and nothing else.
void CheckExactlyOnce(const std::map<std::string, int>& seen, const std::vector<std::string>& expected,
                      std::vector<std::string>& problems) {
  for (const auto& subject : expected) {
    auto at = seen.find(subject);
    int count = at == seen.end() ? 0 : at->second;
    if (count != 1) problems.push_back(subject + " arrived " + std::to_string(count) + " times");
  }
  for (const auto& [subject, count] : seen)
    if (std::find(expected.begin(), expected.end(), subject) == expected.end())
      problems.push_back("unexpected " + subject);
}

std::vector<std::string> Subjects(const std::string& prefix, int count) {
  std::vector<std::string> subjects;
  for (int i = 0; i < count; ++i) subjects.push_back(prefix + "-" + std::to_string(i));
  return subjects;
}

// A member's workstation: queues its outgoing mail while collecting its
// received mail. Returns the problems found.
std::vector<std::string> RunWorkstation(const std::string& dataSource, const std::string& tag,
                                        const std::string& mailbox) {
  std::vector<std::string> problems;
  ui::ScopedScriptedPresenter shown;
  db::Database db;
  db.Open(dataSource);
  db::User user;
  user.Mailbox = mailbox;
  MessageStore store;
  std::map<std::string, int> received;
  std::vector<std::string> expected = Subjects(mailbox, kIncomingPerKind);
  for (const auto& s : Subjects("both", kIncomingPerKind)) expected.push_back(s);

  int queued = 0;
  const auto deadline = Clock::now() + kDeadline;
  while ((queued < kOutgoingPerWorkstation || received.size() < expected.size()) &&
         Clock::now() < deadline) {
    if (queued < kOutgoingPerWorkstation) {
      auto message = Outgoing(tag + "-" + std::to_string(queued), queued);
      if (store.QueueOutgoing(db, message)) ++queued;
    }
    store.CollectReceived(db, user);
    while (auto message = store.PopReceived()) {
      ++received[message->subject];
      if (auto diff = CheckIncoming(*message); !diff.empty()) problems.push_back(diff);
    }
  }
  // A last look, for anything that would arrive a second time.
  store.CollectReceived(db, user);
  while (auto message = store.PopReceived()) ++received[message->subject];
  CheckExactlyOnce(received, expected, problems);
  for (const auto& text : shown->Texts()) problems.push_back(mailbox + " was shown: " + text);
  return problems;
}

// The modem workstation: stores incoming mail for the members and takes the
// outgoing mail (take, save, confirm).
std::vector<std::string> RunModem(const std::string& dataSource) {
  std::vector<std::string> problems;
  ui::ScopedScriptedPresenter shown;
  db::Database db;
  db.Open(dataSource);
  db::User max;
  max.Mailbox = "max";
  MessageStore store;
  std::map<std::string, int> taken;
  std::vector<std::string> kinds = {"ann", "bob", "both"};
  int stored = 0;
  MessageList queue;

  const auto deadline = Clock::now() + kDeadline;
  while ((stored < 3 * kIncomingPerKind ||
          taken.size() < 2u * kOutgoingPerWorkstation) &&
         Clock::now() < deadline) {
    if (stored < 3 * kIncomingPerKind) {
      MessageList incoming;
      incoming.push_back(Incoming(kinds[stored % 3], stored / 3));
      store.DistributeIncoming(db, incoming, max);
      if (incoming.empty()) ++stored;
    }
    if (store.TakeSentMessages(db, queue)) {
      Archive file;  // the storage file
      SerializeMessageList(file, queue);
      if (!store.ConfirmTaken(db)) problems.push_back("confirm failed");
      for (auto& message : queue) {
        ++taken[message->subject];
        if (auto diff = CheckOutgoing(*message); !diff.empty()) problems.push_back(diff);
      }
      queue.clear();  // sent
    }
  }
  std::vector<std::string> expected = Subjects("A", kOutgoingPerWorkstation);
  for (const auto& s : Subjects("B", kOutgoingPerWorkstation)) expected.push_back(s);
  CheckExactlyOnce(taken, expected, problems);
  for (const auto& text : shown->Texts()) problems.push_back("modem was shown: " + text);
  return problems;
}

// Runs `work` in a child process; its problems come back through `report`.
pid_t Spawn(const std::string& report, const std::function<std::vector<std::string>()>& work) {
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid != 0) return pid;
  int code = 0;
  {
    std::ofstream out(report);
    try {
      for (const auto& problem : work()) {
        out << problem << "\n";
        code = 1;
      }
    } catch (const std::exception& e) {
      out << "exception: " << e.what() << "\n";
      code = 2;
    }
  }
  _exit(code);  // no destructors: the parent's connection stays untouched
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

using StoreConcurrencyTest = DbTest;

TEST_P(StoreConcurrencyTest, TwoWorkstationsAndTheModemAtOnce) {
  db::Workgroup workgroup;
  workgroup.Address = kDomain;
  const std::string source = database().DataSource();
  const std::string dir = ::testing::TempDir();
  const std::string prefix = dir + "crvstore-" + std::to_string(::getpid()) + "-";

  pid_t a = Spawn(prefix + "a", [&] { return RunWorkstation(source, "A", "ann"); });
  pid_t b = Spawn(prefix + "b", [&] { return RunWorkstation(source, "B", "bob"); });
  pid_t modem = Spawn(prefix + "modem", [&] { return RunModem(source); });

  for (auto [pid, name] : {std::pair{a, "a"}, std::pair{b, "b"}, std::pair{modem, "modem"}}) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << name << ":\n" << ReadAll(prefix + name);
    std::remove((prefix + name).c_str());
  }
  // Everything was taken, and every received message was collected by all
  // its members and purged.
  for (const char* table : {"SentMessages", db::kSentRecipients, db::kSentAttachments,
                            "ReceivedMessages", db::kReceivedRecipients, db::kReceivedAttachments})
    EXPECT_EQ(CountRows(db(), table), 0) << table;
}

// A workstation of ann's, collecting each time the parent says "go" and
// answering with the subjects it collected (and any problem), then ".".
void RunCollector(const std::string& dataSource, int go, int answer) {
  ui::ScopedScriptedPresenter shown;
  db::Database db;
  db.Open(dataSource);
  db::User ann;
  ann.Mailbox = "ann";
  MessageStore store;
  FILE* out = fdopen(answer, "w");
  char command = 0;
  while (read(go, &command, 1) == 1 && command == 'g') {
    store.CollectReceived(db, ann);
    while (auto message = store.PopReceived()) {
      std::fprintf(out, "%s\n", message->subject.c_str());
      if (auto diff = CheckIncoming(*message); !diff.empty())
        std::fprintf(out, "problem: %s\n", diff.c_str());
    }
    for (const auto& text : shown->Texts()) std::fprintf(out, "problem: shown %s\n", text.c_str());
    shown->Clear();
    std::fprintf(out, ".\n");
    std::fflush(out);
  }
  _exit(0);
}

// Two workstations configured for the same user collect at the same moment,
// round after round: each message reaches exactly one of them, whole. The
// messages name bob as well, so that none is purged before both have tried.
TEST_P(StoreConcurrencyTest, TwoWorkstationsOfOneUserCollectEachMessageOnce) {
  constexpr int kRounds = 300;
  constexpr int kPerRound = 2;
  db::Workgroup workgroup;
  workgroup.Address = kDomain;
  ui::ScopedScriptedPresenter shown;
  struct Collector {
    pid_t pid;
    int go;
    FILE* answers;
  };
  std::vector<Collector> collectors;
  for (int i = 0; i < 2; ++i) {
    int go[2], answer[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(answer), 0);
    std::fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(go[1]);
      close(answer[0]);
      RunCollector(database().DataSource(), go[0], answer[1]);
    }
    close(go[0]);
    close(answer[1]);
    collectors.push_back({pid, go[1], fdopen(answer[0], "r")});
  }

  MessageStore modem;
  std::map<std::string, int> received;
  std::vector<std::string> problems;
  int next = 0;
  for (int round = 0; round < kRounds && problems.empty(); ++round) {
    for (int i = 0; i < kPerRound; ++i)
      ASSERT_TRUE(modem.StoreReceived(db(), *Incoming("both", next++), "max@tavrik.example"));
    for (const auto& c : collectors) ASSERT_EQ(write(c.go, "g", 1), 1);
    for (const auto& c : collectors) {
      char line[512];
      while (std::fgets(line, sizeof line, c.answers)) {
        std::string text(line, std::strcspn(line, "\n"));
        if (text == ".") break;
        if (text.starts_with("problem: "))
          problems.push_back(text);
        else
          ++received[text];
      }
    }
  }
  for (const auto& c : collectors) {
    EXPECT_EQ(write(c.go, "q", 1), 1);
    close(c.go);
    std::fclose(c.answers);
    int status = 0;
    EXPECT_EQ(waitpid(c.pid, &status, 0), c.pid);
  }
  CheckExactlyOnce(received, Subjects("both", next), problems);
  EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
  EXPECT_EQ(next, kRounds * kPerRound);
  // Bob has not collected: every message stays, read by ann only.
  EXPECT_EQ(CountRows(db(), "ReceivedMessages"), next);
  EXPECT_TRUE(shown->Texts().empty());
}

INSTANTIATE_TEST_SUITE_P(Backends, StoreConcurrencyTest, testing::ValuesIn(test::AllBackends()),
                         [](const auto& info) { return test::BackendName(info.param); });

}  // namespace
}  // namespace corvane
