#include "provider/session/SMTPSocket.h"

#include <QHostInfo>

#include "platform/strings/Strings.h"
#include "provider/mime/Charset.h"
#include "provider/mime/HeaderFields.h"
#include "provider/mime/MessageText.h"
#include "provider/session/DataBlock.h"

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

bool SMTPSocket::OpenClient(const std::string& host) {
  host_ = host;
  return MailSocket::OpenClient(host);
}

void SMTPSocket::OnConnected() {
  MailSocket::OnConnected();
  Enter(State() == SMTPState::Idle ? SMTPState::Greeting : SMTPState::Reset);
  replies_.Clear();
  current_.reset();
  capabilities_ = {};
  authenticated_ = false;
  sasl_.reset();
  pending_.clear();
  prepared_.reset();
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
  prepared_.reset();
  sasl_.reset();
  Enter(SMTPState::Idle);
  ReportEnd(SessionEnd::SMTPClientEnded);
}

void SMTPSocket::OnClientData(std::string_view chunk) {
  SMTPReply reply;
  // A handshake started by a reply takes over the connection: what follows
  // that reply in the chunk was sent in plain text and is never read.
  while (IsConnected() && !EncryptionPending()) {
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
    {SMTPState::Greeting, 2, &SMTPSocket::SendEhlo, &SMTPSocket::HostRefused},
    {SMTPState::Reset, 2, &SMTPSocket::ResetAfterCut, &SMTPSocket::HostRefused},
    {SMTPState::Ehlo, 2, &SMTPSocket::Greeted, &SMTPSocket::EhloRefused},
    {SMTPState::Hello, 2, &SMTPSocket::Greeted, &SMTPSocket::HostRefused},
    {SMTPState::StartTls, 2, &SMTPSocket::StartEncryption, &SMTPSocket::TlsRefused},
    {SMTPState::Auth, 2, &SMTPSocket::Authenticated, &SMTPSocket::AuthChallenged},
    {SMTPState::Batch, 2, &SMTPSocket::BatchReply, &SMTPSocket::BatchReply},
    {SMTPState::Abandoning, 2, &SMTPSocket::Abandoned, &SMTPSocket::Abandoned},
    {SMTPState::Sender, 2, &SMTPSocket::RecipientAccepted, &SMTPSocket::MessageRefusedBy},
    {SMTPState::Recipients, 2, &SMTPSocket::RecipientAccepted, &SMTPSocket::RecipientRefused},
    {SMTPState::Data, 3, &SMTPSocket::SendContent, &SMTPSocket::MessageRefusedBy},
    {SMTPState::ContentSent, 2, &SMTPSocket::MessageTaken, &SMTPSocket::MessageRefusedBy},
    {SMTPState::Resetting, 2, &SMTPSocket::NextMessage, &SMTPSocket::HostRefused},
    {SMTPState::Quitting, 2, &SMTPSocket::QuitReplied, &SMTPSocket::QuitReplied},
};

void SMTPSocket::SendCommand(int id, std::string_view arg) {
  const std::string line = strings::Format(id, arg);
  lastCommand_ = line.substr(0, line.size() - 2);  // CR LF
  SendBytes(line);
}

void SMTPSocket::Step(const SMTPReply& reply) {
  ArmTimer(timeouts_.reply);
  if (reply.code == 421 && State() != SMTPState::Quitting) {
    // The server is closing the channel: whatever was under way stays
    // queued.
    TellFailure(IDS_SMTP_HOST_CLOSING, ReplyLine(reply));
    return Quit();
  }
  for (const ClientStep& step : kClientSteps) {
    if (step.state != State()) continue;
    (this->*(reply.code / 100 == step.goOn ? step.accepted : step.refused))(reply);
    return;
  }
}

void SMTPSocket::SendEhlo(const SMTPReply&) {
  Enter(SMTPState::Ehlo);
  SendCommand(IDS_SMTP_EHLO, heloDomain_);
}

void SMTPSocket::EhloRefused(const SMTPReply& reply) {
  // A server of the old kind does not know EHLO; it announces nothing.
  if (reply.code != 500 && reply.code != 502) return HostRefused(reply);
  Enter(SMTPState::Hello);
  SendCommand(IDS_SMTP_HELO, heloDomain_);
}

void SMTPSocket::Greeted(const SMTPReply& reply) {
  capabilities_ = State() == SMTPState::Ehlo ? SMTPCapabilities::Parse(reply.text) : SMTPCapabilities{};
  if (GetSecurity().mode == Security::StartTls && !IsEncrypted()) {
    // Never on in plain text: TLS was asked for to protect the password
    // and the mail.
    if (!capabilities_.startTls) return EndUnsent(Format(IDS_SMTP_NO_STARTTLS, host_));
    Enter(SMTPState::StartTls);
    return SendCommand(IDS_SMTP_STARTTLS);
  }
  if (auth_.enabled && !authenticated_) return StartAuth();
  StartNextMessage();
}

void SMTPSocket::StartEncryption(const SMTPReply&) {
  // The server's next words come through TLS; anything already here was
  // not protected by it.
  replies_.Clear();
  Enter(SMTPState::Handshake);
  StartClientEncryption();
}

void SMTPSocket::OnEncrypted() {
  MailSocket::OnEncrypted();
  // RFC 3207 4.2: what the server announced before TLS is forgotten.
  capabilities_ = {};
  SendEhlo({});
}

void SMTPSocket::TlsRefused(const SMTPReply& reply) {
  EndUnsent(Format(IDS_SMTP_STARTTLS_REFUSED, host_) + "\n" + ReplyLine(reply));
}

void SMTPSocket::StartAuth() {
  const SaslChoice choice = ChooseMechanism({auth_.mechanism, ParseMechanisms(capabilities_.authMechanisms),
                                             IsEncrypted(), !auth_.tokenCommand.empty()});
  if (!choice.mechanism) return EndUnsent(DescribeProblem(choice.problem, host_));
  if (*choice.mechanism != SaslMechanism::XOAuth2) {
    sasl_ = std::make_unique<SaslExchange>(*choice.mechanism, auth_.user, auth_.password);
    return SendAuth();
  }
  Enter(SMTPState::Token);
  token_.Run(auth_.tokenCommand, [this](TokenCommand::Result result) { TokenReady(std::move(result)); });
}

void SMTPSocket::TokenReady(TokenCommand::Result result) {
  if (State() != SMTPState::Token || !IsConnected()) return;
  if (result.token.empty()) return EndUnsent(result.failure);
  sasl_ = std::make_unique<SaslExchange>(SaslMechanism::XOAuth2, auth_.user, std::move(result.token));
  SendAuth();
}

void SMTPSocket::SendAuth() {
  // The command carries the secret: it is never kept as the last command.
  lastCommand_ = "AUTH " + std::string(MechanismName(sasl_->Mechanism()));
  Enter(SMTPState::Auth);
  SendBytes(Format(IDS_SMTP_AUTH, sasl_->Command()));
}

void SMTPSocket::Authenticated(const SMTPReply&) {
  authenticated_ = true;
  sasl_.reset();
  StartNextMessage();
}

void SMTPSocket::AuthChallenged(const SMTPReply& reply) {
  if (reply.code == 334) {
    SendBytes(sasl_->Respond() + "\r\n");
    return;
  }
  const std::string shown = sasl_->Redact(ReplyLine(reply));
  sasl_.reset();
  EndUnsent(Format(IDS_SMTP_AUTH_FAILED, host_) + "\n" + shown);
}

void SMTPSocket::EndUnsent(std::string why) {
  TellFailure(IDS_SMTP_NOTHING_SENT, std::move(why));
  Quit();
}

void SMTPSocket::ResetAfterCut(const SMTPReply&) {
  // The interrupted message is still queued; the reply to RSET is answered
  // with HELO.
  Enter(SMTPState::Greeting);
  SendCommand(IDS_SMTP_RSET);
}

void SMTPSocket::HostRefused(const SMTPReply& reply) {
  TellFailure(IDS_SMTP_HOST_REFUSED, ReplyLine(reply));
  Quit();
}

void SMTPSocket::NextMessage(const SMTPReply&) { StartNextMessage(); }

std::string SMTPSocket::MailCommand(const Message& message) const {
  std::string command = Format(IDS_SMTP_MAIL_FROM, message.sender.address);
  command.resize(command.size() - 2);  // CR LF
  if (capabilities_.sizeLimit) command += " SIZE=" + std::to_string(content_.size());
  if (capabilities_.eightBitMime && !IsAscii(content_)) command += " BODY=8BITMIME";
  return command;
}

bool SMTPSocket::Sendable(const Message& message) {
  bool safe = IsSafeAddress(message.sender.address);
  for (const auto& recipient : message.recipients) safe = safe && IsSafeAddress(recipient->address);
  return safe;
}

void SMTPSocket::Compose(const Message& message) {
  EncodeResult composed =
      ComposeMessageText(message, useMIME_ ? AttachmentMode::Mime : AttachmentMode::Uuencode,
                         capabilities_.eightBitMime ? Transport::EightBit : Transport::SevenBit);
  omitted_.clear();
  for (const Attachment* attachment : composed.omitted)
    omitted_.push_back(attachment->displayName.empty() ? attachment->fileName : attachment->displayName);
  content_ = std::move(composed.text);
}

bool SMTPSocket::OverSizeLimit() const {
  return capabilities_.sizeLimit && content_.size() > *capabilities_.sizeLimit;
}

std::string SMTPSocket::Envelope(const Message& message) {
  const std::string mail = MailCommand(message);
  pending_.clear();
  std::string batch = mail + "\r\n";
  pending_.push_back({mail, {}, true, false});
  for (const auto& recipient : message.recipients) {
    std::string rcpt = Format(IDS_SMTP_RCPT_TO, recipient->address);
    batch += rcpt;
    rcpt.resize(rcpt.size() - 2);
    pending_.push_back({std::move(rcpt), recipient->address, false, false});
  }
  batch += Text(IDS_SMTP_DATA);
  pending_.push_back({"DATA", {}, false, true});
  return batch;
}

void SMTPSocket::BeginMessage(MessageList::iterator at) {
  current_ = at;
  acceptedRecipients_ = 0;
  refused_ = RefusedMessage();
  deferred_.reset();
  mailRefusal_.reset();
  recipient_ = (*at)->recipients.begin();
}

bool SMTPSocket::TakePrepared() {
  if (!prepared_) return false;
  BeginMessage(*prepared_);
  prepared_.reset();
  lastCommand_ = "DATA";
  Enter(SMTPState::Batch);
  return true;
}

void SMTPSocket::StartNextMessage() {
  current_.reset();
  // Its envelope went out behind the last content.
  if (TakePrepared()) return;
  while (outgoing_ && next_ != outgoing_->end()) {
    const auto at = next_++;
    const Message& message = **at;
    if (!Sendable(message)) {
      // Never written into a command: it stays queued, and the rest goes on.
      TellUser(IDS_SMTP_UNSAFE_ADDRESS, message.subject);
      continue;
    }
    BeginMessage(at);
    Compose(message);
    const std::string mail = MailCommand(message);
    if (OverSizeLimit()) {
      // Refused here rather than by the server after the whole of it has
      // gone over the line.
      std::string().swap(content_);
      RefuseCurrent({mail, {0, Format(IDS_SMTP_OVER_SIZE_LIMIT, std::to_string(*capabilities_.sizeLimit))}});
      continue;
    }
    if (!capabilities_.pipelining) {
      lastCommand_ = mail;
      Enter(SMTPState::Sender);
      return SendBytes(mail + "\r\n");
    }
    // MAIL, RCPT and DATA in one write; their replies are matched in order.
    const std::string batch = Envelope(message);
    lastCommand_ = "DATA";
    Enter(SMTPState::Batch);
    return SendBytes(batch);
  }
  Quit();
}

void SMTPSocket::PrepareAhead(std::string& write) {
  // Only a message that will go as it is: the others take the ordinary
  // path, with their notices, once this one has its verdict.
  if (!outgoing_ || next_ == outgoing_->end() || !Sendable(**next_)) return;
  Compose(**next_);
  if (OverSizeLimit()) return std::string().swap(content_);
  prepared_ = next_++;
  write += Envelope(***prepared_);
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
      if (!deferred_) deferred_ = SMTPRefusal{lastCommand_, reply};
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
    Enter(SMTPState::Recipients);
    return SendCommand(IDS_SMTP_RCPT_TO, address);
  }
  if (SettleRefusedEnvelope()) return;
  Enter(SMTPState::Data);
  SendCommand(IDS_SMTP_DATA);
}

bool SMTPSocket::SettleRefusedEnvelope() {
  // A recipient that may take it later keeps the whole message queued, so
  // that nobody gets it twice.
  if (deferred_) {
    DeferCurrent(*deferred_);
    return true;
  }
  if (!CurrentMessage().recipients.empty() && acceptedRecipients_ == 0) {
    SMTPRefusal last = refused_.refusals.back();
    refused_.refusals.pop_back();
    RefuseCurrent(std::move(last));
    SendReset();
    return true;
  }
  return false;
}

void SMTPSocket::BatchReply(const SMTPReply& reply) {
  if (pending_.empty()) return Quit();
  const Pending sent = std::move(pending_.front());
  pending_.pop_front();
  const int kind = reply.code / 100;
  if (sent.isData) {
    if (reply.code != 354) return SettleBatch(SMTPRefusal{sent.command, reply});
    const bool wanted = !mailRefusal_ && !deferred_ &&
                        (acceptedRecipients_ > 0 || CurrentMessage().recipients.empty());
    if (wanted) return SendContent(reply);
    if (acceptedRecipients_ == 0) {
      // RFC 2920 3.1: the server took DATA although nobody is to get the
      // message; an empty content ends it without delivering anything.
      Enter(SMTPState::Abandoning);
      return SendBytes(".\r\n");
    }
    // Some recipients took it and one asked to try again later: a content
    // now would reach the first ones twice. Cut off, the transaction is
    // dropped by the server and the message stays queued.
    TellUser(IDS_SMTP_MESSAGE_DEFERRED, Describe(CurrentMessage(), {*deferred_}));
    return CutOff();
  }
  if (kind != 2 && kind != 4 && kind != 5) return Quit();  // not an SMTP reply
  if (sent.isMail) {
    if (kind != 2) mailRefusal_ = SMTPRefusal{sent.command, reply};
    return;
  }
  // The replies to RCPT behind a refused MAIL say only that.
  if (mailRefusal_) return;
  switch (kind) {
    case 2:
      ++acceptedRecipients_;
      break;
    case 5:
      refused_.addresses.push_back(sent.recipient);
      refused_.refusals.push_back({sent.command, reply});
      break;
    case 4:
      if (!deferred_) deferred_ = SMTPRefusal{sent.command, reply};
      break;
  }
}

void SMTPSocket::Abandoned(const SMTPReply&) { SettleBatch(std::nullopt); }

void SMTPSocket::SettleBatch(const std::optional<SMTPRefusal>& dataRefusal) {
  pending_.clear();
  if (mailRefusal_) return RefuseOrDefer(*mailRefusal_);
  if (SettleRefusedEnvelope()) return;
  if (dataRefusal) return RefuseOrDefer(*dataRefusal);
  Quit();
}

void SMTPSocket::SendContent(const SMTPReply&) {
  for (const std::string& name : omitted_) TellUser(IDS_SMTP_ATTACHMENT_LEFT_OUT, name);
  std::string block = EncodeDataBlock(content_);
  std::string().swap(content_);
  lastCommand_ = ".";
  Enter(SMTPState::ContentSent);
  // RFC 2920 3.1: the next message's envelope may follow the content in
  // the same write; its replies come after the verdict on this one.
  if (capabilities_.pipelining) PrepareAhead(block);
  SendBytes(block);
  // A slow link may take long to carry the content; the wait for the
  // server's verdict starts once all of it has gone out.
  if (State() == SMTPState::ContentSent) ArmTimerWhenSent(timeouts_.contentEnd);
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

void SMTPSocket::MessageRefusedBy(const SMTPReply& reply) { RefuseOrDefer({lastCommand_, reply}); }

void SMTPSocket::RefuseOrDefer(SMTPRefusal refusal) {
  switch (refusal.reply.code / 100) {
    case 5:
      RefuseCurrent(std::move(refusal));
      return SendReset();
    case 4:
      return DeferCurrent(refusal);
    default:
      // Not an SMTP reply: the message stays queued.
      return Quit();
  }
}

void SMTPSocket::RefuseCurrent(SMTPRefusal refusal) {
  const auto refused = *current_;
  current_.reset();
  // Once its content is out, content_ holds the next message's.
  if (!prepared_) std::string().swap(content_);
  refused_.refusals.push_back(std::move(refusal));
  refused_.message = std::move(*refused);
  refused_.delivered = false;
  refused_.addresses.clear();
  for (const auto& recipient : refused_.message->recipients) refused_.addresses.push_back(recipient->address);
  outgoing_->erase(refused);
  TellUser(IDS_SMTP_MESSAGE_REFUSED, Describe(*refused_.message, refused_.refusals));
  owner_->MessageRefused(this, std::move(refused_));
}

void SMTPSocket::DeferCurrent(const SMTPRefusal& refusal) {
  TellUser(IDS_SMTP_MESSAGE_DEFERRED, Describe(CurrentMessage(), {refusal}));
  current_.reset();
  // Once its content is out, content_ holds the next message's.
  if (!prepared_) std::string().swap(content_);
  SendReset();
}

void SMTPSocket::SendReset() {
  // A transaction whose envelope is already out needs no RSET in front.
  if (TakePrepared()) return;
  Enter(SMTPState::Resetting);
  SendCommand(IDS_SMTP_RSET);
}

void SMTPSocket::QuitReplied(const SMTPReply&) { EndSession(); }

void SMTPSocket::Quit() {
  current_.reset();
  prepared_.reset();
  Enter(SMTPState::Quitting);
  SendCommand(IDS_SMTP_QUIT);
}

void SMTPSocket::CutOff() {
  // The state stays as it is, so that the next connection starts with RSET;
  // the message being sent stays queued.
  current_.reset();
  prepared_.reset();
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
