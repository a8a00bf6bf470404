/*
 * Checks the quoted-printable, base64 and uuencode codecs in three ways: against fixed outputs, in
 * encode-then-decode round trips, and by comparing the whole-buffer functions with the incremental
 * encoder and decoder classes fed in pieces. The incremental types keep their state across Step
 * calls and are closed with Finish, whose output the tests add to the total. Decoders write into a
 * caller's buffer of a given capacity and return how many bytes they wrote. The helpers convert
 * between strings, Bytes and OwnedBytes, and RandomBytes supplies seeded, repeatable data.
 */
#include "provider/mime/Encoders.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace corvane::internet {
namespace {

// B copies a string into Bytes, S turns Bytes or an OwnedBytes span back into a string, and V
// turns an OwnedBytes span into Bytes for comparison.
Bytes B(std::string_view s) { return Bytes(s.begin(), s.end()); }
std::string S(const Bytes& b) { return std::string(b.begin(), b.end()); }
std::string S(const OwnedBytes& b) { return std::string(b.Span().begin(), b.Span().end()); }
Bytes V(const OwnedBytes& b) { return Bytes(b.Span().begin(), b.Span().end()); }

// The fixed seed makes the data for each size the same on every run; each generator output is cut
// to its low byte.
Bytes RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

// ---- quoted-printable ------------------------------------------------------

TEST(QuotedPrintable, EncodesEveryByteAndEndsInSoftBreak) {
  // QuotedPrintableEncode escapes every byte, printable or not, as an equals sign and two
  // upper-case hex digits, and always ends with a soft break, so even empty input gives equals
  // followed by CR LF.
  EXPECT_EQ(QuotedPrintableEncode(B("abc")), "=61=62=63=\r\n");
  EXPECT_EQ(QuotedPrintableEncode(B("")), "=\r\n");
  EXPECT_EQ(QuotedPrintableEncode(B(".\r\n")), "=2E=0D=0A=\r\n");
  EXPECT_EQ(QuotedPrintableEncode(Bytes{0x00, 0xFF, 0xAB}), "=00=FF=AB=\r\n");
}

// Each byte takes three characters, so 23 bytes make 69 and fill the line, and the 24th byte
// starts a new one. When the last line is exactly full, the closing soft break stands on a line of
// its own.
TEST(QuotedPrintable, TwentyThreeBytesFillOneLineThenALineOfOnlyEquals) {
  const std::string line = "=41=41=41=41=41=41=41=41=41=41=41=41=41=41=41=41=41=41=41=41=41=41=41";
  EXPECT_EQ(QuotedPrintableEncode(Bytes(23, 'A')), line + "=\r\n=\r\n");
  EXPECT_EQ(QuotedPrintableEncode(Bytes(24, 'A')), line + "=\r\n=41=\r\n");
  EXPECT_EQ(QuotedPrintableEncode(Bytes(22, 'A')), line.substr(3) + "=\r\n");
}

// The piece sizes fall below, at and across the 23-byte line, plus one byte short of the whole, so
// the encoder must keep its position in the line across Step calls; Finish adds the closing soft
// break.
TEST(QuotedPrintable, EncoderFedInPiecesWritesTheSameAsWhole) {
  const Bytes data = RandomBytes(1000, 1);
  for (std::size_t piece : {1u, 7u, 23u, 46u, 999u}) {
    QuotedPrintableEncoder encoder;
    std::string out;
    for (std::size_t i = 0; i < data.size(); i += piece)
      encoder.Step({data.data() + i, std::min(piece, data.size() - i)}, out);
    encoder.Finish(out);
    EXPECT_EQ(out, QuotedPrintableEncode(data)) << "piece " << piece;
  }
}

// MaxOutputSize must be at least the real output length for each size, including zero and sizes
// where a line is exactly full.
TEST(QuotedPrintable, MaxOutputSizeBoundsTheOutput) {
  for (std::size_t size : {0u, 1u, 22u, 23u, 24u, 46u, 1000u}) {
    const std::string out = QuotedPrintableEncode(Bytes(size, 'x'));
    EXPECT_LE(out.size(), QuotedPrintableEncoder::MaxOutputSize(size)) << size;
  }
}

struct DecodeCase {
  const char* name;
  std::string_view text;
  std::string_view bytes;
};

// Unlike QuotedPrintableEncode, QuotedPrintableText keeps printable ASCII as it is. Equals signs
// and 8-bit bytes are escaped, a space or tab before a line end or at the end becomes =20 or =09,
// and a lone CR or LF becomes CR LF.
TEST(QuotedPrintableText, KeepsReadableTextAndEscapesTheRest) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  } cases[] = {
      {"plain text stays", "Hello, World.\r\n", "Hello, World.\r\n"},
      {"equals and 8-bit", "a=b \xC3\xBC", "a=3Db =C3=BC"},
      {"blank at a line end", "end \r\nnext\t", "end=20\r\nnext=09"},
      {"lone CR and LF become CR LF", "a\rb\nc", "a\r\nb\r\nc"},
      {"soft break at 76", std::string(80, 'x'), std::string(75, 'x') + "=\r\n" + std::string(5, 'x')},
      {"an escape is never split", std::string(74, 'x') + "\xFF" + "y",
       std::string(74, 'x') + "=\r\n=FFy"},
      {"a full last line needs no break", std::string(76, 'x'), std::string(76, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Eighty x's break after 75 because the soft-break equals sign takes column 76. After 74 x's
    // the three-character =FF would reach column 77, so the break comes before it, and a last line
    // of exactly 76 characters needs no break.
    EXPECT_EQ(QuotedPrintableText(c.text), c.expected);
  }
}

// The text contains every byte value, since 37 is odd and i*37 mod 256 runs through all 256. It
// also has a 2000-character line, a trailing space and a single-dot line. Decoding must give the
// text with its line ends as CR LF, the encoding must pass a 7-bit server, and no line may exceed
// 76 characters.
TEST(QuotedPrintableText, DecodesToTheTextWithLinesWithinBounds) {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += static_cast<char>((i * 37) % 256);
  text += "\r\n" + std::string(2000, 'z') + " \r\n.\r\n";
  std::string crlf;  // the text with its lone CRs and LFs as CR LF
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      // A CR LF pair is one line end, so its LF is skipped instead of adding a second CR LF.
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      crlf += "\r\n";
    } else {
      crlf += text[i];
    }
  }
  const std::string encoded = QuotedPrintableText(text);
  EXPECT_EQ(S(corvane::internet::QuotedPrintableDecode(encoded)), crlf);
  EXPECT_TRUE(TravelsRaw(encoded, false));
  for (std::size_t at = 0, end; (end = encoded.find("\r\n", at)) != std::string::npos; at = end + 2)
    EXPECT_LE(end - at, 76u);
}

// Lines of 998 characters pass and 999 fail, whether the line ends at CR LF, a bare LF or the end
// of the text. 8-bit bytes pass only when the second argument allows them.
TEST(TravelsRaw, LongLinesAndEightBitBytes) {
  EXPECT_TRUE(TravelsRaw(std::string(998, 'x') + "\r\n" + std::string(998, 'x'), false));
  EXPECT_FALSE(TravelsRaw("a\r\n" + std::string(999, 'x'), true));
  EXPECT_FALSE(TravelsRaw(std::string(999, 'x') + "\n", true));
  EXPECT_TRUE(TravelsRaw("Gr\xC3\xBC\xC3\x9F" "e", true));
  EXPECT_FALSE(TravelsRaw("Gr\xC3\xBC\xC3\x9F" "e", false));
}

class QuotedPrintableDecode : public testing::TestWithParam<DecodeCase> {};

TEST_P(QuotedPrintableDecode, Reads) {
  // Qualified because the fixture class of the same name hides the function inside its tests.
  EXPECT_EQ(S(corvane::internet::QuotedPrintableDecode(GetParam().text)), GetParam().bytes);
}

// Escapes that are invalid or cut short are copied as they stand, so in ==41 the first equals sign
// stays and the rest gives A. An equals sign at the very end is dropped as a soft break, and 8-bit
// bytes and NUL pass through.
INSTANTIATE_TEST_SUITE_P(
    Cases, QuotedPrintableDecode,
    testing::Values(DecodeCase{"Escapes", "=61=62=63=\r\n", "abc"},
                    DecodeCase{"LowerCaseHex", "=c3=a9", "\xC3\xA9"},
                    DecodeCase{"SoftBreakCrLf", "ab=\r\ncd", "abcd"},
                    DecodeCase{"SoftBreakBareLf", "ab=\ncd", "abcd"},
                    DecodeCase{"EqualsAtEnd", "abc=", "abc"},
                    DecodeCase{"HardBreakKept", "line one\r\nline two", "line one\r\nline two"},
                    DecodeCase{"InvalidEscapeKept", "a=4g=ZZb", "a=4g=ZZb"},
                    DecodeCase{"DoubleEquals", "==41", "=A"},
                    DecodeCase{"HalfEscapeAtEnd", "a=4", "a=4"},
                    DecodeCase{"EightBitCopied", "\xE9\x01", "\xE9\x01"},
                    DecodeCase{"Nul", std::string_view("a=00\0b", 6), std::string_view("a\0\0b", 4)}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- base64 ------------------------------------------------------------------

TEST(Base64, PaddingFormsGiveThreeTwoOrOneBytes) {
  EXPECT_EQ(S(Base64Decode("YWJj")), "abc");
  EXPECT_EQ(S(Base64Decode("YWI=")), "ab");
  EXPECT_EQ(S(Base64Decode("YQ==")), "a");
  // Unpadded final groups carry whole bytes too; a single character none.
  EXPECT_EQ(S(Base64Decode("YWI")), "ab");
  EXPECT_EQ(S(Base64Decode("YWJjZ")), "abc");
}

// Characters outside the alphabet are skipped, and decoding stops at the first equals sign, so the
// ZZZZ after the padding adds nothing. Input with no valid characters gives no bytes.
TEST(Base64, SkipsForeignCharactersAndStopsAtPadding) {
  EXPECT_EQ(S(Base64Decode("YW\r\nJj\t*ZA==ZZZZ")), "abcd");
  EXPECT_EQ(S(Base64Decode("!!!")), "");
  EXPECT_EQ(S(Base64Decode("")), "");
}

// Sizes 57 and 58 sit at and just past one full line. The decoder is fed pieces of 1, 16 and 4096
// characters into a buffer as long as the text, which is never shorter than the decoded data.
TEST(Base64, RoundTripsAndDecodesWhenTrickled) {
  for (std::size_t size : {0u, 1u, 2u, 3u, 57u, 58u, 1000u}) {
    const Bytes data = RandomBytes(size, static_cast<unsigned>(size));
    const std::string text = Base64Encode(data);
    EXPECT_EQ(Base64Decode(text), data) << size;
    for (std::size_t piece : {1u, 16u, 4096u}) {
      Base64Decoder decoder;
      Bytes out(text.size());
      std::size_t n = 0;
      for (std::size_t i = 0; i < text.size(); i += piece)
        n += decoder.Step(std::string_view(text).substr(i, piece), out.data() + n, out.size() - n);
      n += decoder.Finish(out.data() + n, out.size() - n);
      out.resize(n);
      EXPECT_EQ(out, data) << size << " in pieces of " << piece;
    }
  }
}

TEST(Base64, EncoderBreaksLinesAt76) {
  const std::string text = Base64Encode(Bytes(58, 0));
  // 57 bytes fill exactly 76 characters, so 58 bytes put the first CR LF at offset 76; with false,
  // two bytes give padded output with no line end.
  EXPECT_EQ(text.find("\r\n"), 76u);
  EXPECT_EQ(Base64Encode(B("ab"), false), "YWI=");
}

// ---- decoders and the caller's buffer ---------------------------------------

// Each decoder given a buffer smaller than its output writes exactly up to
// the capacity; the guard bytes behind it stay untouched.
TEST(Decoders, NeverWritePastTheCapacity) {
  const std::string qp = QuotedPrintableEncode(Bytes(100, 'q'));
  const std::string b64 = Base64Encode(Bytes(100, 'b'));
  for (std::size_t capacity : {0u, 1u, 2u, 50u}) {
    // Eight guard bytes of 0xEE follow the capacity. Both inputs decode to 100 bytes, more than
    // any capacity here, so each decoder must stop exactly at the capacity.
    std::vector<std::uint8_t> buffer(capacity + 8, 0xEE);
    QuotedPrintableDecoder qpd;
    std::size_t n = qpd.Step(qp, buffer.data(), capacity);
    // Once Step has filled the buffer, Finish gets zero capacity and must write nothing.
    n += qpd.Finish(buffer.data() + n, capacity - n);
    EXPECT_EQ(n, capacity);
    Base64Decoder b64d;
    std::size_t m = b64d.Step(b64, buffer.data(), capacity);
    m += b64d.Finish(buffer.data() + m, capacity - m);
    EXPECT_EQ(m, capacity);
    for (std::size_t i = capacity; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0xEE) << i;
  }
}

// The text has a soft break, lower-case hex, ==41 and a final equals sign, so pieces of one to
// three characters cut escapes and breaks apart, and the decoder must hold their starts until the
// next Step or Finish.
TEST(Decoders, QuotedPrintableTrickledMatchesWhole) {
  const std::string text = "caf=C3=A9 =\r\nna=c3=afve\r\n==41 end=";
  const std::string whole = S(corvane::internet::QuotedPrintableDecode(text));
  for (std::size_t piece : {1u, 2u, 3u, 16u, 4096u}) {
    QuotedPrintableDecoder decoder;
    Bytes out(text.size());
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size(); i += piece)
      n += decoder.Step(std::string_view(text).substr(i, piece), out.data() + n, out.size() - n);
    n += decoder.Finish(out.data() + n, out.size() - n);
    out.resize(n);
    EXPECT_EQ(S(out), whole) << "pieces of " << piece;
  }
  EXPECT_EQ(whole, "caf\xC3\xA9 na\xC3\xAFve\r\n=A end");
}

// ---- uuencode ----------------------------------------------------------------

TEST(Uuencode, FortyFiveBytesAreOneLineFortySixAreTwo) {
  // A full line holds 45 bytes: its count character is M and its 15 groups give 60 characters,
  // here all backquotes because zero encodes as a backquote. A 46th byte needs a second line with
  // count ! and one group, before the zero-length line and end.
  const std::string line45 = "M" + std::string(60, '`');
  EXPECT_EQ(UuencodeBlock(Bytes(45, 0), "z.bin"),
            "begin 600 z.bin\r\n" + line45 + "\r\n`\r\nend\r\n");
  EXPECT_EQ(UuencodeBlock(Bytes(46, 0), "z.bin"),
            "begin 600 z.bin\r\n" + line45 + "\r\n!````\r\n`\r\nend\r\n");
}

TEST(Uuencode, KnownTextAndEmptyBlock) {
  // "Cat" is 0x43 0x61 0x74: six-bit values 16, 54, 5, 52.
  EXPECT_EQ(UuencodeBlock(B("Cat"), "c"), "begin 600 c\r\n#0V%T\r\n`\r\nend\r\n");
  // An empty block still writes an empty data line before the zero-length line.
  EXPECT_EQ(UuencodeBlock({}, "empty"), "begin 600 empty\r\n\r\n`\r\nend\r\n");
  // Each six-bit value maps to the character 32 above it, except zero, which maps to a backquote
  // instead of a space.
  EXPECT_EQ(UuencodeChar(0), '`');
  EXPECT_EQ(UuencodeChar(1), '!');
  EXPECT_EQ(UuencodeChar(63), '_');
}

// Sizes around 3-byte groups and 45-byte lines, plus a large one; the name with a space must come
// back whole, and complete is set because the end line is reached.
TEST(Uuencode, RoundTripsEverySizeAroundTheLineLength) {
  for (std::size_t size : {0u, 1u, 2u, 3u, 22u, 23u, 44u, 45u, 46u, 89u, 90u, 91u, 4000u}) {
    const Bytes data = RandomBytes(size, static_cast<unsigned>(size) + 7);
    const UudecodedBlock block = UudecodeBlock(UuencodeBlock(data, "f n.dat"));
    EXPECT_EQ(V(block.data), data) << size;
    EXPECT_EQ(block.name, "f n.dat");
    EXPECT_TRUE(block.complete);
  }
}

TEST(Uuencode, EncoderFedInPiecesWritesTheSameAsWhole) {
  const Bytes data = RandomBytes(500, 3);
  // Pieces of 44, 45 and 46 bytes meet the 45-byte line from both sides, so partial groups and
  // lines must carry across Step calls.
  for (std::size_t piece : {1u, 44u, 45u, 46u, 100u}) {
    UuencodeEncoder encoder("p");
    std::string out;
    for (std::size_t i = 0; i < data.size(); i += piece)
      encoder.Step({data.data() + i, std::min(piece, data.size() - i)}, out);
    encoder.Finish(out);
    EXPECT_EQ(out, UuencodeBlock(data, "p")) << piece;
    EXPECT_LE(out.size(), UuencodeEncoder::MaxOutputSize(data.size(), 1));
  }
}

TEST(Uudecode, StopsAtTheEndOfAnUnendedBlock) {
  const std::string text = UuencodeBlock(B("hello world"), "h.txt");
  // Cutting at the first CR LF before a backquote keeps the data lines but drops the zero line and
  // end; the data still decodes, complete stays false and end is the length of the input.
  const std::string cut = text.substr(0, text.find("\r\n`"));
  const UudecodedBlock block = UudecodeBlock(cut);
  EXPECT_EQ(S(block.data), "hello world");
  EXPECT_FALSE(block.complete);
  EXPECT_EQ(block.end, cut.size());
}

TEST(Uudecode, ALineShorterThanItsCountYieldsOnlyWhatItCarries) {
  // "M" announces 45 bytes; the line carries one group (three bytes).
  const UudecodedBlock block = UudecodeBlock("begin 600 x\r\nM0V%T\r\n`\r\nend\r\n");
  EXPECT_EQ(S(block.data), "Cat");
  // A count line with no characters at all produces nothing.
  EXPECT_EQ(UudecodeBlock("begin 600 x\r\nM\r\nM\r\nM\r\n").data.size, 0u);
}

TEST(Uudecode, EndsAtTheEndLineAndReportsWhereTheBlockStops) {
  const std::string block = UuencodeBlock(B("abc"), "a");
  const UudecodedBlock decoded = UudecodeBlock(block + "after");
  // end is the offset just past the CR LF of the end line, so the text after the block is not
  // counted.
  EXPECT_EQ(decoded.end, block.size());
  // An "end" line without the zero line before it ends the block as well.
  const UudecodedBlock lax = UudecodeBlock("begin 644 b\n#86)C\nend\ntext");
  // LF-only line ends and mode 644 are read as well, with the name taken after the mode.
  EXPECT_EQ(S(lax.data), "abc");
  EXPECT_EQ(lax.name, "b");
  EXPECT_TRUE(lax.complete);
}

}  // namespace
}  // namespace corvane::internet
