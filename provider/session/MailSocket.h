#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "provider/session/CTVSocket.h"
#include "provider/session/DataBlock.h"

namespace corvane::internet {

// The base of the SMTP and POP3 sessions: a socket that can collect a
// dot-terminated data block (an SMTP message's content, a POP3 multi-line
// reply) across any number of reads. The header, date and address routines
// both sessions share are in TextRoutines.h.
class MailSocket : public CTVSocket {
  Q_OBJECT

 public:
  using CTVSocket::CTVSocket;

 protected:
  // Starts a new block; see DataBlockReader::Start.
  void StartCollecting(std::size_t maxSize, std::size_t maxLine = 0, std::size_t announced = 0,
                       std::size_t firstRoom = 0) {
    text_.Start(maxSize, maxLine, announced, firstRoom);
  }

  // Adds the bytes of `chunk` that belong to the block to the text, up to
  // and including its end line, and returns how many it took; the rest of
  // the chunk is the next reply or command. Each byte is looked at once,
  // so collecting costs time linear in the size of the block.
  std::size_t CollectUntilTerminator(std::string_view chunk) { return text_.Feed(chunk); }

  bool Collected() const { return text_.Complete(); }
  DataBlockReader::Fault CollectFault() const { return text_.GetFault(); }

  // The collected lines, dot-unstuffed, each with its CR LF; the
  // collector is left empty.
  std::string TakeText() { return text_.TakeText(); }

 private:
  DataBlockReader text_;
};

}  // namespace corvane::internet
