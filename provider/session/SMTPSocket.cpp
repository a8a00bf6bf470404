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

namespace {

std::string ReplyLine(const SMTPReply& reply) {
  return reply.code == 0 ? reply.text : std::to_string(reply.code) + " " + reply.text;
}

// What the user is shown of a refused message: its subject, then each
// refused command with the server's reply.
std::string Describe(const Message& message, const std::vector<SMTPRefusal>& refusals) {
  std::string text = "'" + message.subject + "'";
  for (const SMTPRefusal& refusal : refusals) text += "\n" + refusal.command + "\n" + ReplyLine(refusal.reply);
  return text;
}

}  // namespace

const SMTPSocket::ClientStep SMTPSocket::kClientSteps[] = {
    {SMTPState::Greeting, 2, &SMTPSocket::SendHelo, &SMTPSocket::HostRefused},
    {SMTPState::Reset, 2, &SMTPSocket::ResetAfterCut, &SMTPSocket::HostRefused},
    {SMTPState::Hello, 2, &SMTPSocket::NextMessage, &SMTPSocket::HostRefused},
    {SMTPState::Sender, 2, &SMTPSocket::RecipientAccepted, &SMTPSocket::MessageRefusedBy},
    {SMTPState::Recipients, 2, &SMTPSocket::RecipientAccepted, &SMTPSocket::RecipientRefused},
    {SMTPState::Data, 3, &SMTPSocket::SendContent, &SMTPSocket::MessageRefusedBy},
    {SMTPState::ContentSent, 2, &SMTPSocket::MessageTaken, &SMTPSocket::MessageRefusedBy},
    {SMTPState::Resetting, 2, &SMTPSocket::NextMessage, &SMTPSocket::HostRefused},
    {SMTPState::Quitting, 2, &SMTPSocket::QuitReplied, &SMTPSocket::QuitReplied},
};

void SMTPSocket::SendCommand(int id, std::string_view arg) {
  std::string line = strings::Format(id, arg);
  SendBytes(line);
  line.resize(line.size() - 2);  // CR LF
  lastCommand_ = std::move(line);
}

void SMTPSocket::Step(const SMTPReply& reply) {
  ArmTimer(timeouts_.reply);
  if (reply.code == 421 && State() != SMTPState::Quitting) {
    // The server is closing the channel: whatever was under way stays
    // queued.
    TellUser(IDS_SMTP_HOST_CLOSING, ReplyLine(reply));
    return Quit();
  }
  for (const ClientStep& step : kClientSteps) {
    if (step.state != State()) continue;
    (this->*(reply.code / 100 == step.goOn ? step.accepted : step.refused))(reply);
    return;
  }
}

void SMTPSocket::SendHelo(const SMTPReply&) {
  SendCommand(IDS_SMTP_HELO, heloDomain_);
  Enter(SMTPState::Hello);
}

void SMTPSocket::ResetAfterCut(const SMTPReply&) {
  // The interrupted message is still queued; the reply to RSET is answered
  // with HELO.
  SendCommand(IDS_SMTP_RSET);
  Enter(SMTPState::Greeting);
}

void SMTPSocket::HostRefused(const SMTPReply& reply) {
  TellUser(IDS_SMTP_HOST_REFUSED, ReplyLine(reply));
  Quit();
}

void SMTPSocket::NextMessage(const SMTPReply&) { StartNextMessage(); }

void SMTPSocket::StartNextMessage() {
  current_.reset();
  while (outgoing_ && next_ != outgoing_->end()) {
    const Message& message = **next_;
    bool safe = IsSafeAddress(message.sender.address);
    for (const auto& recipient : message.recipients) safe = safe && IsSafeAddress(recipient->address);
    if (safe) {
      current_ = next_++;
      acceptedRecipients_ = 0;
      refused_ = RefusedMessage();
      deferred_.reset();
      recipient_ = message.recipients.begin();
      SendCommand(IDS_SMTP_MAIL_FROM, message.sender.address);
      Enter(SMTPState::Sender);
      return;
    }
    // Never written into a command: it stays queued, and the rest goes on.
    TellUser(IDS_SMTP_UNSAFE_ADDRESS, message.subject);
    ++next_;
  }
  Quit();
}

void SMTPSocket::RecipientAccepted(const SMTPReply&) {
  if (State() == SMTPState::Recipients) ++acceptedRecipients_;
  NextRecipient();
}

void SMTPSocket::RecipientRefused(const SMTPReply& reply) {
  switch (reply.code / 100) {
    case 5:
      refused_.addresses.push_back((*std::prev(recipient_))->address);
      refused_.refusals.push_back({lastCommand_, reply});
      break;
    case 4:
      if (!deferred_) deferred_ = reply;
      break;
    default:
      // Not an SMTP reply: the message stays queued.
      return Quit();
  }
  NextRecipient();
}

void SMTPSocket::NextRecipient() {
  const Message& message = CurrentMessage();
  if (recipient_ != message.recipients.end()) {
    const std::string& address = (*recipient_)->address;
    ++recipient_;
    SendCommand(IDS_SMTP_RCPT_TO, address);
    Enter(SMTPState::Recipients);
    return;
  }
  // A recipient that may take it later keeps the whole message queued, so
  // that nobody gets it twice.
  if (deferred_) return DeferCurrent(*deferred_);
  if (!message.recipients.empty() && acceptedRecipients_ == 0) {
    SMTPRefusal last = refused_.refusals.back();
    refused_.refusals.pop_back();
    return RefuseCurrent(std::move(last));
  }
  SendCommand(IDS_SMTP_DATA);
  Enter(SMTPState::Data);
}

void SMTPSocket::SendContent(const SMTPReply&) {
  EncodeResult composed = ComposeMessageText(
      CurrentMessage(), useMIME_ ? AttachmentMode::Mime : AttachmentMode::Uuencode);
  for (const Attachment* attachment : composed.omitted)
    TellUser(IDS_SMTP_ATTACHMENT_LEFT_OUT,
             attachment->displayName.empty() ? attachment->fileName : attachment->displayName);
  std::string block = EncodeDataBlock(composed.text);
  std::string().swap(composed.text);
  SendBytes(block);
  lastCommand_ = ".";
  Enter(SMTPState::ContentSent);
  // A slow link may take long to carry the content; the wait for the
  // server's verdict starts once all of it has gone out.
  ArmTimerWhenSent(timeouts_.contentEnd);
}

void SMTPSocket::MessageTaken(const SMTPReply& reply) {
  const auto sent = *current_;
  current_.reset();
  owner_->MessageSent(this, **sent, reply);
  if (!refused_.addresses.empty()) {
    refused_.message = std::move(*sent);
    refused_.delivered = true;
    TellUser(IDS_SMTP_RECIPIENTS_REFUSED, Describe(*refused_.message, refused_.refusals));
    owner_->MessageRefused(this, std::move(refused_));
  }
  outgoing_->erase(sent);
  StartNextMessage();
}

void SMTPSocket::MessageRefusedBy(const SMTPReply& reply) {
  switch (reply.code / 100) {
    case 5:
      return RefuseCurrent({lastCommand_, reply});
    case 4:
      return DeferCurrent(reply);
    default:
      // Not an SMTP reply: the message stays queued.
      return Quit();
  }
}

void SMTPSocket::RefuseCurrent(SMTPRefusal refusal) {
  const auto refused = *current_;
  current_.reset();
  refused_.refusals.push_back(std::move(refusal));
  refused_.message = std::move(*refused);
  refused_.delivered = false;
  refused_.addresses.clear();
  for (const auto& recipient : refused_.message->recipients) refused_.addresses.push_back(recipient->address);
  outgoing_->erase(refused);
  TellUser(IDS_SMTP_MESSAGE_REFUSED, Describe(*refused_.message, refused_.refusals));
  owner_->MessageRefused(this, std::move(refused_));
  SendReset();
}

void SMTPSocket::DeferCurrent(const SMTPReply& reply) {
  TellUser(IDS_SMTP_MESSAGE_DEFERRED, Describe(CurrentMessage(), {{lastCommand_, reply}}));
  current_.reset();
  SendReset();
}

void SMTPSocket::SendReset() {
  SendCommand(IDS_SMTP_RSET);
  Enter(SMTPState::Resetting);
}

void SMTPSocket::QuitReplied(const SMTPReply&) { EndSession(); }

void SMTPSocket::Quit() {
  current_.reset();
  SendCommand(IDS_SMTP_QUIT);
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
