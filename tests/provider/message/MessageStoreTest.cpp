/*
 * Checks MessageStore against each database backend through its two queues. Outgoing messages are
 * written by QueueOutgoing, handed out by TakeSentMessages and deleted only by ConfirmTaken.
 * Received messages are written by StoreReceived or DistributeIncoming, picked up per member by
 * CollectReceived and PopReceived, and removed once every recipient row is read. Each test uses
 * store_ as the modem workstation's store, and further MessageStore objects for other members.
 * Tests check the texts the store reports through the scripted presenter, and provoke failures by
 * dropping tables, adding triggers, forcing a failed commit or lowering the long-data limit.
 */
#include "provider/message/MessageStore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "db/Recordsets.h"
#include "db/Workgroup.h"
#include "platform/ui/MessageBox.h"
#include "tests/db/DbTestFixture.h"
#include "tests/provider/message/StoreTestSupport.h"

namespace corvane {
namespace {

using test::AllBackends;
using test::DbTest;
using namespace test::store;

// Holds the users, presenter and store the tests share; gtest builds a fresh fixture for each
// test, so every store_ is newly constructed.
class MessageStoreTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    // Nothing more is set up when the fixture reports the backend skipped.
    if (IsSkipped()) return;
    workgroup_.Address = kDomain;
    ann_.Mailbox = "ann";
    bob_.Mailbox = "bob";
    max_.Mailbox = "max";  // the modem workstation's user
  }

  db::Workgroup workgroup_;
  db::User ann_, bob_, max_;
  // Lives for the whole test, so every test can read back through Shown() and Texts() what the
  // store reported.
  ui::ScopedScriptedPresenter shown_;
  // The store on the workstation side; tests that need another member's view build a separate
  // MessageStore, since taken and collected state is kept per object.
  MessageStore store_;
};

// Sent tables.

TEST_P(MessageStoreTest, QueueOutgoingWritesRowsAndDestroysTheMessage) {
  // One member and one outside recipient, so both values of the read flag appear in the sent
  // recipient rows.
  auto message = MakeMessage("hello", {{"Ann", "ann@tavrik.example", RecipientTo},
                                       {"Zed", "zed@example.org", RecipientCc}});
  AddAttachment(*message, "a.bin", 1000);
  // On success the caller's pointer is reset, so the message now belongs to the store.
  ASSERT_TRUE(store_.QueueOutgoing(db(), message));
  EXPECT_EQ(message, nullptr);
  EXPECT_TRUE(shown_->Shown().empty());

  auto messages = ReadMessageRows<db::TXMessageRecordset>(db());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].from, "max@tavrik.example");  // the sender's address
  EXPECT_EQ(messages[0].subject, "hello");
  EXPECT_EQ(messages[0].body, "Body of hello");
  EXPECT_EQ(messages[0].sendTime, kDate);

  // Rows come back in the order the recipients were listed, each pointing at the new message's id.
  auto recipients = ReadRecipientRows(db(), db::kSentRecipients);
  ASSERT_EQ(recipients.size(), 2u);
  EXPECT_EQ(recipients[0].message, messages[0].id);
  EXPECT_EQ(recipients[0].address, "ann@tavrik.example");
  EXPECT_EQ(recipients[0].type, RecipientTo);
  EXPECT_FALSE(recipients[0].read);  // a member: 0
  EXPECT_TRUE(recipients[1].read);   // the Internet: 1
  EXPECT_EQ(recipients[1].type, RecipientCc);

  auto attachments = ReadAttachmentRows(db(), db::kSentAttachments);
  ASSERT_EQ(attachments.size(), 1u);
  EXPECT_EQ(attachments[0].message, messages[0].id);
  EXPECT_EQ(attachments[0].fileName, "a.bin");
  EXPECT_EQ(attachments[0].data, Pattern(1000, 'a'));
}

// Two messages, each with a 300-byte attachment and an empty one, go through a take, a refused
// second take and a confirm.
TEST_P(MessageStoreTest, TakeSaveConfirm) {
  for (const char* subject : {"first", "second"}) {
    auto message = MakeMessage(subject, {{"Ann", "ann@tavrik.example", RecipientTo},
                                         {"Zed", "zed@example.org", RecipientBcc}});
    AddAttachment(*message, std::string(subject) + ".txt", 300);
    AddAttachment(*message, "empty.txt", 0);
    ASSERT_TRUE(store_.QueueOutgoing(db(), message));
  }

  MessageList queue;
  // Messages come out in the order they were queued, and ids grow with each one.
  ASSERT_TRUE(store_.TakeSentMessages(db(), queue));
  ASSERT_EQ(queue.size(), 2u);
  const Message& first = *queue.front();
  EXPECT_GT(first.id, 0);
  EXPECT_EQ(first.subject, "first");
  EXPECT_EQ(first.sender.address, "max@tavrik.example");
  // The sent From column holds only the address, so the taken sender has no name.
  EXPECT_TRUE(first.sender.name.empty());
  EXPECT_EQ(first.date, kDate);
  ASSERT_EQ(first.recipients.size(), 2u);
  EXPECT_EQ(first.recipients.front()->name, "Ann");
  EXPECT_EQ(first.recipients.back()->type, RecipientBcc);
  ASSERT_EQ(first.attachments.size(), 2u);
  EXPECT_EQ(AttachmentData(*first.attachments.front()), Pattern(300, 'f'));
  EXPECT_EQ(first.attachments.back()->size, 0u);  // empty [Data]: no data
  EXPECT_EQ(first.attachments.back()->data, nullptr);
  EXPECT_EQ(queue.back()->subject, "second");
  EXPECT_GT(queue.back()->id, first.id);

  // Until confirmed the rows stay, and are not handed out twice.
  EXPECT_EQ(CountRows(db(), "SentMessages"), 2);
  // PendingTaken counts messages handed out but not confirmed; while it is nonzero a further take
  // returns false and adds nothing.
  EXPECT_EQ(store_.PendingTaken(), 2u);
  MessageList again;
  EXPECT_FALSE(store_.TakeSentMessages(db(), again));
  EXPECT_TRUE(again.empty());

  // Confirming deletes the taken messages together with their recipient and attachment rows.
  ASSERT_TRUE(store_.ConfirmTaken(db()));
  EXPECT_EQ(store_.PendingTaken(), 0u);
  EXPECT_EQ(CountRows(db(), "SentMessages"), 0);
  EXPECT_EQ(CountRows(db(), db::kSentRecipients), 0);
  EXPECT_EQ(CountRows(db(), db::kSentAttachments), 0);
  EXPECT_FALSE(store_.TakeSentMessages(db(), again));
  EXPECT_TRUE(shown_->Shown().empty());
}

// What was taken is recorded in the store object and not in the database: a store destroyed before
// ConfirmTaken deletes nothing, so a fresh store takes the same message again with its recipients.
TEST_P(MessageStoreTest, MessagesTakenButNotConfirmedSurviveARestart) {
  auto message = MakeMessage("precious", {{"Zed", "zed@example.org", RecipientTo}});
  ASSERT_TRUE(store_.QueueOutgoing(db(), message));
  {
    MessageStore crashed;  // takes, then dies before the caller saved
    MessageList lost;
    ASSERT_TRUE(crashed.TakeSentMessages(db(), lost));
  }
  MessageList queue;
  ASSERT_TRUE(store_.TakeSentMessages(db(), queue));
  ASSERT_EQ(queue.size(), 1u);
  EXPECT_EQ(queue.front()->subject, "precious");
  EXPECT_EQ(queue.front()->recipients.size(), 1u);
}

// A message queued between a take and its confirm is not among the taken ones, so the confirm
// leaves its rows.
TEST_P(MessageStoreTest, MessagesQueuedAfterATakeWaitForTheNextOne) {
  auto one = MakeMessage("one", {{"Zed", "zed@example.org", RecipientTo}});
  ASSERT_TRUE(store_.QueueOutgoing(db(), one));
  MessageList queue;
  ASSERT_TRUE(store_.TakeSentMessages(db(), queue));
  auto two = MakeMessage("two", {{"Zed", "zed@example.org", RecipientTo}});
  ASSERT_TRUE(store_.QueueOutgoing(db(), two));
  ASSERT_TRUE(store_.ConfirmTaken(db()));  // deletes "one" only
  EXPECT_EQ(CountRows(db(), "SentMessages"), 1);
  // queue still holds "one" from the first take; this take appends "two" after it, so
  // TakeSentMessages adds to the list rather than replacing it.
  ASSERT_TRUE(store_.TakeSentMessages(db(), queue));
  ASSERT_EQ(queue.size(), 2u);
  EXPECT_EQ(queue.back()->subject, "two");
  EXPECT_EQ(queue.back()->recipients.size(), 1u);
}

TEST_P(MessageStoreTest, FailedQueueLeavesNothingAndKeepsTheMessage) {
  // With the attachment table gone, QueueOutgoing fails partway; the zero counts below show that
  // none of its rows remain and no transaction is left open.
  db().ExecuteSQL("DROP TABLE " + db().Quote(db::kSentAttachments));
  auto message = MakeMessage("doomed", {{"Ann", "ann@tavrik.example", RecipientTo}});
  AddAttachment(*message, "a.bin", 10);
  EXPECT_FALSE(store_.QueueOutgoing(db(), message));
  // On failure the pointer is left as it was, so the caller keeps the message and can try again.
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->subject, "doomed");
  // Each failed queue reports once, naming the subject.
  EXPECT_EQ(shown_->Texts(), std::vector<std::string>{"Failed to send the message 'doomed'!"});
  EXPECT_EQ(CountRows(db(), "SentMessages"), 0);
  EXPECT_EQ(CountRows(db(), db::kSentRecipients), 0);
  EXPECT_FALSE(db().InTransaction());
}

// A commit that fails, and a long value the server refuses while it is
// written, each leave nothing behind and the message with the caller; the
// same connection then writes it.
TEST_P(MessageStoreTest, FailedWritesLeaveNothingAndTheConnectionWritesNext) {
  // A separate Database on the same data source with a short busy timeout; the queue writes go
  // through writer while the checks read through the fixture.
  db::Database writer;
  writer.Open(test::ShortBusyTimeout(database().DataSource()));
  auto message = MakeMessage("doomed", {{"Ann", "ann@tavrik.example", RecipientTo}});
  // At 200000 bytes this is the long value that the trigger below refuses while it is written.
  AddAttachment(*message, "big.bin", 200000);
  {
    // While failure is in scope, the commit on SentMessages fails, so QueueOutgoing must return
    // false and leave nothing.
    test::CommitFailure failure(database(), "SentMessages");
    EXPECT_FALSE(store_.QueueOutgoing(writer, message));
  }
  ASSERT_NE(message, nullptr);
  EXPECT_FALSE(writer.InTransaction());

  // SQLite raises from the trigger body itself; PostgreSQL needs a plpgsql function, which the
  // trigger created next then calls.
  const bool sqlite = GetParam() == test::Backend::SQLite;
  writer.ExecuteSQL(sqlite ? "CREATE TRIGGER refuse BEFORE INSERT ON \"SentAttachments\" "
                             "BEGIN SELECT RAISE(ABORT, 'refused'); END"
                           : "CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS "
                             "$$ BEGIN RAISE EXCEPTION 'refused'; END $$");
  if (!sqlite)
    writer.ExecuteSQL("CREATE TRIGGER refuse BEFORE INSERT ON \"SentAttachments\" "
                      "FOR EACH ROW EXECUTE FUNCTION refuse()");
  // The trigger aborts every insert into SentAttachments, so this attempt fails while writing the
  // attachment.
  EXPECT_FALSE(store_.QueueOutgoing(writer, message));
  ASSERT_NE(message, nullptr);
  // PostgreSQL names a trigger together with its table when dropping it.
  writer.ExecuteSQL(sqlite ? "DROP TRIGGER refuse" : "DROP TRIGGER refuse ON \"SentAttachments\"");
  EXPECT_EQ(CountRows(db(), "SentMessages"), 0);
  EXPECT_EQ(CountRows(db(), db::kSentRecipients), 0);

  // With the trigger gone the same writer succeeds, showing that neither failure left it unusable.
  ASSERT_TRUE(store_.QueueOutgoing(writer, message));
  MessageList queue;
  ASSERT_TRUE(store_.TakeSentMessages(db(), queue));
  ASSERT_EQ(queue.size(), 1u);
  ASSERT_EQ(queue.front()->attachments.size(), 1u);
  EXPECT_EQ(AttachmentData(*queue.front()->attachments.front()), Pattern(200000, 'b'));
  // One report for each of the two failed queues.
  EXPECT_EQ(shown_->Texts(), std::vector<std::string>(2, "Failed to send the message 'doomed'!"));
}

// Data this workstation cannot hold in memory: the attachment is reported
// and its row stays, the message stays queued or unread, and nothing
// escapes as an error.
TEST_P(MessageStoreTest, DataThatCannotBeHeldIsReportedAndLeftInPlace) {
  // Both messages are stored as received for ann and also queued as sent; the 5000-byte attachment
  // of "big" exceeds the 1000-byte limit set below, the 50-byte one of "small" does not.
  auto big = MakeMessage("big", {{"Ann", "ann@tavrik.example", RecipientTo}});
  AddAttachment(*big, "huge.bin", 5000);
  auto small = MakeMessage("small", {{"Ann", "ann@tavrik.example", RecipientTo}});
  AddAttachment(*small, "tiny.bin", 50);
  for (auto* message : {&big, &small})
    ASSERT_TRUE(store_.StoreReceived(db(), **message, "max@tavrik.example"));
  ASSERT_TRUE(store_.QueueOutgoing(db(), big));
  ASSERT_TRUE(store_.QueueOutgoing(db(), small));
  db().SetLongDataLimit(1000);

  MessageList queue;
  // The take skips "big" and still succeeds with "small".
  ASSERT_TRUE(store_.TakeSentMessages(db(), queue));
  ASSERT_EQ(queue.size(), 1u);
  EXPECT_EQ(queue.front()->subject, "small");
  MessageStore annStore;
  annStore.CollectReceived(db(), ann_);
  auto got = annStore.PopReceived();
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->subject, "small");
  EXPECT_EQ(annStore.PopReceived(), nullptr);
  // The failed sent load and the failed received load each report the attachment once, giving two
  // identical texts.
  EXPECT_EQ(shown_->Texts(), std::vector<std::string>(
                                2, "Failed to load received attachment 'Display huge.bin'!"));
  // Every row of "big" is still there, unread; with more room it comes.
  EXPECT_EQ(CountRows(db(), db::kSentAttachments), 2);
  // Only "big" remains: "small" was collected by ann, its only member recipient, and purged in
  // that call.
  EXPECT_EQ(CountRows(db(), "ReceivedMessages"), 1);
  // 1u << 20 is 1048576 bytes, room for the 5000-byte attachment.
  db().SetLongDataLimit(1u << 20);
  ASSERT_TRUE(annStore.CollectReceived(db(), ann_));
  got = annStore.PopReceived();
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(AttachmentData(*got->attachments.front()), Pattern(5000, 'h'));
}

// Taking reads the recipient and attachment rows of the messages it takes
// only: a row of another message, here one too large to hold, is never read.
TEST_P(MessageStoreTest, TakeReadsOnlyTheRowsOfTheMessagesItTakes) {
  // The stray attachment is saved under id 999999, which has no message; at 5000 bytes it is over
  // the limit, and the empty presenter shows the take never loaded it.
  auto message = MakeMessage("mine", {{"Zed", "zed@example.org", RecipientTo}});
  ASSERT_TRUE(store_.QueueOutgoing(db(), message));
  std::list<std::unique_ptr<Attachment>> stray;
  stray.push_back(std::make_unique<Attachment>());
  stray.back()->fileName = "stray.bin";
  stray.back()->data = std::make_unique<std::uint8_t[]>(5000);
  stray.back()->size = 5000;
  ASSERT_TRUE(MessageStore::SaveAttachments(db(), stray, db::kSentAttachments, 999999));
  db().SetLongDataLimit(1000);
  MessageList queue;
  ASSERT_TRUE(store_.TakeSentMessages(db(), queue));
  ASSERT_EQ(queue.size(), 1u);
  EXPECT_TRUE(shown_->Shown().empty());
}

TEST_P(MessageStoreTest, AttachmentWithSizeButNoDataFailsTheQueue) {
  auto message = MakeMessage("broken", {{"Zed", "zed@example.org", RecipientTo}});
  auto attachment = std::make_unique<Attachment>();
  attachment->size = 5;  // and no data
  message->attachments.push_back(std::move(attachment));
  // A size of 5 with null data makes QueueOutgoing fail; the message stays with the caller and no
  // message row is left.
  EXPECT_FALSE(store_.QueueOutgoing(db(), message));
  EXPECT_NE(message, nullptr);
  EXPECT_EQ(CountRows(db(), "SentMessages"), 0);
}

TEST_P(MessageStoreTest, TakeFailureShowsItsMessage) {
  // Without the recipient table the take cannot load recipients of any message.
  db().ExecuteSQL("DROP TABLE " + db().Quote(db::kSentRecipients));
  // Written directly, since QueueOutgoing would fail now.
  {
    // A bare message row with only a subject is enough to make the take try to read its
    // recipients.
    db::TXMessageRecordset rs(db());
    rs.AddNew();
    rs.m_Subject = "x";
    ASSERT_TRUE(rs.Update());
  }
  MessageList queue;
  // A failed take hands out nothing and records nothing as pending.
  EXPECT_FALSE(store_.TakeSentMessages(db(), queue));
  EXPECT_TRUE(queue.empty());
  EXPECT_EQ(store_.PendingTaken(), 0u);
  EXPECT_EQ(shown_->Texts(),
            std::vector<std::string>{"Failed to load sent messages from database!"});
}

// Bodies travel whole through both queues, at every size and with
// multi-byte characters cut by the pieces they are written and read in.
TEST_P(MessageStoreTest, BodiesTravelWhole) {
  // An empty body and bodies of 255, 256 and 65536 bytes, plus 5u << 20 = 5242880 bytes.
  std::vector<std::string> bodies = {"", std::string(255, 'b'), std::string(256, 'b'),
                                     std::string(65536, 'k'), std::string(5u << 20, 'm')};
  // Each shift puts 0, 1 or 2 bytes before the three-byte sequences, so the 65536-byte mark falls
  // at each offset inside a sequence: with no shift one byte in (65536 mod 3 = 1), with "x" on a
  // sequence start (65535 mod 3 = 0), with "xy" two bytes in (65534 mod 3 = 2). With no shift the
  // loop stops at 131079 bytes, the first multiple of 3 past 2 * 65536 + 5 = 131077.
  for (std::string shift : {"", "x", "xy"}) {
    std::string text = shift;
    while (text.size() < 2 * 65536 + 5) text += "\xE2\x82\xAC";  // three bytes each
    bodies.push_back(text);
  }
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    auto message = MakeMessage("body " + std::to_string(i), {{"Ann", "ann@tavrik.example", RecipientTo}});
    message->body = bodies[i];
    // Each body goes both into the received tables for ann and into the sent queue.
    ASSERT_TRUE(store_.StoreReceived(db(), *message, "max@tavrik.example"));
    ASSERT_TRUE(store_.QueueOutgoing(db(), message));
  }
  MessageList queue;
  ASSERT_TRUE(store_.TakeSentMessages(db(), queue));
  ASSERT_EQ(queue.size(), bodies.size());
  MessageStore annStore;
  ASSERT_TRUE(annStore.CollectReceived(db(), ann_));
  // The taken queue and ann's received messages both come back in the order written, so index i
  // pairs them.
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    // Comparing with == inside EXPECT_TRUE means a mismatch prints only the index, not the bodies.
    EXPECT_TRUE(queue.front()->body == bodies[i]) << "sent body " << i;
    queue.pop_front();
    auto received = annStore.PopReceived();
    ASSERT_NE(received, nullptr);
    EXPECT_TRUE(received->body == bodies[i]) << "received body " << i;
  }
  EXPECT_TRUE(shown_->Shown().empty());
}

// Other texts are cut to the column width: valid UTF-8 by characters,
// anything else by bytes, so that no written text makes its row unreadable
// (one such row would stop every take). Type codes that do not fit the
// 16-bit column are written as To.
TEST_P(MessageStoreTest, TextsAndTypesAreFittedSoThatEveryRowStaysReadable) {
  // A 300-byte subject against a 255 width; type codes 70000 and -40000 lie outside the 16-bit
  // range of -32768 to 32767.
  auto message = MakeMessage(std::string(300, 's'), {{"Zed", "zed@example.org", 70000},
                                                     {"Yan", "yan@example.org", -40000},
                                                     {"Xi", "xi@example.org", RecipientBcc}});
  message->recipients.front()->name = std::string(250, 'n');
  // 250 'n' plus ten two-byte sequences make 270 bytes and 260 characters; cut by characters to
  // 255, this keeps five sequences, 260 bytes.
  for (int i = 0; i < 10; ++i) message->recipients.front()->name += "\xC3\xA9";
  ASSERT_TRUE(store_.QueueOutgoing(db(), message));

  // Runs of bytes that are not valid UTF-8, so these texts are cut by bytes.
  auto invalid = MakeMessage("invalid", {{std::string(2000, '\x80'), "zed@example.org", RecipientTo}});
  invalid->sender.address = std::string(2000, '\xFF');
  // PostgreSQL refuses text that is not UTF-8: nothing is written then.
  const bool stored = store_.QueueOutgoing(db(), invalid);
  // On SQLite the invalid texts are stored and read back cut to 255 bytes.
  EXPECT_EQ(stored, GetParam() == test::Backend::SQLite);

  MessageList queue;
  ASSERT_TRUE(store_.TakeSentMessages(db(), queue));
  ASSERT_EQ(queue.size(), stored ? 2u : 1u);
  const Message& first = *queue.front();
  // 300 single-byte characters cut to 255.
  EXPECT_EQ(first.subject, std::string(255, 's'));
  std::string name(250, 'n');
  for (int i = 0; i < 5; ++i) name += "\xC3\xA9";
  EXPECT_EQ(first.recipients.front()->name, name);
  std::vector<std::int32_t> types;
  for (const auto& r : first.recipients) types.push_back(r->type);
  // Both out-of-range codes came back as To, while Bcc fits and is kept.
  EXPECT_EQ(types, (std::vector<std::int32_t>{RecipientTo, RecipientTo, RecipientBcc}));
  if (stored) {
    EXPECT_EQ(queue.back()->sender.address, std::string(255, '\xFF'));
    EXPECT_EQ(queue.back()->recipients.front()->name, std::string(255, '\x80'));
  }
}

// Exercises the static row helpers without any message rows: two recipient sets under ids 7 and 8
// and one attachment under 7.
TEST_P(MessageStoreTest, RowOperationsLoadAndDelete) {
  auto message = MakeMessage("rows", {{"A", "a@example.org", RecipientTo},
                                      {"B", "b@tavrik.example", RecipientCc},
                                      {"C", "c@example.org", RecipientBcc}});
  AddAttachment(*message, "x", 20);
  ASSERT_TRUE(MessageStore::SaveRecipients(db(), message->recipients, db::kSentRecipients, 7, {}));
  ASSERT_TRUE(MessageStore::SaveAttachments(db(), message->attachments, db::kSentAttachments, 7));
  ASSERT_TRUE(MessageStore::SaveRecipients(db(), message->recipients, db::kSentRecipients, 8, {}));

  std::list<std::unique_ptr<Recipient>> recipients;
  // With false the rows of id 7 are read and left; with true they are read and deleted, touching
  // no other id.
  MessageStore::LoadRecipients(db(), recipients, db::kSentRecipients, 7, false);
  ASSERT_EQ(recipients.size(), 3u);
  EXPECT_EQ(recipients.front()->name, "A");
  EXPECT_EQ(recipients.back()->type, RecipientBcc);
  EXPECT_EQ(CountRows(db(), db::kSentRecipients), 6);

  recipients.clear();
  MessageStore::LoadRecipients(db(), recipients, db::kSentRecipients, 7, true);
  EXPECT_EQ(recipients.size(), 3u);
  EXPECT_EQ(CountRows(db(), db::kSentRecipients), 3);  // message 8's stay

  std::list<std::unique_ptr<Attachment>> attachments;
  // LoadAttachments returns true and, asked to delete, removes the single attachment of message 7.
  EXPECT_TRUE(MessageStore::LoadAttachments(db(), attachments, db::kSentAttachments, 7, true));
  ASSERT_EQ(attachments.size(), 1u);
  EXPECT_EQ(AttachmentData(*attachments.front()), Pattern(20, 'x'));
  EXPECT_EQ(CountRows(db(), db::kSentAttachments), 0);
}

// Received tables.

TEST_P(MessageStoreTest, StoreReceivedAppliesTheReadRule) {
  // The owner passed to StoreReceived gets a read row only on an exact match; the same address in
  // other letter case is treated like any other member and left unread for collection.
  auto message = MakeMessage("in", {{"Max", "max@tavrik.example", RecipientTo},
                                    {"Max again", "MAX@tavrik.example", RecipientCc},
                                    {"Ann", "ann@tavrik.example", RecipientCc},
                                    {"Zed", "zed@example.org", RecipientTo}});
  message->sender.name = "Zed Sender";
  ASSERT_TRUE(store_.StoreReceived(db(), *message, "max@tavrik.example"));
  EXPECT_EQ(message->subject, "in");  // not consumed

  auto rows = ReadRecipientRows(db(), db::kReceivedRecipients);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_TRUE(rows[0].read);   // the owner, exactly
  EXPECT_FALSE(rows[1].read);  // the owner in other letter case
  EXPECT_FALSE(rows[2].read);  // another member
  EXPECT_TRUE(rows[3].read);   // the Internet
  // Received rows keep the sender's name in From, where sent rows keep the address.
  auto messages = ReadMessageRows<db::RXMessageRecordset>(db());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].from, "Zed Sender");  // the sender's name
}

TEST_P(MessageStoreTest, FailedStoreReceivedLeavesNothing) {
  // With the received attachment table gone StoreReceived fails, and neither message nor recipient
  // rows remain.
  db().ExecuteSQL("DROP TABLE " + db().Quote(db::kReceivedAttachments));
  auto message = MakeMessage("lost?", {{"Ann", "ann@tavrik.example", RecipientTo}});
  AddAttachment(*message, "a", 5);
  EXPECT_FALSE(store_.StoreReceived(db(), *message, "max@tavrik.example"));
  EXPECT_EQ(shown_->Texts(), std::vector<std::string>{"Failed to receive the message 'lost?'!"});
  EXPECT_EQ(CountRows(db(), "ReceivedMessages"), 0);
  EXPECT_EQ(CountRows(db(), db::kReceivedRecipients), 0);
}

// DistributeIncoming is given the list and max_ as the workstation's user.
TEST_P(MessageStoreTest, DistributeIncoming) {
  MessageList incoming;
  incoming.push_back(MakeMessage("for ann", {{"Ann", "ann@tavrik.example", RecipientTo}}));
  incoming.push_back(MakeMessage("for max and ann", {{"Max", "max@tavrik.example", RecipientTo},
                                                     {"Ann", "ann@tavrik.example", RecipientCc}}));
  incoming.push_back(MakeMessage("no member", {{"Zed", "zed@example.org", RecipientTo}}));
  incoming.push_back(MakeMessage("for max only", {{"Max", "max@tavrik.example", RecipientTo}}));
  incoming.push_back(MakeMessage("Max in capitals", {{"Max", "Max@Tavrik.Example", RecipientTo},
                                                     {"Bob", "bob@tavrik.example", RecipientTo}}));
  // Only "for ann", addressed to another member alone, leaves the list; the three with a member
  // other than max spelt exactly are written, while "no member" and "for max only" stay in the
  // list and write no rows.
  store_.DistributeIncoming(db(), incoming, max_);

  std::vector<std::string> kept;
  for (const auto& m : incoming) kept.push_back(m->subject);
  EXPECT_EQ(kept, (std::vector<std::string>{"for max and ann", "no member", "for max only",
                                            "Max in capitals"}));
  auto messages = ReadMessageRows<db::RXMessageRecordset>(db());
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].subject, "for ann");
  EXPECT_EQ(messages[1].subject, "for max and ann");
  EXPECT_EQ(messages[2].subject, "Max in capitals");

  auto rows = ReadRecipientRows(db(), db::kReceivedRecipients);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_FALSE(rows[0].read);  // ann
  EXPECT_TRUE(rows[1].read);   // max, exactly his address
  EXPECT_FALSE(rows[2].read);  // ann
  EXPECT_FALSE(rows[3].read);  // max in other letter case: mine, but row 0
  EXPECT_FALSE(rows[4].read);  // bob
  EXPECT_TRUE(shown_->Shown().empty());
}

// One message for ann, bob and an outside address, with an attachment; ann and bob each collect
// through their own store.
TEST_P(MessageStoreTest, CollectReceivedAndPurgeInTheSameCall) {
  auto message = MakeMessage("team", {{"Ann", "ann@tavrik.example", RecipientTo},
                                      {"Bob", "bob@tavrik.example", RecipientCc},
                                      {"Zed", "zed@example.org", RecipientTo}});
  message->sender.name = "Zed";
  AddAttachment(*message, "report.pdf", 4000);
  ASSERT_TRUE(store_.StoreReceived(db(), *message, "max@tavrik.example"));

  MessageStore annStore;
  ASSERT_TRUE(annStore.CollectReceived(db(), ann_));
  // HasReceived counts the messages waiting to be popped; PopReceived hands them out one at a time
  // and nullptr once none are left.
  ASSERT_EQ(annStore.HasReceived(), 1);
  auto got = annStore.PopReceived();
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(annStore.HasReceived(), 0);
  EXPECT_EQ(annStore.PopReceived(), nullptr);
  EXPECT_GT(got->id, 0);
  EXPECT_EQ(got->subject, "team");
  EXPECT_EQ(got->sender.name, "Zed");
  // Received rows keep only the sender's name, so the address comes back empty.
  EXPECT_TRUE(got->sender.address.empty());
  EXPECT_EQ(got->date, kDate);
  ASSERT_EQ(got->recipients.size(), 3u);
  EXPECT_EQ(got->recipients.front()->address, "ann@tavrik.example");
  ASSERT_EQ(got->attachments.size(), 1u);
  EXPECT_EQ(AttachmentData(*got->attachments.front()), Pattern(4000, 'r'));

  // Bob has not collected yet: everything stays.
  EXPECT_EQ(CountRows(db(), "ReceivedMessages"), 1);
  // Ann's row was marked read by her first collect, so a second one finds nothing new.
  ASSERT_TRUE(annStore.CollectReceived(db(), ann_));
  EXPECT_EQ(annStore.HasReceived(), 0);  // collected once only

  MessageStore bobStore;
  // Bob's collect marks the last unread row read, and the message, its recipients and its
  // attachment are purged in that same call.
  ASSERT_TRUE(bobStore.CollectReceived(db(), bob_));
  EXPECT_EQ(bobStore.HasReceived(), 1);
  // Every row is read now: the message went in the same call.
  EXPECT_EQ(CountRows(db(), "ReceivedMessages"), 0);
  EXPECT_EQ(CountRows(db(), db::kReceivedRecipients), 0);
  EXPECT_EQ(CountRows(db(), db::kReceivedAttachments), 0);
  EXPECT_TRUE(shown_->Shown().empty());
}

// Each unread row for a member yields one copy, so ann's two rows give two messages; once both are
// read the message is purged.
TEST_P(MessageStoreTest, MemberListedTwiceReceivesItTwice) {
  auto message = MakeMessage("twice", {{"Ann", "ann@tavrik.example", RecipientTo},
                                       {"Ann", "ann@tavrik.example", RecipientCc}});
  ASSERT_TRUE(store_.StoreReceived(db(), *message, "max@tavrik.example"));
  MessageStore annStore;
  ASSERT_TRUE(annStore.CollectReceived(db(), ann_));
  EXPECT_NE(annStore.PopReceived(), nullptr);
  EXPECT_NE(annStore.PopReceived(), nullptr);
  EXPECT_EQ(annStore.PopReceived(), nullptr);
  EXPECT_EQ(CountRows(db(), "ReceivedMessages"), 0);
}

TEST_P(MessageStoreTest, CollectMatchesAddressesWithoutRegardToCase) {
  // Mailbox "ann" matches the capitalised address, and the purge that follows shows her row was
  // marked read.
  auto message = MakeMessage("shouting", {{"Ann", "ANN@Tavrik.Example", RecipientTo}});
  ASSERT_TRUE(store_.StoreReceived(db(), *message, "max@tavrik.example"));
  MessageStore annStore;
  ASSERT_TRUE(annStore.CollectReceived(db(), ann_));
  EXPECT_EQ(annStore.HasReceived(), 1);
  EXPECT_EQ(CountRows(db(), "ReceivedMessages"), 0);
}

TEST_P(MessageStoreTest, AddressWithAQuoteIsBound) {
  db::User obrien;
  obrien.Mailbox = "o'brien";
  // The apostrophe in mailbox and name must reach the query intact; a collected message shows the
  // address matched.
  auto message = MakeMessage("quoted", {{"O'Brien", "o'brien@tavrik.example", RecipientTo}});
  ASSERT_TRUE(store_.StoreReceived(db(), *message, "max@tavrik.example"));
  MessageStore store;
  ASSERT_TRUE(store.CollectReceived(db(), obrien));
  auto got = store.PopReceived();
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->recipients.front()->name, "O'Brien");
  EXPECT_TRUE(shown_->Shown().empty());
}

// A received recipient row pointing at message 424242, which does not exist.
TEST_P(MessageStoreTest, RecipientRowOfAMissingMessageIsSkipped) {
  {
    db::RecipientRecordset rs(db());
    rs.m_TableName = db::kReceivedRecipients;
    rs.AddNew();
    rs.m_Name = "Ann";
    rs.m_Address = "ann@tavrik.example";
    rs.m_Type = RecipientTo;
    rs.m_Message = 424242;
    ASSERT_TRUE(rs.Update());
  }
  MessageStore annStore;
  // The collect still succeeds, reports nothing and leaves that row unread.
  EXPECT_TRUE(annStore.CollectReceived(db(), ann_));
  EXPECT_EQ(annStore.HasReceived(), 0);
  EXPECT_EQ(CountRows(db(), "ReceivedMessages"), 0);
  auto rows = ReadRecipientRows(db(), db::kReceivedRecipients);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_FALSE(rows[0].read);
  EXPECT_TRUE(shown_->Shown().empty());
  // Loading the missing id directly returns false.
  EXPECT_FALSE(annStore.LoadReceivedMessage(db(), 424242));
}

TEST_P(MessageStoreTest, DeleteReceivedMessage) {
  auto keep = MakeMessage("keep", {{"Ann", "ann@tavrik.example", RecipientTo}});
  auto drop = MakeMessage("drop", {{"Ann", "ann@tavrik.example", RecipientTo}});
  AddAttachment(*drop, "d", 10);
  ASSERT_TRUE(store_.StoreReceived(db(), *keep, "max@tavrik.example"));
  ASSERT_TRUE(store_.StoreReceived(db(), *drop, "max@tavrik.example"));
  auto messages = ReadMessageRows<db::RXMessageRecordset>(db());
  ASSERT_EQ(messages.size(), 2u);
  // messages[1] is "drop", the second written; deleting it also removes its recipient row and its
  // attachment.
  ASSERT_TRUE(store_.DeleteReceivedMessage(db(), messages[1].id));
  messages = ReadMessageRows<db::RXMessageRecordset>(db());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].subject, "keep");
  EXPECT_EQ(CountRows(db(), db::kReceivedRecipients), 1);
  EXPECT_EQ(CountRows(db(), db::kReceivedAttachments), 0);
  // A message that is not there: nothing to do.
  EXPECT_TRUE(store_.DeleteReceivedMessage(db(), 999999));
}

// Ann's unread row keeps "pending"; "gone" has only an outside row, already read, so the purge
// removes it.
TEST_P(MessageStoreTest, PurgeKeepsMessagesWithAnUnreadRow) {
  auto message = MakeMessage("pending", {{"Ann", "ann@tavrik.example", RecipientTo},
                                         {"Zed", "zed@example.org", RecipientTo}});
  ASSERT_TRUE(store_.StoreReceived(db(), *message, "max@tavrik.example"));
  auto internetOnly = MakeMessage("gone", {{"Zed", "zed@example.org", RecipientTo}});
  ASSERT_TRUE(store_.StoreReceived(db(), *internetOnly, "max@tavrik.example"));
  ASSERT_TRUE(store_.PurgeDelivered(db()));
  auto messages = ReadMessageRows<db::RXMessageRecordset>(db());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].subject, "pending");
}

// The attachment table is dropped after storing, so loading the received message fails.
TEST_P(MessageStoreTest, LoadReceivedFailureShowsItsMessage) {
  auto message = MakeMessage("m", {{"Ann", "ann@tavrik.example", RecipientTo}});
  ASSERT_TRUE(store_.StoreReceived(db(), *message, "max@tavrik.example"));
  db().ExecuteSQL("DROP TABLE " + db().Quote(db::kReceivedAttachments));
  MessageStore annStore;
  annStore.CollectReceived(db(), ann_);
  EXPECT_EQ(annStore.HasReceived(), 0);
  ASSERT_FALSE(shown_->Texts().empty());
  // Only the first reported text is checked.
  EXPECT_EQ(shown_->Texts().front(), "Failed to load received message from the database!");
  auto rows = ReadRecipientRows(db(), db::kReceivedRecipients);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_FALSE(rows[0].read);  // not collected: it comes again next time
}

// Runs every test once per backend from AllBackends, each instance named by BackendName.
INSTANTIATE_TEST_SUITE_P(Backends, MessageStoreTest, testing::ValuesIn(AllBackends()),
                         [](const auto& info) { return test::BackendName(info.param); });

}  // namespace
}  // namespace corvane
