/*
 * Tests the chained block allocator and the helpers built on it. AllocateBuffer starts a chain,
 * AllocateMore adds blocks to it, and one FreeBuffer on the chain's first block releases every
 * block in it. ScDupPropset copies a property array, with its strings and binaries, into one such
 * chain, so a single FreeBuffer releases the whole copy. The FILETIME conversions are checked
 * against fixed tick counts in both directions.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/mapi/MapiMemory.h"

namespace corvane::mapi {
namespace {

TEST(MapiMemory, ChainedBlocksLiveUntilTheirChainIsFreed) {
  void* parent = nullptr;
  ASSERT_EQ(AllocateBuffer(16, &parent), S_OK);
  void* more = nullptr;
  void* moreOfMore = nullptr;
  ASSERT_EQ(AllocateMore(32, parent, &more), S_OK);
  // Chained to a chained block: joins the same chain.
  ASSERT_EQ(AllocateMore(8, more, &moreOfMore), S_OK);
  // Only the first byte of each new block is checked, and it must read zero.
  for (void* block : {parent, more, moreOfMore}) EXPECT_EQ(static_cast<char*>(block)[0], 0);
  std::memset(more, 'x', 32);
  // Freeing a chained block alone leaves it to its chain.
  FreeBuffer(more);
  FreeBuffer(moreOfMore);
  EXPECT_EQ(static_cast<char*>(more)[31], 'x');
  EXPECT_EQ(FreeBuffer(parent), 0u);  // frees all three (the leak checker watches)
  EXPECT_EQ(FreeBuffer(nullptr), 0u);
  void* orphan = nullptr;
  // A chained allocation needs a parent; without one the call fails and writes null to its out
  // pointer.
  EXPECT_EQ(AllocateMore(8, nullptr, &orphan), E_INVALIDARG);
  EXPECT_EQ(orphan, nullptr);
}

TEST(MapiMemory, DupPropsetCopiesEverythingIntoOneBlock) {
  std::string text = "50% of \"it\"";
  std::uint8_t bytes[] = {0, 1, 2, 255};
  PropValue in[5]{};
  in[0].tag = PR_SUBJECT;
  in[0].value.str = text.data();
  in[1].tag = PR_ATTACH_DATA_BIN;
  in[1].value.bin = {sizeof bytes, bytes};
  in[2].tag = PR_ATTACH_SIZE;
  in[2].value.l = -7;
  in[3].tag = ChangeType(PR_BODY, PT_ERROR);
  in[3].value.err = MAPI_E_NOT_FOUND;
  in[4].tag = ChangeType(PR_ATTACH_DATA_BIN, PT_BINARY);
  in[4].value.bin = {0, nullptr};

  PropValue* out = nullptr;
  ASSERT_EQ(ScDupPropset(5, in, AllocateBuffer, &out), S_OK);
  // Overwriting the sources after the copy shows that strings and binaries were copied, not
  // pointed to.
  text.assign(text.size(), '?');
  bytes[0] = 9;
  EXPECT_STREQ(out[0].value.str, "50% of \"it\"");
  ASSERT_EQ(out[1].value.bin.size, 4u);
  EXPECT_EQ(std::memcmp(out[1].value.bin.data, "\0\1\2\xff", 4), 0);
  EXPECT_EQ(out[2].value.l, -7);
  EXPECT_EQ(out[3].value.err, MAPI_E_NOT_FOUND);
  // A zero-length binary with null data copies without error.
  EXPECT_EQ(out[4].value.bin.size, 0u);
  // FindProp returns a pointer into the array it searched, or null when no entry has the tag.
  EXPECT_EQ(FindProp(5, out, PR_ATTACH_SIZE), &out[2]);
  EXPECT_EQ(FindProp(5, out, PR_SENDER_NAME), nullptr);
  FreeBuffer(out);

  PropValue wide{};
  wide.tag = PropTag(PT_UNICODE, 0x0037);
  // A PT_UNICODE tag is refused and out stays null, so the caller has nothing to free.
  EXPECT_EQ(ScDupPropset(1, &wide, AllocateBuffer, &out), E_INVALIDARG);
  EXPECT_EQ(out, nullptr);
}

TEST(MapiMemory, FileTimesCountFrom1601) {
  const FileTime epoch = FileTimeFromUnix(0);
  // A FILETIME counts 100-nanosecond ticks, so Unix time 0 maps to the fixed offset between the
  // two epochs.
  EXPECT_EQ((std::uint64_t{epoch.high} << 32) | epoch.low, 116444736000000000u);
  const FileTime y2k = FileTimeFromUnix(946684800);
  // 946684800 seconds times 10,000,000 is 9466848000000000 ticks; adding the epoch offset gives
  // 125911584000000000.
  EXPECT_EQ((std::uint64_t{y2k.high} << 32) | y2k.low, 125911584000000000u);
  EXPECT_EQ(UnixFromFileTime(y2k), 946684800);
  EXPECT_EQ(UnixFromFileTime(FileTimeFromUnix(2145916740)), 2145916740);  // 2037-12-31 23:59
}

}  // namespace
}  // namespace corvane::mapi
