#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "provider/session/LineAssembler.h"
#include "provider/session/MailSocket.h"
#include "provider/session/SaslAuth.h"
#include "provider/session/SessionLimits.h"
#include "provider/message/Message.h"

namespace corvane::internet {

// States of the POP3 session, as SessionState() reports them.
enum class POP3State : int {
  Idle = -1,       // no session; replies are ignored
  Greeting = 0,    // waiting for the greeting (or the reply to RSET)
  User = 1,        // USER has been sent
  Password = 2,    // PASS has been sent
  Listing = 3,     // LIST has been sent
  Retrieving = 4,  // a RETR has been sent
  Quitting = 5,    // QUIT has been sent; its reply ends the session
  Reset = 6,       // connected again after a session was cut off
  Capabilities = 7,  // CAPA has been sent
  StartingTls = 8,   // STLS has been sent, or its handshake runs
  Token = 9,         // the token command runs for XOAUTH2
  Authenticating = 10,  // AUTH has been sent
};

// The POP3 client session that empties the workgroup's mailbox:
//
//   S: +OK greeting          C: CAPA
//   S: +OK, capabilities     C: STLS                (Security::StartTls)
//   S: +OK                   TLS handshake          C: CAPA
//   S: +OK, capabilities     C: AUTH mechanism response, or
//                            C: USER name
//   S: +OK                   C: PASS password
//   S: +OK                   C: LIST
//   S: +OK, "n size" lines   C: RETR last n
//   S: +OK, message          C: RETR next n
//   ...                         (until the batch is full or all are taken:
//                                the owner secures the batch)
//   S: +OK, message          C: DELE n, for each message of the batch
//   S: +OK                   C: RETR next n
//   ...
//   S: +OK                   C: QUIT
//   S: +OK: the server now deletes; the session ends.
//
// The login goes out only over TLS unless the security is None: a server
// that does not take STLS ends the session with QUIT and a message. AUTH
// (SASL) is used when the "AuthMechanism" setting names a mechanism, or
// when the server lists one that can be used (XOAUTH2 with a token
// command, PLAIN over TLS); otherwise USER and PASS.
//
// Only a server that lists PIPELINING gets a batch's DELEs and the next
// RETR in one write; QUIT always waits for the last DELE's +OK. A refused
// DELE ends the session with QUIT and is reported, and so is a QUIT that is
// not answered with +OK: the messages taken may still be on the server.
//
// Messages are retrieved from the last number to the first. They are held
// back until the batch (POP3Limits::secureBatch) is full, then appended to
// the received queue and made durable by the owner in one save point
// before their DELEs go out: the server deletes nothing before QUIT, so a
// batch cut off before it is secured stays on the server. A message that
// did not arrive whole is neither queued nor deleted. Status lines are read
// whole, however the reads split them, and only a message's content
// reaches the message reader.
class POP3Socket : public MailSocket {
  Q_OBJECT

 public:
  explicit POP3Socket(SessionOwner* owner);
  ~POP3Socket() override;

  std::uint16_t StandardPort() const override {
    return GetSecurity().mode == Security::Implicit ? 995 : 110;
  }

  // Set by the owner before opening; the queue stays the owner's.
  void SetReceivedQueue(MessageList* queue) { received_ = queue; }
  void SetLogin(std::string user, std::string password);
  // The "AuthMechanism" and "TokenCommand" settings.
  void SetAuthentication(std::string mechanism, std::string tokenCommand);
  void SetTimeouts(ClientTimeouts timeouts);
  void SetLimits(const POP3Limits& limits);

  // Keeps `host` for the login failure message, then opens the session.
  bool OpenClient(const std::string& host) override;

  POP3State State() const { return static_cast<POP3State>(SessionState()); }

 protected:
  void OnConnected() override;
  void OnConnectFailed() override;
  void EndSession() override;
  void OnClientData(std::string_view chunk) override;
  void OnPeerClosed() override;
  void OnTimeout() override;
  void OnEncrypted() override;

 private:
  // The commands whose replies are still to come, in the order sent.
  enum class Awaiting { Greeting, Rset, Capa, Stls, Auth, User, Pass, List, Retr, Dele, Quit };
  struct Listed {
    std::uint32_t number;
    std::size_t size;
  };

  void Enter(POP3State state) { SetSessionState(static_cast<int>(state)); }
  void Command(int id, Awaiting awaiting);
  void Command(int id, std::string_view argument, Awaiting awaiting);
  void SendCapa();
  void TakeCapabilities(std::string_view text);
  void AfterCapabilities();
  void Login();
  void SendAuth(SaslMechanism mechanism, const std::string& secret);
  void TokenReady(const TokenCommand::Result& result);
  void AuthReply(std::string_view line);
  void SendUser();
  void Flush();
  void StatusLine(std::string_view line);
  void BlockDone();
  void TakeListing(std::string_view text);
  void TakeMessage();
  void AfterMessage();
  bool Retrieving() const;  // a RETR awaits its reply
  bool SecureTaken();
  void SendDeletes();
  void ForgetTaken();
  void RetrieveNext();
  void Quit();
  void LoginFailed();
  void CutOff();
  void EndUnconfirmed();
  void NoStls();

  MessageList* received_ = nullptr;
  std::string user_;
  std::string password_;
  std::string host_;
  std::string authMechanism_;
  std::string tokenCommand_;
  ClientTimeouts timeouts_;
  POP3Limits limits_;

  LineAssembler statusLines_{POP3Limits{}.maxStatusLine};
  std::deque<Awaiting> awaiting_;
  // The reply whose data block is being collected (List or Retr); none
  // while status lines are read.
  std::optional<Awaiting> block_;
  // Commands to go out with the next one, in the same write.
  std::string batch_;

  std::vector<Listed> listed_;  // still to retrieve, in LIST order
  // Retrieved and not yet secured, with their numbers and sizes.
  MessageList taken_;
  std::vector<long> takenNumbers_;
  std::size_t takenBytes_ = 0;
  std::deque<long> deletes_;    // secured; their DELEs still to go out
  long current_ = -1;           // the number being retrieved
  std::size_t currentSize_ = 0;  // its size as LIST gave it
  bool toldTooBig_ = false;
  bool pipelining_ = false;      // the server listed PIPELINING
  bool capabilitiesListed_ = false;  // CAPA was answered with a list
  bool stls_ = false;            // the list has STLS
  std::vector<SaslMechanism> sasl_;  // the list's SASL mechanisms
  std::unique_ptr<SaslExchange> exchange_;  // while AUTH runs
  std::unique_ptr<TokenCommand> token_;     // while the token command runs
  std::size_t deletesSent_ = 0;  // DELE commands of this session
};

}  // namespace corvane::internet
