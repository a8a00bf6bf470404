#include "provider/session/DataBlock.h"

#include <algorithm>

namespace corvane::internet {

std::string EncodeDataBlock(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32 + 8);
  bool lineStart = true;
  std::size_t i = 0;
  // The next CR and the next LF, each searched for again only once passed
  // (a search for either one at once costs a call per byte).
  std::size_t cr = text.find('\r');
  std::size_t lf = text.find('\n');
  while (i < text.size()) {
    if (lineStart && text[i] == '.') out.push_back('.');
    if (cr < i) cr = text.find('\r', i);
    if (lf < i) lf = text.find('\n', i);
    const std::size_t end = std::min(cr, lf);
    if (end == std::string_view::npos) {
      out.append(text.substr(i));
      lineStart = false;
      break;
    }
    out.append(text.substr(i, end - i));
    out.append("\r\n");
    i = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    lineStart = true;
  }
  out.append(lineStart ? ".\r\n" : "\r\n.\r\n");
  return out;
}

void DataBlockReader::Start(std::size_t maxSize, std::size_t maxLine, std::size_t announced,
                            std::size_t firstRoom) {
  text_.clear();
  text_.reserve(std::min({announced, firstRoom, maxSize}));
  maxSize_ = maxSize;
  announced_ = announced;
  maxLine_ = maxLine;
  lineLength_ = 0;
  dotStart_ = false;
  lastCR_ = false;
  heldCR_ = false;
  complete_ = false;
  fault_ = Fault::None;
}

std::size_t DataBlockReader::Feed(std::string_view input) {
  std::size_t i = 0;
  while (i < input.size() && !complete_) {
    if (lineLength_ == 0 && input[i] == '.') {
      // Either the stuffing dot of a data line or the dot of the end line:
      // in both cases it is not part of the text.
      dotStart_ = true;
      lineLength_ = 1;
      ++i;
      continue;
    }
    const std::size_t lf = input.find('\n', i);
    const std::size_t end = lf == std::string_view::npos ? input.size() : lf + 1;
    const std::string_view piece = input.substr(i, end - i);
    i = end;

    const bool crlf = lf != std::string_view::npos &&
                      (piece.size() >= 2 ? piece[piece.size() - 2] == '\r' : lastCR_);
    const std::size_t length = lineLength_ + piece.size();
    if (crlf && dotStart_ && length == 3) {
      heldCR_ = false;
      complete_ = true;
      break;
    }
    if (dotStart_ && lineLength_ == 1 && piece == "\r") {
      // "." CR at the end of a read: the end line, unless something other
      // than LF follows; the CR is held back until that is known.
      heldCR_ = true;
      lineLength_ = 2;
      lastCR_ = true;
      continue;
    }
    if (fault_ == Fault::None) {
      if (maxLine_ != 0 && length > maxLine_) {
        Refuse(Fault::LineTooLong);
      } else if (text_.size() + piece.size() + (heldCR_ ? 1 : 0) > maxSize_) {
        Refuse(Fault::TooBig);
      } else {
        MakeRoom(piece.size() + 1);
        if (heldCR_) text_.push_back('\r');
        text_.append(piece);
      }
    }
    heldCR_ = false;
    if (crlf) {
      lineLength_ = 0;
      dotStart_ = false;
      lastCR_ = false;
    } else {
      lineLength_ = length;
      lastCR_ = piece.back() == '\r';
    }
  }
  return i;
}

// A large text grows in few, large steps. Doubling from the first room
// would free blocks of 1, 2, 4 ... MiB, and the C library raises its
// threshold for mapping blocks of their own to the largest freed (up to
// 32 MiB): the allocations that follow, reading the message into its
// parts, then stay on the heap and keep their pages (a third of a 50 MB
// message again, measured).
void DataBlockReader::MakeRoom(std::size_t more) {
  const std::size_t needed = text_.size() + more;
  if (needed <= text_.capacity() || announced_ <= text_.capacity()) return;
  const std::size_t believed = std::min({announced_, maxSize_, text_.size() * kBelief});
  text_.reserve(std::max(needed, believed));
}

std::string DataBlockReader::TakeText() {
  std::string text;
  text.swap(text_);
  return text;
}

void DataBlockReader::Refuse(Fault fault) {
  fault_ = fault;
  std::string().swap(text_);
}

}  // namespace corvane::internet
