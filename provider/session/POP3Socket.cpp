#include "provider/session/POP3Socket.h"

#include <algorithm>
#include <charconv>

#include "platform/strings/Strings.h"
#include "provider/mime/HeaderFields.h"
#include "provider/mime/MessageText.h"

namespace corvane::internet {

using namespace strings;
namespace {

bool IsPositive(std::string_view statusLine) {
  return !statusLine.empty() && statusLine.front() == '+';
}

// A SASL challenge: "+", a blank and base64 (RFC 5034), not "+OK".
bool IsContinuation(std::string_view statusLine) {
  return statusLine == "+" || statusLine.substr(0, 2) == "+ ";
}

// A login goes into a command line as it is: it must not end that line.
bool IsSafeArgument(std::string_view argument) {
  static constexpr std::string_view kUnsafe("\r\n\0", 3);
  return argument.find_first_of(kUnsafe) == std::string_view::npos;
}

}  // namespace

POP3Socket::POP3Socket(SessionOwner* owner) : MailSocket(owner) { SetTimeouts(timeouts_); }

POP3Socket::~POP3Socket() = default;

void POP3Socket::SetLogin(std::string user, std::string password) {
  user_ = std::move(user);
  password_ = std::move(password);
}

void POP3Socket::SetAuthentication(std::string mechanism, std::string tokenCommand) {
  authMechanism_ = std::move(mechanism);
  tokenCommand_ = std::move(tokenCommand);
}

void POP3Socket::SetTimeouts(ClientTimeouts timeouts) {
  timeouts_ = timeouts;
  SetConnectTimeout(timeouts.reply);
}

void POP3Socket::SetLimits(const POP3Limits& limits) {
  limits_ = limits;
  statusLines_ = LineAssembler(limits.maxStatusLine);
}

bool POP3Socket::OpenClient(const std::string& host) {
  host_ = host;
  return MailSocket::OpenClient(host);
}

void POP3Socket::OnConnected() {
  MailSocket::OnConnected();
  Enter(State() == POP3State::Idle ? POP3State::Greeting : POP3State::Reset);
  statusLines_.Clear();
  awaiting_.assign(1, Awaiting::Greeting);
  block_.reset();
  batch_.clear();
  listed_.clear();
  ForgetTaken();
  deletes_.clear();
  current_ = -1;
  toldTooBig_ = false;
  pipelining_ = false;
  capabilitiesListed_ = stls_ = false;
  sasl_.clear();
  exchange_.reset();
  token_.reset();
  deletesSent_ = 0;
  ArmTimer(timeouts_.reply);
}

void POP3Socket::OnConnectFailed() {
  MailSocket::OnConnectFailed();
  ReportEnd(SessionEnd::POP3ConnectFailed);
}

void POP3Socket::EndSession() {
  MailSocket::EndSession();
  Enter(POP3State::Idle);
  ForgetTaken();
  current_ = -1;
  ReportEnd(SessionEnd::Ended);
}

void POP3Socket::OnClientData(std::string_view chunk) {
  std::string line;
  // A handshake started by a reply ends this chunk: what follows it was
  // not sent under TLS.
  while (!chunk.empty() && IsConnected() && !EncryptionPending()) {
    if (block_) {
      chunk.remove_prefix(CollectUntilTerminator(chunk));
      if (Collected()) BlockDone();
      continue;
    }
    const LineAssembler::Status status = statusLines_.Take(chunk, line);
    if (status == LineAssembler::Status::TooLong || statusLines_.Discarding()) {
      CutOff();
      return;
    }
    if (status == LineAssembler::Status::NeedMore) break;
    StatusLine(line);
  }
  // Whatever this read made us say goes out in one write (DELE with the
  // next RETR or with QUIT).
  Flush();
}

void POP3Socket::Flush() {
  if (!batch_.empty() && IsConnected()) SendBytes(batch_);
  batch_.clear();
}

void POP3Socket::Command(int id, Awaiting awaiting) {
  batch_.append(strings::Text(id));
  awaiting_.push_back(awaiting);
}

void POP3Socket::Command(int id, std::string_view argument, Awaiting awaiting) {
  batch_.append(strings::Text(id));
  batch_.push_back(' ');
  batch_.append(argument);
  batch_.append("\r\n");
  awaiting_.push_back(awaiting);
}

void POP3Socket::StatusLine(std::string_view line) {
  if (awaiting_.empty()) return;  // nothing was asked: not a reply
  const Awaiting what = awaiting_.front();
  awaiting_.pop_front();
  const bool positive = IsPositive(line);
  switch (what) {
    case Awaiting::Greeting:
      // A server that refuses the session says why in its greeting; a
      // login would only fail and blame the password.
      if (!positive) {
        TellFailure(IDS_POP3_HOST_REFUSED, host_ + "\n" + std::string(line));
        return Quit();
      }
      if (State() == POP3State::Reset) {
        // The reply to RSET, whatever it is, is answered with USER.
        Command(IDS_POP3_RSET, Awaiting::Rset);
        Enter(POP3State::Greeting);
        return;
      }
      SendCapa();
      return;
    case Awaiting::Rset:
      SendCapa();
      return;
    case Awaiting::Capa:
      // Without a list, nothing is assumed.
      if (!positive) {
        TakeCapabilities({});
        capabilitiesListed_ = false;
        return AfterCapabilities();
      }
      block_ = Awaiting::Capa;
      StartCollecting(limits_.maxListing);
      return;
    case Awaiting::Stls:
      if (!positive) return NoStls();
      // Nothing else is under way, and nothing the server sent after its
      // +OK is read (the handshake drops it).
      statusLines_.Clear();
      StartClientEncryption();
      return;
    case Awaiting::Auth:
      return AuthReply(line);
    case Awaiting::User:
      if (!positive) return LoginFailed();
      Command(IDS_POP3_PASS, password_, Awaiting::Pass);
      Enter(POP3State::Password);
      return;
    case Awaiting::Pass:
      if (!positive) return LoginFailed();
      Command(IDS_POP3_LIST, Awaiting::List);
      Enter(POP3State::Listing);
      return;
    case Awaiting::List:
      if (!positive) return Quit();
      block_ = Awaiting::List;
      StartCollecting(limits_.maxListing);
      return;
    case Awaiting::Retr:
      // A refused RETR has no data block behind it: end cleanly, keeping
      // the deletions of the messages already taken.
      if (!positive) {
        listed_.clear();
        return AfterMessage();
      }
      block_ = Awaiting::Retr;
      StartCollecting(limits_.maxMessageSize, 0, currentSize_, limits_.maxReserve);
      return;
    case Awaiting::Dele:
      if (!positive) {
        // The message is queued and secured already; it will come again.
        if (State() == POP3State::Quitting) return;  // told already
        TellFailure(IDS_POP3_DELE_REFUSED, host_ + "\n" + std::string(line));
        return Quit();
      }
      // Without pipelining nothing else is under way: the next DELE, the
      // next RETR, or QUIT after the last DELE.
      if (awaiting_.empty()) SendDeletes();
      return;
    case Awaiting::Quit:
      if (!positive && deletesSent_ != 0) return EndUnconfirmed();
      EndSession();
      return;
  }
}

void POP3Socket::SendCapa() {
  Command(IDS_POP3_CAPA, Awaiting::Capa);
  Enter(POP3State::Capabilities);
}

void POP3Socket::TakeCapabilities(std::string_view text) {
  pipelining_ = stls_ = false;
  sasl_.clear();
  capabilitiesListed_ = true;
  while (!text.empty()) {
    const std::size_t end = text.find("\r\n");
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 2);
    const std::size_t blank = line.find(' ');
    const std::string_view word = line.substr(0, blank);
    if (EqualsIgnoreCase(word, "PIPELINING")) pipelining_ = true;
    if (EqualsIgnoreCase(word, "STLS")) stls_ = true;
    if (EqualsIgnoreCase(word, "SASL") && blank != std::string_view::npos)
      sasl_ = ParseMechanisms(line.substr(blank + 1));
  }
}

void POP3Socket::AfterCapabilities() {
  if (GetSecurity().mode != Security::StartTls || IsEncrypted()) return Login();
  // A server that answered CAPA without STLS will not take it; one that
  // did not answer CAPA is asked anyway.
  if (capabilitiesListed_ && !stls_) return NoStls();
  Command(IDS_POP3_STLS, Awaiting::Stls);
  Enter(POP3State::StartingTls);
}

void POP3Socket::OnEncrypted() {
  // What the server listed in plain text may have been altered on the way
  // (RFC 2595 4): ask again.
  SendCapa();
  Flush();
}

void POP3Socket::NoStls() {
  TellFailure(IDS_POP3_NO_STLS, host_);
  Quit();
}

void POP3Socket::Login() {
  if (!IsSafeArgument(user_) || !IsSafeArgument(password_)) return LoginFailed();
  if (authMechanism_.empty() && sasl_.empty()) return SendUser();
  const SaslChoice choice = ChooseMechanism({authMechanism_, sasl_, IsEncrypted(), !tokenCommand_.empty()});
  if (!choice.mechanism) {
    // Without a setting, USER and PASS remain.
    if (authMechanism_.empty()) return SendUser();
    TellFailure(DescribeProblem(choice.problem, host_));
    return Quit();
  }
  if (*choice.mechanism != SaslMechanism::XOAuth2) return SendAuth(*choice.mechanism, password_);
  Enter(POP3State::Token);
  token_ = std::make_unique<TokenCommand>();
  token_->Run(tokenCommand_, [this](TokenCommand::Result result) { TokenReady(result); });
}

void POP3Socket::TokenReady(const TokenCommand::Result& result) {
  if (!IsConnected() || State() != POP3State::Token) return;
  if (result.token.empty()) {
    TellFailure(result.failure);
    Quit();
  } else {
    SendAuth(SaslMechanism::XOAuth2, result.token);
  }
  Flush();
}

void POP3Socket::SendAuth(SaslMechanism mechanism, const std::string& secret) {
  exchange_ = std::make_unique<SaslExchange>(mechanism, user_, secret);
  Command(IDS_POP3_AUTH, exchange_->Command(), Awaiting::Auth);
  Enter(POP3State::Authenticating);
}

void POP3Socket::AuthReply(std::string_view line) {
  if (IsContinuation(line) && exchange_) {
    batch_.append(exchange_->Respond());
    batch_.append("\r\n");
    awaiting_.push_back(Awaiting::Auth);
    return;
  }
  exchange_.reset();
  if (!IsPositive(line)) {
    // The server's words only: the response that held the secret is not
    // repeated.
    TellFailure(IDS_POP3_AUTH_FAILED, host_ + "\n" + std::string(line));
    return Quit();
  }
  Command(IDS_POP3_LIST, Awaiting::List);
  Enter(POP3State::Listing);
}

void POP3Socket::SendUser() {
  Command(IDS_POP3_USER, user_, Awaiting::User);
  Enter(POP3State::User);
}

void POP3Socket::BlockDone() {
  const Awaiting what = *block_;
  block_.reset();
  if (what == Awaiting::Retr) return TakeMessage();
  if (what == Awaiting::Capa) {
    const std::string capabilities = TakeText();
    TakeCapabilities(capabilities);
    return AfterCapabilities();
  }

  const std::string listing = TakeText();
  if (CollectFault() != DataBlockReader::Fault::None) return Quit();
  TakeListing(listing);
  Enter(POP3State::Retrieving);
  RetrieveNext();
}

void POP3Socket::TakeListing(std::string_view text) {
  listed_.clear();
  while (!text.empty()) {
    const std::size_t end = text.find("\r\n");
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 2);

    Listed entry{0, 0};
    const char* const last = line.data() + line.size();
    const auto [afterNumber, error] = std::from_chars(line.data(), last, entry.number);
    if (error != std::errc() || entry.number == 0) continue;
    const char* size = afterNumber;
    while (size != last && (*size == ' ' || *size == '\t')) ++size;
    std::from_chars(size, last, entry.size);
    listed_.push_back(entry);
  }
}

void POP3Socket::TakeMessage() {
  // Already quitting (a DELE sent with this RETR was refused): the message
  // stays on the server.
  if (State() == POP3State::Quitting) return (void)TakeText();
  if (CollectFault() != DataBlockReader::Fault::None) {
    // Read past up to its end: it stays on the server, and the rest of the
    // mailbox still comes.
    if (!toldTooBig_) TellUser(IDS_POP3_MESSAGE_TOO_BIG, host_);
    toldTooBig_ = true;
    return AfterMessage();
  }
  if (!received_) return Quit();

  const long number = current_;
  // With pipelining the next message is asked for before this one is read,
  // so the server sends it while this one is decoded and secured.
  if (pipelining_ && !listed_.empty()) {
    RetrieveNext();
    Flush();
  }
  ReadResult read;
  {
    const std::string text = TakeText();
    takenBytes_ += text.size();
    read = ReadPop3Text(text);
  }
  taken_.push_back(std::move(read.message));
  takenNumbers_.push_back(number);
  AfterMessage();
}

// The batch is secured once it is full or nothing is left to retrieve.
void POP3Socket::AfterMessage() {
  const bool asked = Retrieving();
  if ((asked || !listed_.empty()) && takenBytes_ < limits_.secureBatch) {
    if (!asked) RetrieveNext();
    return;
  }
  if (!SecureTaken()) return Quit();
  SendDeletes();
}

bool POP3Socket::Retrieving() const {
  return std::find(awaiting_.begin(), awaiting_.end(), Awaiting::Retr) != awaiting_.end();
}

bool POP3Socket::SecureTaken() {
  const std::size_t count = taken_.size();
  if (count == 0) return true;
  const std::vector<long> numbers = std::move(takenNumbers_);
  received_->splice(received_->end(), taken_);
  ForgetTaken();
  if (!owner_->SecureReceived(this, count)) {
    // They could not be made durable: leave them on the server instead.
    received_->erase(std::prev(received_->end(), static_cast<std::ptrdiff_t>(count)),
                     received_->end());
    return false;
  }
  deletes_.insert(deletes_.end(), numbers.begin(), numbers.end());
  return true;
}

// Without pipelining one DELE at a time, the next after its +OK; with it,
// all of them, and the next RETR unless it went out already.
void POP3Socket::SendDeletes() {
  if (deletes_.empty()) {
    if (!Retrieving()) RetrieveNext();
    return;
  }
  do {
    Command(IDS_POP3_DELE, std::to_string(deletes_.front()), Awaiting::Dele);
    deletes_.pop_front();
    ++deletesSent_;
  } while (pipelining_ && !deletes_.empty());
  if (pipelining_ && !listed_.empty() && !Retrieving()) RetrieveNext();
}

// Messages retrieved but not secured are left on the server.
void POP3Socket::ForgetTaken() {
  taken_.clear();
  takenNumbers_.clear();
  takenBytes_ = 0;
}

void POP3Socket::RetrieveNext() {
  if (listed_.empty()) return Quit();
  const Listed next = listed_.back();
  listed_.pop_back();
  current_ = next.number;
  currentSize_ = next.size;
  Command(IDS_POP3_RETR, std::to_string(next.number), Awaiting::Retr);
}

void POP3Socket::Quit() {
  if (State() == POP3State::Quitting) return;
  Command(IDS_POP3_QUIT, Awaiting::Quit);
  Enter(POP3State::Quitting);
}

void POP3Socket::LoginFailed() {
  // Nothing has been retrieved, so nothing is deleted.
  TellFailure(IDS_POP3_ACCESS_FAILED, host_);
  Quit();
}

void POP3Socket::CutOff() {
  // The state stays as it is, so the next connection starts with RSET. The
  // server keeps every message: deletions take effect only after QUIT.
  block_.reset();
  awaiting_.clear();
  batch_.clear();
  exchange_.reset();
  token_.reset();
  ForgetTaken();
  deletes_.clear();
  Close();
  ReportEnd(SessionEnd::Ended);
}

void POP3Socket::EndUnconfirmed() {
  // Deletions take effect only once the server has answered QUIT: the
  // messages taken may come again, and the next session starts with RSET.
  TellFailure(IDS_POP3_QUIT_UNCONFIRMED, host_);
  CutOff();
}

void POP3Socket::OnPeerClosed() {
  if (State() != POP3State::Quitting) return CutOff();
  if (deletesSent_ != 0) return EndUnconfirmed();
  EndSession();
}

void POP3Socket::OnTimeout() { OnPeerClosed(); }

}  // namespace corvane::internet
