#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Byte-level codings between attachment data and mail-safe text.
//
// Encoders are step/finish objects so that a caller can feed data in pieces;
// each has a worst-case output size beside it. Decoders write into a buffer
// the caller provides, never past its capacity, and stop at the end of the
// input whatever it holds. Every decoder's output is at most as long as its
// input, so a buffer of the input's length is always enough.
namespace corvane::internet {

using Bytes = std::vector<std::uint8_t>;

// Decoded bytes in a buffer that an Attachment can take over as it is:
// `size` bytes used of `capacity` allocated (the decoder's worst case).
struct OwnedBytes {
  std::unique_ptr<std::uint8_t[]> data;
  std::size_t size = 0;
  std::size_t capacity = 0;

  static OwnedBytes Allocate(std::size_t capacity);
  std::span<const std::uint8_t> Span() const { return {data.get(), size}; }
};

// Value of a hexadecimal digit 0-9, A-F or a-f; any other character is 0.
int HexDigitValue(char c);

// True for 0-9, A-F and a-f.
bool IsHexDigit(char c);

// Quoted-printable as the composer writes it: every byte is escaped as "="
// and two upper-case hex digits, a soft line break "=\r\n" follows every
// 23rd byte, and one more soft line break always ends the text. The output
// therefore never holds a bare data character or a line that begins with
// ".", and whatever follows it starts on a new line.
class QuotedPrintableEncoder {
 public:
  static constexpr std::size_t kBytesPerLine = 23;

  // Upper bound of the whole output (all steps plus Finish) for `inputSize`
  // bytes of input.
  static std::size_t MaxOutputSize(std::size_t inputSize);

  void Step(std::span<const std::uint8_t> input, std::string& out);
  void Finish(std::string& out);

 private:
  std::size_t lineBytes_ = 0;  // bytes escaped on the current line
};

std::string QuotedPrintableEncode(std::span<const std::uint8_t> data);

// The longest line SMTP carries, without its CR LF (RFC 5321 4.5.3.1.6).
constexpr std::size_t kMaxTextLine = 998;

// True when `text` may travel as it stands: no line (between any CR, LF or
// CR LF) longer than kMaxTextLine, and no byte above 127 unless `eightBit`.
bool TravelsRaw(std::string_view text, bool eightBit);

// Quoted-printable for text that a reader should still be able to read
// (RFC 2045 6.7): printable ASCII and blanks stay, "=" and every other byte
// are escaped, a blank or tab at a line end is escaped, line breaks (CR LF,
// or a lone CR or LF) become CR LF, and soft line breaks keep every line
// within 76 characters.
std::string QuotedPrintableText(std::string_view text);

// Quoted-printable reader (RFC 2045): "=" CR LF, "=" LF and "=" at the very
// end are soft line breaks; "=" and two hex digits of either case give one
// byte; an "=" not followed by two hex digits is kept as it stands; hard line
// breaks and every other byte are copied. State carries over between steps,
// so the text may be split anywhere.
class QuotedPrintableDecoder {
 public:
  // Decodes `input`, writing at most `capacity` bytes to `out`; returns the
  // count written. Bytes beyond the capacity are dropped.
  std::size_t Step(std::string_view input, std::uint8_t* out, std::size_t capacity);
  // Writes an escape left incomplete at the end (at most 2 bytes).
  std::size_t Finish(std::uint8_t* out, std::size_t capacity);

 private:
  static void Put(std::uint8_t byte, std::uint8_t* out, std::size_t capacity, std::size_t& n);
  void Feed(char c, std::uint8_t* out, std::size_t capacity, std::size_t& n);

  enum class State { Text, Equals, EqualsHex, EqualsCr };
  State state_ = State::Text;
  char held_ = 0;  // first hex digit after "="
};

Bytes QuotedPrintableDecode(std::string_view text);

// Base64 reader (RFC 2045): the standard alphabet; line breaks and other
// characters outside it are skipped; decoding stops at the first "=", and a
// final group of two or three characters yields one or two bytes.
class Base64Decoder {
 public:
  std::size_t Step(std::string_view input, std::uint8_t* out, std::size_t capacity);
  // Writes the bytes of an incomplete final group.
  std::size_t Finish(std::uint8_t* out, std::size_t capacity);

 private:
  std::uint32_t bits_ = 0;
  int count_ = 0;     // characters in the current group
  bool done_ = false;  // padding seen
};

Bytes Base64Decode(std::string_view text);

// Base64 writer, 76 characters a line, lines ended by CR LF; used where a
// header word or a test needs it.
std::string Base64Encode(std::span<const std::uint8_t> data, bool lineBreaks = true);

// Uuencode. The character set maps 0 to the backquote and 1-63 to the codes
// 33-95; a blank is never written.
char UuencodeChar(unsigned sixBits);

// One attachment as a uuencode block:
//   "begin 600 NAME\r\n", lines of up to 45 bytes joined by CR LF, then
//   "\r\n`\r\nend\r\n".
class UuencodeEncoder {
 public:
  static constexpr std::size_t kBytesPerLine = 45;

  static std::size_t MaxOutputSize(std::size_t inputSize, std::size_t nameSize);

  explicit UuencodeEncoder(std::string_view name);
  void Step(std::span<const std::uint8_t> input, std::string& out);
  void Finish(std::string& out);

 private:
  void WriteLine(const std::uint8_t* bytes, std::size_t count, std::string& out);

  std::string name_;
  bool started_ = false;
  bool anyLine_ = false;
  std::uint8_t pending_[kBytesPerLine];
  std::size_t pendingSize_ = 0;
};

std::string UuencodeBlock(std::span<const std::uint8_t> data, std::string_view name);

// Uudecode of one block, given the text from its "begin" line on.
struct UudecodedBlock {
  std::string name;
  OwnedBytes data;
  // Offset in the text just behind the block: behind its "end" line, or the
  // end of the text when the block never ends.
  std::size_t end = 0;
  bool complete = false;  // the backquote (or empty-count) line was found
};

// Reads the begin line's name (the text behind "begin MODE " up to the line
// end), then data lines: the first character gives the byte count, groups of
// four characters give three bytes. Only the characters present on a line
// are decoded, so the output never exceeds three quarters of the input. A
// line whose count is 0 ends the data; decoding also stops at the end of the
// text.
UudecodedBlock UudecodeBlock(std::string_view text);

}  // namespace corvane::internet
