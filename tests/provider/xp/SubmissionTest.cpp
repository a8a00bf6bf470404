// SubmitMessage: recipients claimed, the host's message turned into a queued
// Message, attachments read or refused, and the write-back.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/strings/Strings.h"
#include "tests/provider/message/StoreTestSupport.h"
#include "tests/provider/xp/ProviderTestSupport.h"

namespace corvane::xp {
namespace {

using corvane::test::store::CountRows;
using mapi::HRESULT;
using mapi::PropertyBag;
using mapi::ULONG;
using test::ProviderFixture;
using Strings = std::vector<std::string>;

// This formats a string resource with one argument, to build the box texts the tests expect.
std::string Text(int id, const std::string& arg) { return strings::Format(id, arg); }

// A stream that reports `size` bytes and reads as zeros, holding none of them.
class SizedStream final : public mapi::Object<mapi::IStream> {
 public:
  explicit SizedStream(std::uint64_t size) : size_(size) {}
  HRESULT Read(void* buffer, ULONG size, ULONG* read) override {
    // Each read clamps to the bytes left, size_ minus position_. For example, with size 2^32 a
    // request for 4096 bytes returns 4096 zeros. At the end a read returns 0 bytes with S_OK.
    const auto n = static_cast<ULONG>(std::min<std::uint64_t>(size, size_ - position_));
    std::memset(buffer, 0, n);
    position_ += n;
    *read = n;
    return mapi::S_OK;
  }
  // Writing is refused and seeking is unsupported, so a reader can only go forwards.
  HRESULT Write(const void*, ULONG, ULONG*) override { return mapi::MAPI_E_NO_ACCESS; }
  HRESULT Seek(std::int64_t, ULONG, std::uint64_t*) override { return mapi::MAPI_E_NO_SUPPORT; }
  // Stat fills in only the size. That lets a size check judge the stream without reading it.
  HRESULT Stat(mapi::StreamStat* stat, ULONG) override {
    stat->size = size_;
    return mapi::S_OK;
  }
  HRESULT Commit(ULONG) override { return mapi::S_OK; }

 private:
  std::uint64_t size_;
  std::uint64_t position_ = 0;
};

// A by-value attachment whose data is too large for a property read.
class StreamedAttach final : public mapi::Object<mapi::IAttach> {
 public:
  StreamedAttach(std::string name, std::uint64_t size) : name_(std::move(name)), size_(size) {}
  // All three values share one AllocateBuffer block with the name copied just after them, so one
  // free releases everything. The data value carries the error type with MAPI_E_NOT_ENOUGH_MEMORY
  // and the call returns MAPI_W_ERRORS_RETURNED, which leaves OpenProperty as the only way to the
  // bytes. The requested tags and flags are ignored.
  HRESULT GetProps(const mapi::PropTagArray*, ULONG, ULONG* count, mapi::PropValue** props) override {
    void* block = nullptr;
    // The block holds three PropValues plus the name and its NUL. For "huge.iso" that is 8 + 1
    // bytes after the values.
    mapi::AllocateBuffer(3 * sizeof(mapi::PropValue) + name_.size() + 1, &block);
    auto* values = static_cast<mapi::PropValue*>(block);
    char* name = reinterpret_cast<char*>(values + 3);
    std::memcpy(name, name_.c_str(), name_.size() + 1);
    values[0].tag = mapi::PR_ATTACH_METHOD;
    values[0].value.l = mapi::ATTACH_BY_VALUE;
    values[1].tag = mapi::PR_DISPLAY_NAME;
    values[1].value.str = name;
    values[2].tag = mapi::ChangeType(mapi::PR_ATTACH_DATA_BIN, mapi::PT_ERROR);
    values[2].value.err = mapi::MAPI_E_NOT_ENOUGH_MEMORY;
    *count = 3;
    *props = values;
    return mapi::MAPI_W_ERRORS_RETURNED;
  }
  HRESULT SetProps(ULONG, const mapi::PropValue*) override { return mapi::MAPI_E_NO_ACCESS; }
  HRESULT DeleteProps(const mapi::PropTagArray*) override { return mapi::MAPI_E_NO_ACCESS; }
  // Only the binary data tag opens. Each open gets a new stream that reports size_.
  HRESULT OpenProperty(ULONG tag, const mapi::Guid&, ULONG, ULONG, mapi::IUnknown** out) override {
    if (tag != mapi::PR_ATTACH_DATA_BIN) return mapi::MAPI_E_NOT_FOUND;
    *out = new SizedStream(size_);
    return mapi::S_OK;
  }
  HRESULT SaveChanges(ULONG) override { return mapi::S_OK; }

 private:
  std::string name_;
  std::uint64_t size_;
};

// The host's message, with the attachments numbered in `streamed` served
// as StreamedAttach.
class MessageWithStreams final : public mapi::Object<mapi::IMessage> {
 public:
  MessageWithStreams(mapi::Ref<mapi::Message> inner,
                     std::map<ULONG, std::pair<std::string, std::uint64_t>> streamed)
      : inner_(std::move(inner)), streamed_(std::move(streamed)) {}
  HRESULT GetProps(const mapi::PropTagArray* t, ULONG f, ULONG* c, mapi::PropValue** p) override {
    return inner_->GetProps(t, f, c, p);
  }
  HRESULT SetProps(ULONG c, const mapi::PropValue* p) override { return inner_->SetProps(c, p); }
  HRESULT DeleteProps(const mapi::PropTagArray* t) override { return inner_->DeleteProps(t); }
  HRESULT OpenProperty(ULONG tag, const mapi::Guid& iid, ULONG o, ULONG f,
                       mapi::IUnknown** out) override {
    return inner_->OpenProperty(tag, iid, o, f, out);
  }
  HRESULT SaveChanges(ULONG f) override { return inner_->SaveChanges(f); }
  HRESULT GetAttachmentTable(ULONG f, mapi::IMAPITable** t) override {
    return inner_->GetAttachmentTable(f, t);
  }
  // Attachment numbers listed in streamed_ get a StreamedAttach, and all others go to the inner
  // message. The attachment table always comes from inner, so placeholder rows still name these
  // numbers.
  HRESULT OpenAttach(ULONG n, const mapi::Guid* iid, ULONG f, mapi::IAttach** a) override {
    const auto found = streamed_.find(n);
    if (found == streamed_.end()) return inner_->OpenAttach(n, iid, f, a);
    *a = new StreamedAttach(found->second.first, found->second.second);
    return mapi::S_OK;
  }
  HRESULT CreateAttach(const mapi::Guid* iid, ULONG f, ULONG* n, mapi::IAttach** a) override {
    return inner_->CreateAttach(iid, f, n, a);
  }
  HRESULT GetRecipientTable(ULONG f, mapi::IMAPITable** t) override {
    return inner_->GetRecipientTable(f, t);
  }
  HRESULT ModifyRecipients(ULONG f, const mapi::AdrList* e) override {
    return inner_->ModifyRecipients(f, e);
  }

 private:
  mapi::Ref<mapi::Message> inner_;
  std::map<ULONG, std::pair<std::string, std::uint64_t>> streamed_;
};

// An empty optional leaves its property off the row altogether, which is not the same as 0 or
// false.
struct RecipientEntry {
  std::string address;
  std::optional<mapi::LONG> type;
  std::optional<bool> responsibility;
};

PropertyBag RecipientRow(const RecipientEntry& entry) {
  PropertyBag row;
  row.SetText(mapi::PR_DISPLAY_NAME, "Name of " + entry.address);
  row.SetText(mapi::PR_EMAIL_ADDRESS, entry.address);
  if (entry.type) row.SetLong(mapi::PR_RECIPIENT_TYPE, *entry.type);
  // Responsibility is stored as a number, 1 or 0.
  if (entry.responsibility) row.Set({mapi::PR_RESPONSIBILITY, *entry.responsibility ? 1 : 0, {}});
  return row;
}

PropertyBag ByValue(const std::string& name, std::string bytes) {
  PropertyBag bag;
  bag.SetLong(mapi::PR_ATTACH_METHOD, mapi::ATTACH_BY_VALUE);
  bag.SetText(mapi::PR_DISPLAY_NAME, name);
  bag.SetBinary(mapi::PR_ATTACH_DATA_BIN, std::move(bytes));
  return bag;
}

PropertyBag ByReference(const std::string& name, const std::string& path) {
  PropertyBag bag;
  bag.SetLong(mapi::PR_ATTACH_METHOD, mapi::ATTACH_BY_REFERENCE);
  bag.SetText(mapi::PR_DISPLAY_NAME, name);
  bag.SetText(mapi::PR_ATTACH_PATHNAME, path);
  return bag;
}

// The two answers to an attachment message, and what the submission gives.
struct AnswerCase {
  const char* name;
  ui::Answer answer;
  HRESULT result;
};
// Ok lets the submission go on with S_OK, and Cancel ends it with MAPI_E_USER_CANCEL.
constexpr AnswerCase kOkAndCancel[] = {{"ok", ui::Answer::Ok, mapi::S_OK},
                                       {"cancel", ui::Answer::Cancel, mapi::MAPI_E_USER_CANCEL}};

class SubmissionTest : public test::ProviderTest {
 protected:
  void SetUp() override {
    test::ProviderTest::SetUp();
    // When the base setup left no fixture, the modem and option settings are skipped. Option 2 is
    // the one under which a submission queues without dialling.
    if (!f_) return;
    f_->UseModem(true);
    f_->ConnectOption(2);
  }

  // A message from the host: subject, body, sender name, submit time and
  // the given recipient rows.
  mapi::Ref<mapi::Message> HostMessage(const std::vector<RecipientEntry>& recipients) {
    auto message = mapi::Message::Create();
    PropertyBag& props = message->MutableProperties();
    props.SetText(mapi::PR_SUBJECT, "Plans for 50%");
    props.SetText(mapi::PR_BODY, "The body.");
    props.SetText(mapi::PR_SENDER_NAME, "Max");
    const mapi::FileTime ft = mapi::FileTimeFromUnix(1650000000);
    // The submit time is Unix second 1650000000, packed as the FILETIME's high << 32 | low. The
    // queued message's date must come back as the same Unix seconds.
    props.Set({mapi::PR_CLIENT_SUBMIT_TIME,
               static_cast<std::int64_t>((static_cast<std::uint64_t>(ft.high) << 32) | ft.low),
               {}});
    for (const RecipientEntry& entry : recipients) message->AddRecipient(RecipientRow(entry));
    return message;
  }

  HRESULT Submit(mapi::IMessage* message) {
    // returnParam starts at 9 so the check shows that SubmitMessage wrote 0 into it. The reference
    // is never checked.
    ULONG reference = 0, returnParam = 9;
    const HRESULT hr = f_->Logon().SubmitMessage(0, message, &reference, &returnParam);
    EXPECT_EQ(returnParam, 0u);
    return hr;
  }

  const MessageList& Outgoing() { return f_->App().Manager().Outgoing(); }

};

TEST_P(SubmissionTest, RecipientsAlreadyClaimedLeaveTheMessageToOthers) {
  ASSERT_EQ(f_->LogOn(), mapi::S_OK);
  // Neither row is claimable: one is already responsible and the other has no responsibility at
  // all. Nothing is queued and MAPI_E_NOT_ME is returned.
  auto message = HostMessage({{"a@example.org", mapi::MAPI_TO, true}, {"b@example.org", {}, {}}});
  EXPECT_EQ(Submit(message.Get()), mapi::MAPI_E_NOT_ME);
  EXPECT_TRUE(Outgoing().empty());
}

TEST_P(SubmissionTest, ClaimedRecipientsAreMappedQueuedAndWrittenBack) {
  ASSERT_EQ(f_->LogOn(), mapi::S_OK);
  // Only the five rows with responsibility false are claimed. The CC type carrying the extra bit
  // and the untyped row both map to To. The row already marked true and the row without the
  // property are skipped.
  auto message = HostMessage({
      {"to@example.org", mapi::MAPI_TO, false},
      {"cc@example.org", mapi::MAPI_CC, false},
      {"bcc@example.org", mapi::MAPI_BCC, false},
      {"flagged@example.org", mapi::MAPI_CC | 0x10000000, false},
      {"untyped@example.org", {}, false},
      {"other@example.org", mapi::MAPI_TO, true},  // another transport's
      {"nobody@example.org", mapi::MAPI_TO, {}},
  });
  ASSERT_EQ(Submit(message.Get()), mapi::S_OK);

  ASSERT_EQ(Outgoing().size(), 1u);
  const Message& queued = *Outgoing().front();
  EXPECT_EQ(queued.subject, "Plans for 50%");
  EXPECT_EQ(queued.body, "The body.");
  EXPECT_EQ(queued.sender.name, "Max");
  EXPECT_EQ(queued.sender.address, "max@tavrik.example");
  EXPECT_EQ(queued.date, 1650000000);
  std::vector<std::pair<std::string, int>> recipients;
  for (const auto& r : queued.recipients) recipients.emplace_back(r->address, r->type);
  EXPECT_EQ(recipients, (std::vector<std::pair<std::string, int>>{{"to@example.org", RecipientTo},
                                                                   {"cc@example.org", RecipientCc},
                                                                   {"bcc@example.org", RecipientBcc},
                                                                   {"flagged@example.org", RecipientTo},
                                                                   {"untyped@example.org", RecipientTo}}));
  EXPECT_EQ(queued.recipients.front()->name, "Name of to@example.org");

  // Written back: the five claimed rows now say so; no exchange ran.
  std::vector<std::int64_t> responsibility;
  for (const PropertyBag& row : message->Recipients()) {
    const mapi::StoredProp* p = row.Find(mapi::PR_RESPONSIBILITY);
    responsibility.push_back(p ? p->number : -1);
  }
  // Six 1s appear: five newly claimed rows plus the other transport's own. The -1 is the row that
  // never had the property.
  EXPECT_EQ(responsibility, (std::vector<std::int64_t>{1, 1, 1, 1, 1, 1, -1}));
  // Under option 2 the submission only queues, so no dial-up happens.
  EXPECT_EQ(f_->LinkLog().dialUps, 0);
}

TEST_P(SubmissionTest, ConnectOptionZeroExchangesAtOnce) {
  f_->ConnectOption(0);
  ASSERT_EQ(f_->LogOn(), mapi::S_OK);
  auto message = HostMessage({{"to@example.org", mapi::MAPI_TO, false}});
  ASSERT_EQ(Submit(message.Get()), mapi::S_OK);
  // Option 0 dials up once during the submission itself, and the message is still queued and
  // claimed.
  EXPECT_EQ(f_->LinkLog().dialUps, 1);
  EXPECT_EQ(message->Recipients()[0].Find(mapi::PR_RESPONSIBILITY)->number, 1);
  EXPECT_EQ(Outgoing().size(), 1u);
}

TEST_P(SubmissionTest, AWorkstationWithoutTheModemQueuesInTheDatabase) {
  // Without the modem the message and its attachment go to the database tables instead of the
  // in-memory outgoing list.
  f_->UseModem(false);
  ASSERT_EQ(f_->LogOn(), mapi::S_OK);
  auto message = HostMessage({{"to@example.org", mapi::MAPI_TO, false}});
  message->AddAttachment(ByValue("notes.txt", "some notes"));
  ASSERT_EQ(Submit(message.Get()), mapi::S_OK);
  EXPECT_TRUE(Outgoing().empty());
  EXPECT_EQ(CountRows(f_->Db(), "SentMessages"), 1);
  EXPECT_EQ(CountRows(f_->Db(), db::kSentAttachments), 1);
  EXPECT_EQ(message->Recipients()[0].Find(mapi::PR_RESPONSIBILITY)->number, 1);
}

TEST_P(SubmissionTest, AttachmentsByValueByReferenceAndThroughAStream) {
  ASSERT_EQ(f_->LogOn(), mapi::S_OK);
  auto message = HostMessage({{"to@example.org", mapi::MAPI_TO, false}});
  // At five bytes over kInlineBinaryLimit, this attachment cannot be read inline. The repeating i
  // % 251 pattern makes a shifted or truncated copy fail the comparison.
  std::string large(mapi::kInlineBinaryLimit + 5, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i % 251);
  message->AddAttachment(ByValue("small.txt", "abc"));
  message->AddAttachment(ByValue("large.bin", large));
  PropertyBag linked;
  linked.SetLong(mapi::PR_ATTACH_METHOD, mapi::ATTACH_BY_REFERENCE);
  linked.SetText(mapi::PR_DISPLAY_NAME, "Report");
  linked.SetText(mapi::PR_ATTACH_PATHNAME, "/srv/share/report.pdf");
  message->AddAttachment(std::move(linked));
  PropertyBag embedded;
  embedded.SetLong(mapi::PR_ATTACH_METHOD, 5);
  embedded.SetText(mapi::PR_DISPLAY_NAME, "Embedded");
  message->AddAttachment(std::move(embedded));
  PropertyBag noData;
  noData.SetLong(mapi::PR_ATTACH_METHOD, mapi::ATTACH_BY_VALUE);
  noData.SetText(mapi::PR_DISPLAY_NAME, "Nothing");
  message->AddAttachment(std::move(noData));

  ASSERT_EQ(Submit(message.Get()), mapi::S_OK);
  EXPECT_TRUE(f_->Boxes().Shown().empty());
  ASSERT_EQ(Outgoing().size(), 1u);
  const auto& attachments = Outgoing().front()->attachments;
  // Five attachments go in and four come out. The fourth has empty names and no bytes, and no box
  // is shown.
  ASSERT_EQ(attachments.size(), 4u);
  auto it = attachments.begin();
  const auto bytes = [](const Attachment& a) {
    return std::string(reinterpret_cast<const char*>(a.data.get()), a.size);
  };
  EXPECT_EQ((*it)->fileName, "small.txt");
  EXPECT_EQ((*it)->displayName, "small.txt");
  EXPECT_EQ(bytes(**it), "abc");
  ++it;
  EXPECT_EQ((*it)->size, large.size());
  EXPECT_EQ(bytes(**it), large);
  ++it;
  EXPECT_EQ((*it)->fileName, "/srv/share/report.pdf");
  EXPECT_EQ((*it)->displayName, "Report");
  // The reference keeps its path as fileName and carries no bytes on the modem workstation.
  EXPECT_EQ((*it)->size, 0u);
  ++it;
  EXPECT_EQ((*it)->fileName, "");
  EXPECT_EQ((*it)->displayName, "");
  EXPECT_EQ((*it)->size, 0u);
}

// The size check, with streams that report their size without holding it.
TEST_P(SubmissionTest, AnAttachmentOf4GiBIsTooBigAndCancelStopsTheSending) {
  for (const AnswerCase& c : kOkAndCancel) {
    SCOPED_TRACE(c.name);
    // Each answer runs on a fresh fixture, so the modem and option settings from SetUp are
    // repeated here.
    Fresh();
    f_->UseModem(true);
    f_->ConnectOption(2);
    ASSERT_EQ(f_->LogOn(), mapi::S_OK);
    auto inner = HostMessage({{"to@example.org", mapi::MAPI_TO, false}});
    // Two empty by-value rows reserve attachment numbers whose contents the wrapper replaces. 2^32
    // bytes is too big, while 100000 bytes passes.
    const ULONG tooBig = inner->AddAttachment(ByValue("placeholder", ""));
    const ULONG fits = inner->AddAttachment(ByValue("placeholder", ""));
    auto message = mapi::Ref<mapi::IMessage>::Adopt(new MessageWithStreams(
        inner, {{tooBig, {"huge.iso", std::uint64_t{1} << 32}}, {fits, {"big.iso", 100000}}}));
    f_->Boxes().Script({c.answer});
    EXPECT_EQ(Submit(message.Get()), c.result);
    EXPECT_EQ(f_->Boxes().Texts(), Strings{Text(strings::IDS_ATTACHMENT_TOO_BIG, "huge.iso")});
    if (c.answer == ui::Answer::Ok) {
      ASSERT_EQ(Outgoing().size(), 1u);
      const auto& attachments = Outgoing().front()->attachments;
      ASSERT_EQ(attachments.size(), 1u);
      EXPECT_EQ(attachments.front()->displayName, "big.iso");
      EXPECT_EQ(attachments.front()->size, 100000u);
    } else {
      EXPECT_TRUE(Outgoing().empty());
      // After a cancel, the claim written back for the recipient is 0, not 1.
      EXPECT_FALSE(inner->Recipients()[0].Find(mapi::PR_RESPONSIBILITY)->number);
    }
  }
}

TEST_P(SubmissionTest, OkOn1062ForTheSecondOfThreeAttachmentsSendsTheOtherTwo) {
  ASSERT_EQ(f_->LogOn(), mapi::S_OK);
  auto message = HostMessage({{"to@example.org", mapi::MAPI_TO, false}});
  message->AddAttachment(ByValue("one.txt", "1"));
  PropertyBag broken;
  broken.SetLong(mapi::PR_ATTACH_METHOD, mapi::ATTACH_BY_VALUE);
  broken.SetText(mapi::PR_DISPLAY_NAME, "two.txt");
  // The data is stored under the long type, so it cannot be read as binary. That raises the
  // attach-error box, and Ok drops only this attachment.
  broken.SetLong(mapi::ChangeType(mapi::PR_ATTACH_DATA_BIN, mapi::PT_LONG), 2);
  message->AddAttachment(std::move(broken));
  message->AddAttachment(ByValue("three.txt", "3"));
  f_->Boxes().Script({ui::Answer::Ok});
  ASSERT_EQ(Submit(message.Get()), mapi::S_OK);
  EXPECT_EQ(f_->Boxes().Texts(), Strings{Text(strings::IDS_ATTACH_ERROR, "two.txt")});
  ASSERT_EQ(Outgoing().size(), 1u);
  Strings names;
  for (const auto& a : Outgoing().front()->attachments) names.push_back(a->displayName);
  EXPECT_EQ(names, (Strings{"one.txt", "three.txt"}));
}

// The modem workstation cannot read another workstation's files: a file by
// reference goes into the database with its bytes, or is refused as a
// by-value attachment is (1062 unreadable, 1096 at 4 GB, sparse here).
TEST_P(SubmissionTest, AnotherWorkstationSendsTheBytesOfAFileByReference) {
  // The report is 70000 bytes of the i % 253 pattern, large enough to span many reads.
  std::string report(70000, '\0');
  for (std::size_t i = 0; i < report.size(); ++i) report[i] = static_cast<char>(i % 253);
  QTemporaryDir files;  // outlives the fixtures
  ASSERT_TRUE(files.isValid());
  const auto pathOf = [&](const char* name) { return files.filePath(name).toStdString(); };
  const std::string reportPath = pathOf("report.pdf");
  std::ofstream(reportPath, std::ios::binary) << report;
  const std::string emptyPath = pathOf("empty.txt");
  std::ofstream{emptyPath};
  const std::string hugePath = pathOf("huge.iso");
  std::ofstream{hugePath};
  // resize_file stretches the empty file to 2^32 bytes, 4 GiB, without writing data.
  std::filesystem::resize_file(hugePath, std::uint64_t{1} << 32);

  for (const AnswerCase& c : kOkAndCancel) {
    SCOPED_TRACE(c.name);
    Fresh();
    f_->UseModem(false);
    f_->ConnectOption(2);
    ASSERT_EQ(f_->LogOn(), mapi::S_OK);
    auto message = HostMessage({{"to@example.org", mapi::MAPI_TO, false}});
    message->AddAttachment(ByReference("Report", reportPath));
    // gone.txt is never created, so reading it fails.
    message->AddAttachment(ByReference("Gone", pathOf("gone.txt")));
    message->AddAttachment(ByReference("Empty", emptyPath));
    message->AddAttachment(ByReference("Huge", hugePath));
    // Two answers are queued for the two possible boxes. A Cancel on the first stops the
    // submission, so only one box text is recorded.
    f_->Boxes().Script({c.answer, c.answer});
    EXPECT_EQ(Submit(message.Get()), c.result);

    MessageStore store;
    MessageList sent;
    // The sent message is read back from the database the submission wrote to.
    store.TakeSentMessages(f_->Db(), sent);
    if (c.answer == ui::Answer::Cancel) {
      EXPECT_EQ(f_->Boxes().Texts(), Strings{Text(strings::IDS_ATTACH_ERROR, "Gone")});
      EXPECT_TRUE(sent.empty());
      continue;
    }
    EXPECT_EQ(f_->Boxes().Texts(), (Strings{Text(strings::IDS_ATTACH_ERROR, "Gone"),
                                            Text(strings::IDS_ATTACHMENT_TOO_BIG, "Huge")}));
    ASSERT_EQ(sent.size(), 1u);
    const auto& attachments = sent.front()->attachments;
    // Gone and Huge are left out. Report arrives with its bytes, and Empty arrives with size 0 and
    // is not marked as referring to a local file.
    ASSERT_EQ(attachments.size(), 2u);
    const Attachment& first = *attachments.front();
    EXPECT_EQ(first.displayName, "Report");
    EXPECT_EQ(first.GetBaseName(), "report.pdf");
    ASSERT_EQ(first.size, report.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(first.data.get()), first.size), report);
    EXPECT_EQ(attachments.back()->displayName, "Empty");
    EXPECT_EQ(attachments.back()->size, 0u);
    EXPECT_FALSE(attachments.back()->refersToLocalFile);
  }
}

// Every test runs once per backend and is named after it.
INSTANTIATE_TEST_SUITE_P(Drivers, SubmissionTest, testing::ValuesIn(corvane::test::AllBackends()),
                         [](const auto& info) { return corvane::test::BackendName(info.param); });

}  // namespace
}  // namespace corvane::xp
