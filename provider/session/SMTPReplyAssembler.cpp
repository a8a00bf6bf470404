/*
 * Gathers lines into whole SMTP replies, keeping the partial text and the line count between calls
 * so that a reply split over reads is finished by later calls.
 */
#include "provider/session/SMTPReplyAssembler.h"

#include <algorithm>

namespace corvane::internet {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int CodeOf(std::string_view line) {
  if (line.size() < 3 || !IsDigit(line[0]) || !IsDigit(line[1]) || !IsDigit(line[2])) return 0;
  return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

}  // namespace

SMTPReplyAssembler::Status SMTPReplyAssembler::Take(std::string_view& input, SMTPReply& reply) {
  while (true) {
    const LineAssembler::Status status = lines_.Take(input, line_);
    if (status == LineAssembler::Status::TooLong || lines_.Discarding()) return Status::Error;
    if (status == LineAssembler::Status::NeedMore) return Status::NeedMore;
    if (++count_ > limits_.maxLines) return Status::Error;

    const int code = CodeOf(line_);
    // For example, "250-mail" then "250 SIZE 10" give code 250 and text "mail\nSIZE 10". A line
    // without a code keeps its whole text.
    const std::string_view rest =
        code != 0 ? std::string_view(line_).substr(std::min<std::size_t>(line_.size(), 4))
                  : std::string_view(line_);
    if (count_ > 1) text_.push_back('\n');
    text_.append(rest);
    // Only a coded line with "-" in fourth place continues the reply, so "250" alone or "250 ok"
    // ends it.
    if (code != 0 && line_.size() > 3 && line_[3] == '-') continue;

    reply.code = code;
    reply.text.swap(text_);
    text_.clear();
    count_ = 0;
    return Status::Reply;
  }
}

void SMTPReplyAssembler::Clear() {
  lines_.Clear();
  text_.clear();
  count_ = 0;
}

}  // namespace corvane::internet
