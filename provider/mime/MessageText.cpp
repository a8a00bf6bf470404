#include "provider/mime/MessageText.h"

#include "platform/strings/Strings.h"
#include "provider/mime/Charset.h"
#include "provider/mime/HeaderFields.h"
#include "provider/mime/MIMECoder.h"
#include "provider/mime/TextRoutines.h"
#include "provider/mime/UUCoder.h"

namespace corvane::internet {
namespace {

using strings::Format;

// An address for a header line: CR and LF can never start a new line.
std::string OneLine(std::string_view value) {
  std::string out(value);
  for (char& c : out)
    if (c == '\r' || c == '\n') c = ' ';
  return out;
}

std::string JoinedAddresses(const Message& message, std::int32_t type) {
  std::string joined;
  for (const auto& recipient : message.recipients) {
    std::int32_t role = recipient->type;
    if (role != RecipientCc && role != RecipientBcc) role = RecipientTo;
    if (role != type) continue;
    if (!joined.empty()) joined += ", ";
    joined += OneLine(recipient->address);
  }
  return joined;
}

// The text with bare LF line ends made CR LF, as they travel; copied only
// when there is one.
std::string_view CrLfText(std::string_view text, std::string& storage) {
  if (!HasBareLineFeed(text)) return text;
  storage = WithCrLf(text);
  return storage;
}

void FillContent(std::string_view text, const HeaderFields& header, Message& message, ReadLog& log) {
  message.date = ParseDate(header.Value("Date")).value_or(UnreadableDate());
  message.subject = DecodeEncodedWords(header.Value("Subject"));
  if (MIMECoder::IsMime(text)) {
    const std::string body = MIMECoder().Decode(text, message.attachments, log);
    message.body = UUCoder().Decode(body, message.attachments, log);
  } else {
    // The uuencode blocks come straight out of the text; only the body that
    // remains needs checking as UTF-8.
    message.body = ValidUtf8(UUCoder().Decode(text.substr(header.BodyStart()), message.attachments, log));
  }
}

}  // namespace

std::string HeaderBlock(const Message& message, std::string_view dateValue) {
  std::string block;
  block += Format(strings::IDS_MIME_DATE_LINE, OneLine(dateValue));
  block += Format(strings::IDS_MIME_FROM_LINE, OneLine(message.sender.address));
  block += Format(strings::IDS_MIME_SUBJECT_LINE, EncodeHeaderValue(message.subject));
  block += Format(strings::IDS_MIME_SENDER_LINE, OneLine(message.sender.address));
  block += Format(strings::IDS_MIME_TO_LINE, JoinedAddresses(message, RecipientTo));
  block += Format(strings::IDS_MIME_CC_LINE, JoinedAddresses(message, RecipientCc));
  // Blind copies reach their addressees through the envelope alone; naming
  // them in the text would show them to every recipient. The line stays, empty.
  block += Format(strings::IDS_MIME_BCC_LINE, "");
  return block;
}

std::string MessageTextOf(const Message& message, std::string_view dateValue) {
  std::string text = HeaderBlock(message, dateValue);
  text += "\r\n";
  text += message.body;
  return text;
}

EncodeResult ComposeMessageText(const Message& message, AttachmentMode mode, Transport transport) {
  return ComposeMessageText(message, mode, FormatDate(std::time(nullptr)), transport);
}

EncodeResult ComposeMessageText(const Message& message, AttachmentMode mode,
                                std::string_view dateValue, Transport transport) {
  const std::string text = MessageTextOf(message, dateValue);
  const bool eightBit = transport == Transport::EightBit;
  if (mode == AttachmentMode::Mime) return MIMECoder(eightBit).Encode(text, message.attachments);
  EncodeResult result = UUCoder().Encode(text, message.attachments);
  // A uuencoded text has no MIME header lines; one whose body cannot travel
  // as it stands gets them, for a quoted-printable body that still holds
  // the blocks.
  const std::size_t blank = result.text.find("\r\n\r\n");
  const std::string_view body =
      blank == std::string::npos ? std::string_view() : std::string_view(result.text).substr(blank + 4);
  if (!TravelsRaw(body, eightBit)) result.text = MIMECoder(eightBit).Encode(result.text, {}).text;
  return result;
}

ReadResult ReadPop3Text(std::string_view rawText, const ReadLimits& limits) {
  std::string storage;
  const std::string_view text = CrLfText(rawText, storage);
  const HeaderFields header(text, true);
  ReadLog log(limits);
  ReadResult result{std::make_unique<Message>(), {}};
  Message& message = *result.message;

  struct Role {
    std::string_view field;
    std::int32_t type;
  };
  for (const Role& role : {Role{"To", RecipientTo}, Role{"cc", RecipientCc}, Role{"Bcc", RecipientBcc}}) {
    for (MailAddress& entry : ParseAddressList(header.AllValues(role.field))) {
      auto recipient = std::make_unique<Recipient>(role.type);
      recipient->name = entry.name.empty() ? entry.address : std::move(entry.name);
      recipient->address = std::move(entry.address);
      message.recipients.push_back(std::move(recipient));
    }
  }

  // The whole From value names the sender, so that it can still be replied
  // to where only the name is kept; the address is the plain one in it.
  const std::string from = header.Value("From");
  message.sender.name = DecodeEncodedWords(from);
  const std::vector<MailAddress> fromList = ParseAddressList(from);
  message.sender.address = fromList.empty() ? ValidUtf8(from) : fromList.front().address;

  FillContent(text, header, message, log);
  result.warnings = log.Warnings();
  return result;
}

std::vector<ReadWarning> ReadSmtpContent(std::string_view rawText, Message& message,
                                         const ReadLimits& limits) {
  std::string storage;
  const std::string_view text = CrLfText(rawText, storage);
  ReadLog log(limits);
  FillContent(text, HeaderFields(text, true), message, log);
  return log.Warnings();
}

}  // namespace corvane::internet
