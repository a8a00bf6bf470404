/*
 * Exercises the in-memory MAPI message object: its property get and set rules, the recipient list
 * and its table, attachments with their streams, the save hook and reference counting. Tables are
 * read the way a provider does (count, seek, query), and recipient rows are handed back through
 * ModifyRecipients. Every buffer or row set the object returns is released with FreeBuffer or
 * FreeProws. Attachments and their streams keep changes to themselves until their own Commit and
 * SaveChanges.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/mapi/MapiObjects.h"

namespace corvane::mapi {
namespace {

// The tag is stored as given, so a tag of another type, such as the refused PT_OBJECT value below,
// goes through unchanged.
PropValue Long(ULONG tag, LONG value) {
  PropValue v{};
  v.tag = tag;
  v.value.l = value;
  return v;
}

// The value points at the caller's text with const cast away, so the text must outlive every use
// of the PropValue.
PropValue Text(ULONG tag, const char* text) {
  PropValue v{};
  v.tag = tag;
  v.value.str = const_cast<char*>(text);
  return v;
}

PropValue Bool(ULONG tag, bool value) {
  PropValue v{};
  v.tag = tag;
  v.value.b = value;
  return v;
}

// Reads every row the way the provider does: count, seek to the start,
// query that many.
RowSet* AllRows(IMAPITable* table) {
  // Uses EXPECT rather than ASSERT, because gtest's fatal assertions only compile in functions
  // returning void; on failure the result may be null, which callers check.
  ULONG count = 0;
  EXPECT_EQ(table->GetRowCount(0, &count), S_OK);
  EXPECT_EQ(table->SeekRow(BOOKMARK_BEGINNING, 0, nullptr), S_OK);
  RowSet* rows = nullptr;
  EXPECT_EQ(table->QueryRows(static_cast<LONG>(count), 0, &rows), S_OK);
  return rows;
}

TEST(MapiMessage, GetPropsReportsAbsentAndMistypedValuesAsErrors) {
  Ref<Message> message = Message::Create();
  const PropValue set[] = {Text(PR_SUBJECT, "Hello"), Long(PR_ATTACH_SIZE, 5)};
  ASSERT_EQ(message->SetProps(2, set), S_OK);

  // Asks for a present string, an absent property, a stored long requested as a string, and a
  // stored long with unspecified type.
  const ULONG tags[] = {PR_SUBJECT, PR_BODY, ChangeType(PR_ATTACH_SIZE, PT_STRING8),
                        ChangeType(PR_ATTACH_SIZE, PT_UNSPECIFIED)};
  const PropTagArray wanted{4, tags};
  ULONG count = 0;
  PropValue* props = nullptr;
  // Any per-value error makes the whole call return the warning, while count still covers every
  // requested tag.
  ASSERT_EQ(message->GetProps(&wanted, 0, &count, &props), MAPI_W_ERRORS_RETURNED);
  ASSERT_EQ(count, 4u);
  EXPECT_STREQ(props[0].value.str, "Hello");
  // An absent property comes back with its tag's type changed to PT_ERROR and MAPI_E_NOT_FOUND as
  // the value.
  EXPECT_EQ(props[1].tag, ChangeType(PR_BODY, PT_ERROR));
  EXPECT_EQ(props[1].value.err, MAPI_E_NOT_FOUND);
  // A type mismatch is also reported as PT_ERROR in place of the stored value.
  EXPECT_EQ(props[2].tag, ChangeType(PR_ATTACH_SIZE, PT_ERROR));
  // PT_UNSPECIFIED takes the stored type, so the real long tag and its value come back.
  EXPECT_EQ(props[3].tag, PR_ATTACH_SIZE);
  EXPECT_EQ(props[3].value.l, 5);
  FreeBuffer(props);

  // A value of a type the host cannot keep refuses the whole call.
  PropValue refused[] = {Text(PR_BODY, "body"), Long(PropTag(PT_OBJECT, 0x3701), 0)};
  EXPECT_EQ(message->SetProps(2, refused), E_INVALIDARG);
  // The body listed before the refused value is not stored either: SetProps checks every value
  // before keeping any.
  EXPECT_EQ(message->Properties().Find(PR_BODY), nullptr);

  // A null tag list returns every stored property, here the subject and the size.
  ASSERT_EQ(message->GetProps(nullptr, 0, &count, &props), S_OK);
  EXPECT_EQ(count, 2u);
  FreeBuffer(props);
}

TEST(MapiMessage, ClaimedRecipientRowsAreWrittenBackByRowId) {
  Ref<Message> message = Message::Create();
  const PropValue first[] = {Text(PR_DISPLAY_NAME, "Ann"), Text(PR_EMAIL_ADDRESS, "ann@x.org"),
                             Long(PR_RECIPIENT_TYPE, MAPI_TO), Bool(PR_RESPONSIBILITY, false)};
  const PropValue second[] = {Text(PR_DISPLAY_NAME, "Bob"), Long(PR_RECIPIENT_TYPE, MAPI_CC),
                              Bool(PR_RESPONSIBILITY, true)};
  AdrEntry entries[] = {{4, const_cast<PropValue*>(first)}, {3, const_cast<PropValue*>(second)}};
  const AdrList list{2, entries};
  // MODRECIP_ADD appends both recipients in the given order.
  ASSERT_EQ(message->ModifyRecipients(MODRECIP_ADD, &list), S_OK);

  Ref<IMAPITable> table;
  ASSERT_EQ(message->GetRecipientTable(0, table.Put()), S_OK);
  // The caller owns the rows and frees them with FreeProws only after writing them back.
  RowSet* rows = AllRows(table.Get());
  ASSERT_NE(rows, nullptr);
  ASSERT_EQ(rows->count, 2u);
  // Claim the first row in place, as a transport does, and hand the whole
  // set back.
  auto* responsibility = const_cast<PropValue*>(
      FindProp(rows->rows[0].count, rows->rows[0].props, PR_RESPONSIBILITY));
  ASSERT_NE(responsibility, nullptr);
  // This changes only the row set's copy; the message sees the change only through the
  // ModifyRecipients call below.
  responsibility->value.b = 1;
  // MODRECIP_MODIFY matches each row to a recipient by its row id, and the columns left unchanged
  // pass through as they were.
  EXPECT_EQ(message->ModifyRecipients(MODRECIP_MODIFY, rows), S_OK);
  FreeProws(rows);

  ASSERT_EQ(message->Recipients().size(), 2u);
  EXPECT_EQ(message->Recipients()[0].Find(PR_RESPONSIBILITY)->number, 1);
  // Columns the claim did not touch keep their values.
  EXPECT_EQ(message->Recipients()[0].Find(PR_EMAIL_ADDRESS)->bytes, "ann@x.org");
  EXPECT_EQ(message->Recipients()[1].Find(PR_DISPLAY_NAME)->bytes, "Bob");

  // An entry naming a row that does not exist changes nothing.
  const PropValue withRow[] = {Long(PR_ROWID, 1), Text(PR_DISPLAY_NAME, "Changed")};
  const PropValue stranger[] = {Long(PR_ROWID, 99), Text(PR_DISPLAY_NAME, "Eve")};
  AdrEntry modify[] = {{2, const_cast<PropValue*>(withRow)}, {2, const_cast<PropValue*>(stranger)}};
  const AdrList bad{2, modify};
  // One unknown row id fails the whole call, so the other entry is not applied either and the
  // first recipient keeps its name.
  EXPECT_EQ(message->ModifyRecipients(MODRECIP_MODIFY, &bad), MAPI_E_NOT_FOUND);
  EXPECT_EQ(message->Recipients()[0].Find(PR_DISPLAY_NAME)->bytes, "Ann");

  // Flags 0 replaces them all.
  AdrEntry only[] = {{3, const_cast<PropValue*>(second)}};
  const AdrList replace{1, only};
  // With no flags the list replaces all recipients, leaving only Bob.
  ASSERT_EQ(message->ModifyRecipients(0, &replace), S_OK);
  ASSERT_EQ(message->Recipients().size(), 1u);
  EXPECT_EQ(message->Recipients()[0].Find(PR_DISPLAY_NAME)->bytes, "Bob");
}

TEST(MapiMessage, TablesHonourColumnsAndPosition) {
  Ref<Message> message = Message::Create();
  for (const char* name : {"a", "b", "c"}) {
    PropertyBag r;
    r.SetText(PR_DISPLAY_NAME, name);
    // AddRecipient takes the bag by move, and each recipient becomes a table row in the order
    // added.
    message->AddRecipient(std::move(r));
  }
  Ref<IMAPITable> table;
  ASSERT_EQ(message->GetRecipientTable(0, table.Put()), S_OK);
  const ULONG columns[] = {PR_EMAIL_ADDRESS, PR_DISPLAY_NAME};
  const PropTagArray wanted{2, columns};
  // The columns fix which properties each row holds and in what order, whether or not a recipient
  // has them.
  ASSERT_EQ(table->SetColumns(&wanted, 0), S_OK);
  LONG sought = -1;
  // Seeking 1 from the start lands on "b", and the out value reports how many rows were actually
  // moved.
  ASSERT_EQ(table->SeekRow(BOOKMARK_BEGINNING, 1, &sought), S_OK);
  EXPECT_EQ(sought, 1);
  RowSet* rows = nullptr;
  // Asking for more rows than remain returns only the rest, not an error.
  ASSERT_EQ(table->QueryRows(10, 0, &rows), S_OK);
  ASSERT_EQ(rows->count, 2u);
  ASSERT_EQ(rows->rows[0].count, 2u);
  // A column the recipient lacks is still present, typed PT_ERROR, so positions stay aligned with
  // SetColumns.
  EXPECT_EQ(rows->rows[0].props[0].tag, ChangeType(PR_EMAIL_ADDRESS, PT_ERROR));
  EXPECT_STREQ(rows->rows[0].props[1].value.str, "b");
  EXPECT_STREQ(rows->rows[1].props[1].value.str, "c");
  FreeProws(rows);
  // At the end of the table QueryRows succeeds with an empty set, which must still be freed.
  ASSERT_EQ(table->QueryRows(10, 0, &rows), S_OK);
  EXPECT_EQ(rows->count, 0u);
  FreeProws(rows);
}

TEST(MapiMessage, AttachmentsReachTheMessageAtTheirSaveChanges) {
  Ref<Message> message = Message::Create();
  ULONG number = 99;
  Ref<IAttach> attach;
  // The first attachment gets number 0, written over the caller's 99.
  ASSERT_EQ(message->CreateAttach(nullptr, 0, &number, attach.Put()), S_OK);
  EXPECT_EQ(number, 0u);
  const PropValue props[] = {Long(PR_ATTACH_METHOD, ATTACH_BY_VALUE),
                             Text(PR_DISPLAY_NAME, "a.bin")};
  ASSERT_EQ(attach->SetProps(2, props), S_OK);
  // Properties set on the attachment stay with it until its SaveChanges.
  EXPECT_TRUE(message->Attachments().empty());

  // Data written through a stream, larger than GetProps hands out.
  const std::string data(kInlineBinaryLimit + 1, '\x5a');
  Ref<IUnknown> unknown;
  ASSERT_EQ(attach->OpenProperty(PR_ATTACH_DATA_BIN, IID_IStream, 0, MAPI_MODIFY | MAPI_CREATE,
                                 unknown.Put()),
            S_OK);
  auto* stream = static_cast<IStream*>(unknown.Get());
  ULONG written = 0;
  ASSERT_EQ(stream->Write(data.data(), static_cast<ULONG>(data.size()), &written), S_OK);
  EXPECT_EQ(written, data.size());
  // Commit and then the attachment's SaveChanges must both run before the data shows on the
  // message.
  ASSERT_EQ(stream->Commit(0), S_OK);
  unknown.Reset();
  ASSERT_EQ(attach->SaveChanges(0), S_OK);
  attach.Reset();
  ASSERT_EQ(message->Attachments().size(), 1u);
  EXPECT_EQ(message->Attachments().at(0).Find(PR_ATTACH_DATA_BIN)->bytes, data);

  // The table leaves the data out; reading goes through the attachment.
  Ref<IMAPITable> table;
  ASSERT_EQ(message->GetAttachmentTable(0, table.Put()), S_OK);
  RowSet* rows = AllRows(table.Get());
  ASSERT_EQ(rows->count, 1u);
  EXPECT_EQ(FindProp(rows->rows[0].count, rows->rows[0].props, PR_ATTACH_DATA_BIN), nullptr);
  const PropValue* num = FindProp(rows->rows[0].count, rows->rows[0].props, PR_ATTACH_NUM);
  ASSERT_NE(num, nullptr);
  // Flags 0 open the attachment read-only. `num` points into `rows`, so the set is freed only
  // after this call.
  ASSERT_EQ(message->OpenAttach(static_cast<ULONG>(num->value.l), nullptr, 0, attach.Put()), S_OK);
  FreeProws(rows);
  EXPECT_EQ(attach->SetProps(2, props), MAPI_E_NO_ACCESS);  // opened read-only

  ULONG count = 0;
  PropValue* all = nullptr;
  // Reading every property reports the oversized data as an error, which makes the call return the
  // warning.
  ASSERT_EQ(attach->GetProps(nullptr, 0, &count, &all), MAPI_W_ERRORS_RETURNED);
  const PropValue* error = FindProp(count, all, ChangeType(PR_ATTACH_DATA_BIN, PT_ERROR));
  ASSERT_NE(error, nullptr);
  // An oversized binary reports MAPI_E_NOT_ENOUGH_MEMORY, not MAPI_E_NOT_FOUND.
  EXPECT_EQ(error->value.err, MAPI_E_NOT_ENOUGH_MEMORY);
  FreeBuffer(all);

  // Flags 0 again open the stream for reading only, so the Write below is refused.
  ASSERT_EQ(attach->OpenProperty(PR_ATTACH_DATA_BIN, IID_IStream, 0, 0, unknown.Put()), S_OK);
  stream = static_cast<IStream*>(unknown.Get());
  StreamStat stat{};
  ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.size, data.size());
  std::string read(data.size() + 10, '\0');
  ULONG got = 0;
  // The buffer is ten bytes larger than the data, which shows that Read stops at the end and
  // reports the true count.
  ASSERT_EQ(stream->Read(read.data(), static_cast<ULONG>(read.size()), &got), S_OK);
  EXPECT_EQ(got, data.size());
  EXPECT_EQ(read.substr(0, got), data);
  EXPECT_EQ(stream->Write("x", 1, &got), MAPI_E_NO_ACCESS);

  // An unknown attachment number fails and leaves the out pointer null.
  EXPECT_EQ(message->OpenAttach(7, nullptr, 0, attach.Put()), MAPI_E_NOT_FOUND);
  EXPECT_EQ(attach.Get(), nullptr);
}

TEST(MapiMessage, SaveChangesAnswersWithTheHostsHook) {
  int saves = 0;
  Ref<Message> message = Message::Create([&](Message& m) {
    ++saves;
    return m.Properties().Find(PR_SUBJECT) ? S_OK : E_FAIL;
  });
  // The hook runs on every SaveChanges and its result is returned; with no subject it fails.
  EXPECT_EQ(message->SaveChanges(0), E_FAIL);
  const PropValue subject = Text(PR_SUBJECT, "s");
  ASSERT_EQ(message->SetProps(1, &subject), S_OK);
  EXPECT_EQ(message->SaveChanges(0), S_OK);
  // The failed call is counted too.
  EXPECT_EQ(saves, 2);
}

TEST(MapiMessage, ReferencesKeepObjectsAliveUntilTheLastRelease) {
  Ref<Message> message = Message::Create();
  Ref<IAttach> attach;
  ASSERT_EQ(message->CreateAttach(nullptr, 0, nullptr, attach.Put()), S_OK);
  Message* raw = message.Get();
  message.Reset();  // the attachment still holds its message
  // The attachment's own reference keeps the message alive, so AddRef returns 2: that reference
  // plus the new one.
  EXPECT_EQ(raw->AddRef(), 2u);
  EXPECT_EQ(raw->Release(), 1u);
  void* same = nullptr;
  // QueryInterface adds a reference, so releasing that pointer leaves the one still held by
  // `attach`.
  ASSERT_EQ(attach->QueryInterface(IID_IUnknown, &same), S_OK);
  EXPECT_EQ(UlRelease(static_cast<IUnknown*>(same)), 1u);
  // An interface the attachment lacks gives E_NOINTERFACE and nulls the out pointer.
  EXPECT_EQ(attach->QueryInterface(IID_IXPLogon, &same), E_NOINTERFACE);
  EXPECT_EQ(same, nullptr);
  // UlRelease accepts null and returns 0.
  EXPECT_EQ(UlRelease(nullptr), 0u);
}

}  // namespace
}  // namespace corvane::mapi
