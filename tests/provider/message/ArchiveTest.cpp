/*
 * Tests the binary Archive used to store message lists: exact byte layouts, round trips, and how
 * damaged input is rejected. ByteWriter builds expected bytes in little-endian order, with helpers
 * for length-prefixed strings and the two kinds of class tag, so each test spells out the layout
 * it expects. A list element is written with a tag that either introduces a class name or refers
 * back to a class by index. Classes and objects draw indices from one counter that continues
 * across lists written to the same archive. The damage tests patch a two-message archive at known
 * offsets and check the ArchiveException cause and how many messages were kept.
 */
#include "provider/message/Archive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "provider/message/Message.h"

namespace corvane {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Cause = ArchiveException::Cause;

// Builds expected archive bytes piece by piece.
class ByteWriter {
 public:
  ByteWriter& U8(std::uint8_t v) {
    bytes.push_back(v);
    return *this;
  }
  // Low byte first, and for U32 the low half first: U32(0x01020304) gives 04 03 02 01.
  ByteWriter& U16(std::uint16_t v) { return U8(v & 0xFF).U8(v >> 8); }
  ByteWriter& U32(std::uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
  ByteWriter& Raw(std::string_view s) {
    bytes.insert(bytes.end(), s.begin(), s.end());
    return *this;
  }
  // A string with a length below 255.
  ByteWriter& Str(std::string_view s) { return U8(static_cast<std::uint8_t>(s.size())).Raw(s); }
  // A class introduced for the first time: the 0xFFFF marker, schema 1, the name's 16-bit length,
  // then the name.
  ByteWriter& NewClass(std::string_view name) {
    return U16(0xFFFF).U16(1).U16(static_cast<std::uint16_t>(name.size())).Raw(name);
  }
  // A reference to a class already written: its index with the top bit set, so class 3 gives
  // 0x8003, bytes 03 80.
  ByteWriter& OldClass(std::uint16_t index) { return U16(0x8000 | index); }
  // The sender as written for a message without one: version word 2, empty name and address, and
  // type 0.
  ByteWriter& EmptySender() { return U32(2).Str("").Str("").U32(0); }
  Bytes bytes;
};

// Positive and below 2^31, so it fits the signed 32-bit time field unchanged.
constexpr std::time_t kDate = 0x5F000000;

std::unique_ptr<Message> EmptyMessage() {
  auto message = std::make_unique<Message>();
  message->date = kDate;
  return message;
}

// Fills every field: To and Cc recipients, a 300-byte attachment whose bytes are i*7 cut to eight
// bits, and a size-0 attachment with no data. The tag goes into the texts. "linked.doc" is relied
// on later to locate the second message.
std::unique_ptr<Message> FullMessage(const std::string& tag) {
  auto message = std::make_unique<Message>();
  message->date = kDate + 60;
  message->subject = "Subject " + tag;
  message->body = "Body of " + tag + "\r\nsecond line";
  message->sender.name = "Sender " + tag;
  message->sender.address = "sender@example.org";
  for (std::int32_t type : {RecipientTo, RecipientCc}) {
    auto r = std::make_unique<Recipient>(type);
    r->name = "Name " + tag + std::to_string(type);
    r->address = "r" + std::to_string(type) + "@example.org";
    message->recipients.push_back(std::move(r));
  }
  auto a = std::make_unique<Attachment>();
  a->fileName = "file-" + tag + ".bin";
  a->displayName = "File " + tag;
  a->size = 300;
  a->data = std::make_unique<std::uint8_t[]>(a->size);
  for (std::uint32_t i = 0; i < a->size; ++i) a->data[i] = static_cast<std::uint8_t>(i * 7);
  message->attachments.push_back(std::move(a));
  auto empty = std::make_unique<Attachment>();
  empty->fileName = "/path/to/linked.doc";
  empty->displayName = "linked.doc";
  message->attachments.push_back(std::move(empty));
  return message;
}

// Writes one list through SerializeMessageList and returns the bytes. Load reads one list back
// with the same function and requires that nothing is left over.
Bytes Store(MessageList& list) {
  Archive ar;
  SerializeMessageList(ar, list);
  return ar.TakeBytes();
}

MessageList Load(const Bytes& bytes) {
  Archive ar(bytes);
  MessageList list;
  SerializeMessageList(ar, list);
  EXPECT_TRUE(ar.AtEnd());
  return list;
}

// Compares field by field. Attachment bytes are compared only when size is nonzero; for size 0,
// only whether both buffers are null.
void ExpectSameMessage(const Message& a, const Message& b) {
  EXPECT_EQ(a.date, b.date);
  EXPECT_EQ(a.subject, b.subject);
  EXPECT_EQ(a.body, b.body);
  EXPECT_EQ(a.sender.name, b.sender.name);
  EXPECT_EQ(a.sender.address, b.sender.address);
  EXPECT_EQ(a.sender.type, b.sender.type);
  ASSERT_EQ(a.recipients.size(), b.recipients.size());
  for (auto ra = a.recipients.begin(), rb = b.recipients.begin(); ra != a.recipients.end();
       ++ra, ++rb) {
    EXPECT_EQ((*ra)->name, (*rb)->name);
    EXPECT_EQ((*ra)->address, (*rb)->address);
    EXPECT_EQ((*ra)->type, (*rb)->type);
  }
  ASSERT_EQ(a.attachments.size(), b.attachments.size());
  for (auto aa = a.attachments.begin(), ab = b.attachments.begin(); aa != a.attachments.end();
       ++aa, ++ab) {
    EXPECT_EQ((*aa)->fileName, (*ab)->fileName);
    EXPECT_EQ((*aa)->displayName, (*ab)->displayName);
    ASSERT_EQ((*aa)->size, (*ab)->size);
    EXPECT_EQ((*aa)->data == nullptr, (*ab)->data == nullptr);
    if ((*aa)->size) {
      EXPECT_EQ(0, std::memcmp((*aa)->data.get(), (*ab)->data.get(), (*aa)->size));
    }
  }
}

// Exact bytes.

TEST(ArchiveBytes, EmptyMessage) {
  Archive ar;
  EmptyMessage()->Serialize(ar);
  // A message: version 2, date, subject, body, sender, then 16-bit counts of recipients and
  // attachments, both 0 here.
  Bytes expected = ByteWriter()
                       .U32(2)
                       .U32(static_cast<std::uint32_t>(kDate))
                       .Str("")
                       .Str("")
                       .EmptySender()
                       .U16(0)
                       .U16(0)
                       .bytes;
  EXPECT_EQ(ar.Bytes(), expected);
}

TEST(ArchiveBytes, AttachmentOfSizeZeroHasNoDataBytes) {
  Attachment attachment;
  attachment.fileName = "a.txt";
  attachment.displayName = "A";
  Archive ar;
  attachment.Serialize(ar);
  // An attachment: version 1, file name, display name, a 32-bit size, then exactly that many data
  // bytes, none for size 0.
  EXPECT_EQ(ar.Bytes(), ByteWriter().U32(1).Str("a.txt").Str("A").U32(0).bytes);

  Bytes bytes = ar.TakeBytes();
  Archive in(bytes);
  Attachment loaded;
  loaded.Serialize(in);
  EXPECT_TRUE(in.AtEnd());
  // Reading size 0 leaves data null.
  EXPECT_EQ(loaded.size, 0u);
  EXPECT_EQ(loaded.data, nullptr);
  EXPECT_EQ(loaded.fileName, "a.txt");
}

TEST(ArchiveBytes, AttachmentWithData) {
  Attachment attachment;
  attachment.size = 3;
  attachment.data = std::make_unique<std::uint8_t[]>(3);
  attachment.data[0] = 0xAA;
  attachment.data[1] = 0x00;
  attachment.data[2] = 0xFF;
  Archive ar;
  attachment.Serialize(ar);
  EXPECT_EQ(ar.Bytes(), ByteWriter().U32(1).Str("").Str("").U32(3).U8(0xAA).U8(0).U8(0xFF).bytes);
}

TEST(ArchiveBytes, Recipient) {
  Recipient recipient(RecipientBcc);
  recipient.name = "Ann";
  recipient.address = "ann@example.org";
  Archive ar;
  recipient.Serialize(ar);
  // A recipient: version 2, name, address and the type as a 32-bit word, 3 for Bcc.
  EXPECT_EQ(ar.Bytes(), ByteWriter().U32(2).Str("Ann").Str("ann@example.org").U32(3).bytes);
}

TEST(ArchiveBytes, TwoMessagesUseFullThenShortClassTags) {
  MessageList list;
  for (int i = 0; i < 2; ++i) {
    auto m = EmptyMessage();
    auto r = std::make_unique<Recipient>(RecipientTo);
    r->address = "x";
    m->recipients.push_back(std::move(r));
    auto a = std::make_unique<Attachment>();
    m->attachments.push_back(std::move(a));
    list.push_back(std::move(m));
  }
  ByteWriter w;
  // The list starts with its 16-bit count, 2, and then each message follows its class tag.
  w.U16(2);
  // Message: class 1, object 2; Recipient: class 3, object 4;
  // Attachment: class 5, object 6.
  auto body = [&](bool first) {
    w.U32(2).U32(static_cast<std::uint32_t>(kDate)).Str("").Str("").EmptySender();
    w.U16(1);
    // The first object of each class introduces its name; later ones refer back to that class's
    // index.
    first ? w.NewClass("Recipient") : w.OldClass(3);
    w.U32(2).Str("").Str("x").U32(1);
    w.U16(1);
    first ? w.NewClass("Attachment") : w.OldClass(5);
    w.U32(1).Str("").Str("").U32(0);
  };
  w.NewClass("Message");
  body(true);
  w.OldClass(1);
  body(false);
  EXPECT_EQ(Store(list), w.bytes);
  MessageList loaded = Load(w.bytes);
  ASSERT_EQ(loaded.size(), 2u);
  for (auto& m : loaded) {
    ASSERT_EQ(m->recipients.size(), 1u);
    EXPECT_EQ(m->recipients.front()->address, "x");
    EXPECT_EQ(m->attachments.size(), 1u);
  }
}

TEST(ArchiveBytes, ClassIndexFollowsObjectsWrittenBefore) {
  // The first message has no attachment, so Attachment is introduced later
  // and takes the next free index after everything written before it.
  MessageList list;
  list.push_back(EmptyMessage());
  auto second = EmptyMessage();
  second->attachments.push_back(std::make_unique<Attachment>());
  second->attachments.push_back(std::make_unique<Attachment>());
  list.push_back(std::move(second));
  ByteWriter w;
  w.U16(2).NewClass("Message");  // class 1, object 2
  w.U32(2).U32(static_cast<std::uint32_t>(kDate)).Str("").Str("").EmptySender().U16(0).U16(0);
  w.OldClass(1);  // object 3
  w.U32(2).U32(static_cast<std::uint32_t>(kDate)).Str("").Str("").EmptySender().U16(0);
  // The second message has no recipients, so the next count is its two attachments. The new
  // Attachment class takes index 4 because 1 to 3 went to Message and the two messages.
  w.U16(2).NewClass("Attachment");  // class 4, object 5
  w.U32(1).Str("").Str("").U32(0);
  w.OldClass(4);  // object 6
  w.U32(1).Str("").Str("").U32(0);
  EXPECT_EQ(Store(list), w.bytes);
  EXPECT_EQ(Load(w.bytes).size(), 2u);
}

// A string length and the exact prefix expected before its characters.
struct StringCase {
  const char* name;
  std::size_t length;
  Bytes prefix;
};

void PrintTo(const StringCase& c, std::ostream* os) { *os << c.name; }

class ArchiveStringLength : public testing::TestWithParam<StringCase> {};

// Writes a string of c.length characters and compares prefix plus characters. It then reads the
// string back and requires the archive to be used up.
TEST_P(ArchiveStringLength, PrefixAndRoundTrip) {
  const StringCase& c = GetParam();
  std::string text(c.length, 's');
  Archive ar;
  ar.WriteString(text);
  Bytes expected = c.prefix;
  expected.insert(expected.end(), text.begin(), text.end());
  EXPECT_EQ(ar.Bytes(), expected);
  Bytes bytes = ar.TakeBytes();
  Archive in(bytes);
  EXPECT_EQ(in.ReadString(), text);
  EXPECT_TRUE(in.AtEnd());
}

// Lengths below 255 take one byte. 255 to 65533 take 0xFF and a 16-bit length, so 65533 is FF FD
// FF. From 65534 on, 0xFF and 0xFFFF escape to a 32-bit length, so 70000 (0x11170) is FF FF FF 70
// 11 01 00.
INSTANTIATE_TEST_SUITE_P(
    Forms, ArchiveStringLength,
    testing::Values(StringCase{"Empty", 0, {0x00}}, StringCase{"Length254", 254, {0xFE}},
                    StringCase{"Length255", 255, {0xFF, 0xFF, 0x00}},
                    StringCase{"Length65533", 65533, {0xFF, 0xFD, 0xFF}},
                    StringCase{"Length65534", 65534, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
                    StringCase{"Length70000", 70000, {0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}}),
    [](const auto& info) { return std::string(info.param.name); });

// 254 is the longest subject with a one-byte length; 255 switches to 0xFF followed by a 16-bit
// length.
TEST(ArchiveBytes, SubjectOf254And255Characters) {
  for (std::size_t length : {254u, 255u}) {
    auto m = EmptyMessage();
    m->subject.assign(length, 'x');
    Archive ar;
    m->Serialize(ar);
    ByteWriter w;
    w.U32(2).U32(static_cast<std::uint32_t>(kDate));
    if (length < 255)
      w.U8(static_cast<std::uint8_t>(length));
    else
      w.U8(0xFF).U16(static_cast<std::uint16_t>(length));
    w.Raw(m->subject).Str("").EmptySender().U16(0).U16(0);
    EXPECT_EQ(ar.Bytes(), w.bytes) << length;
  }
}

// The reader accepts a longer form than needed: "abc" as 0xFF with a 16-bit 3, and "de" in the
// full 32-bit form.
TEST(ArchiveBytes, ShortLengthInLongerFormIsAccepted) {
  Bytes bytes = ByteWriter().U8(0xFF).U16(3).Raw("abc").U8(0xFF).U16(0xFFFF).U32(2).Raw("de").bytes;
  Archive in(bytes);
  EXPECT_EQ(in.ReadString(), "abc");
  EXPECT_EQ(in.ReadString(), "de");
}

// Counts take 16 bits up to 0xFFFE. 0xFFFF marks an escape to a 32-bit count, so writing 0xFFFF
// itself takes six bytes.
TEST(ArchiveBytes, CountForms) {
  Archive ar;
  ar.WriteCount(0xFFFE);
  ar.WriteCount(0xFFFF);
  EXPECT_EQ(ar.Bytes(), ByteWriter().U16(0xFFFE).U16(0xFFFF).U32(0xFFFF).bytes);
}

TEST(ArchiveBytes, TimeIsSigned32Bits) {
  Archive ar;
  // Times are signed 32-bit values: -1 is written as FFFFFFFF and reads back as -1.
  ar.WriteTime(-1);
  ar.WriteTime(0x7FFFFFFF);
  ar.WriteTime(std::time_t{0x7FFFFFFF} + 100);  // out of range: clamped
  EXPECT_EQ(ar.Bytes(), ByteWriter().U32(0xFFFFFFFF).U32(0x7FFFFFFF).U32(0x7FFFFFFF).bytes);
  Bytes bytes = ar.TakeBytes();
  Archive in(bytes);
  EXPECT_EQ(in.ReadTime(), -1);
  EXPECT_EQ(in.ReadTime(), 0x7FFFFFFF);
}

// A version word of 1 instead of the written 2 still loads, and type 2 reads as RecipientCc.
TEST(ArchiveLoad, VersionWordIsIgnored) {
  Bytes bytes = ByteWriter().U32(1).Str("Ann").Str("ann@example.org").U32(2).bytes;
  Archive in(bytes);
  Recipient r;
  r.Serialize(in);
  EXPECT_EQ(r.name, "Ann");
  EXPECT_EQ(r.address, "ann@example.org");
  EXPECT_EQ(r.type, RecipientCc);
}

TEST(ArchiveLoad, LongClassIndexForm) {
  // 0x7FFF followed by the class index with the high bit set.
  Bytes bytes = ByteWriter()
                    .U16(2)
                    .NewClass("Recipient")
                    .U32(2).Str("a").Str("b").U32(1)
                    .U16(0x7FFF).U32(0x80000001)
                    .U32(2).Str("c").Str("d").U32(2)
                    .bytes;
  // Recipient is class 1 and the first element object 2. The second element names class 1 through
  // the long form.
  Archive in(bytes);
  std::list<std::unique_ptr<Recipient>> list;
  in.SerializeList(list);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list.back()->address, "d");
}

// Round trips.

TEST(ArchiveRoundTrip, MessagesWithEverything) {
  MessageList list;
  list.push_back(FullMessage("one"));
  list.push_back(EmptyMessage());
  list.push_back(FullMessage("three"));
  // The 300-character subject and 70000-character body exercise the 16-bit and 32-bit string
  // lengths in a full round trip.
  list.front()->subject.assign(300, 'S');
  list.front()->body.assign(70000, 'B');
  Bytes bytes = Store(list);
  MessageList loaded = Load(bytes);
  ASSERT_EQ(loaded.size(), list.size());
  for (auto a = list.begin(), b = loaded.begin(); a != list.end(); ++a, ++b)
    ExpectSameMessage(**a, **b);
  // The loaded message's id is 0 after reading.
  EXPECT_EQ(loaded.front()->id, 0);
  // Writing what was read gives back the same bytes.
  EXPECT_EQ(Store(loaded), bytes);
}

TEST(ArchiveRoundTrip, TwoListsShareOneIndexSequence) {
  // The storage file: outgoing queue, then incoming queue.
  MessageList outgoing, incoming;
  outgoing.push_back(FullMessage("out"));
  incoming.push_back(FullMessage("in1"));
  incoming.push_back(FullMessage("in2"));
  Archive ar;
  SerializeMessageList(ar, outgoing);
  SerializeMessageList(ar, incoming);
  Bytes bytes = ar.TakeBytes();

  // Both lists must be read from one archive in the order written: the incoming list refers to the
  // Message class by an index assigned while the outgoing list was written.
  Archive in(bytes);
  MessageList out2, in2;
  SerializeMessageList(in, out2);
  SerializeMessageList(in, in2);
  EXPECT_TRUE(in.AtEnd());
  ASSERT_EQ(out2.size(), 1u);
  ASSERT_EQ(in2.size(), 2u);
  ExpectSameMessage(*outgoing.front(), *out2.front());
  ExpectSameMessage(*incoming.back(), *in2.back());
}

TEST(ArchiveRoundTrip, EmptyList) {
  MessageList list;
  Bytes bytes = Store(list);
  // An empty list is only its 16-bit count, 0.
  EXPECT_EQ(bytes, ByteWriter().U16(0).bytes);
  EXPECT_TRUE(Load(bytes).empty());
}

// A nonzero size with no data buffer cannot be written and raises WriteFailed.
TEST(ArchiveStore, AttachmentWithSizeButNoDataFails) {
  Attachment attachment;
  attachment.size = 10;
  Archive ar;
  try {
    attachment.Serialize(ar);
    FAIL() << "no exception";
  } catch (const ArchiveException& e) {
    EXPECT_EQ(e.GetCause(), Cause::WriteFailed);
  }
}

// Damaged archives.

Bytes GoodArchive() {
  // Two full messages, "a" and "b", written as one list; every damage case starts from these
  // bytes.
  MessageList list;
  list.push_back(FullMessage("a"));
  list.push_back(FullMessage("b"));
  return Store(list);
}

// Damage helpers.
Bytes Truncate(Bytes bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

// Overwrites bytes starting at offset. at() throws if the patch runs past the end.
Bytes Patch(Bytes bytes, std::size_t offset, std::initializer_list<std::uint8_t> values) {
  for (std::uint8_t v : values) bytes.at(offset++) = v;
  return bytes;
}

// Inverts all eight bits of one byte.
Bytes FlipByte(Bytes bytes, std::size_t offset) {
  bytes.at(offset) ^= 0xFF;
  return bytes;
}

// Offsets in GoodArchive(): count at 0, the "Message" class tag at 2.
constexpr std::size_t kSchemaOffset = 4;
// The schema word at 4 and the 16-bit name length at 6 put the name at 8.
constexpr std::size_t kClassNameOffset = 8;
constexpr std::size_t kFirstMessageData = 15;
// "Message" fills offsets 8 to 14, so the first message's version word starts at 15, its date at
// 19 and its subject length at 23.
constexpr std::size_t kSubjectOffset = kFirstMessageData + 8;

// Offset of the first occurrence of text at or after from. A missing text fails the test and
// returns the size.
std::size_t Find(const Bytes& bytes, std::string_view text, std::size_t from = 0) {
  auto at = std::search(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(),
                        text.begin(), text.end());
  EXPECT_NE(at, bytes.end()) << text;
  return static_cast<std::size_t>(at - bytes.begin());
}

// A damage function applied to GoodArchive(), the cause expected in the exception, and how many
// messages the list still holds afterwards.
struct CorruptCase {
  const char* name;
  std::function<Bytes(const Bytes&)> damage;
  Cause cause;
  std::size_t messagesKept;
};

void PrintTo(const CorruptCase& c, std::ostream* os) { *os << c.name; }

class ArchiveCorrupt : public testing::TestWithParam<CorruptCase> {};

// Reading must throw with the expected cause at an offset within the input. Messages completed
// before the failure stay in the list, and each must be message "a".
TEST_P(ArchiveCorrupt, RaisesArchiveError) {
  const CorruptCase& c = GetParam();
  const Bytes good = GoodArchive();
  const Bytes bad = c.damage(good);
  Archive in(bad);
  MessageList list;
  try {
    SerializeMessageList(in, list);
    FAIL() << "no exception";
  } catch (const ArchiveException& e) {
    EXPECT_EQ(e.GetCause(), c.cause) << e.what();
    EXPECT_LE(e.Offset(), bad.size());
  }
  EXPECT_EQ(list.size(), c.messagesKept);
  for (auto& m : list) EXPECT_EQ(m->subject, "Subject a");
}

// Gives the offset of the second message's 16-bit tag, which the tag cases overwrite.
std::size_t SecondMessageTag(const Bytes& good) {
  // The second message's short class tag follows the first message's last
  // attachment: display name "linked.doc" (after its length byte 10), then
  // size 0.
  return Find(good, "\nlinked.doc") + 11 + 4;
}

// Truncations split into two causes. A count or length that promises more bytes than remain gives
// TooLarge. A fixed-size field that runs past the end gives Truncated. CountOnly has count 2 with
// nothing after it, so it gives TooLarge, and so do cuts inside the first message's class name,
// subject or attachment data.
INSTANTIATE_TEST_SUITE_P(
    Table, ArchiveCorrupt,
    testing::Values(
        CorruptCase{"Empty", [](const Bytes&) { return Bytes{}; }, Cause::Truncated, 0},
        CorruptCase{"HalfCount", [](const Bytes& b) { return Truncate(b, 1); }, Cause::Truncated, 0},
        CorruptCase{"CountOnly", [](const Bytes& b) { return Truncate(b, 2); }, Cause::TooLarge, 0},
        CorruptCase{"InsideClassName", [](const Bytes& b) { return Truncate(b, 10); },
                    Cause::TooLarge, 0},
        CorruptCase{"InsideSubject",
                    [](const Bytes& b) { return Truncate(b, kSubjectOffset + 3); }, Cause::TooLarge,
                    0},
        CorruptCase{"InsideAttachmentData",
                    [](const Bytes& b) { return Truncate(b, Find(b, "File a") + 20); },
                    Cause::TooLarge, 0},
        CorruptCase{"InsideSecondMessage",
                    [](const Bytes& b) { return Truncate(b, SecondMessageTag(b) + 5); },
                    Cause::Truncated, 1},
        CorruptCase{"LastByteMissing", [](const Bytes& b) { return Truncate(b, b.size() - 1); },
                    Cause::Truncated, 1},
        CorruptCase{"WrongSchema", [](const Bytes& b) { return Patch(b, kSchemaOffset, {2, 0}); },
                    Cause::BadSchema, 0},
        CorruptCase{"UnknownClass",
                    [](const Bytes& b) { return Patch(b, kClassNameOffset, {'N'}); },
                    Cause::UnknownClass, 0},
        CorruptCase{"RecipientWhereMessageBelongs",
                    [](const Bytes& b) {
                      Bytes bad = b;
                      // "Message" -> "Recipie" would be unknown; rename the
                      // list's class to a known one of the same length.
                      bad = Patch(bad, kClassNameOffset - 2, {9, 0});
                      // The seven bytes of "Message" give way to the nine of "Recipient", matching
                      // the length just patched to 9. The archive grows by two bytes.
                      bad.erase(bad.begin() + kClassNameOffset, bad.begin() + kClassNameOffset + 7);
                      std::string_view name = "Recipient";
                      bad.insert(bad.begin() + kClassNameOffset, name.begin(), name.end());
                      return bad;
                    },
                    Cause::WrongClass, 0},
        CorruptCase{"CountLargerThanInput",
                    [](const Bytes& b) { return Patch(b, 0, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}); },
                    Cause::TooLarge, 0},
        CorruptCase{"HugeCount", [](const Bytes& b) { return Patch(b, 0, {0xFE, 0xFF}); },
                    Cause::TooLarge, 0},
        CorruptCase{"SubjectLengthTooLarge",
                    [](const Bytes& b) { return Patch(b, kSubjectOffset, {0xFF, 0x00, 0xF0}); },
                    Cause::TooLarge, 0},
        CorruptCase{"SubjectLength4GB",
                    [](const Bytes& b) {
                      // The length byte and the first two subject characters become the 0xFF,
                      // 0xFFFF escape. The inserted 32-bit length, 0xFFFFFFFE, lies far beyond the
                      // input.
                      Bytes bad = Patch(b, kSubjectOffset, {0xFF, 0xFF, 0xFF});
                      std::uint8_t len[] = {0xFE, 0xFF, 0xFF, 0xFF};
                      bad.insert(bad.begin() + kSubjectOffset + 3, len, len + 4);
                      return bad;
                    },
                    Cause::TooLarge, 0},
        CorruptCase{"UnicodeStringMarker",
                    [](const Bytes& b) { return Patch(b, kSubjectOffset, {0xFF, 0xFE, 0xFF}); },
                    Cause::BadLength, 0},
        CorruptCase{"SixtyFourBitStringMarker",
                    [](const Bytes& b) {
                      // The same escape, but the inserted 32-bit length is 0xFFFFFFFF, which is
                      // rejected as BadLength rather than TooLarge.
                      Bytes bad = Patch(b, kSubjectOffset, {0xFF, 0xFF, 0xFF});
                      std::uint8_t len[] = {0xFF, 0xFF, 0xFF, 0xFF};
                      bad.insert(bad.begin() + kSubjectOffset + 3, len, len + 4);
                      return bad;
                    },
                    Cause::BadLength, 0},
        CorruptCase{"AttachmentSizeTooLarge",
                    [](const Bytes& b) {
                      // "File a" is six bytes, so +6 lands on the first attachment's 32-bit size,
                      // here set to 0x7FFFFFFF.
                      return Patch(b, Find(b, "File a") + 6, {0xFF, 0xFF, 0xFF, 0x7F});
                    },
                    Cause::TooLarge, 0},
        CorruptCase{"NullElement",
                    [](const Bytes& b) { return Patch(b, SecondMessageTag(b), {0, 0}); },
                    Cause::BadIndex, 1},
        CorruptCase{"BackReference",
                    [](const Bytes& b) { return Patch(b, SecondMessageTag(b), {2, 0}); },
                    Cause::BadIndex, 1},
        CorruptCase{"ObjectIndexNotYetWritten",
                    [](const Bytes& b) { return Patch(b, SecondMessageTag(b), {0x00, 0x40}); },
                    Cause::BadIndex, 1},
        CorruptCase{"ClassIndexIsAnObject",
                    [](const Bytes& b) { return Patch(b, SecondMessageTag(b), {2, 0x80}); },
                    Cause::BadIndex, 1},
        CorruptCase{"ClassIndexZero",
                    [](const Bytes& b) { return Patch(b, SecondMessageTag(b), {0, 0x80}); },
                    Cause::BadIndex, 1},
        CorruptCase{"ClassIndexOutOfRange",
                    [](const Bytes& b) { return Patch(b, SecondMessageTag(b), {0x00, 0xC0}); },
                    Cause::BadIndex, 1},
        CorruptCase{"LongClassIndexOutOfRange",
                    [](const Bytes& b) {
                      // The tag cases replace the second message's 0x8001. 0 is a null element, 2
                      // an object reference, 0x4000 an object not yet written, 0x8002 an object
                      // rather than a class, 0x8000 class zero and 0xC000 class 0x4000, all
                      // BadIndex. Here the tag becomes the long-form escape 0x7FFF, and the
                      // inserted value 0x80001000 names class 0x1000, which does not exist.
                      Bytes bad = Patch(b, SecondMessageTag(b), {0xFF, 0x7F});
                      std::uint8_t wide[] = {0x00, 0x10, 0x00, 0x80};
                      bad.insert(bad.begin() + static_cast<std::ptrdiff_t>(SecondMessageTag(b)) + 2,
                                 wide, wide + 4);
                      return bad;
                    },
                    Cause::BadIndex, 1},
        CorruptCase{"ShortClassTagOfOtherClass",
                    [](const Bytes& b) {
                      // Class 3 is "Recipient".
                      return Patch(b, SecondMessageTag(b), {3, 0x80});
                    },
                    Cause::WrongClass, 1},
        CorruptCase{"FlippedClassTag",
                    [](const Bytes& b) { return FlipByte(b, SecondMessageTag(b) + 1); },
                    Cause::BadIndex, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ArchiveCorruptSweep, EveryTruncationAndFlipIsHandled) {
  // Every prefix of a good archive, and every single flipped byte, either
  // loads or raises ArchiveException; nothing else escapes.
  const Bytes good = GoodArchive();
  // Every proper prefix, down to the empty one, must throw, since a complete load needs the last
  // byte.
  for (std::size_t size = 0; size < good.size(); ++size) {
    Bytes bad = Truncate(good, size);
    Archive in(bad);
    MessageList list;
    EXPECT_THROW(SerializeMessageList(in, list), ArchiveException) << size;
  }
  for (std::size_t offset = 0; offset < good.size(); ++offset) {
    Bytes bad = FlipByte(good, offset);
    Archive in(bad);
    MessageList list;
    try {
      SerializeMessageList(in, list);
    } catch (const ArchiveException&) {
    }
    // A flip may still load, so only the bound is checked: never more than the two messages
    // written.
    EXPECT_LE(list.size(), 2u);
  }
}

}  // namespace
}  // namespace corvane
