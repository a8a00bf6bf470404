#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::internet {

// Cuts a byte stream into lines, however the stream was split into reads.
//
//   line = *byte LF        ; a CR right before the LF is removed with it
//
// A line longer than the bound (line end included) is never held: its bytes
// are skipped up to its LF, and Take reports TooLong when that LF arrives,
// so memory stays within the bound whatever the peer sends.
class LineAssembler {
 public:
  enum class Status {
    NeedMore,  // all input taken; no complete line yet
    Line,      // `line` holds the next line, without its line end
    TooLong,   // a line over the bound has ended; it was dropped
  };

  explicit LineAssembler(std::size_t maxLine) : maxLine_(maxLine) {}

  // Takes bytes from the front of `input` up to the end of the next line.
  // Bytes behind that line stay in `input` for the next call.
  Status Take(std::string_view& input, std::string& line);

  // True while the current line has passed the bound and is being skipped.
  bool Discarding() const { return discarding_; }

  // True when no part of a line is held.
  bool Empty() const { return partial_.empty() && !discarding_; }

  void Clear();

 private:
  std::size_t maxLine_;
  std::string partial_;
  bool discarding_ = false;
};

}  // namespace corvane::internet
