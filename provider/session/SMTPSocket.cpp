#include "provider/session/SMTPSocket.h"

#include <QHostInfo>

#include "platform/strings/Strings.h"
#include "provider/session/DataBlock.h"
#include "provider/mime/HeaderFields.h"
#include "provider/mime/MessageText.h"

namespace corvane::internet {

using namespace strings;

SMTPSocket::SMTPSocket(SessionOwner* owner) : MailSocket(owner) {
  heloDomain_ = QHostInfo::localHostName().toStdString();
  if (heloDomain_.empty()) heloDomain_ = "localhost";
  SetTimeouts(timeouts_);
}

SMTPSocket::~SMTPSocket() = default;

void SMTPSocket::SetTimeouts(ClientTimeouts timeouts) {
  timeouts_ = timeouts;
  SetConnectTimeout(timeouts.reply);
}

bool SMTPSocket::MailboxAccepts(const std::vector<std::string>* mailboxes,
                                std::string_view address) {
  if (!mailboxes) return true;
  for (const std::string& mailbox : *mailboxes) {
    if (address.size() > mailbox.size() && address[mailbox.size()] == '@' &&
        EqualsIgnoreCase(address.substr(0, mailbox.size()), mailbox))
      return true;
  }
  return false;
}

bool SMTPSocket::IsSafeAddress(std::string_view address) {
  static constexpr std::string_view kUnsafe("\r\n<>\0", 5);
  return address.find_first_of(kUnsafe) == std::string_view::npos;
}

void SMTPSocket::Send(int id) { SendBytes(strings::Text(id)); }

void SMTPSocket::Send(int id, std::string_view arg) { SendBytes(strings::Format(id, arg)); }

void SMTPSocket::OnConnected() {
  MailSocket::OnConnected();
  Enter(State() == SMTPState::Idle ? SMTPState::Greeting : SMTPState::Reset);
  replies_.Clear();
  current_.reset();
  if (outgoing_) next_ = outgoing_->begin();
  ArmTimer(timeouts_.reply);
}

void SMTPSocket::OnConnectFailed() {
  MailSocket::OnConnectFailed();
  ReportEnd(SessionEnd::SMTPConnectFailed);
}

void SMTPSocket::EndSession() {
  MailSocket::EndSession();
  current_.reset();
  Enter(SMTPState::Idle);
  ReportEnd(SessionEnd::SMTPClientEnded);
}

void SMTPSocket::OnClientData(std::string_view chunk) {
  SMTPReply reply;
  while (IsConnected()) {
    switch (replies_.Take(chunk, reply)) {
      case SMTPReplyAssembler::Status::NeedMore:
        return;
      case SMTPReplyAssembler::Status::Error:
        CutOff();
        return;
      case SMTPReplyAssembler::Status::Reply:
        Step(reply);
        break;
    }
  }
}

void SMTPSocket::Step(const SMTPReply& reply) {
  ArmTimer(timeouts_.reply);
  switch (State()) {
    case SMTPState::Greeting:
      Send(IDS_SMTP_HELO, heloDomain_);
      Enter(SMTPState::Ready);
      return;
    case SMTPState::Ready:
      if (current_) {
        // The reply to a message's content: only 250 means the server has
        // taken it.
        if (reply.code != 250) {
          Quit();
          return;
        }
        outgoing_->erase(*current_);
        current_.reset();
      }
      StartNextMessage();
      return;
    case SMTPState::Recipients:
      if (reply.code != 250 && reply.code != 251) {
        Quit();
        return;
      }
      if (recipient_ != CurrentMessage().recipients.end()) {
        Send(IDS_SMTP_RCPT_TO, (*recipient_)->address);
        ++recipient_;
        return;
      }
      Send(IDS_SMTP_DATA);
      Enter(SMTPState::Data);
      return;
    case SMTPState::Data:
      if (reply.code != 354) {
        Quit();
        return;
      }
      SendContent();
      Enter(SMTPState::Ready);
      ArmTimer(timeouts_.contentEnd);
      return;
    case SMTPState::Quitting:
      EndSession();
      return;
    case SMTPState::Reset:
      // The interrupted message is still at the head of the queue; the
      // reply to RSET is answered with HELO.
      Send(IDS_SMTP_RSET);
      Enter(SMTPState::Greeting);
      return;
    default:
      return;
  }
}

void SMTPSocket::StartNextMessage() {
  while (outgoing_ && next_ != outgoing_->end()) {
    const Message& message = **next_;
    bool safe = IsSafeAddress(message.sender.address);
    for (const auto& recipient : message.recipients) safe = safe && IsSafeAddress(recipient->address);
    if (safe) {
      current_ = next_++;
      Send(IDS_SMTP_MAIL_FROM, message.sender.address);
      recipient_ = message.recipients.begin();
      Enter(SMTPState::Recipients);
      return;
    }
    // Never written into a command: it stays queued, and the rest goes on.
    TellUser(IDS_SMTP_UNSAFE_ADDRESS, message.subject);
    ++next_;
  }
  Quit();
}

void SMTPSocket::SendContent() {
  EncodeResult composed = ComposeMessageText(
      CurrentMessage(), useMIME_ ? AttachmentMode::Mime : AttachmentMode::Uuencode);
  for (const Attachment* attachment : composed.omitted)
    TellUser(IDS_SMTP_ATTACHMENT_LEFT_OUT,
             attachment->displayName.empty() ? attachment->fileName : attachment->displayName);
  std::string block = EncodeDataBlock(composed.text);
  std::string().swap(composed.text);
  SendBytes(block);
}

void SMTPSocket::Quit() {
  current_.reset();
  Send(IDS_SMTP_QUIT);
  Enter(SMTPState::Quitting);
}

void SMTPSocket::CutOff() {
  // The state stays as it is, so that the next connection starts with RSET;
  // the message being sent stays queued.
  current_.reset();
  Close();
  ReportEnd(SessionEnd::SMTPClientEnded);
}

void SMTPSocket::OnPeerClosed() {
  if (!IsClientRole()) {
    incoming_.reset();
    Enter(SMTPState::Closed);
    ServerSessionDone();
  } else if (State() == SMTPState::Quitting) {
    EndSession();
  } else {
    CutOff();
  }
}

void SMTPSocket::OnTimeout() {
  // A silent client is told why before it is treated as gone.
  if (!IsClientRole()) Send(IDS_SMTP_TIMEOUT);
  OnPeerClosed();
}

}  // namespace corvane::internet
