/*
 * Implements the byte codings declared beside it: a quoted-printable encoder that escapes every
 * byte, a readable quoted-printable form for text, quoted-printable and base64 decoders that keep
 * state between pieces, a base64 writer, and a uuencode encoder and block decoder. Tables of
 * base64 values, hex digit values and uuencode character pairs are built at compile time and
 * shared by the loops. The step/finish encoders append to a caller's string, growing it to a worst
 * case and trimming it after writing through a raw pointer. The decoders write at most `capacity`
 * bytes into a caller's buffer, and the one-shot wrappers size that buffer from the input and trim
 * it to the count returned.
 */
#include "provider/mime/Encoders.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace corvane::internet {
namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";

constexpr std::array<std::int8_t, 256> MakeBase64Table() {
  std::array<std::int8_t, 256> table{};
  // Every byte outside the alphabet maps to -1, which the decoder reads as a character to skip.
  table.fill(-1);
  constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}
constexpr auto kBase64Values = MakeBase64Table();

constexpr std::array<std::int8_t, 256> MakeHexTable() {
  std::array<std::int8_t, 256> table{};
  table.fill(-1);
  // Digits and both cases of A-F map to 0-15; every other byte stays -1, so one lookup both tests
  // and converts.
  for (int i = 0; i < 10; ++i) table['0' + i] = static_cast<std::int8_t>(i);
  for (int i = 0; i < 6; ++i) {
    table['A' + i] = static_cast<std::int8_t>(10 + i);
    table['a' + i] = static_cast<std::int8_t>(10 + i);
  }
  return table;
}
constexpr auto kHexValues = MakeHexTable();

// The hot loops use these rather than the exported functions, which -fPIC
// keeps from being inlined.
inline int HexValue(char c) { return kHexValues[static_cast<unsigned char>(c)]; }

// Zero becomes the backquote rather than the blank, so no encoded character is a space; 1-63
// become codes 33-95.
constexpr char UuChar(unsigned sixBits) { return sixBits == 0 ? '`' : static_cast<char>(sixBits + 32); }

// The two uuencode characters of every 12-bit value.
constexpr std::array<std::array<char, 2>, 4096> MakeUuencodePairs() {
  std::array<std::array<char, 2>, 4096> table{};
  // Each entry holds the characters for the high and low six bits of a 12-bit value, so a 3-byte
  // group takes two lookups: 65 gives UuChar(1) twice.
  for (unsigned v = 0; v < 4096; ++v) table[v] = {UuChar(v >> 6), UuChar(v & 63)};
  return table;
}
constexpr auto kUuencodePairs = MakeUuencodePairs();
constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Uuencode character value: the backquote and the blank are 0, the rest is
// the code less 32, taken modulo 64 so that no character is out of range.
unsigned UudecodeValue(char c) { return (static_cast<unsigned char>(c) - 32u) & 63u; }

}  // namespace

OwnedBytes OwnedBytes::Allocate(std::size_t capacity) {
  // At least one byte is allocated even for capacity 0, so `data` is never null, while `capacity`
  // still records the size asked for.
  return {std::make_unique_for_overwrite<std::uint8_t[]>(std::max<std::size_t>(capacity, 1)), 0, capacity};
}

int HexDigitValue(char c) {
  const int value = kHexValues[static_cast<unsigned char>(c)];
  // Unlike the table, a non-hex character reads as 0, not -1.
  return value < 0 ? 0 : value;
}

bool IsHexDigit(char c) { return kHexValues[static_cast<unsigned char>(c)] >= 0; }

// ---- quoted-printable ------------------------------------------------------

std::size_t QuotedPrintableEncoder::MaxOutputSize(std::size_t inputSize) {
  // Three characters per byte, three for each soft break after every 23 bytes, and three for the
  // break Finish adds: 46 bytes give 138 + 6 + 3 = 147.
  return 3 * inputSize + 3 * (inputSize / kBytesPerLine) + 3;
}

void QuotedPrintableEncoder::Step(std::span<const std::uint8_t> input, std::string& out) {
  // Written through a raw pointer: this loop carries every attachment byte.
  const std::size_t start = out.size();
  // The break count includes bytes already on the line: with lineBytes_ at 20 and 5 new bytes, (20
  // + 5) / 23 reserves one break, the one written after the third byte.
  out.resize(start + 3 * input.size() + 3 * ((lineBytes_ + input.size()) / kBytesPerLine));
  char* p = out.data() + start;
  for (std::uint8_t byte : input) {
    *p++ = '=';
    *p++ = kUpperHex[byte >> 4];
    *p++ = kUpperHex[byte & 15];
    if (++lineBytes_ == kBytesPerLine) {
      *p++ = '=';
      *p++ = '\r';
      *p++ = '\n';
      lineBytes_ = 0;
    }
  }
  // Sets the string's size to what was actually written through `p`.
  out.resize(static_cast<std::size_t>(p - out.data()));
}

void QuotedPrintableEncoder::Finish(std::string& out) {
  // Added unconditionally, so exactly 23 bytes end in two soft breaks: one from Step and this one.
  out += "=\r\n";
  lineBytes_ = 0;
}

std::string QuotedPrintableEncode(std::span<const std::uint8_t> data) {
  std::string out;
  out.reserve(QuotedPrintableEncoder::MaxOutputSize(data.size()));
  QuotedPrintableEncoder encoder;
  encoder.Step(data, out);
  encoder.Finish(out);
  return out;
}

bool TravelsRaw(std::string_view text, bool eightBit) {
  // Counts characters since the last CR or LF; a CR LF pair simply resets the count twice.
  std::size_t line = 0;
  for (char c : text) {
    if (c == '\r' || c == '\n') {
      line = 0;
      continue;
    }
    // A line of exactly 998 characters passes; the 999th character fails it.
    if (++line > kMaxTextLine) return false;
    if (!eightBit && static_cast<unsigned char>(c) > 127) return false;
  }
  return true;
}

std::string QuotedPrintableText(std::string_view text) {
  constexpr std::size_t kMaxLine = 76;  // the soft break's "=" included
  std::string out;
  out.reserve(text.size() + text.size() / 8 + 16);
  std::size_t column = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      // A CR LF pair is consumed as one break; a lone CR or LF also becomes CR LF.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += "\r\n";
      column = 0;
      continue;
    }
    const auto byte = static_cast<unsigned char>(c);
    // A character ends its line when the text ends after it or a CR or LF follows it.
    const bool lineEnds = i + 1 == text.size() || text[i + 1] == '\r' || text[i + 1] == '\n';
    // Blanks and tabs stay literal only inside a line; at its end they are written as "=20" or
    // "=09".
    const bool literal = (byte >= 33 && byte <= 126 && c != '=') || ((c == ' ' || c == '\t') && !lineEnds);
    const std::size_t width = literal ? 1 : 3;
    // Room is kept for the "=" of a soft break, unless this is the line's
    // last character.
    if (column + width > (lineEnds ? kMaxLine : kMaxLine - 1)) {
      out += "=\r\n";
      column = 0;
    }
    if (literal) {
      out += c;
    } else {
      out += '=';
      out += kUpperHex[byte >> 4];
      out += kUpperHex[byte & 15];
    }
    column += width;
  }
  return out;
}

// Bytes past capacity are dropped and n stops at capacity, so the count never exceeds the buffer.
void QuotedPrintableDecoder::Put(std::uint8_t byte, std::uint8_t* out, std::size_t capacity,
                                 std::size_t& n) {
  if (n < capacity) out[n++] = byte;
}

void QuotedPrintableDecoder::Feed(char c, std::uint8_t* out, std::size_t capacity, std::size_t& n) {
  // Text copies bytes; Equals has seen "="; EqualsHex holds one hex digit in held_; EqualsCr has
  // seen "=" CR. Each other case either ends the sequence and returns, or falls to the tail below,
  // which treats `c` as ordinary text.
  switch (state_) {
    case State::Equals:
      if (c == '\r') {
        state_ = State::EqualsCr;
        return;
      }
      if (c == '\n') {  // soft line break with a bare LF
        state_ = State::Text;
        return;
      }
      if (IsHexDigit(c)) {
        held_ = c;
        state_ = State::EqualsHex;
        return;
      }
      Put('=', out, capacity, n);  // not an escape: kept, `c` read as text
      state_ = State::Text;
      break;
    case State::EqualsHex:
      state_ = State::Text;
      if (IsHexDigit(c)) {
        Put(static_cast<std::uint8_t>(HexDigitValue(held_) * 16 + HexDigitValue(c)), out, capacity, n);
        return;
      }
      // A hex digit followed by a non-hex character: "=" and the held digit are kept, and `c` is
      // handled below, so "=4G" stays "=4G".
      Put('=', out, capacity, n);
      Put(static_cast<std::uint8_t>(held_), out, capacity, n);
      break;
    case State::EqualsCr:
      state_ = State::Text;
      if (c == '\n') return;  // soft line break
      break;                  // "=" before a bare CR: a soft break as well
    case State::Text:
      break;
  }
  // An "=" right after a rejected escape starts a new one: "==41" yields "=" and then the byte
  // 0x41.
  if (c == '=') {
    state_ = State::Equals;
  } else {
    Put(static_cast<std::uint8_t>(c), out, capacity, n);
  }
}

std::size_t QuotedPrintableDecoder::Step(std::string_view input, std::uint8_t* out,
                                         std::size_t capacity) {
  std::size_t n = 0;
  std::size_t i = 0;
  while (i < input.size()) {
    // Whole escapes, soft breaks and plain characters that lie within this
    // piece take the short way; everything else goes through Feed.
    while (state_ == State::Text && i < input.size() && n < capacity) {
      const char c = input[i];
      if (c != '=') {
        out[n++] = static_cast<std::uint8_t>(c);
        ++i;
      } else if (i + 2 < input.size() && (HexValue(input[i + 1]) | HexValue(input[i + 2])) >= 0) {
        out[n++] = static_cast<std::uint8_t>(HexValue(input[i + 1]) * 16 + HexValue(input[i + 2]));
        i += 3;
      } else if (i + 2 < input.size() && input[i + 1] == '\r' && input[i + 2] == '\n') {
        i += 3;
      } else {
        // Everything else, such as "=" LF, a malformed escape or one cut by the end of the piece,
        // goes to Feed one character at a time.
        break;
      }
    }
    // With the buffer full the inner loop is skipped, but Feed still reads every character and
    // drops its bytes, so the input is always consumed to its end.
    if (i < input.size()) Feed(input[i++], out, capacity, n);
  }
  return n;
}

std::size_t QuotedPrintableDecoder::Finish(std::uint8_t* out, std::size_t capacity) {
  std::size_t n = 0;
  // "=" at the very end is a soft line break; half an escape is kept.
  if (state_ == State::EqualsHex) {
    Put('=', out, capacity, n);
    Put(static_cast<std::uint8_t>(held_), out, capacity, n);
  }
  state_ = State::Text;
  return n;
}

Bytes QuotedPrintableDecode(std::string_view text) {
  // The output never exceeds the input length, since each byte written consumes at least one input
  // character.
  Bytes out(text.size());
  QuotedPrintableDecoder decoder;
  std::size_t n = decoder.Step(text, out.data(), out.size());
  n += decoder.Finish(out.data() + n, out.size() - n);
  out.resize(n);
  return out;
}

// ---- base64 ------------------------------------------------------------------

std::size_t Base64Decoder::Step(std::string_view input, std::uint8_t* out,
                                std::size_t capacity) {
  std::size_t n = 0;
  for (char c : input) {
    // Once "=" has been seen, this and every later Step return 0; Finish does not clear done_.
    if (done_) break;
    if (c == '=') {
      done_ = true;
      break;
    }
    const int value = kBase64Values[static_cast<unsigned char>(c)];
    // Line breaks and other characters outside the alphabet are skipped without breaking the
    // group.
    if (value < 0) continue;
    bits_ = (bits_ << 6) | static_cast<std::uint32_t>(value);
    // Four 6-bit values fill 24 bits split into three bytes: values 1, 2, 3, 4 give 0x0420C4, the
    // bytes 0x04, 0x20, 0xC4.
    if (++count_ == 4) {
      const std::uint8_t bytes[3] = {static_cast<std::uint8_t>(bits_ >> 16),
                                     static_cast<std::uint8_t>(bits_ >> 8),
                                     static_cast<std::uint8_t>(bits_)};
      // Bytes that do not fit are dropped, but the group is still cleared so later groups stay
      // aligned.
      for (std::uint8_t b : bytes)
        if (n < capacity) out[n++] = b;
      bits_ = 0;
      count_ = 0;
    }
  }
  return n;
}

std::size_t Base64Decoder::Finish(std::uint8_t* out, std::size_t capacity) {
  std::size_t n = 0;
  // Two characters carry one byte, three carry two; one alone carries none.
  if (count_ == 2 && capacity >= 1) {
    out[n++] = static_cast<std::uint8_t>(bits_ >> 4);
  } else if (count_ == 3) {
    if (n < capacity) out[n++] = static_cast<std::uint8_t>(bits_ >> 10);
    if (n < capacity) out[n++] = static_cast<std::uint8_t>(bits_ >> 2);
  }
  bits_ = 0;
  count_ = 0;
  return n;
}

Bytes Base64Decode(std::string_view text) {
  // Three bytes per four characters, plus three for a final partial group.
  Bytes out(text.size() / 4 * 3 + 3);
  Base64Decoder decoder;
  std::size_t n = decoder.Step(text, out.data(), out.size());
  n += decoder.Finish(out.data() + n, out.size() - n);
  out.resize(n);
  return out;
}

std::string Base64Encode(std::span<const std::uint8_t> data, bool lineBreaks) {
  std::string out;
  // Four characters per three bytes, plus CR LF for each 57 bytes (one 76-character line) and one
  // more.
  out.reserve((data.size() + 2) / 3 * 4 + (data.size() / 57 + 1) * 2);
  std::size_t column = 0;
  for (std::size_t i = 0; i < data.size(); i += 3) {
    // The last group may hold one or two bytes; missing bytes count as zero and their characters
    // become "=", so one byte gives two characters and "==".
    const std::size_t left = std::min<std::size_t>(3, data.size() - i);
    std::uint32_t group = static_cast<std::uint32_t>(data[i]) << 16;
    if (left > 1) group |= static_cast<std::uint32_t>(data[i + 1]) << 8;
    if (left > 2) group |= data[i + 2];
    out += kBase64Alphabet[(group >> 18) & 63];
    out += kBase64Alphabet[(group >> 12) & 63];
    out += left > 1 ? kBase64Alphabet[(group >> 6) & 63] : '=';
    out += left > 2 ? kBase64Alphabet[group & 63] : '=';
    column += 4;
    // A break falls after every 19 groups, 57 input bytes; a last partial line still gets its CR
    // LF below.
    if (lineBreaks && column == 76) {
      out += "\r\n";
      column = 0;
    }
  }
  if (lineBreaks && column > 0) out += "\r\n";
  return out;
}

// ---- uuencode ----------------------------------------------------------------

char UuencodeChar(unsigned sixBits) { return UuChar(sixBits & 63); }

std::size_t UuencodeEncoder::MaxOutputSize(std::size_t inputSize, std::size_t nameSize) {
  // Lines are rounded up: 46 bytes need two lines.
  const std::size_t lines = (inputSize + kBytesPerLine - 1) / kBytesPerLine;
  // begin line, per line: count, 60 characters, CR LF; the closing lines.
  return 10 + nameSize + 2 + lines * (1 + 60 + 2) + 12;
}

UuencodeEncoder::UuencodeEncoder(std::string_view name) : name_(name) {}

void UuencodeEncoder::WriteLine(const std::uint8_t* bytes, std::size_t count, std::string& out) {
  // Written through a raw pointer: this loop carries every attachment byte.
  const std::size_t start = out.size();
  // Room for a leading CR LF, the count character and four characters per started group of three:
  // 45 bytes need at most 63.
  out.resize(start + 2 + 1 + (count + 2) / 3 * 4);
  char* p = out.data() + start;
  // CR LF precedes every line but the first, so the last data line's ending comes from the closing
  // text Finish writes.
  if (anyLine_) {
    *p++ = '\r';
    *p++ = '\n';
  }
  anyLine_ = true;
  *p++ = UuencodeChar(static_cast<unsigned>(count));
  std::size_t i = 0;
  // Whole groups: each 12 bits become two characters from one table.
  for (; i + 3 <= count; i += 3) {
    const std::uint32_t group = (static_cast<std::uint32_t>(bytes[i]) << 16) |
                                (static_cast<std::uint32_t>(bytes[i + 1]) << 8) | bytes[i + 2];
    std::memcpy(p, kUuencodePairs[group >> 12].data(), 2);
    std::memcpy(p + 2, kUuencodePairs[group & 0xFFF].data(), 2);
    p += 4;
  }
  // At most one short group remains; its missing bytes count as zero and it still takes four
  // characters.
  for (; i < count; i += 3) {
    const std::uint32_t group = (static_cast<std::uint32_t>(bytes[i]) << 16) |
                                (i + 1 < count ? static_cast<std::uint32_t>(bytes[i + 1]) << 8 : 0) |
                                (i + 2 < count ? bytes[i + 2] : 0);
    *p++ = UuencodeChar(group >> 18);
    *p++ = UuencodeChar(group >> 12);
    *p++ = UuencodeChar(group >> 6);
    *p++ = UuencodeChar(group);
  }
  out.resize(static_cast<std::size_t>(p - out.data()));
}

void UuencodeEncoder::Step(std::span<const std::uint8_t> input, std::string& out) {
  if (!started_) {
    out += "begin 600 ";
    out += name_;
    out += "\r\n";
    started_ = true;
  }
  std::size_t i = 0;
  // Complete a pending line first, then write whole lines straight from the
  // input; only the tail is kept back, since the last line may be short.
  if (pendingSize_ > 0) {
    // A pending partial line is topped up from the new input first.
    const std::size_t take = std::min(kBytesPerLine - pendingSize_, input.size());
    std::copy_n(input.data(), take, pending_ + pendingSize_);
    pendingSize_ += take;
    i = take;
    // If the input ends exactly as the line fills, the full line stays pending and is written by a
    // later Step or by Finish.
    if (pendingSize_ == kBytesPerLine && i < input.size()) {
      WriteLine(pending_, kBytesPerLine, out);
      pendingSize_ = 0;
    }
  }
  // Strictly greater, so a last full 45 bytes are held back: 90 bytes give one line written and 45
  // pending.
  while (input.size() - i > kBytesPerLine) {
    WriteLine(input.data() + i, kBytesPerLine, out);
    i += kBytesPerLine;
  }
  // At most 45 bytes remain here; the pending buffer is empty unless this input was used up
  // topping it up, in which case `i` equals the size and nothing is copied.
  if (i < input.size()) {
    std::copy(input.begin() + static_cast<std::ptrdiff_t>(i), input.end(), pending_);
    pendingSize_ = input.size() - i;
  }
}

void UuencodeEncoder::Finish(std::string& out) {
  // Stepping with no input writes the begin line if nothing was stepped before, so an empty
  // attachment still gets its begin and end lines.
  Step({}, out);
  // With no data line, the closing text starts with CR LF after the begin line, leaving an empty
  // line that UudecodeBlock skips.
  if (pendingSize_ > 0) WriteLine(pending_, pendingSize_, out);
  pendingSize_ = 0;
  out += "\r\n`\r\nend\r\n";
}

std::string UuencodeBlock(std::span<const std::uint8_t> data, std::string_view name) {
  std::string out;
  out.reserve(UuencodeEncoder::MaxOutputSize(data.size(), name.size()));
  UuencodeEncoder encoder(name);
  encoder.Step(data, out);
  encoder.Finish(out);
  return out;
}

UudecodedBlock UudecodeBlock(std::string_view text) {
  UudecodedBlock block;
  std::size_t pos = text.find('\n');
  const std::size_t beginEnd = pos == std::string_view::npos ? text.size() : pos;
  std::string_view beginLine = text.substr(0, beginEnd);
  if (!beginLine.empty() && beginLine.back() == '\r') beginLine.remove_suffix(1);
  // "begin MODE NAME": the name is what follows the second blank.
  const std::size_t modeStart = beginLine.find(' ');
  const std::size_t nameStart =
      modeStart == std::string_view::npos ? std::string_view::npos : beginLine.find(' ', modeStart + 1);
  if (nameStart != std::string_view::npos) block.name = std::string(beginLine.substr(nameStart + 1));

  // Three bytes per four characters after the begin line bounds what the data lines can yield;
  // each take below is also capped by the room left.
  block.data = OwnedBytes::Allocate((text.size() - beginEnd) / 4 * 3);
  pos = beginEnd == text.size() ? text.size() : beginEnd + 1;
  while (pos < text.size()) {
    std::size_t lineEnd = text.find('\n', pos);
    const std::size_t next = lineEnd == std::string_view::npos ? text.size() : lineEnd + 1;
    if (lineEnd == std::string_view::npos) lineEnd = text.size();
    std::string_view line = text.substr(pos, lineEnd - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = next;
    if (line.empty()) continue;  // an empty line carries no data
    if (line == "end") {         // an end line without the zero line before it
      block.complete = true;
      break;
    }
    // The first character gives the count: code 77 gives 45; a backquote or blank gives 0.
    const unsigned count = UudecodeValue(line[0]);
    if (count == 0) {
      // The zero line; the "end" line follows it.
      block.complete = true;
      std::size_t endLine = text.find('\n', pos);
      std::string_view rest = text.substr(pos, (endLine == std::string_view::npos ? text.size() : endLine) - pos);
      // The next line is consumed only when it starts with "end"; otherwise the offset stays just
      // behind the zero line.
      if (rest.substr(0, 3) == "end") pos = endLine == std::string_view::npos ? text.size() : endLine + 1;
      break;
    }
    // Only the characters present on the line are decoded: a line shorter
    // than its count yields what it carries, never more.
    const std::size_t chars = line.size() - 1;
    const std::size_t tail = chars % 4;  // one character alone carries no byte
    // With 61 characters after the count, the tail of 1 adds nothing and 45 bytes are present; a
    // tail of 2 or 3 adds 1 or 2.
    const std::size_t present = chars / 4 * 3 + (tail > 1 ? tail - 1 : 0);
    // The bytes taken are the least of the count, what the characters carry and the room left in
    // the buffer.
    const std::size_t take = std::min<std::size_t>({count, present, block.data.capacity - block.data.size});
    std::uint8_t* out = block.data.data.get() + block.data.size;
    block.data.size += take;
    // Characters past the line's end are read as zero; `take` already stops the output before
    // those bits are used.
    for (std::size_t produced = 0, i = 1; produced < take; i += 4) {
      std::uint32_t group = UudecodeValue(line[i]) << 18;
      if (i + 1 < line.size()) group |= UudecodeValue(line[i + 1]) << 12;
      if (i + 2 < line.size()) group |= UudecodeValue(line[i + 2]) << 6;
      if (i + 3 < line.size()) group |= UudecodeValue(line[i + 3]);
      for (int shift = 16; shift >= 0 && produced < take; shift -= 8)
        out[produced++] = static_cast<std::uint8_t>(group >> shift);
    }
  }
  // When the text runs out with no zero or end line, complete stays false and the offset is the
  // text's end.
  block.end = pos;
  return block;
}

}  // namespace corvane::internet
