// The server role of SMTPSocket and the listener that starts it.
//
// Commands are read as whole lines whatever the reads; the command word is
// matched without regard to case (RFC 5321 2.4). Every refusal is one of
// the replies in the string table, sent from the handler below that owns it.

#include <QTcpSocket>

#include <algorithm>

#include "platform/strings/Strings.h"
#include "provider/mime/HeaderFields.h"
#include "provider/mime/MessageText.h"
#include "provider/session/SMTPSocket.h"

namespace corvane::internet {

using namespace strings;
namespace {

std::string_view Trim(std::string_view s) {
  const std::size_t begin = s.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  return s.substr(begin, s.find_last_not_of(" \t") - begin + 1);
}

// The path of a MAIL or RCPT argument behind the colon: "<a@b> params",
// "<a@b>" or a bare "a@b".
std::string ExtractPath(std::string_view text) {
  text = Trim(text);
  if (!text.empty() && text.front() == '<') {
    const std::size_t close = text.find('>');
    return std::string(text.substr(1, close == std::string_view::npos ? text.size() - 1 : close - 1));
  }
  return std::string(text.substr(0, text.find_first_of(" \t")));
}

// A path that holds a control character (CR, LF, NUL and the like) is never
// taken: it would reach the message's addresses as it stands.
bool HasControlCharacter(std::string_view path) {
  return std::any_of(path.begin(), path.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

std::int32_t RecipientTypeOf(std::string_view word) {
  switch (word.empty() ? '\0' : word.front()) {
    case 'T':
    case 't':
      return RecipientTo;
    case 'C':
    case 'c':
      return RecipientCc;
    case 'B':
    case 'b':
      return RecipientBcc;
    default:
      return RecipientUnspecified;
  }
}

}  // namespace

const SMTPSocket::Command SMTPSocket::kCommands[] = {
    {"HELO", &SMTPSocket::OnHelo}, {"EHLO", &SMTPSocket::OnEhlo}, {"MAIL", &SMTPSocket::OnMail},
    {"RCPT", &SMTPSocket::OnRcpt}, {"DATA", &SMTPSocket::OnData}, {"RSET", &SMTPSocket::OnRset},
    {"NOOP", &SMTPSocket::OnNoop}, {"QUIT", &SMTPSocket::OnQuit}, {"STARTTLS", &SMTPSocket::OnStartTls},
};

void SMTPSocket::OnAccept(QTcpSocket* connection) {
  const std::string client = connection->peerAddress().toString().toStdString();
  const auto fromClient = [&](const QPointer<SMTPSocket>& s) { return s->PeerAddress() == client; };
  if (LiveSessions() >= limits_.maxSessions ||
      static_cast<std::size_t>(std::count_if(accepted_.begin(), accepted_.end(), fromClient)) >=
          limits_.maxSessionsPerClient) {
    Dismiss(connection, strings::Text(IDS_SMTP_BUSY));
    return;
  }
  std::unique_ptr<SMTPSocket> session = owner_->CreateSession();
  if (!session) {
    Dismiss(connection, {});
    return;
  }
  session->SetServerLimits(limits_);
  session->SetSecurity(GetSecurity());
  session->TakeConnection(connection);
  session->OnAccepted();
  accepted_.emplace_back(session.get());
  owner_->AdoptSession(std::move(session));
}

std::size_t SMTPSocket::LiveSessions() {
  std::erase_if(accepted_, [](const QPointer<SMTPSocket>& s) { return !s || !s->IsConnected(); });
  return accepted_.size();
}

void SMTPSocket::OnAccepted() {
  MailSocket::OnAccepted();
  commands_ = LineAssembler(limits_.maxCommandLine);
  incoming_.reset();
  Enter(SMTPState::Command);
  Send(IDS_SMTP_GREETING);
  ArmTimer(limits_.idleTimeout);
}

void SMTPSocket::ServerSessionDone() {
  MailSocket::ServerSessionDone();
  ReportEnd(SessionEnd::Ended);
}

void SMTPSocket::OnServerData(std::string_view chunk) {
  std::string line;
  // Once STARTTLS is answered, the rest of the read is dropped: it came
  // before the handshake, from the client or from anyone on the path.
  while (!chunk.empty() && IsConnected() && !EncryptionPending()) {
    if (State() == SMTPState::Content) {
      chunk.remove_prefix(CollectUntilTerminator(chunk));
      if (Collected()) FinishContent();
      continue;
    }
    switch (commands_.Take(chunk, line)) {
      case LineAssembler::Status::NeedMore:
        return;
      case LineAssembler::Status::TooLong:
        Send(IDS_SMTP_LINE_TOO_LONG);
        break;
      case LineAssembler::Status::Line:
        Dispatch(line);
        break;
    }
  }
}

void SMTPSocket::Dispatch(std::string_view line) {
  const std::size_t blank = line.find(' ');
  const std::string_view word = line.substr(0, blank);
  const std::string_view arguments =
      blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
  for (const Command& command : kCommands) {
    if (EqualsIgnoreCase(word, command.word)) {
      (this->*command.handler)(arguments);
      return;
    }
  }
  Send(IDS_SMTP_UNRECOGNIZED);
}

void SMTPSocket::OnHelo(std::string_view) { Send(IDS_SMTP_HELO_REPLY); }

void SMTPSocket::OnEhlo(std::string_view) {
  Send(OffersEncryption() ? IDS_SMTP_EHLO_STARTTLS_REPLY : IDS_SMTP_HELO_REPLY);
}

// RFC 3207: "220", then the handshake; the session starts over under TLS,
// with no greeting, waiting for EHLO.
void SMTPSocket::OnStartTls(std::string_view arguments) {
  if (IsEncrypted()) return Send(IDS_SMTP_BAD_SEQUENCE);
  if (!OffersEncryption()) return Send(IDS_SMTP_UNRECOGNIZED);
  if (!Trim(arguments).empty()) return Send(IDS_SMTP_SYNTAX_ERROR);
  Send(IDS_SMTP_READY_FOR_TLS);
  StartServerEncryption();
}

void SMTPSocket::OnServerEncrypted() {
  incoming_.reset();
  commands_ = LineAssembler(limits_.maxCommandLine);
  Enter(SMTPState::Command);
  ArmTimer(limits_.idleTimeout);
}

void SMTPSocket::OnMail(std::string_view arguments) {
  // A new MAIL starts the transaction over.
  incoming_.reset();
  std::string sender;
  constexpr std::string_view kFrom = "FROM:";
  if (arguments.size() >= kFrom.size() && EqualsIgnoreCase(arguments.substr(0, kFrom.size()), kFrom))
    sender = ExtractPath(arguments.substr(kFrom.size()));
  if (HasControlCharacter(sender)) {
    Send(IDS_SMTP_SYNTAX_ERROR);
    return;
  }
  incoming_ = std::make_unique<Message>();
  incoming_->sender.address = sender;
  incoming_->sender.name = sender;
  Send(IDS_SMTP_OK);
}

void SMTPSocket::OnRcpt(std::string_view arguments) {
  if (!incoming_) {
    Send(IDS_SMTP_BAD_SEQUENCE);
    return;
  }
  const std::size_t colon = arguments.find(':');
  const std::string address =
      colon == std::string_view::npos ? std::string() : ExtractPath(arguments.substr(colon + 1));
  if (address.empty() || HasControlCharacter(address)) {
    Send(IDS_SMTP_SYNTAX_ERROR);
    return;
  }
  if (incoming_->recipients.size() >= limits_.maxRecipients) {
    Send(IDS_SMTP_TOO_MANY_RECIPIENTS);
    return;
  }
  if (!MailboxAccepts(mailboxes_, address)) {
    Send(IDS_SMTP_NO_SUCH_USER);
    return;
  }
  auto recipient = std::make_unique<Recipient>(RecipientTypeOf(Trim(arguments.substr(0, colon))));
  recipient->name = address;
  recipient->address = address;
  incoming_->recipients.push_back(std::move(recipient));
  Send(IDS_SMTP_OK);
}

void SMTPSocket::OnData(std::string_view) {
  if (!incoming_) {
    Send(IDS_SMTP_BAD_SEQUENCE);
    return;
  }
  if (incoming_->recipients.empty()) {
    // Taking it would answer 250 for a message that reaches nobody.
    Send(IDS_SMTP_NO_RECIPIENTS);
    return;
  }
  Send(IDS_SMTP_START_INPUT);
  StartCollecting(limits_.maxMessageSize, limits_.maxTextLine);
  Enter(SMTPState::Content);
}

void SMTPSocket::OnRset(std::string_view) {
  incoming_.reset();
  Send(IDS_SMTP_OK);
}

void SMTPSocket::OnNoop(std::string_view) { Send(IDS_SMTP_OK); }

void SMTPSocket::OnQuit(std::string_view) {
  Send(IDS_SMTP_CLOSING);
  incoming_.reset();
  Enter(SMTPState::Closed);
  ServerSessionDone();
}

void SMTPSocket::FinishContent() {
  Enter(SMTPState::Command);
  switch (CollectFault()) {
    case DataBlockReader::Fault::TooBig:
      incoming_.reset();
      Send(IDS_SMTP_TOO_BIG);
      return;
    case DataBlockReader::Fault::LineTooLong:
      incoming_.reset();
      Send(IDS_SMTP_LINE_TOO_LONG);
      return;
    case DataBlockReader::Fault::None:
      break;
  }
  {
    const std::string text = TakeText();
    ReadSmtpContent(text, *incoming_);
  }
  if (!received_) {
    incoming_.reset();
    Send(IDS_SMTP_LOCAL_ERROR);
    return;
  }
  received_->push_back(std::move(incoming_));
  const auto queued = std::prev(received_->end());
  if (!owner_->SecureReceived(this, 1)) {
    received_->erase(queued);
    Send(IDS_SMTP_LOCAL_ERROR);
    return;
  }
  Send(IDS_SMTP_OK);
  Enter(SMTPState::Delivered);
}

}  // namespace corvane::internet
