// The byte-level readers under the sessions: lines, SMTP replies and
// dot-terminated data blocks. Every stream case runs whole and trickled in
// reads of 1, 16 and 4096 bytes.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "provider/session/DataBlock.h"
#include "provider/session/LineAssembler.h"
#include "provider/session/SMTPReplyAssembler.h"

namespace corvane::internet {
namespace {

// Read sizes every stream case is fed in; 0 stands for the whole input.
const std::size_t kReadSizes[] = {0, 1, 16, 4096};

// Splits the input into consecutive slices of `size` bytes, the last one shorter. For example, 10
// bytes at size 4 give slices of 4, 4 and 2. An empty input gives no slices at all, whatever the
// size.
std::vector<std::string_view> Reads(std::string_view input, std::size_t size) {
  std::vector<std::string_view> reads;
  // Size 0 stands for one read of the whole input; left at 0, `i += size` would never advance and
  // the loop would not end.
  if (size == 0) size = input.size();
  for (std::size_t i = 0; i < input.size(); i += size) reads.push_back(input.substr(i, size));
  return reads;
}

// ---- LineAssembler -----------------------------------------------------------

struct LineCase {
  const char* name;
  std::string input;
  // The cases show the bound counts the line end: 510 bytes plus CRLF (512) pass at 512, while 511
  // plus CRLF (513) is dropped.
  std::size_t maxLine;
  std::vector<std::string> lines;  // "!" marks a line dropped as too long
  std::string held;                // what stays pending at the end ("" none)
};

// Drains each read by calling Take until it reports NeedMore, and records every other status as a
// line. A status other than Line is recorded as "!", a dropped line.
std::vector<std::string> TakeAllLines(LineAssembler& lines, std::string_view input,
                                      std::size_t readSize) {
  std::vector<std::string> out;
  std::string line;
  for (std::string_view read : Reads(input, readSize)) {
    while (true) {
      // Take consumes from the front of `read`, so the view shrinks as lines come out.
      const auto status = lines.Take(read, line);
      if (status == LineAssembler::Status::NeedMore) break;
      out.push_back(status == LineAssembler::Status::Line ? line : "!");
    }
    // After NeedMore every byte of the read must be used up: a partial line is held inside the
    // assembler, not left in the view.
    EXPECT_TRUE(read.empty());
  }
  return out;
}

TEST(LineAssembler, CutsLinesWhateverTheReads) {
  const LineCase cases[] = {
      {"crlf", "HELO a\r\nMAIL FROM:<b>\r\n", 512, {"HELO a", "MAIL FROM:<b>"}, ""},
      {"bare_lf", "NOOP\nQUIT\n", 512, {"NOOP", "QUIT"}, ""},
      {"empty_line", "\r\n\r\nx\r\n", 512, {"", "", "x"}, ""},
      {"cr_inside_kept", "a\rb\r\n", 512, {"a\rb"}, ""},
      {"partial_at_end", "one\r\ntw", 512, {"one"}, "tw"},
      {"exactly_at_bound", std::string(510, 'x') + "\r\n", 512, {std::string(510, 'x')}, ""},
      {"one_over_bound", std::string(511, 'x') + "\r\nNOOP\r\n", 512, {"!", "NOOP"}, ""},
      {"far_over_bound", std::string(100000, 'y') + "\nQUIT\n", 512, {"!", "QUIT"}, ""},
  };
  for (const LineCase& c : cases) {
    for (std::size_t size : kReadSizes) {
      SCOPED_TRACE(std::string(c.name) + " read size " + std::to_string(size));
      // A fresh assembler for each read size, so nothing pending carries over from the previous
      // run.
      LineAssembler lines(c.maxLine);
      EXPECT_EQ(TakeAllLines(lines, c.input, size), c.lines);
      // Only whether something is pending is checked, not what it is; "partial_at_end" must leave
      // "tw" held.
      EXPECT_EQ(lines.Empty(), c.held.empty());
    }
  }
}

// Take stops after one line and leaves the following bytes in the caller's view, so another reader
// can start from exactly there.
TEST(LineAssembler, LeavesTheBytesOfTheNextLineInTheInput) {
  LineAssembler lines(512);
  std::string_view input = "DATA\r\nSubject: x\r\n";
  std::string line;
  ASSERT_EQ(lines.Take(input, line), LineAssembler::Status::Line);
  EXPECT_EQ(line, "DATA");
  EXPECT_EQ(input, "Subject: x\r\n");
}

// Nine bytes with no line end already exceed a bound of 8. The assembler must switch to discarding
// before any terminator arrives, instead of holding the bytes.
TEST(LineAssembler, DiscardsAnOverlongLineAsSoonAsItPassesTheBound) {
  LineAssembler lines(8);
  std::string_view input = "123456789";
  std::string line;
  EXPECT_EQ(lines.Take(input, line), LineAssembler::Status::NeedMore);
  EXPECT_TRUE(lines.Discarding());
}

// ---- SMTPReplyAssembler --------------------------------------------------------

struct ReplyCase {
  const char* name;
  std::string input;
  // Code and text of each whole reply; the lines of a multi-line reply are joined with "\n".
  std::vector<std::pair<int, std::string>> replies;
};

TEST(SMTPReplyAssembler, AssemblesWholeRepliesWhateverTheReads) {
  const ReplyCase cases[] = {
      {"single", "250 OK\r\n", {{250, "OK"}}},
      {"code_only", "354\r\n", {{354, ""}}},
      {"multi_line_greeting",
       "220-mail.example ESMTP\r\n220-second line\r\n220 ready\r\n",
       {{220, "mail.example ESMTP\nsecond line\nready"}}},
      {"multi_line_then_next", "250-a\r\n250 b\r\n354 go\r\n", {{250, "a\nb"}, {354, "go"}}},
      {"bare_lf", "221 bye\n", {{221, "bye"}}},
      {"two_in_one_read", "250 OK\r\n250 OK\r\n", {{250, "OK"}, {250, "OK"}}},
      {"garbage_is_code_0", "hello there\r\n", {{0, "hello there"}}},
      {"short_digits_is_code_0", "25\r\n", {{0, "25"}}},
      {"last_line_code_wins", "250-x\r\n550 no\r\n", {{550, "x\nno"}}},
  };
  for (const ReplyCase& c : cases) {
    for (std::size_t size : kReadSizes) {
      SCOPED_TRACE(std::string(c.name) + " read size " + std::to_string(size));
      SMTPReplyAssembler assembler;
      std::vector<std::pair<int, std::string>> got;
      SMTPReply reply;
      for (std::string_view read : Reads(c.input, size)) {
        while (true) {
          const auto status = assembler.Take(read, reply);
          // A failing ASSERT here returns from the whole test, so the remaining cases and read
          // sizes are skipped.
          ASSERT_NE(status, SMTPReplyAssembler::Status::Error);
          if (status == SMTPReplyAssembler::Status::NeedMore) break;
          // The same `reply` is filled by every Take; its fields are copied out before the next
          // call.
          got.emplace_back(reply.code, reply.text);
        }
      }
      EXPECT_EQ(got, c.replies);
    }
  }
}

// Neither input ever completes a reply: the long line has no terminator and all 101 lines are
// continuations. Error must therefore come while the reply is still arriving.
TEST(SMTPReplyAssembler, RefusesRepliesPastItsBounds) {
  const struct {
    const char* name;
    std::string input;
  } cases[] = {
      {"line_too_long", "250 " + std::string(5000, 'x')},
      {"too_many_lines", [] {
         std::string s;
         for (int i = 0; i < 101; ++i) s += "250-line\r\n";
         return s;
       }()},
  };
  for (const auto& c : cases) {
    for (std::size_t size : kReadSizes) {
      SCOPED_TRACE(std::string(c.name) + " read size " + std::to_string(size));
      SMTPReplyAssembler assembler;
      SMTPReply reply;
      SMTPReplyAssembler::Status last = SMTPReplyAssembler::Status::NeedMore;
      for (std::string_view read : Reads(c.input, size)) {
        // Take is called once per read, not drained. With the whole input in one read, a single
        // call must work through all 101 lines and return Error.
        last = assembler.Take(read, reply);
        // Stops at the first Error; feeding after an error is not part of what is checked.
        if (last == SMTPReplyAssembler::Status::Error) break;
      }
      EXPECT_EQ(last, SMTPReplyAssembler::Status::Error);
    }
  }
}

// ---- Data blocks ------------------------------------------------------------------

TEST(DataBlock, EncodeStuffsDotsAndEndsTheBlock) {
  const struct {
    const char* name;
    std::string text;
    std::string wire;
  } cases[] = {
      {"plain_last_line_without_end", "Subject: a\r\n\r\nbody", "Subject: a\r\n\r\nbody\r\n.\r\n"},
      {"last_line_with_end", "a\r\nb\r\n", "a\r\nb\r\n.\r\n"},
      {"empty", "", ".\r\n"},
      {"lone_dot_line", "a\r\n.\r\nb", "a\r\n..\r\nb\r\n.\r\n"},
      {"leading_dots", ".a\r\n..b", "..a\r\n...b\r\n.\r\n"},
      {"dot_inside_line_kept", "a.b\r\n", "a.b\r\n.\r\n"},
      {"bare_lf_becomes_crlf", "a\n.\nb", "a\r\n..\r\nb\r\n.\r\n"},
      {"bare_cr_becomes_crlf", "a\r.b", "a\r\n..b\r\n.\r\n"},
  };
  // The cases show what encoding does. Every line end becomes CRLF, and a line starting with "."
  // gets one more dot. A missing CRLF is added to the last line, and ".\r\n" ends the block.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EncodeDataBlock(c.text), c.wire);
  }
}

struct BlockResult {
  // Whether the reader saw the end line.
  bool complete = false;
  // Why the text was dropped, if it was.
  DataBlockReader::Fault fault = DataBlockReader::Fault::None;
  // The unstuffed text taken from the reader.
  std::string text;
  std::string rest;  // bytes behind the end line, not taken
};

// Feeds the input in slices of `readSize` to a reader started with the given bounds, by default a
// 1 MiB size bound.
BlockResult ReadBlock(std::string_view input, std::size_t readSize, std::size_t maxSize = 1 << 20,
                      std::size_t maxLine = 0) {
  DataBlockReader reader;
  reader.Start(maxSize, maxLine);
  BlockResult result;
  for (std::string_view read : Reads(input, readSize)) {
    // Once the end line has been read the reader is not fed again; later slices go straight to
    // `rest`.
    if (reader.Complete()) {
      result.rest.append(read);
      continue;
    }
    // Feed returns how many bytes of the slice it used; whatever lies past that point is behind
    // the end line.
    const std::size_t taken = reader.Feed(read);
    result.rest.append(read.substr(taken));
  }
  result.complete = reader.Complete();
  result.fault = reader.GetFault();
  result.text = reader.TakeText();
  return result;
}

// The cases show that only CRLF "." CRLF ends the block, and ".\r\n" right at the start does too,
// giving an empty block. A leading dot is removed from any line: "a\r\n.\nb" gives "a\r\n\nb". In
// "no_end_yet" the final "." is held back, not added to the text.
TEST(DataBlock, ReaderUnstuffsAndStopsOnlyAtCrLfDotCrLf) {
  const struct {
    const char* name;
    std::string input;
    bool complete;
    std::string text;
    std::string rest;
  } cases[] = {
      {"simple", "a\r\nb\r\n.\r\n", true, "a\r\nb\r\n", ""},
      {"empty_block", ".\r\n", true, "", ""},
      {"stuffed_dots_undone", "..a\r\n...\r\n.\r\n", true, ".a\r\n..\r\n", ""},
      {"stuffed_lone_dot", "x\r\n..\r\n.\r\n", true, "x\r\n.\r\n", ""},
      {"bytes_behind_end_stay", "a\r\n.\r\n+OK next\r\n", true, "a\r\n", "+OK next\r\n"},
      {"bare_lf_dot_lf_is_data", "a\n.\nb\r\n.\r\n", true, "a\n.\nb\r\n", ""},
      {"lf_dot_crlf_is_data", "a\n.\r\nb\r\n.\r\n", true, "a\n.\r\nb\r\n", ""},
      {"crlf_dot_lf_is_data", "a\r\n.\nb\r\n.\r\n", true, "a\r\n\nb\r\n", ""},
      {"dot_cr_x_is_data", "a\r\n.\rx\r\n.\r\n", true, "a\r\n\rx\r\n", ""},
      {"no_end_yet", "a\r\nb\r\n.", false, "a\r\nb\r\n", ""},
  };
  for (const auto& c : cases) {
    for (std::size_t size : kReadSizes) {
      SCOPED_TRACE(std::string(c.name) + " read size " + std::to_string(size));
      const BlockResult result = ReadBlock(c.input, size);
      EXPECT_EQ(result.complete, c.complete);
      EXPECT_EQ(result.fault, DataBlockReader::Fault::None);
      EXPECT_EQ(result.text, c.text);
      EXPECT_EQ(result.rest, c.rest);
    }
  }
}

// Round trip: whatever the text, encoding then reading gives it back unchanged, dot lines and a
// 3000-byte line included.
TEST(DataBlock, EncodeThenReadGivesTheTextBack) {
  const std::string texts[] = {
      "Subject: x\r\n\r\n.\r\n..\r\n.a\r\nend\r\n",
      "line\r\n",
      std::string(3000, 'z') + "\r\n.\r\n",
  };
  for (const std::string& text : texts) {
    for (std::size_t size : kReadSizes) {
      SCOPED_TRACE("read size " + std::to_string(size));
      const BlockResult result = ReadBlock(EncodeDataBlock(text), size);
      EXPECT_TRUE(result.complete);
      EXPECT_EQ(result.text, text);
    }
  }
}

// A bound that is exceeded drops the text, but the reader still reads to the end line, so "NEXT"
// is left over and the stream stays in step.
TEST(DataBlock, BoundsDropTheTextButReadToTheEnd) {
  // A 1202-byte line placed between short ones, to show the fault sticks once a later short line
  // arrives.
  const std::string longLine = std::string(1200, 'q') + "\r\n";
  const struct {
    const char* name;
    std::string input;
    std::size_t maxSize;
    std::size_t maxLine;
    DataBlockReader::Fault fault;
  } cases[] = {
      {"size_exactly_at_bound", "abcd\r\n.\r\n", 6, 0, DataBlockReader::Fault::None},
      {"size_one_over", "abcde\r\n.\r\n", 6, 0, DataBlockReader::Fault::TooBig},
      {"size_far_over", std::string(100000, 'x') + "\r\n.\r\n", 1000, 0,
       DataBlockReader::Fault::TooBig},
      {"line_exactly_at_bound", std::string(998, 'l') + "\r\n.\r\n", 1 << 20, 1000,
       DataBlockReader::Fault::None},
      {"line_one_over", std::string(999, 'l') + "\r\n.\r\n", 1 << 20, 1000,
       DataBlockReader::Fault::LineTooLong},
      {"stuffed_dot_counts", "." + std::string(998, 'l') + "\r\n.\r\n", 1 << 20, 1000,
       DataBlockReader::Fault::LineTooLong},
      {"long_line_in_the_middle", "a\r\n" + longLine + "b\r\n.\r\n", 1 << 20, 1000,
       DataBlockReader::Fault::LineTooLong},
  };
  for (const auto& c : cases) {
    for (std::size_t size : kReadSizes) {
      SCOPED_TRACE(std::string(c.name) + " read size " + std::to_string(size));
      // "NEXT" sits right behind the end line; it must come back whole in `rest`, never taken as
      // data.
      const BlockResult result = ReadBlock(c.input + "NEXT", size, c.maxSize, c.maxLine);
      EXPECT_TRUE(result.complete);
      EXPECT_EQ(result.fault, c.fault);
      EXPECT_EQ(result.rest, "NEXT");
      // On a fault the text must be empty; with no fault the text is not checked here.
      if (c.fault != DataBlockReader::Fault::None) {
        EXPECT_TRUE(result.text.empty());
      }
    }
  }
}

// Start gets an announced size and a first room. The storage may grow toward the announced size
// only in proportion to the bytes that have arrived, so a false size cannot claim memory early.
TEST(DataBlock, AnnouncedSizeIsBelievedInProportionToWhatArrives) {
  constexpr std::size_t kMiB = 1 << 20;
  constexpr std::size_t kFirstRoom = kMiB;
  const std::string line = std::string(1022, 'm') + "\r\n";
  const struct {
    const char* name;
    // What the sender claims the message size is; 0 means no size was given.
    std::size_t announced;
    std::size_t sent;
    std::size_t maxMoves;  // times the text's storage may move while it arrives
  } cases[] = {
      // Room for the whole message once the first room is full, not a
      // doubling at every power of two.
      {"true_size", 8 * kMiB, 8 * kMiB, 1},
      {"size_that_lies", std::size_t{1} << 30, 2 * kMiB, 1},
      {"size_too_small", 4096, 3 * kMiB, 12},
      {"no_size", 0, 3 * kMiB, 22},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DataBlockReader reader;
    reader.Start(std::size_t{1} << 30, 0, c.announced, kFirstRoom);
    // Right after Start the storage holds no more than the first room, whatever size was
    // announced.
    EXPECT_LE(reader.Text().capacity(), std::max(kFirstRoom, line.size()));
    std::string read;
    while (read.size() < 64 * 1024) read += line;
    std::size_t moves = 0;
    std::size_t fed = 0;
    // A change of `data()` after a Feed is counted as one move of the text's storage.
    const char* storage = reader.Text().data();
    while (fed < c.sent) {
      // The whole read must be taken each time. `fed` grows in 64 KiB steps, so it ends exactly at
      // `sent`: 8 MiB is 128 reads.
      ASSERT_EQ(reader.Feed(read), read.size());
      fed += read.size();
      if (reader.Text().data() != storage) ++moves;
      storage = reader.Text().data();
      // What a lying size can claim is bounded by what has arrived.
      EXPECT_LE(reader.Text().capacity(), std::max(kFirstRoom, fed) * DataBlockReader::kBelief);
    }
    // The end line alone: all three bytes taken and the block complete.
    ASSERT_EQ(reader.Feed(".\r\n"), 3u);
    EXPECT_TRUE(reader.Complete());
    // No bytes were stuffed or dropped, so the text is exactly as long as what was fed.
    EXPECT_EQ(reader.Text().size(), fed);
    EXPECT_LE(moves, c.maxMoves);
  }
}

}  // namespace
}  // namespace corvane::internet
