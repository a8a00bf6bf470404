#pragma once

#include "provider/mime/ContentCoder.h"

namespace corvane::internet {

// Uuencode mode.
//
// Encode: the message text, CR LF, and for each attachment CR LF and its
// uuencode block ("begin 600 NAME" ... "end"), named by its base name.
//
// Decode: every uuencode block that begins at the start of a line with
// "begin", a blank, a three-digit octal mode and a blank is taken out of the
// text as an attachment; the body is the text outside the blocks.
class UUCoder final : public ContentCoder {
 public:
  EncodeResult Encode(std::string_view messageText,
                      const AttachmentList& attachments) const override;
  std::string Decode(std::string_view text, AttachmentList& attachments,
                     ReadLog& log) const override;
};

}  // namespace corvane::internet
