#pragma once

#include "provider/mime/ContentCoder.h"

namespace corvane::internet {

// MIME mode.
//
// Encode: without attachments, a single text/plain part; with attachments, a
// multipart/mixed text whose boundary is "Tavrik-Boundary-part" with "_1"
// appended while it occurs in the message text. The body is the first part
// (without part header lines when it is ASCII), every attachment an
// application/octet-stream part, quoted-printable, named by its base name:
//
//   MIME-Version: 1.0
//   Content-Type: multipart/mixed;
//   	boundary=Tavrik-Boundary-part
//   Content-Transfer-Encoding: 7bit
//
//   --Tavrik-Boundary-part
//
//   body
//   --Tavrik-Boundary-part
//   Content-type: application/octet-stream;
//   	access-type=local-file;
//   	name="file.bin"
//   Content-Transfer-Encoding: Quoted-printable
//
//   =61=62=63=
//   --Tavrik-Boundary-part--
//
// A body with bytes above 127 is declared as UTF-8 and 8bit. A body that
// cannot travel as it stands (8-bit bytes where the transport takes only
// 7-bit, or a line longer than 998 characters) goes quoted-printable in a
// part with header lines of its own, and the message is then 7bit.
//
// Decode: reads any MIME structure (RFC 2045-2047, 2231): nested multiparts
// up to the depth limit, base64, quoted-printable and uuencode transfer
// encodings, charsets converted to UTF-8. The body is the plain-text part
// (the plain alternative of a multipart/alternative; further inline plain
// parts are appended); a message without one gets its HTML part as plain
// text. Parts with an attachment disposition or a type other than text are
// attachments, named by filename= or name= (RFC 2231 and RFC 2047 forms) or
// by the name line of the composer's older form. A text whose header has
// neither MIME-Version nor Content-Type is not MIME: its body is returned as
// it stands (invalid UTF-8 replaced).
class MIMECoder final : public ContentCoder {
 public:
  // `eightBit`: the transport carries bytes above 127 (SMTP 8BITMIME).
  explicit MIMECoder(bool eightBit = true) : eightBit_(eightBit) {}

  // Whether the header of `text` names MIME-Version or a Content-Type.
  static bool IsMime(std::string_view text);

  EncodeResult Encode(std::string_view messageText,
                      const AttachmentList& attachments) const override;
  std::string Decode(std::string_view text, AttachmentList& attachments,
                     ReadLog& log) const override;

 private:
  bool eightBit_;
};

}  // namespace corvane::internet
