// The POP3 session against a scripted server in this process: the order of
// retrieval, when a message is deleted, and how the session ends.

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/strings/StringIds.h"
#include "platform/strings/Strings.h"
#include "platform/ui/MessageBox.h"
#include "tests/provider/session/SessionTestSupport.h"
#include "tests/support/peers/LoopbackPeers.h"
#include "tests/support/peers/ScriptedPOP3Server.h"

namespace corvane::internet {
namespace {

using corvane::test::FreeLoopbackPort;
using corvane::test::ScriptedPOP3Server;
using corvane::test::WaitUntil;
using test::Subjects;
using test::TestOwner;
using Lines = std::vector<std::string>;

// A message whose body holds a lone "." line and a line starting with ".", so retrieval must undo
// dot-stuffing. Its subject "message n" is how received messages are told apart.
std::string Text(int n) {
  return "From: Sam <sam@far.test>\r\nTo: group@office.test\r\nSubject: message " +
         std::to_string(n) + "\r\n\r\nBody of " + std::to_string(n) + "\r\n.\r\n.lead\r\n";
}

// A script holding messages 1 to `count`; a count of 0 gives an empty mailbox.
ScriptedPOP3Server::Script Mailbox(int count) {
  ScriptedPOP3Server::Script script;
  for (int n = 1; n <= count; ++n) script.mailbox.push_back(Text(n));
  return script;
}

// Takes the script by value and returns the copy with PIPELINING added to the capabilities.
ScriptedPOP3Server::Script Pipelined(ScriptedPOP3Server::Script script) {
  script.capabilities.push_back("PIPELINING");
  return script;
}

class POP3ClientTest : public testing::Test {
 protected:
  void SetUp() override { test::PrepareSessionTest(); }

  // Connects the session to the server on loopback and waits until the owner has been told of one
  // more end than before. Counting from `endsBefore` lets the same session run twice in one test.
  // A failing ASSERT here returns only from this helper.
  void RunSession(POP3Socket& session, const ScriptedPOP3Server& server) {
    const std::size_t endsBefore = owner_.ends.size();
    session.SetPort(server.Port());
    ASSERT_TRUE(session.OpenClient("127.0.0.1"));
    ASSERT_TRUE(WaitUntil([&] { return owner_.ends.size() > endsBefore; }));
  }

  // A session that secures its messages in batches of `secureBatch` bytes.
  std::unique_ptr<POP3Socket> NewSession(std::size_t secureBatch) {
    // Default limits with only the batch size changed; a batch of 0 makes every message a batch of
    // its own, as in "each_on_its_own".
    auto session = owner_.NewPOP3("group", "secret");
    POP3Limits limits;
    limits.secureBatch = secureBatch;
    session->SetLimits(limits);
    return session;
  }

  // The commands of the last connection.
  static Lines LastConnection(const ScriptedPOP3Server& server) {
    // Searches from the back for the last "<connect>" marker. `base()` then points just past it,
    // so the marker itself is left out. With no marker, `rend().base()` is `begin()` and the whole
    // transcript is returned.
    const Lines& t = server.Transcript();
    const auto start = std::find(t.rbegin(), t.rend(), "<connect>").base();
    return Lines(start, t.end());
  }

  // Records what the session hands over: received messages, ends, and the counts and queue sizes
  // at each secure.
  TestOwner owner_;
  // Catches the message boxes the session shows, so their texts and flags can be checked.
  ui::ScopedScriptedPresenter presenter_;
};

TEST_F(POP3ClientTest, RetrievesFromLastToFirstAndDeletesABatchOnlyOnceItIsSecured) {
  // Just over one message: the second fills a batch.
  const std::size_t twoMessages = Text(1).size() + 20;
  const struct {
    const char* name;
    std::size_t secureBatch;
    bool pipelining;
    Lines commands;
    std::vector<std::size_t> securedCounts;
    const char* oneWrite;  // commands that went out together, if any
  } cases[] = {
      {"each_on_its_own", 0, false,
       {"RETR 3", "DELE 3", "RETR 2", "DELE 2", "RETR 1", "DELE 1", "QUIT"}, {1, 1, 1}, nullptr},
      // The next RETR goes out before the message in hand is secured.
      {"two_at_a_time_pipelined", twoMessages, true,
       {"RETR 3", "RETR 2", "RETR 1", "DELE 3", "DELE 2", "DELE 1", "QUIT"}, {2, 1}, "DELE 3|DELE 2"},
      {"all_at_once", POP3Limits{}.secureBatch, false,
       {"RETR 3", "RETR 2", "RETR 1", "DELE 3", "DELE 2", "DELE 1", "QUIT"}, {3}, nullptr},
      {"all_at_once_pipelined", POP3Limits{}.secureBatch, true,
       {"RETR 3", "RETR 2", "RETR 1", "DELE 3", "DELE 2", "DELE 1", "QUIT"}, {3}, "DELE 3|DELE 2|DELE 1"},
  };
  for (const auto& c : cases) {
    // Chunk sizes the server writes its replies in; 0 writes each reply whole.
    for (std::size_t writeSize : {0, 1, 16, 4096}) {
      SCOPED_TRACE(std::string(c.name) + ", server writes of " + std::to_string(writeSize));
      // `owner_` lives across all iterations, so its records are cleared each time.
      owner_.received.clear();
      owner_.queuedAtSecure.clear();
      owner_.securedCounts.clear();
      owner_.ends.clear();
      auto script = Mailbox(3);
      script.writeSize = writeSize;
      if (c.pipelining) script.capabilities.push_back("PIPELINING");
      ScriptedPOP3Server server(script);
      ASSERT_TRUE(server.Listen());
      auto session = NewSession(c.secureBatch);
      RunSession(*session, server);

      // Every connection starts with CAPA, USER, PASS and LIST before the case's own commands.
      Lines commands{"CAPA", "USER group", "PASS secret", "LIST"};
      commands.insert(commands.end(), c.commands.begin(), c.commands.end());
      EXPECT_EQ(LastConnection(server), commands);
      EXPECT_EQ(Subjects(owner_.received), (Lines{"message 3", "message 2", "message 1"}));
      // Each batch joined the queue whole, just before the owner secured it.
      EXPECT_EQ(owner_.securedCounts, c.securedCounts);
      // Running totals of the secured counts: {2, 1} gives {2, 3}, the queue size expected at each
      // secure.
      std::vector<std::size_t> queued;
      std::size_t total = 0;
      for (std::size_t count : c.securedCounts) queued.push_back(total += count);
      EXPECT_EQ(owner_.queuedAtSecure, queued);
      if (c.oneWrite) {
        // The joined commands must appear inside a single read the server recorded, meaning they
        // arrived in one write.
        const Lines& reads = server.Reads();
        EXPECT_TRUE(std::any_of(reads.begin(), reads.end(),
                                [&](const std::string& read) { return read.find(c.oneWrite) != std::string::npos; }))
            << ::testing::PrintToString(reads);
      }
      EXPECT_TRUE(server.Mailbox().empty());
      EXPECT_EQ(owner_.ends, std::vector<SessionEnd>{SessionEnd::Ended});
      EXPECT_EQ(session->State(), POP3State::Idle);

      // Only the content reaches the reader: no status line, dots unstuffed.
      const Message& m = *owner_.received.front();
      // The first message received is message 3, since retrieval runs from the highest number
      // down.
      EXPECT_EQ(m.sender.address, "sam@far.test");
      ASSERT_EQ(m.recipients.size(), 1u);
      EXPECT_EQ(m.recipients.front()->address, "group@office.test");
      EXPECT_EQ(m.body.find("+OK"), std::string::npos);
      EXPECT_NE(m.body.find("Body of 3\r\n.\r\n.lead"), std::string::npos);
    }
  }
}

TEST_F(POP3ClientTest, EndsCleanlyWithoutDeletingWhatDidNotArrive) {
  const struct {
    const char* name;
    ScriptedPOP3Server::Script script;
    // The owner's answers to successive requests to secure a batch.
    std::vector<bool> secureAnswers;
    Lines commands;
    Lines received;
    std::size_t left;  // messages still on the server
    bool toldAccess;
    // The default batch size, changed to 0 in the cases that secure one message at a time.
    std::size_t secureBatch = POP3Limits{}.secureBatch;
  } cases[] = {
      {"empty_mailbox", Mailbox(0), {}, {"CAPA", "USER group", "PASS secret", "LIST", "QUIT"}, {}, 0, false},
      {"wrong_password", [] {
         auto s = Mailbox(3);
         s.password = "other";
         return s;
       }(), {}, {"CAPA", "USER group", "PASS secret", "QUIT"}, {}, 3, true},
      {"list_refused", [] {
         auto s = Mailbox(3);
         s.rejectList = true;
         return s;
       }(), {}, {"CAPA", "USER group", "PASS secret", "LIST", "QUIT"}, {}, 3, false},
      {"retr_refused", [] {
         auto s = Mailbox(3);
         s.rejectRetr = {2};
         return s;
       }(), {}, {"CAPA", "USER group", "PASS secret", "LIST", "RETR 3", "RETR 2", "DELE 3", "QUIT"},
       {"message 3"}, 2, false},
      {"owner_cannot_secure", Mailbox(3), {true, false},
       {"CAPA", "USER group", "PASS secret", "LIST", "RETR 3", "DELE 3", "RETR 2", "QUIT"}, {"message 3"}, 2,
       false, 0},
      {"owner_cannot_secure_the_batch", Mailbox(3), {false},
       {"CAPA", "USER group", "PASS secret", "LIST", "RETR 3", "RETR 2", "RETR 1", "QUIT"}, {}, 3, false},
      // Pipelined, the next RETR is under way when securing fails: what it
      // brings is read past and stays on the server.
      {"owner_cannot_secure_pipelined", Pipelined(Mailbox(3)), {true, false},
       {"CAPA", "USER group", "PASS secret", "LIST", "RETR 3", "RETR 2", "DELE 3", "RETR 1", "QUIT"},
       {"message 3"}, 2, false, 0},
      {"retr_refused_pipelined", [] {
         auto s = Pipelined(Mailbox(3));
         s.rejectRetr = {2};
         return s;
       }(), {}, {"CAPA", "USER group", "PASS secret", "LIST", "RETR 3", "RETR 2", "DELE 3", "QUIT"},
       {"message 3"}, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    owner_.received.clear();
    owner_.queuedAtSecure.clear();
    owner_.ends.clear();
    owner_.secureAnswers = c.secureAnswers;
    // The presenter is shared by all cases, so earlier boxes are cleared.
    presenter_->Clear();
    ScriptedPOP3Server server(c.script);
    ASSERT_TRUE(server.Listen());
    auto session = NewSession(c.secureBatch);
    RunSession(*session, server);

    EXPECT_EQ(LastConnection(server), c.commands);
    EXPECT_EQ(Subjects(owner_.received), c.received);
    EXPECT_EQ(server.Mailbox().size(), c.left);
    EXPECT_EQ(owner_.ends, std::vector<SessionEnd>{SessionEnd::Ended});
    EXPECT_EQ(session->State(), POP3State::Idle);
    // Only a wrong password should produce a box: the access failure, shown in the foreground.
    if (c.toldAccess) {
      ASSERT_TRUE(WaitUntil([&] { return !presenter_->Shown().empty(); }));
      EXPECT_EQ(presenter_->Texts(),
                Lines{strings::Format(strings::IDS_POP3_ACCESS_FAILED, "127.0.0.1")});
      EXPECT_TRUE(presenter_->Shown()[0].foreground);
    } else {
      EXPECT_TRUE(presenter_->Shown().empty());
    }
  }
}

// A password holding CRLF would put "DELE 1" on a line of its own. The session sends no login at
// all, only CAPA and QUIT, and reports the access as failed.
TEST_F(POP3ClientTest, ALoginThatWouldBreakACommandLineIsNotSent) {
  ScriptedPOP3Server server(Mailbox(1));
  ASSERT_TRUE(server.Listen());
  auto session = owner_.NewPOP3("group", "secret\r\nDELE 1");
  RunSession(*session, server);
  EXPECT_EQ(LastConnection(server), (Lines{"CAPA", "QUIT"}));
  EXPECT_EQ(server.Mailbox().size(), 1u);
  ASSERT_TRUE(WaitUntil([&] { return !presenter_->Shown().empty(); }));
  EXPECT_EQ(presenter_->Texts(), Lines{strings::Format(strings::IDS_POP3_ACCESS_FAILED, "127.0.0.1")});
}

// The server cuts the connection during RETR 2, then the same session runs again.
TEST_F(POP3ClientTest, AMessageCutOffDuringRetrIsFetchedAgainAfterRset) {
  auto script = Mailbox(3);
  script.cutDuringRetr = 2;
  ScriptedPOP3Server server(script);
  ASSERT_TRUE(server.Listen());
  auto session = owner_.NewPOP3("group", "secret");

  RunSession(*session, server);
  EXPECT_EQ(LastConnection(server), (Lines{"CAPA", "USER group", "PASS secret", "LIST", "RETR 3", "RETR 2"}));
  // Message 3 was never secured: it stays on the server alone, not in the
  // queue as well. The server deletes only at QUIT, which never came.
  EXPECT_TRUE(owner_.received.empty());
  EXPECT_EQ(server.Mailbox().size(), 3u);
  // The state stays Retrieving after the cut, and the next connection begins with RSET before
  // CAPA.
  EXPECT_EQ(session->State(), POP3State::Retrieving);

  RunSession(*session, server);
  EXPECT_EQ(LastConnection(server),
            (Lines{"RSET", "CAPA", "USER group", "PASS secret", "LIST", "RETR 3", "RETR 2", "RETR 1", "DELE 3",
                   "DELE 2", "DELE 1", "QUIT"}));
  EXPECT_EQ(Subjects(owner_.received), (Lines{"message 3", "message 2", "message 1"}));
  EXPECT_TRUE(server.Mailbox().empty());
  EXPECT_EQ(session->State(), POP3State::Idle);
  // Both runs add an end, as `ends` is not cleared between them.
  EXPECT_EQ(owner_.ends, (std::vector<SessionEnd>{SessionEnd::Ended, SessionEnd::Ended}));
}

TEST_F(POP3ClientTest, AMessageOverTheLimitIsLeftOnTheServer) {
  auto script = Mailbox(3);
  // Index 1 is message 2, over 10000 bytes, twice the limit set below.
  script.mailbox[1] = "Subject: big\r\n\r\n" + std::string(10000, 'b') + "\r\n";
  ScriptedPOP3Server server(script);
  ASSERT_TRUE(server.Listen());
  auto session = owner_.NewPOP3("group", "secret");
  POP3Limits limits;
  limits.maxMessageSize = 5000;
  session->SetLimits(limits);
  RunSession(*session, server);

  // Message 2 is retrieved but never deleted: there is no "DELE 2", and it is the one left on the
  // server.
  EXPECT_EQ(LastConnection(server), (Lines{"CAPA", "USER group", "PASS secret", "LIST", "RETR 3", "RETR 2",
                                           "RETR 1", "DELE 3", "DELE 1", "QUIT"}));
  EXPECT_EQ(Subjects(owner_.received), (Lines{"message 3", "message 1"}));
  ASSERT_EQ(server.Mailbox().size(), 1u);
  ASSERT_TRUE(WaitUntil([&] { return !presenter_->Shown().empty(); }));
  EXPECT_EQ(presenter_->Texts(), Lines{strings::Format(strings::IDS_POP3_MESSAGE_TOO_BIG, "127.0.0.1")});
}

TEST_F(POP3ClientTest, ASizeThatLiesReservesNoMoreThanTheCap) {
  // LIST claims a gigabyte for a message of a few lines: reserving what it
  // says would map that much address space before the first byte arrives.
  auto script = Mailbox(1);
  script.listedSize = std::size_t{1} << 30;
  ScriptedPOP3Server server(script);
  ASSERT_TRUE(server.Listen());
  auto session = owner_.NewPOP3("group", "secret");
  // The process's peak virtual memory before the session, taken through the support helper.
  const std::size_t peakBefore = test::ProcessMemory("VmPeak");
  ASSERT_GT(peakBefore, 0u);
  RunSession(*session, server);

  EXPECT_EQ(Subjects(owner_.received), Lines{"message 1"});
  EXPECT_NE(owner_.received.front()->body.find("Body of 1\r\n.\r\n.lead"), std::string::npos);
  EXPECT_TRUE(server.Mailbox().empty());
  // Far below the gigabyte, well above the one mebibyte of the cap.
  EXPECT_LT(test::ProcessMemory("VmPeak") - peakBefore, std::size_t{256} << 20);
}

// The cases cover no PIPELINING, a refused CAPA, PIPELINING listed, and PIPELINING in lower case.
// Only the last two may pipeline, and a server that drops extra commands is used otherwise.
TEST_F(POP3ClientTest, PipelinesOnlyWhenTheServerSaysItCan) {
  const struct {
    const char* name;
    std::vector<std::string> capabilities;
    bool refuseCapa;
    bool pipelined;
  } cases[] = {
      {"no_pipelining", {"TOP", "UIDL", "USER"}, false, false},
      {"capa_refused", {}, true, false},
      {"pipelining", {"TOP", "PIPELINING", "USER"}, false, true},
      {"pipelining_in_lower_case", {"pipelining"}, false, true},
  };
  for (const auto& c : cases) {
    for (std::size_t writeSize : {0, 1}) {
      SCOPED_TRACE(std::string(c.name) + ", server writes of " + std::to_string(writeSize));
      owner_.received.clear();
      owner_.ends.clear();
      auto script = Mailbox(5);
      script.capabilities = c.capabilities;
      script.refuseCapa = c.refuseCapa;
      script.writeSize = writeSize;
      // A server that acts on one command per read and drops the rest: a
      // client that assumes pipelining loses commands here.
      script.oneCommandPerRead = !c.pipelined;
      ScriptedPOP3Server server(script);
      ASSERT_TRUE(server.Listen());
      auto session = NewSession(0);  // a DELE after each RETR, to go with the next
      RunSession(*session, server);

      EXPECT_EQ(Subjects(owner_.received),
                (Lines{"message 5", "message 4", "message 3", "message 2", "message 1"}));
      EXPECT_TRUE(server.Mailbox().empty());
      EXPECT_EQ(session->State(), POP3State::Idle);
      const Lines& reads = server.Reads();
      // Pipelined, the next RETR goes out before the DELE of the message in
      // hand; one command at a time, only after that DELE's reply.
      const Lines& transcript = server.Transcript();
      // Index of the first occurrence of a command in the transcript, or the transcript size if it
      // never appears.
      const auto position = [&](const char* command) {
        return std::find(transcript.begin(), transcript.end(), command) - transcript.begin();
      };
      // RETR 4 before DELE 5 happens exactly when the session pipelines.
      EXPECT_EQ(position("RETR 4") < position("DELE 5"), c.pipelined);
      // No "<dropped>" marker anywhere, so the server lost no command.
      for (const std::string& line : server.Transcript()) EXPECT_EQ(line.rfind("<dropped>", 0), std::string::npos);
      // QUIT goes only once the last DELE is answered.
      ASSERT_GE(reads.size(), 2u);
      // DELE 1 and QUIT arrive in separate reads, the last two recorded.
      EXPECT_EQ(reads[reads.size() - 2], "DELE 1");
      EXPECT_EQ(reads.back(), "QUIT");
    }
  }
}

TEST_F(POP3ClientTest, ARefusedGreetingEndsTheSessionWithTheServersWords) {
  auto script = Mailbox(2);
  // The greeting is refused outright, so nothing but QUIT is sent.
  script.greeting = "-ERR [SYS/TEMP] Too many connections\r\n";
  ScriptedPOP3Server server(script);
  ASSERT_TRUE(server.Listen());
  auto session = NewSession(POP3Limits{}.secureBatch);
  RunSession(*session, server);

  EXPECT_EQ(LastConnection(server), Lines{"QUIT"});
  EXPECT_TRUE(owner_.received.empty());
  EXPECT_EQ(server.Mailbox().size(), 2u);
  EXPECT_EQ(owner_.ends, std::vector<SessionEnd>{SessionEnd::Ended});
  ASSERT_TRUE(WaitUntil([&] { return !presenter_->Shown().empty(); }));
  // The box names the host and, after "\n", the server's refusal line as it came.
  EXPECT_EQ(presenter_->Texts(), Lines{strings::Format(strings::IDS_POP3_HOST_REFUSED,
                                                       "127.0.0.1\n-ERR [SYS/TEMP] Too many connections")});
}

TEST_F(POP3ClientTest, ARefusedDeleteOrAnUnansweredQuitIsReported) {
  {
    SCOPED_TRACE("dele_refused");
    auto script = Mailbox(3);
    // Message 2's DELE is refused; with PIPELINING the three DELEs go out together.
    script.rejectDele = {2};
    script.capabilities.push_back("PIPELINING");
    ScriptedPOP3Server server(script);
    ASSERT_TRUE(server.Listen());
    auto session = owner_.NewPOP3("group", "secret");
    RunSession(*session, server);
    // The batch's DELEs went out together; only the refused one's message
    // stays on the server (and in the queue, secured).
    EXPECT_EQ(LastConnection(server), (Lines{"CAPA", "USER group", "PASS secret", "LIST", "RETR 3",
                                             "RETR 2", "RETR 1", "DELE 3", "DELE 2", "DELE 1", "QUIT"}));
    EXPECT_EQ(Subjects(owner_.received), (Lines{"message 3", "message 2", "message 1"}));
    EXPECT_EQ(server.Mailbox().size(), 1u);
    EXPECT_EQ(session->State(), POP3State::Idle);
    ASSERT_TRUE(WaitUntil([&] { return !presenter_->Shown().empty(); }));
    EXPECT_EQ(presenter_->Texts(),
              Lines{strings::Format(strings::IDS_POP3_DELE_REFUSED, "127.0.0.1\n-ERR cannot delete")});
  }
  presenter_->Clear();
  owner_.received.clear();
  {
    SCOPED_TRACE("quit_unanswered");
    auto script = Mailbox(2);
    // The server never answers QUIT, so its deletions are not confirmed and both messages stay on
    // it.
    script.silentQuit = true;
    ScriptedPOP3Server server(script);
    ASSERT_TRUE(server.Listen());
    auto session = owner_.NewPOP3("group", "secret");
    // Both timeouts are cut to 300 ms so the unanswered QUIT ends the session quickly.
    session->SetTimeouts({std::chrono::milliseconds(300), std::chrono::milliseconds(300)});
    RunSession(*session, server);
    EXPECT_EQ(Subjects(owner_.received), (Lines{"message 2", "message 1"}));
    EXPECT_EQ(server.Mailbox().size(), 2u);
    // Not a normal end: the next session starts with RSET.
    EXPECT_NE(session->State(), POP3State::Idle);
    ASSERT_TRUE(WaitUntil([&] { return !presenter_->Shown().empty(); }));
    EXPECT_EQ(presenter_->Texts(), Lines{strings::Format(strings::IDS_POP3_QUIT_UNCONFIRMED, "127.0.0.1")});
  }
}

// A server that says nothing, and one whose greeting is 10000 bytes with no line end. Each must
// end the session, disconnected and not Idle.
TEST_F(POP3ClientTest, HostileServersEndTheSessionAsCutOff) {
  const struct {
    const char* name;
    ScriptedPOP3Server::Script script;
  } cases[] = {
      {"silent", {.silent = true}},
      {"endless_status_line", {.greeting = "+OK " + std::string(10000, 'x')}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    owner_.ends.clear();
    ScriptedPOP3Server server(c.script);
    ASSERT_TRUE(server.Listen());
    auto session = owner_.NewPOP3("group", "secret");
    session->SetTimeouts({std::chrono::milliseconds(300), std::chrono::milliseconds(300)});
    RunSession(*session, server);
    EXPECT_EQ(owner_.ends, std::vector<SessionEnd>{SessionEnd::Ended});
    EXPECT_FALSE(session->IsConnected());
    EXPECT_NE(session->State(), POP3State::Idle);
  }
}

TEST_F(POP3ClientTest, AFailedConnectionIsReported) {
  auto session = owner_.NewPOP3("group", "secret");
  // A loopback port with nothing listening, so the connection fails.
  session->SetPort(FreeLoopbackPort());
  ASSERT_TRUE(session->OpenClient("127.0.0.1"));
  ASSERT_TRUE(WaitUntil([&] { return !owner_.ends.empty(); }));
  EXPECT_EQ(owner_.ends, std::vector<SessionEnd>{SessionEnd::POP3ConnectFailed});
  // The session never got past connecting, so its state is still Idle.
  EXPECT_EQ(session->State(), POP3State::Idle);
}

}  // namespace
}  // namespace corvane::internet
