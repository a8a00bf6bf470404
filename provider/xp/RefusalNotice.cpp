/*
 * Composes the delivery status report for a message the SMTP server refused and turns it into a
 * received message. RefusalNoticeText writes the three-part report as raw text. RefusalNotice
 * parses that text back through the POP3 reader, then sets sender, date and recipients so the
 * notice comes from Corvane to the original sender. The helpers pick, for each refused address,
 * the refusal that applies and its status code.
 */
#include "provider/xp/RefusalNotice.h"

#include <QHostInfo>

#include <cctype>

#include "provider/mime/MessageText.h"
#include "provider/mime/TextRoutines.h"

namespace corvane::xp {

namespace {

constexpr std::string_view kBoundary = "=_corvane-report_=";

// The enhanced status code (RFC 3463) at the start of the reply text, else
// the class of the reply code alone.
std::string StatusOf(const internet::SMTPReply& reply) {
  const std::string& text = reply.text;
  std::size_t at = 0;
  int dots = 0;
  // Scans the leading run of digits and dots. For example, "5.1.1 User unknown" stops at the space
  // with at 5 and dots 2, so "5.1.1" is returned.
  while (at < text.size() && (std::isdigit(static_cast<unsigned char>(text[at])) || text[at] == '.')) {
    dots += text[at] == '.';
    ++at;
  }
  if (dots == 2 && at > 4 && (text[0] == '4' || text[0] == '5')) return text.substr(0, at);
  // Otherwise the hundreds digit of the code is used, e.g. 550 gives "5.0.0" and 421 gives
  // "4.0.0"; a code outside 400 to 599 gives "5.0.0".
  return std::to_string(reply.code >= 400 && reply.code < 600 ? reply.code / 100 : 5) + ".0.0";
}

std::string OneLine(const internet::SMTPReply& reply) {
  std::string line = std::to_string(reply.code) + " ";
  // Line breaks become spaces, so a two-line text "a\r\nb" becomes "a  b". The whole line, code
  // included, is then cut to 990 characters.
  for (const char c : reply.text) line.push_back(c == '\n' || c == '\r' ? ' ' : c);
  return line.substr(0, 990);
}

// The refusal that concerns `address`: its own RCPT, else the one that
// refused the message as a whole (the last).
const internet::SMTPRefusal* RefusalFor(const internet::RefusedMessage& refused,
                                        const std::string& address) {
  // A refusal matches when its command starts with RCPT and contains the address in angle
  // brackets, e.g. "RCPT TO:<a@b>" for a@b. The match is case-sensitive.
  for (const auto& refusal : refused.refusals)
    if (refusal.command.rfind("RCPT", 0) == 0 &&
        refusal.command.find("<" + address + ">") != std::string::npos)
      return &refusal;
  // With no refusals this is null, and the caller writes "5.0.0" with no Diagnostic-Code line.
  return refused.refusals.empty() ? nullptr : &refused.refusals.back();
}

std::string CleanLine(std::string_view text) {
  std::string line;
  // Replacing CR and LF keeps a value from ending its header line early or adding lines of its
  // own.
  for (const char c : text) line.push_back(c == '\r' || c == '\n' ? ' ' : c);
  return line;
}

}  // namespace

std::string RefusalNoticeText(const internet::RefusedMessage& refused, std::string_view server,
                              std::time_t now) {
  // refused.message is dereferenced here and in RefusalNotice, so it must be set.
  const Message& original = *refused.message;
  // The local host name becomes the Reporting-MTA.
  const std::string reporter = QHostInfo::localHostName().toStdString();
  std::string text;
  text += "Date: " + internet::FormatDate(now) + "\r\n";
  text += "From: Corvane\r\n";
  text += "To: " + CleanLine(original.sender.address) + "\r\n";
  text += "Subject: Undelivered mail: " + CleanLine(original.subject) + "\r\n";
  text += "Auto-Submitted: auto-replied\r\n";
  text += "MIME-Version: 1.0\r\n";
  text += "Content-Type: multipart/report; report-type=delivery-status;\r\n";
  // The boundary parameter goes on a folded continuation line that starts with a tab.
  text += "\tboundary=\"" + std::string(kBoundary) + "\"\r\n\r\n";

  text += "--" + std::string(kBoundary) + "\r\n";
  text += "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n";
  // delivered picks the wording: partial delivery versus none at all.
  text += refused.delivered
              ? "Your message was delivered, except to these recipients:\r\n\r\n"
              : "Your message could not be delivered to these recipients:\r\n\r\n";
  for (const std::string& address : refused.addresses) text += "    " + CleanLine(address) + "\r\n";
  text += "\r\nThe mail server " + CleanLine(server) + " refused it:\r\n\r\n";
  for (const auto& refusal : refused.refusals) {
    text += "    " + CleanLine(refusal.command) + "\r\n";
    text += "    " + OneLine(refusal.reply) + "\r\n";
  }
  // The readable part ends by naming the refused message by its subject and date.
  text += "\r\nSubject: " + CleanLine(original.subject) + "\r\n";
  text += "Date: " + internet::FormatDate(original.date) + "\r\n\r\n";

  text += "--" + std::string(kBoundary) + "\r\n";
  text += "Content-Type: message/delivery-status\r\n";
  text += "Content-Disposition: attachment; filename=\"delivery-status.txt\"\r\n\r\n";
  text += "Reporting-MTA: dns; " + CleanLine(reporter) + "\r\n";
  text += "Arrival-Date: " + internet::FormatDate(original.date) + "\r\n";
  // One per-recipient block for each refused address, each after a blank line that separates it
  // from the fields before it.
  for (const std::string& address : refused.addresses) {
    text += "\r\nFinal-Recipient: rfc822; " + CleanLine(address) + "\r\n";
    text += "Action: failed\r\n";
    const internet::SMTPRefusal* refusal = RefusalFor(refused, address);
    text += "Status: " + (refusal ? StatusOf(refusal->reply) : std::string("5.0.0")) + "\r\n";
    text += "Remote-MTA: dns; " + CleanLine(server) + "\r\n";
    if (refusal) text += "Diagnostic-Code: smtp; " + OneLine(refusal->reply) + "\r\n";
  }
  text += "\r\n--" + std::string(kBoundary) + "\r\n";
  text += "Content-Type: text/rfc822-headers\r\n";
  text += "Content-Disposition: attachment; filename=\"original-header.txt\"\r\n\r\n";
  // The original's header block, dated with its own date.
  text += internet::HeaderBlock(original, internet::FormatDate(original.date));
  text += "\r\n--" + std::string(kBoundary) + "--\r\n";
  return text;
}

std::unique_ptr<Message> RefusalNotice(const internet::RefusedMessage& refused,
                                       std::string_view server, std::time_t now) {
  if (refused.message->sender.address.empty()) return nullptr;
  // Parsing the text as if it came over POP3 gives the notice the same Message shape as fetched
  // mail.
  std::unique_ptr<Message> notice = internet::ReadPop3Text(RefusalNoticeText(refused, server, now)).message;
  notice->sender.name = "Corvane";
  // The cleared address is the empty sender that marks this message as a notice, so RefusalNotice
  // returns null if it is refused in turn.
  notice->sender.address.clear();
  notice->date = now;
  // Recipients parsed from the To header are dropped and replaced by the one built below.
  notice->recipients.clear();
  auto to = std::make_unique<Recipient>(RecipientTo);
  // The display name falls back to the address when the sender has none, e.g. an unnamed sender
  // a@b gives the name a@b.
  to->name = refused.message->sender.name.empty() ? refused.message->sender.address
                                                   : refused.message->sender.name;
  to->address = refused.message->sender.address;
  notice->recipients.push_back(std::move(to));
  return notice;
}

}  // namespace corvane::xp
