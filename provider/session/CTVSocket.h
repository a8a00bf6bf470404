#pragma once

#include <QList>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "provider/session/SessionOwner.h"
#include "provider/session/SessionSecurity.h"

class QSslError;
class QSslSocket;
class QTcpServer;
class QTcpSocket;

namespace corvane::internet {

// One TCP connection or listening socket of a mail session, driven by Qt's
// event loop. It connects to a host by name or dotted address, listens and
// accepts, sends whole buffers, and hands every arrival to the subclass's
// handler for its role: client (this side sends commands) or server (this
// side answers them). All notifications arrive one at a time on the thread
// that owns the object.
//
// With a SessionSecurity other than None the connection is a TLS socket:
// encrypted from the first byte (Implicit), or once the protocol has agreed
// to it (StartClientEncryption, StartServerEncryption). A client checks the
// server's certificate against the system's trust store and the host name,
// or against the pinned fingerprint alone. A failed check or handshake ends
// the session before another byte is sent, and the user is told the host,
// the reason and the certificate's SHA-256 fingerprint. Plain sessions use
// a plain TCP socket, as if no TLS existed.
//
// The object may be opened again after a session has ended; the subclasses
// notice a reopening through their state (-1: no session yet or the last one
// ended normally). The owner destroys it; destruction closes the connection.
class CTVSocket : public QObject {
  Q_OBJECT

 public:
  // Bytes taken from the socket per call of the data handlers.
  static constexpr std::size_t kReceiveBuffer = 64 * 1024;
  // In the server role, reading stops while more than this many bytes of
  // replies wait to be written, so that a client that sends without reading
  // leaves its commands in the kernel rather than our replies in memory.
  static constexpr std::size_t kMaxUnsentReplies = 64 * 1024;

  // `owner` is not owned and must outlive the socket.
  explicit CTVSocket(SessionOwner* owner);
  ~CTVSocket() override;

  CTVSocket(const CTVSocket&) = delete;
  CTVSocket& operator=(const CTVSocket&) = delete;

  // The protocol's standard port (25 for SMTP, 110 for POP3).
  virtual std::uint16_t StandardPort() const = 0;

  // The port OpenClient connects to and OpenListener listens on: the one
  // set with SetPort, else the standard one. 0 listens on any free port.
  std::uint16_t GetPort() const { return port_.value_or(StandardPort()); }
  void SetPort(std::uint16_t port) { port_ = port; }

  // Takes effect at the next OpenClient or OpenListener; an accepted
  // session gets its listener's.
  void SetSecurity(const SessionSecurity& security) { security_ = security; }
  const SessionSecurity& GetSecurity() const { return security_; }

  // Closes any earlier connection and starts connecting to `host` (a name
  // or a dotted address) on GetPort(). False when no attempt can start (no
  // host); otherwise OnConnected or OnConnectFailed follows.
  virtual bool OpenClient(const std::string& host);

  // Listens on `address` (empty: every interface) and GetPort(). False when
  // the address is not one or the port cannot be taken, or when a
  // certificate and key are set and cannot be read.
  bool OpenListener(const std::string& address);

  // The port actually listened on (useful after listening on port 0).
  std::uint16_t ListeningPort() const;

  // Drops the connection or stops listening; nothing is reported to the
  // owner. Bytes already sent are still delivered.
  void Close();

  bool IsConnected() const { return connected_; }

  // The client side of STARTTLS, once the server has agreed: whatever the
  // server sent after its reply and has not been handled is dropped, then
  // the handshake starts. OnEncrypted follows, or the session ends as
  // described above. Only with Security::StartTls.
  void StartClientEncryption();
  // The server side, once the client has been told to go ahead: bytes the
  // client sent before its handshake are dropped (they could have been put
  // there by anyone on the path). Only when OffersEncryption().
  void StartServerEncryption();
  bool IsEncrypted() const { return encrypted_; }
  // Server role: a certificate is configured and the connection is still
  // plain.
  bool OffersEncryption() const;

  // The address of the peer of the connection; empty without one.
  std::string PeerAddress() const;
  bool IsClientRole() const { return clientRole_; }

  // The subclass's session state; -1 when there is none.
  int SessionState() const { return state_; }

  // Why the last client session failed, in the words the user was told;
  // empty when it worked or was only cut off. OpenClient clears it.
  const std::string& Failure() const { return failure_; }

 protected:
  // The client connection is up. Base: connected, client role.
  virtual void OnConnected();
  // The client connection could not be made (also when no connection came
  // within the timer). Base: closes.
  virtual void OnConnectFailed();
  // A listener accepted this connection. Base: connected, server role.
  virtual void OnAccepted();
  // End of a client session. Base: not connected, closed.
  virtual void EndSession();
  // End of a server-role session. Base: not connected, closed after what
  // was sent has gone out.
  virtual void ServerSessionDone();
  // Bytes arrived; `chunk` is valid only during the call.
  virtual void OnClientData(std::string_view chunk) = 0;
  virtual void OnServerData(std::string_view chunk);
  // The connection was closed by the peer or failed after it was up, or
  // its TLS handshake failed.
  virtual void OnPeerClosed() = 0;
  // The handshake begun by StartClientEncryption is done and the
  // certificate accepted. Base: nothing.
  virtual void OnEncrypted();
  // The handshake begun by StartServerEncryption is done. Base: nothing.
  virtual void OnServerEncrypted();
  // The timer set with ArmTimer ran out.
  virtual void OnTimeout() = 0;
  // A listener got a connection; the subclass gives it to a new session or
  // refuses it. Base: refuses it.
  virtual void OnAccept(QTcpSocket* connection);

  // True from the start of a handshake to its end: arrivals are not handed
  // to the data handlers, and a handler that started it must stop taking
  // the rest of its chunk.
  bool EncryptionPending() const { return handshaking_; }

  // Sends `data` whole, in order, in one write; what the network does not
  // take at once is sent as the socket becomes writable.
  void SendBytes(std::string_view data);

  // Makes `connection` (from OnAccept) this object's connection.
  void TakeConnection(QTcpSocket* connection);

  // Closes `connection` after `farewell` has been sent to it, without
  // keeping it: the refusal of a connection that gets no session.
  static void Dismiss(QTcpSocket* connection, std::string_view farewell);

  // Runs OnTimeout once `timeout` has passed without a byte from the peer
  // and without a byte written to it, counted from now; zero stops the
  // timer.
  void ArmTimer(std::chrono::milliseconds timeout);

  // ArmTimer(timeout) once everything sent so far has been written; until
  // then the timer already set runs on, kept alive by the bytes written.
  void ArmTimerWhenSent(std::chrono::milliseconds timeout);

  // Tells the owner, once the current notification has returned.
  void ReportEnd(SessionEnd code);

  // Shows text `id` with `arg` to the user once the current notification
  // has returned, so that no dialog runs inside a protocol step.
  void TellUser(int id, std::string arg);
  // The same for a text already made (for instance by the SASL helpers).
  void TellUser(std::string text);
  // TellUser for a failure that ends the session: kept as Failure() too.
  void TellFailure(int id, std::string arg);
  void TellFailure(std::string text);

  void SetSessionState(int state) { state_ = state; }

  // How long OpenClient waits for the connection; zero: as long as the
  // system tries.
  void SetConnectTimeout(std::chrono::milliseconds timeout) { connectTimeout_ = timeout; }

  SessionOwner* owner_;  // not owned

 private:
  void Attach(QTcpSocket* socket);
  void Detach();
  void HandleConnected();
  void HandleError();
  void HandleReadyRead();
  void HandleBytesWritten();
  bool RepliesBacklogged() const;
  void HandleDisconnected();
  void LostConnection();
  void HandleTimeout();
  void HandleNewConnection();
  void HandleEncrypted();
  void HandleSslErrors(const QList<QSslError>& errors);
  void SecurityFailed();
  bool PinMatches() const;
  void StartTimer(std::chrono::milliseconds after);

  using Clock = std::chrono::steady_clock;

  QTcpSocket* socket_ = nullptr;  // child of this object
  QSslSocket* tls_ = nullptr;     // socket_ when it is a TLS socket
  QTcpServer* server_ = nullptr;  // child of this object
  std::unique_ptr<char[]> buffer_;
  QTimer timer_;
  std::chrono::milliseconds timeout_{0};
  std::optional<std::chrono::milliseconds> timeoutWhenSent_;
  Clock::time_point lastActivity_;
  Clock::time_point timerDeadline_;
  std::optional<std::uint16_t> port_;
  std::chrono::milliseconds connectTimeout_{0};
  SessionSecurity security_;
  std::string peerName_;        // the host OpenClient was given
  std::string refusedBecause_;  // why the certificate was refused
  std::string failure_;         // of the last client session
  bool connected_ = false;
  bool readingPaused_ = false;
  bool reading_ = false;           // HandleReadyRead is running
  bool missedReadyRead_ = false;  // and was called meanwhile
  bool clientRole_ = true;
  bool handshaking_ = false;
  bool encrypted_ = false;
  int state_ = -1;
};

}  // namespace corvane::internet
