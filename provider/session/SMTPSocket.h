#pragma once

#include <QPointer>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "provider/session/LineAssembler.h"
#include "provider/session/MailSocket.h"
#include "provider/session/SMTPCapabilities.h"
#include "provider/session/SMTPReplyAssembler.h"
#include "provider/session/SaslAuth.h"
#include "provider/session/SessionLimits.h"
#include "provider/message/Message.h"

namespace corvane::internet {

// States of an SMTP session. The client values come first, the server
// values from 100 on; the numbers are those the owner and the tests see
// through SessionState().
enum class SMTPState : int {
  Idle = -1,         // client: no session; replies are ignored
  Greeting = 0,      // client: waiting for the greeting (or the reply to RSET)
  Hello = 2,         // client: HELO has been sent (the server refused EHLO)
  Recipients = 3,    // client: a RCPT TO has been sent
  Sender = 4,        // client: MAIL FROM has been sent
  Data = 5,          // client: DATA has been sent
  Quitting = 6,      // client: QUIT has been sent
  ContentSent = 7,   // client: a message's content has been sent
  Reset = 8,         // client: connected again after a session was cut off
  Resetting = 9,     // client: RSET has been sent after a refused message
  Ehlo = 10,         // client: EHLO has been sent
  StartTls = 11,     // client: STARTTLS has been sent
  Handshake = 12,    // client: the TLS handshake runs
  Token = 13,        // client: the token command runs
  Auth = 14,         // client: AUTH, or a response to its challenge, has been sent
  Batch = 15,        // client: MAIL, every RCPT and DATA sent at once (PIPELINING)
  Abandoning = 16,   // client: a lone "." ends a DATA that should not have been taken
  Command = 100,     // server: waiting for a command
  Content = 101,     // server: collecting a message's content after DATA
  Delivered = 102,   // server: a message has been taken; waiting for a command
  Closed = 105,      // server: QUIT has been answered, or the session was dropped
};

// An SMTP session in either role.
//
// Client role (OpenClient to the mail host): sends every message of the
// outgoing queue in one session and gives each one an outcome:
//
//   S: 220 greeting             C: EHLO domain              (HELO if refused with 500/502)
//   S: 250 extensions           C: STARTTLS                 (Security StartTls)
//   S: 220                      TLS handshake, then EHLO again
//   S: 250 extensions           C: AUTH mechanism response  (SMTPAuth)
//   S: 235                      C: MAIL FROM:<sender> [SIZE=n] [BODY=8BITMIME]
//   S: 250                      C: RCPT TO:<recipient>     (one per recipient)
//   S: 250                      C: DATA
//   S: 354                      C: content, "." CR LF      (one write)
//   S: 250                      C: MAIL FROM:... of the next, or QUIT
//
// With PIPELINING, MAIL, every RCPT and DATA go in one write, behind the
// content of the message before, and their replies are taken in order,
// with the same outcomes as below.
//
// - STARTTLS asked for and not offered or refused, no usable
//   authentication, or authentication refused: QUIT; nothing is sent.
// - A message larger than the server's SIZE: refused without being sent.
// - 250 to the content: the message leaves the queue.
// - 5xx to MAIL, DATA or the content, or to every recipient: the message
//   leaves the queue for the owner (MessageRefused); RSET, then the next.
// - 5xx to some recipients only: sent to the others, and the refused ones
//   reported through MessageRefused once the content is taken.
// - 4xx to the message or to a recipient: it stays queued for the next
//   exchange; RSET, then the next.
// - 421, or a refused greeting or HELO: QUIT; the rest stays queued.
// Every refusal is shown to the user with the server's reply. A session
// that is cut off leaves its message queued; the next connection on the
// same object starts with RSET.
//
// Server role (a connection accepted by a listening SMTPSocket): takes
// messages from the client into the received queue, within the bounds of
// SMTPServerLimits. The listening object itself only accepts.
class SMTPSocket : public MailSocket {
  Q_OBJECT

 public:
  explicit SMTPSocket(SessionOwner* owner);
  ~SMTPSocket() override;

  std::uint16_t StandardPort() const override { return 25; }
  bool OpenClient(const std::string& host) override;

  // Set by the owner before opening; the queues and the list stay the
  // owner's. `mailboxes` null: every recipient is accepted. While a client
  // session runs, the owner may append to the outgoing queue but must not
  // remove from it (the session holds positions in it).
  void SetOutgoingQueue(MessageList* queue) { outgoing_ = queue; }
  void SetReceivedQueue(MessageList* queue) { received_ = queue; }
  void SetMailboxes(const std::vector<std::string>* mailboxes) { mailboxes_ = mailboxes; }
  void SetUseMIME(bool useMIME) { useMIME_ = useMIME; }
  // The domain the client names in HELO; the local host name by default.
  void SetHeloDomain(std::string domain) { heloDomain_ = std::move(domain); }
  void SetTimeouts(ClientTimeouts timeouts);
  // Authentication of the client role; off by default.
  struct Authentication {
    bool enabled = false;
    std::string user;       // the workgroup's login name
    std::string password;   // the workgroup's password (PLAIN, LOGIN)
    std::string mechanism;  // "AuthMechanism": empty for the best offered
    std::string tokenCommand;  // "TokenCommand", for XOAUTH2
  };
  void SetAuthentication(Authentication authentication) { auth_ = std::move(authentication); }
  // How long the token command may take.
  void SetTokenTimeout(std::chrono::milliseconds timeout) { token_.SetTimeout(timeout); }
  // Bounds of the server role; a listener hands its own to every session
  // it accepts.
  void SetServerLimits(const SMTPServerLimits& limits) { limits_ = limits; }

  SMTPState State() const { return static_cast<SMTPState>(SessionState()); }

  // True when the mailbox list lets `address` receive mail: without a list
  // always; otherwise when it begins, without regard to case, with one of
  // the mailbox names directly followed by "@".
  static bool MailboxAccepts(const std::vector<std::string>* mailboxes, std::string_view address);

  // True when `address` can be written into a command: it holds no CR, LF,
  // NUL, "<" or ">".
  static bool IsSafeAddress(std::string_view address);

 protected:
  void OnConnected() override;
  void OnEncrypted() override;
  void OnConnectFailed() override;
  void OnAccepted() override;
  void EndSession() override;
  void ServerSessionDone() override;
  void OnClientData(std::string_view chunk) override;
  void OnServerData(std::string_view chunk) override;
  void OnPeerClosed() override;
  void OnTimeout() override;
  void OnAccept(QTcpSocket* connection) override;
  void OnServerEncrypted() override;

 private:
  using Handler = void (SMTPSocket::*)(std::string_view arguments);
  struct Command {
    std::string_view word;
    Handler handler;
  };
  static const Command kCommands[];

  void Enter(SMTPState state) { SetSessionState(static_cast<int>(state)); }
  void Send(int id);

  // Client role. One row per state: the first digit of a reply that lets
  // the session go on, and what it does on that reply and on any other.
  using ReplyHandler = void (SMTPSocket::*)(const SMTPReply& reply);
  struct ClientStep {
    SMTPState state;
    int goOn;
    ReplyHandler accepted;
    ReplyHandler refused;
  };
  static const ClientStep kClientSteps[];

  const Message& CurrentMessage() const { return ***current_; }
  void SendCommand(int id, std::string_view arg = {});
  void Step(const SMTPReply& reply);
  void SendEhlo(const SMTPReply& reply);
  void EhloRefused(const SMTPReply& reply);
  void Greeted(const SMTPReply& reply);
  void StartEncryption(const SMTPReply& reply);
  void TlsRefused(const SMTPReply& reply);
  void StartAuth();
  void TokenReady(TokenCommand::Result result);
  void SendAuth();
  void Authenticated(const SMTPReply& reply);
  void AuthChallenged(const SMTPReply& reply);
  void EndUnsent(std::string why);
  void BatchReply(const SMTPReply& reply);
  void Abandoned(const SMTPReply& reply);
  void SettleBatch(const std::optional<SMTPRefusal>& dataRefusal);
  bool SettleRefusedEnvelope();
  std::string MailCommand(const Message& message) const;
  void ResetAfterCut(const SMTPReply& reply);
  void HostRefused(const SMTPReply& reply);
  void NextMessage(const SMTPReply& reply);
  void RecipientAccepted(const SMTPReply& reply);
  void RecipientRefused(const SMTPReply& reply);
  void SendContent(const SMTPReply& reply);
  void MessageTaken(const SMTPReply& reply);
  void MessageRefusedBy(const SMTPReply& reply);
  void QuitReplied(const SMTPReply& reply);
  void StartNextMessage();
  static bool Sendable(const Message& message);
  void Compose(const Message& message);
  bool OverSizeLimit() const;
  std::string Envelope(const Message& message);
  void BeginMessage(MessageList::iterator at);
  bool TakePrepared();
  void PrepareAhead(std::string& write);
  void NextRecipient();
  void RefuseCurrent(SMTPRefusal refusal);
  void DeferCurrent(const SMTPRefusal& refusal);
  void RefuseOrDefer(SMTPRefusal refusal);
  void SendReset();
  void Quit();
  void CutOff();

  // Server role.
  void Dispatch(std::string_view line);
  void OnHelo(std::string_view arguments);
  void OnEhlo(std::string_view arguments);
  void OnStartTls(std::string_view arguments);
  void OnMail(std::string_view arguments);
  void OnRcpt(std::string_view arguments);
  void OnData(std::string_view arguments);
  void OnRset(std::string_view arguments);
  void OnNoop(std::string_view arguments);
  void OnQuit(std::string_view arguments);
  void FinishContent();
  std::size_t LiveSessions();

  // Set by the owner.
  MessageList* outgoing_ = nullptr;
  MessageList* received_ = nullptr;
  const std::vector<std::string>* mailboxes_ = nullptr;
  bool useMIME_ = true;
  std::string heloDomain_;
  ClientTimeouts timeouts_;
  SMTPServerLimits limits_;

  Authentication auth_;

  // Client role: the host connected to, what it announced, whether AUTH is
  // done, and the exchange under way.
  std::string host_;
  SMTPCapabilities capabilities_;
  bool authenticated_ = false;
  std::unique_ptr<SaslExchange> sasl_;
  TokenCommand token_;
  // The message being sent (it stays in the queue until the server has
  // taken or refused it), the next one to try, and the next recipient; its
  // content, composed before MAIL so that SIZE can be announced, and the
  // attachments left out of it; the recipients accepted so far, the
  // refusals so far, and the first temporary refusal; the last command
  // sent.
  std::optional<MessageList::iterator> current_;
  MessageList::iterator next_;
  std::list<std::unique_ptr<Recipient>>::const_iterator recipient_;
  std::string content_;
  std::vector<std::string> omitted_;
  std::size_t acceptedRecipients_ = 0;
  RefusedMessage refused_;
  std::optional<SMTPRefusal> deferred_;
  std::string lastCommand_;
  SMTPReplyAssembler replies_;
  // With PIPELINING: the commands sent whose replies are still to come, in
  // order, and the refusal of MAIL if it came.
  struct Pending {
    std::string command;
    std::string recipient;  // for RCPT
    bool isMail = false;
    bool isData = false;
  };
  std::deque<Pending> pending_;
  std::optional<SMTPRefusal> mailRefusal_;
  // With PIPELINING: the message whose envelope went out behind the last
  // content, before the verdict on it; its content is in content_.
  std::optional<MessageList::iterator> prepared_;

  // Server role: the message being received, owned until it is queued.
  std::unique_ptr<Message> incoming_;
  LineAssembler commands_{512};

  // Listening role: the sessions accepted so far that may still run.
  std::vector<QPointer<SMTPSocket>> accepted_;
};

}  // namespace corvane::internet
