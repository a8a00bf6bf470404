// Poll and StartMessage: mail waiting in the incoming queue reaches the
// host's inbox, and leaves the queue only once the host has saved it.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "db/Recordsets.h"
#include "provider/config/StorageFile.h"
#include "provider/message/MessageStore.h"
#include "tests/provider/message/StoreTestSupport.h"
#include "tests/provider/xp/ProviderTestSupport.h"
#include "tests/support/peers/LoopbackPeers.h"
#include "tests/support/peers/ScriptedPOP3Server.h"

namespace corvane::xp {
namespace {

using corvane::test::store::CountRows;
using mapi::HRESULT;
using mapi::StoredProp;
using mapi::ULONG;
using test::MakeMessage;
using test::ProviderFixture;
using test::Subjects;
using Strings = std::vector<std::string>;

constexpr const char* kMax = "max@tavrik.example";
constexpr const char* kAda = "ada@tavrik.example";

std::string TextOf(const mapi::PropertyBag& bag, ULONG tag) {
  const StoredProp* prop = bag.Find(tag);
  return prop ? prop->bytes : "<absent>";
}
std::int64_t NumberOf(const mapi::PropertyBag& bag, ULONG tag) {
  const StoredProp* prop = bag.Find(tag);
  return prop ? prop->number : -12345;
}

class DeliveryTest : public test::ProviderTest {
 protected:
  void SetUp() override {
    test::ProviderTest::SetUp();
    if (!f_) return;
    f_->UseModem(true);
  }

  // Logs on with `waiting` in the storage file's incoming queue.
  void LogOnWith(MessageList waiting) {
    test::WriteIncomingQueue(f_->PathOf("queues.dat"), std::move(waiting));
    ASSERT_EQ(f_->LogOn(), mapi::S_OK);
  }

  // The incoming queue as the storage file holds it now.
  Strings SavedIncoming() {
    MessageList outgoing, incoming;
    StorageFile file(outgoing, incoming);
    // The provider holds the lock: read the file as a second process would
    // after it ended.
    f_->App().Manager().ClearQueues();
    EXPECT_EQ(file.Load(f_->PathOf("queues.dat")), StorageFile::LoadResult::Loaded);
    return Subjects(incoming);
  }

};

TEST_P(DeliveryTest, PollPassesMailForAnotherMemberToTheDatabaseAndReportsNothing) {
  MessageList waiting;
  waiting.push_back(MakeMessage("for ada", {{kAda, RecipientTo}}));
  LogOnWith(std::move(waiting));
  ULONG incoming = 7;
  EXPECT_EQ(f_->Logon().Poll(&incoming), mapi::S_OK);
  EXPECT_EQ(incoming, 0u);
  EXPECT_EQ(CountRows(f_->Db(), "ReceivedMessages"), 1);
  EXPECT_TRUE(f_->App().Manager().Incoming().empty());
  EXPECT_EQ(SavedIncoming(), Strings{});
}

// The spooler polls before each delivery: mail kept for this user is
// stored for the other members once, not at every poll while it waits.
TEST_P(DeliveryTest, MailForThisUserAndAnotherMemberIsStoredForTheOtherOnce) {
  MessageList waiting;
  waiting.push_back(MakeMessage("first", {{kMax, RecipientTo}, {kAda, RecipientCc}}));
  waiting.push_back(MakeMessage("second", {{kAda, RecipientTo}, {kMax, RecipientTo}}));
  LogOnWith(std::move(waiting));
  Strings delivered;
  for (;;) {
    ULONG incoming = 0;
    ASSERT_EQ(f_->Logon().Poll(&incoming), mapi::S_OK);
    if (!incoming) break;
    auto inbox = mapi::Message::Create();
    ULONG reference = 0;
    ASSERT_EQ(f_->Logon().StartMessage(0, inbox.Get(), &reference), mapi::S_OK);
    delivered.push_back(TextOf(inbox->Properties(), mapi::PR_SUBJECT));
  }
  EXPECT_EQ(delivered, (Strings{"first", "second"}));
  EXPECT_EQ(CountRows(f_->Db(), "ReceivedMessages"), 2);
}

TEST_P(DeliveryTest, StartMessageWritesTheMessageRecipientsAndAttachments) {
  MessageList waiting;
  auto message = MakeMessage("Rates 100% up", {{kMax, RecipientTo},
                                               {"cc@example.org", RecipientCc},
                                               {"bcc@example.org", RecipientBcc},
                                               {"other@example.org", RecipientUnspecified}},
                             {3, 0});
  message->sender.name = "Grace %1";
  waiting.push_back(std::move(message));
  LogOnWith(std::move(waiting));

  ULONG incoming = 0;
  ASSERT_EQ(f_->Logon().Poll(&incoming), mapi::S_OK);
  ASSERT_EQ(incoming, 1u);
  auto inbox = mapi::Message::Create();
  ULONG reference = 0;
  f_->now = 1700000123;
  ASSERT_EQ(f_->Logon().StartMessage(0, inbox.Get(), &reference), mapi::S_OK);
  EXPECT_EQ(reference, 2u);  // the first reference handed out

  const mapi::PropertyBag& props = inbox->Properties();
  EXPECT_EQ(TextOf(props, mapi::PR_SUBJECT), "Rates 100% up");
  EXPECT_EQ(TextOf(props, mapi::PR_BODY), "Body of Rates 100% up");
  EXPECT_EQ(TextOf(props, mapi::PR_SENDER_NAME), "Grace %1");
  EXPECT_EQ(TextOf(props, mapi::PR_SENDER_ADDRTYPE), "SMTP");
  EXPECT_EQ(TextOf(props, mapi::PR_SENDER_EMAIL_ADDRESS), "grace@example.org");
  EXPECT_EQ(TextOf(props, mapi::PR_SENT_REPRESENTING_NAME), "Grace %1");
  EXPECT_EQ(TextOf(props, mapi::PR_SENT_REPRESENTING_ADDRTYPE), "SMTP");
  EXPECT_EQ(TextOf(props, mapi::PR_SENT_REPRESENTING_EMAIL_ADDRESS), "grace@example.org");
  const auto fileTime = [](std::time_t t) {
    const mapi::FileTime ft = mapi::FileTimeFromUnix(t);
    return (static_cast<std::int64_t>(ft.high) << 32) | ft.low;
  };
  EXPECT_EQ(NumberOf(props, mapi::PR_MESSAGE_DELIVERY_TIME), fileTime(1700000123));
  EXPECT_EQ(NumberOf(props, mapi::PR_CLIENT_SUBMIT_TIME), fileTime(1600000000));
  EXPECT_EQ(props.Props().size(), 10u);

  const auto& recipients = inbox->Recipients();
  ASSERT_EQ(recipients.size(), 4u);
  const std::pair<const char*, std::int64_t> expected[] = {{kMax, mapi::MAPI_TO},
                                                           {"cc@example.org", mapi::MAPI_CC},
                                                           {"bcc@example.org", mapi::MAPI_BCC},
                                                           {"other@example.org", mapi::MAPI_TO}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(TextOf(recipients[i], mapi::PR_EMAIL_ADDRESS), expected[i].first);
    EXPECT_EQ(TextOf(recipients[i], mapi::PR_DISPLAY_NAME),
              std::string("Name of ") + expected[i].first);
    EXPECT_EQ(NumberOf(recipients[i], mapi::PR_RECIPIENT_TYPE), expected[i].second);
    EXPECT_EQ(TextOf(recipients[i], mapi::PR_ADDRTYPE), "SMTP");
  }

  const auto& attachments = inbox->Attachments();
  ASSERT_EQ(attachments.size(), 2u);
  const mapi::PropertyBag& first = attachments.begin()->second;
  const mapi::PropertyBag& empty = std::next(attachments.begin())->second;
  EXPECT_EQ(NumberOf(first, mapi::PR_ATTACH_METHOD), mapi::ATTACH_BY_VALUE);
  EXPECT_EQ(TextOf(first, mapi::PR_ATTACH_DATA_BIN), std::string("\x01\x08\x0f", 3));
  EXPECT_EQ(TextOf(first, mapi::PR_ATTACH_FILENAME), "file1.bin");  // the path's last part
  EXPECT_EQ(TextOf(first, mapi::PR_DISPLAY_NAME), "File 1");
  EXPECT_EQ(NumberOf(first, mapi::PR_RENDERING_POSITION), -1);
  EXPECT_EQ(NumberOf(first, mapi::PR_ATTACH_SIZE), 3);
  EXPECT_EQ(TextOf(empty, mapi::PR_ATTACH_DATA_BIN), "");
  EXPECT_EQ(NumberOf(empty, mapi::PR_ATTACH_SIZE), 0);

  EXPECT_EQ(SavedIncoming(), Strings{});
}

TEST_P(DeliveryTest, TheMessageLeavesTheQueueOnlyAfterTheHostSavedIt) {
  MessageList waiting;
  waiting.push_back(MakeMessage("first", {{kMax, RecipientTo}}));
  waiting.push_back(MakeMessage("second", {{kMax, RecipientTo}}));
  LogOnWith(std::move(waiting));
  ConnectionManager& manager = f_->App().Manager();

  // The host fails to save: the message stays first in line.
  auto refused = mapi::Message::Create([](mapi::Message&) { return mapi::E_FAIL; });
  ULONG reference = 0;
  EXPECT_EQ(f_->Logon().StartMessage(0, refused.Get(), &reference), mapi::E_FAIL);
  EXPECT_EQ(Subjects(manager.Incoming()), (Strings{"first", "second"}));

  Strings queuedWhileSaving;
  auto inbox = mapi::Message::Create([&](mapi::Message&) {
    queuedWhileSaving = Subjects(manager.Incoming());
    return mapi::S_OK;
  });
  ASSERT_EQ(f_->Logon().StartMessage(0, inbox.Get(), &reference), mapi::S_OK);
  EXPECT_EQ(TextOf(inbox->Properties(), mapi::PR_SUBJECT), "first");
  EXPECT_EQ(queuedWhileSaving, (Strings{"first", "second"}));
  EXPECT_EQ(Subjects(manager.Incoming()), Strings{"second"});
  EXPECT_EQ(SavedIncoming(), Strings{"second"});
}

// A host that commits its deliveries in batches: what it saved stays queued,
// in memory and in the storage file, until it has made it durable; what it
// could not is offered again. It is asked at the end of a round and after
// every kCommitBatch messages.
class BatchedDeliveryTest : public DeliveryTest {
 protected:
  void SetUp() override {
    DeliveryTest::SetUp();
    if (!f_) return;
    f_->Support().SetCommit([this] {
      commits_.push_back(staged_);
      const ULONG kept = std::min(staged_, keep_);
      staged_ = 0;
      return kept;
    });
  }

  // One StartMessage; `subject` is what the host was given.
  HRESULT Deliver(std::string* subject = nullptr) {
    auto inbox = mapi::Message::Create([this](mapi::Message&) {
      ++staged_;
      return mapi::S_OK;
    });
    ULONG reference = 0;
    const HRESULT hr = f_->Logon().StartMessage(0, inbox.Get(), &reference);
    if (subject) *subject = TextOf(inbox->Properties(), mapi::PR_SUBJECT);
    return hr;
  }

  ULONG staged_ = 0;
  ULONG keep_ = 0;              // how many of a commit the host makes durable
  std::vector<ULONG> commits_;  // what was staged at each (0: the logon's probe)
};

TEST_P(BatchedDeliveryTest, OnlyWhatTheHostCommittedLeavesTheQueue) {
  MessageList waiting;
  for (const char* subject : {"one", "two", "three"}) waiting.push_back(MakeMessage(subject, {{kMax, RecipientTo}}));
  LogOnWith(std::move(waiting));
  ConnectionManager& manager = f_->App().Manager();

  std::string subject;
  for (const char* expected : {"one", "two", "three"}) {
    ASSERT_EQ(Deliver(&subject), mapi::S_OK);
    EXPECT_EQ(subject, expected);
  }
  EXPECT_EQ(Subjects(manager.Incoming()), (Strings{"one", "two", "three"}));
  // The round ends: the host keeps one of the three.
  keep_ = 1;
  EXPECT_EQ(Deliver(), mapi::MAPI_E_NOT_FOUND);
  EXPECT_EQ(commits_, (std::vector<ULONG>{0, 3}));
  EXPECT_EQ(Subjects(manager.Incoming()), (Strings{"two", "three"}));

  // The others come again; staged and never committed (the host ended),
  // they are still in the storage file.
  ASSERT_EQ(Deliver(&subject), mapi::S_OK);
  EXPECT_EQ(subject, "two");
  EXPECT_EQ(SavedIncoming(), (Strings{"two", "three"}));
}

TEST_P(BatchedDeliveryTest, ALongRoundIsCommittedInBatches) {
  MessageList waiting;
  const std::size_t count = CXPLogon::kCommitBatch + 1;
  for (std::size_t n = 0; n < count; ++n)
    waiting.push_back(MakeMessage("number " + std::to_string(n), {{kMax, RecipientTo}}));
  LogOnWith(std::move(waiting));
  keep_ = count;
  std::size_t delivered = 0;
  while (delivered <= count && Deliver() == mapi::S_OK) ++delivered;
  EXPECT_EQ(delivered, count);  // the next found none
  EXPECT_EQ(commits_, (std::vector<ULONG>{0, CXPLogon::kCommitBatch, 1}));
  EXPECT_TRUE(f_->App().Manager().Incoming().empty());
  EXPECT_EQ(SavedIncoming(), Strings{});
}

// While the exchange's POP3 session runs, the server still holds what it
// fetched. A host that commits in batches may stage the mail that stays
// with this user meanwhile, but nothing is committed or stored for other
// members before the sessions ended: a crash before the QUIT then fetches
// it again on top of one copy at most. The host hears when mail waits, and
// again when the sessions end.
class DeliveryDuringSessionsTest : public BatchedDeliveryTest {
 protected:
  // Logs on and fetches `mailbox` (for ada or max, subjects as given) from
  // a server that never answers QUIT, so the session stays until the test
  // drops the server. Returns once the QUIT went out and the host heard.
  void FetchAndHoldTheSession(const std::vector<std::pair<const char*, const char*>>& mailbox) {
    f_->SetText(0x6605001E, "127.0.0.1");  // HostAddress
    f_->SetLong(0x66080003, 1);            // ConnectAtStartup: no flush, no status to change
    f_->LinkLog().up = true;
    ASSERT_EQ(f_->LogOn(), mapi::S_OK);
    corvane::test::ScriptedPOP3Server::Script script{.silentQuit = true};
    for (const auto& [to, subject] : mailbox)
      script.mailbox.push_back(std::string("From: far@elsewhere.example\r\nTo: ") + to +
                               "\r\nSubject: " + subject + "\r\n\r\nHello.\r\n");
    pop3_ = std::make_unique<corvane::test::ScriptedPOP3Server>(std::move(script));
    ASSERT_TRUE(pop3_->Listen(f_->Host().pop3Port));
    f_->Support().SetNotice([this] { ++notices_; });
    ASSERT_EQ(f_->Logon().Idle(0), mapi::S_OK);
    const auto& transcript = pop3_->Transcript();
    ASSERT_TRUE(corvane::test::WaitUntil([&] {
      return notices_ > 0 && std::find(transcript.begin(), transcript.end(), "QUIT") != transcript.end();
    }));
    ASSERT_EQ(f_->App().Manager().ActiveSessions(), 1);
  }

  // The server goes without answering QUIT: the session ends, and the
  // host hears of it.
  void EndTheSession() {
    const int before = notices_;
    pop3_.reset();
    ASSERT_TRUE(corvane::test::WaitUntil(
        [&] { return f_->App().Manager().ActiveSessions() == 0 && notices_ > before; }));
  }

  std::unique_ptr<corvane::test::ScriptedPOP3Server> pop3_;
  int notices_ = 0;
};

TEST_P(DeliveryDuringSessionsTest, MailIsStagedButNotCommittedOrHandedOnBeforeTheSessionsEnd) {
  // Retrieved from the last message on.
  FetchAndHoldTheSession({{kMax, "mine later"}, {kAda, "theirs"}, {kMax, "mine first"}});
  ConnectionManager& manager = f_->App().Manager();
  ASSERT_EQ(Subjects(manager.Incoming()), (Strings{"mine first", "theirs", "mine later"}));

  ULONG incoming = 0;
  EXPECT_EQ(f_->Logon().Poll(&incoming), mapi::S_OK);
  EXPECT_EQ(incoming, 1u);
  std::string subject;
  ASSERT_EQ(Deliver(&subject), mapi::S_OK);
  EXPECT_EQ(subject, "mine first");
  EXPECT_EQ(Deliver(), mapi::MAPI_E_NOT_FOUND);  // the next one is for ada
  EXPECT_EQ(commits_, std::vector<ULONG>{0});    // the logon's probe alone
  EXPECT_EQ(CountRows(f_->Db(), "ReceivedMessages"), 0);
  EXPECT_EQ(Subjects(manager.Incoming()), (Strings{"mine first", "theirs", "mine later"}));

  // The next Poll commits, hands on and offers the rest.
  EndTheSession();
  keep_ = 1;
  EXPECT_EQ(f_->Logon().Poll(&incoming), mapi::S_OK);
  EXPECT_EQ(incoming, 1u);
  EXPECT_EQ(commits_, (std::vector<ULONG>{0, 1}));
  EXPECT_EQ(CountRows(f_->Db(), "ReceivedMessages"), 1);
  ASSERT_EQ(Deliver(&subject), mapi::S_OK);
  EXPECT_EQ(subject, "mine later");
}

// All of it staged while the session ran: nothing else waits, and still
// the host is told at the end, so the commit does not wait for its next
// round.
TEST_P(DeliveryDuringSessionsTest, MailAllStagedIsCommittedAtTheNextPollAfterTheEnd) {
  FetchAndHoldTheSession({{kMax, "only"}});
  ASSERT_EQ(Deliver(), mapi::S_OK);
  EXPECT_EQ(Deliver(), mapi::MAPI_E_NOT_FOUND);
  EndTheSession();
  keep_ = 1;
  ULONG incoming = 7;
  EXPECT_EQ(f_->Logon().Poll(&incoming), mapi::S_OK);
  EXPECT_EQ(incoming, 0u);
  EXPECT_EQ(commits_, (std::vector<ULONG>{0, 1}));
  EXPECT_TRUE(f_->App().Manager().Incoming().empty());
}

TEST_P(DeliveryTest, StartMessageOnAnEmptyQueueTouchesNothing) {
  LogOnWith({});
  ULONG incoming = 9;
  ASSERT_EQ(f_->Logon().Poll(&incoming), mapi::S_OK);
  EXPECT_EQ(incoming, 0u);
  auto inbox = mapi::Message::Create();
  ULONG reference = 77;
  EXPECT_EQ(f_->Logon().StartMessage(0, inbox.Get(), &reference), mapi::MAPI_E_NOT_FOUND);
  EXPECT_EQ(reference, 77u);
  EXPECT_TRUE(inbox->Properties().Empty());
  EXPECT_TRUE(inbox->Recipients().empty());
  EXPECT_TRUE(inbox->Attachments().empty());
}

// A workstation without the modem collects its user's mail from the
// database at an exchange and delivers it from its own storage file.
TEST_P(DeliveryTest, AWorkstationWithoutTheModemDeliversWhatItCollected) {
  f_->UseModem(false);
  ASSERT_EQ(f_->LogOn(), mapi::S_OK);
  {
    // As the modem workstation (another member's) stores it.
    MessageStore modem;
    auto message = MakeMessage("from the modem", {{kMax, RecipientTo}, {kAda, RecipientCc}});
    ASSERT_TRUE(modem.StoreReceived(f_->Db(), *message, "someone@tavrik.example"));
  }
  ULONG incoming = 0;
  ASSERT_EQ(f_->Logon().Poll(&incoming), mapi::S_OK);
  EXPECT_EQ(incoming, 0u);
  ASSERT_EQ(f_->Logon().FlushQueues(0, 0, nullptr, mapi::FLUSH_DOWNLOAD), mapi::S_OK);
  EXPECT_EQ(f_->LinkLog().dialUps, 0);  // nothing goes to the network from here
  ASSERT_EQ(f_->Logon().Poll(&incoming), mapi::S_OK);
  ASSERT_EQ(incoming, 1u);
  auto inbox = mapi::Message::Create();
  ULONG reference = 0;
  ASSERT_EQ(f_->Logon().StartMessage(0, inbox.Get(), &reference), mapi::S_OK);
  EXPECT_EQ(TextOf(inbox->Properties(), mapi::PR_SUBJECT), "from the modem");
  EXPECT_EQ(inbox->Recipients().size(), 2u);
  // Ada has not collected hers yet, so the message stays in the database.
  EXPECT_EQ(CountRows(f_->Db(), "ReceivedMessages"), 1);
  EXPECT_EQ(SavedIncoming(), Strings{});
}

INSTANTIATE_TEST_SUITE_P(Drivers, DeliveryTest, testing::ValuesIn(corvane::test::AllBackends()),
                         [](const auto& info) { return corvane::test::BackendName(info.param); });
INSTANTIATE_TEST_SUITE_P(Drivers, DeliveryDuringSessionsTest, testing::ValuesIn(corvane::test::AllBackends()),
                         [](const auto& info) { return corvane::test::BackendName(info.param); });
INSTANTIATE_TEST_SUITE_P(Drivers, BatchedDeliveryTest, testing::ValuesIn(corvane::test::AllBackends()),
                         [](const auto& info) { return corvane::test::BackendName(info.param); });

}  // namespace
}  // namespace corvane::xp
