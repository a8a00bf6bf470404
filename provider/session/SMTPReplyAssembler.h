#pragma once

#include <string>
#include <string_view>

#include "provider/session/LineAssembler.h"
#include "provider/session/SessionLimits.h"

namespace corvane::internet {

// One complete SMTP reply.
struct SMTPReply {
  // The three digits of the last line; 0 when that line does not begin with
  // three digits.
  int code = 0;
  // The text of every line behind its code and separator, lines joined by
  // LF.
  std::string text;
};

// Assembles the SMTP client's replies from the server's byte stream, however
// it was split into reads (RFC 5321 4.2):
//
//   reply    = *( code "-" text CRLF ) code [ SP text ] CRLF
//   code     = 3DIGIT
//
// A line that does not begin with three digits and a "-" ends the reply.
// Replies that follow in the same input stay there for the next call.
class SMTPReplyAssembler {
 public:
  enum class Status {
    NeedMore,  // all input taken; the reply is not complete yet
    Reply,     // `reply` holds the next reply
    Error,     // a line or the number of lines passed its bound
  };

  explicit SMTPReplyAssembler(SMTPReplyLimits limits = {})
      : limits_(limits), lines_(limits.maxLine) {}

  Status Take(std::string_view& input, SMTPReply& reply);

  void Clear();

 private:
  SMTPReplyLimits limits_;
  LineAssembler lines_;
  std::string line_;
  std::string text_;
  std::size_t count_ = 0;
};

}  // namespace corvane::internet
