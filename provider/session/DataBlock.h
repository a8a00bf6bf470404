#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The dot-terminated data block that carries a message in SMTP (after DATA)
// and POP3 (after RETR) and the lines of a POP3 multi-line reply
// (RFC 5321 4.5.2, RFC 1939 3):
//
//   block = *( line CRLF ) "." CRLF
//   line  = a line that begins with "." is sent with one more "." in front
//
// Only CR LF "." CR LF ends a block (at its very start "." CR LF does): a
// "." between bare LFs is data, so a block cannot be cut short by line ends
// that another program would read differently.
namespace corvane::internet {

// `text` as a data block ready to send in one write: every line end made
// CR LF (a bare CR or LF becomes CR LF), leading dots doubled, and the end
// line "." CR LF behind the last line (a last line without a line end gets
// its CR LF first).
std::string EncodeDataBlock(std::string_view text);

// Reads one data block from a byte stream, however it was split into reads,
// and undoes the dot-stuffing on the way. The time spent is linear in the
// size of the block: each byte is looked at once.
//
// The text collected is the block's lines, each with its CR LF, without the
// end line. Bounds on the text and on one line end collecting (the text is
// dropped at once) but not reading: the rest of the block is read past up
// to its end line, so a refusal can be answered where the protocol expects
// it, and memory does not grow.
class DataBlockReader {
 public:
  enum class Fault {
    None,
    TooBig,       // the text would pass maxSize
    LineTooLong,  // a line (CR LF and a stuffed dot included) passed maxLine
  };

  // Starts a new block. `maxLine` 0: lines are not bounded. `announced`:
  // the size the peer said the block has (0: none said). Room for it is
  // set aside only as far as the bytes that arrive bear it out: `firstRoom`
  // before the first byte, then, once that is full, up to kBelief times
  // what has arrived, never more than maxSize. Past the announced size the
  // text grows as a string does.
  void Start(std::size_t maxSize, std::size_t maxLine = 0, std::size_t announced = 0,
             std::size_t firstRoom = 0);

  // Takes bytes from the front of `input` up to and including the end line
  // and returns how many it took; bytes behind the end line are not taken.
  std::size_t Feed(std::string_view input);

  bool Complete() const { return complete_; }
  Fault GetFault() const { return fault_; }

  // The text collected so far; empty after a fault.
  const std::string& Text() const { return text_; }
  // Hands the text over and leaves the reader empty.
  std::string TakeText();

  // How far an announced size is believed ahead of the bytes received.
  static constexpr std::size_t kBelief = 64;

 private:
  void Refuse(Fault fault);
  void MakeRoom(std::size_t more);

  std::string text_;
  std::size_t maxSize_ = 0;
  std::size_t announced_ = 0;
  std::size_t maxLine_ = 0;
  std::size_t lineLength_ = 0;  // bytes of the current line read so far
  bool dotStart_ = false;       // the current line began with a "."
  bool lastCR_ = false;         // the last byte read was CR
  bool heldCR_ = false;         // a CR behind a leading "." not yet stored
  bool complete_ = false;
  Fault fault_ = Fault::None;
};

}  // namespace corvane::internet
