/*
 * Gathers each piece up to the next LF into partial_ until a whole line is held, then hands it
 * over without its line end; once the held bytes would pass maxLine_, it drops them and skips to
 * that line's LF.
 */
#include "provider/session/LineAssembler.h"

namespace corvane::internet {

LineAssembler::Status LineAssembler::Take(std::string_view& input, std::string& line) {
  const std::size_t lf = input.find('\n');
  const std::size_t taken = lf == std::string_view::npos ? input.size() : lf + 1;
  if (!discarding_) {
    // For example, 8 bytes held plus 4 taken makes 12, over a bound of 10: discarding starts.
    if (partial_.size() + taken > maxLine_) {
      discarding_ = true;
      partial_.clear();
      partial_.shrink_to_fit();
    } else {
      partial_.append(input.substr(0, taken));
    }
  }
  input.remove_prefix(taken);
  if (lf == std::string_view::npos) return Status::NeedMore;

  if (discarding_) {
    discarding_ = false;
    return Status::TooLong;
  }
  // The LF is the last byte held, since taken ends just past it.
  partial_.pop_back();
  if (!partial_.empty() && partial_.back() == '\r') partial_.pop_back();
  line.swap(partial_);
  partial_.clear();
  return Status::Line;
}

void LineAssembler::Clear() {
  partial_.clear();
  discarding_ = false;
}

}  // namespace corvane::internet
