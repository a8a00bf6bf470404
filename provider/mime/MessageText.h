#pragma once

#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "provider/mime/ContentCoder.h"
#include "provider/message/Message.h"

// Between Message objects and Internet message text. This is the API the
// SMTP and POP3 sessions use:
//
//   client role:   ComposeMessageText(message, mode) -> text to dot-stuff
//                  and send after DATA (then "\r\n.\r\n");
//   POP3:          ReadPop3Text(text) on a retrieved, dot-unstuffed text;
//   SMTP server:   ReadSmtpContent(content, message) on the dot-unstuffed
//                  DATA content, for the message whose sender and
//                  recipients the MAIL and RCPT commands gave.
//
// None of these show messages or touch the network.
namespace corvane::internet {

enum class AttachmentMode { Mime, Uuencode };

// The seven header lines, in this order and always all of them:
//   Date, From (sender address), Subject, Sender (sender address again),
//   To, cc (addresses of that role joined by ", "; every type but cc and Bcc
//   on To; an empty list gives an empty value), and Bcc, always empty: blind
//   copies are named only in the SMTP envelope.
// `dateValue` is the text of the Date line. The subject is written as RFC
// 2047 words when it is not ASCII; CR and LF in any value become blanks.
std::string HeaderBlock(const Message& message, std::string_view dateValue);

// The header block, an empty line, and the body.
std::string MessageTextOf(const Message& message, std::string_view dateValue);

// What the SMTP server carries: 8-bit text (it offered 8BITMIME), or 7-bit
// only.
enum class Transport { EightBit, SevenBit };

// The complete text for the SMTP client before dot-stuffing: the message
// text passed through the MIME or the uuencode coder with the message's
// attachments. An attachment without data whose file cannot be read is left
// out in both modes and listed in `omitted`. A body that cannot travel as it
// stands over `transport` (see TravelsRaw) is sent quoted-printable, in
// uuencode mode as a MIME text of its own. The first form dates the text
// with FormatDate(now).
EncodeResult ComposeMessageText(const Message& message, AttachmentMode mode,
                                Transport transport = Transport::EightBit);
EncodeResult ComposeMessageText(const Message& message, AttachmentMode mode,
                                std::string_view dateValue,
                                Transport transport = Transport::EightBit);

struct ReadResult {
  std::unique_ptr<Message> message;
  std::vector<ReadWarning> warnings;
};

// A message from a text retrieved by POP3 (CR LF line ends, dot-unstuffed;
// bare LF line ends are also accepted, and a leading POP3 status line is
// ignored). Recipients come from the To, cc and Bcc fields in that order,
// each named by its display name or else by its address; the sender's name
// is the whole From value (encoded words decoded) and its address the plain
// address in it; then date, subject, body and attachments as in
// ReadSmtpContent. Never fails: damage becomes warnings.
ReadResult ReadPop3Text(std::string_view text, const ReadLimits& limits = {});

// Fills date, subject, body and attachments of `message` from the content of
// a DATA command; sender and recipients are left as they are. The date is the
// Date field's, or UnreadableDate() when it is missing or unreadable. The
// body is the MIME reader's, with uuencode blocks then taken out of it.
std::vector<ReadWarning> ReadSmtpContent(std::string_view text, Message& message,
                                         const ReadLimits& limits = {});

}  // namespace corvane::internet
