#include "provider/session/CTVSocket.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

#include <set>

#include "platform/strings/Strings.h"
#include "platform/ui/MessageBox.h"
#include "provider/session/TlsListener.h"

namespace corvane::internet {
namespace {

// How long a dismissed connection may take to hand its last bytes to a
// peer that does not read them.
constexpr auto kLinger = std::chrono::seconds(30);

// What the user reads for a refusal of the certificate checks.
int ReasonText(QSslError::SslError error) {
  switch (error) {
    case QSslError::CertificateExpired:
      return strings::IDS_TLS_REASON_EXPIRED;
    case QSslError::CertificateNotYetValid:
      return strings::IDS_TLS_REASON_NOT_YET_VALID;
    case QSslError::HostNameMismatch:
      return strings::IDS_TLS_REASON_WRONG_NAME;
    case QSslError::SelfSignedCertificate:
    case QSslError::SelfSignedCertificateInChain:
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
    case QSslError::CertificateUntrusted:
    case QSslError::CertificateRejected:
      return strings::IDS_TLS_REASON_UNTRUSTED;
    case QSslError::CertificateRevoked:
      return strings::IDS_TLS_REASON_REVOKED;
    default:
      return 0;
  }
}

}  // namespace

CTVSocket::CTVSocket(SessionOwner* owner)
    : owner_(owner), buffer_(std::make_unique<char[]>(kReceiveBuffer)) {
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &CTVSocket::HandleTimeout);
}

CTVSocket::~CTVSocket() = default;

bool CTVSocket::OpenClient(const std::string& host) {
  Close();
  failure_.clear();
  clientRole_ = false;
  if (host.empty()) return false;
  peerName_ = host;
  const QString name = QString::fromStdString(host);
  if (security_.mode == Security::None) {
    Attach(new QTcpSocket(this));
    // Unbuffered: a send goes to the system at once, and only what it does
    // not take is kept for later.
    socket_->connectToHost(name, GetPort(), QIODevice::ReadWrite | QIODevice::Unbuffered);
  } else {
    // Buffered: a TLS socket keeps what it decrypted in its read buffer,
    // and unbuffered reads can hand the same bytes out twice.
    auto* tls = new QSslSocket(this);
    tls->setPeerVerifyName(name);
    Attach(tls);
    if (security_.mode == Security::Implicit) {
      tls->connectToHostEncrypted(name, GetPort());
    } else {
      tls->connectToHost(name, GetPort());
    }
  }
  ArmTimer(connectTimeout_);
  return true;
}

bool CTVSocket::OpenListener(const std::string& address) {
  Close();
  clientRole_ = false;
  QHostAddress host(QHostAddress::Any);
  if (!address.empty() && !host.setAddress(QString::fromStdString(address))) return false;
  if (!security_.certificateFile.empty() || !security_.keyFile.empty()) {
    std::optional<QSslConfiguration> configuration = TlsListener::ServerConfiguration(security_);
    if (!configuration) return false;
    server_ = new TlsListener(std::move(*configuration), this);
  } else {
    server_ = new QTcpServer(this);
  }
  server_->setListenBacklogSize(5);
  if (!server_->listen(host, GetPort())) {
    delete server_;
    server_ = nullptr;
    return false;
  }
  connect(server_, &QTcpServer::newConnection, this, &CTVSocket::HandleNewConnection);
  return true;
}

std::uint16_t CTVSocket::ListeningPort() const { return server_ ? server_->serverPort() : 0; }

std::string CTVSocket::PeerAddress() const {
  return socket_ ? socket_->peerAddress().toString().toStdString() : std::string();
}

void CTVSocket::Close() {
  timer_.stop();
  connected_ = false;
  handshaking_ = false;
  encrypted_ = false;
  refusedBecause_.clear();
  if (socket_) Detach();
  if (server_) {
    server_->close();
    server_->deleteLater();
    server_ = nullptr;
  }
}

void CTVSocket::OnConnected() {
  connected_ = true;
  clientRole_ = true;
}

void CTVSocket::OnConnectFailed() { Close(); }

void CTVSocket::OnAccepted() {
  connected_ = true;
  clientRole_ = false;
}

void CTVSocket::EndSession() {
  connected_ = false;
  Close();
}

void CTVSocket::ServerSessionDone() {
  connected_ = false;
  Close();
}

void CTVSocket::OnServerData(std::string_view) {}

void CTVSocket::OnEncrypted() {}

void CTVSocket::OnServerEncrypted() {}

void CTVSocket::StartClientEncryption() {
  if (!tls_ || !connected_ || encrypted_ || handshaking_) return;
  tls_->readAll();
  handshaking_ = true;
  tls_->startClientEncryption();
}

void CTVSocket::StartServerEncryption() {
  if (!OffersEncryption() || handshaking_) return;
  tls_->readAll();
  handshaking_ = true;
  tls_->startServerEncryption();
}

bool CTVSocket::OffersEncryption() const {
  return tls_ && connected_ && !clientRole_ && !encrypted_ && !tls_->localCertificate().isNull();
}

void CTVSocket::OnAccept(QTcpSocket* connection) { Dismiss(connection, {}); }

void CTVSocket::SendBytes(std::string_view data) {
  if (!socket_ || !connected_ || data.empty()) return;
  socket_->write(data.data(), static_cast<qint64>(data.size()));
  // Hand it to the system now rather than at the next turn of the event
  // loop: the peer is waiting for it.
  socket_->flush();
  lastActivity_ = Clock::now();
}

void CTVSocket::TakeConnection(QTcpSocket* connection) {
  Close();
  connection->setParent(this);
  // An accepted socket buffers what arrives without bound; capped, it stops
  // taking bytes from the system while reading is paused.
  connection->setReadBufferSize(static_cast<qint64>(kReceiveBuffer));
  Attach(connection);
}

void CTVSocket::Dismiss(QTcpSocket* connection, std::string_view farewell) {
  connection->setParent(nullptr);
  if (!farewell.empty()) connection->write(farewell.data(), static_cast<qint64>(farewell.size()));
  connection->flush();
  connection->disconnectFromHost();
  if (connection->state() == QAbstractSocket::UnconnectedState) {
    connection->deleteLater();
    return;
  }
  // Still handing bytes over: it goes when it is done, or after the linger.
  QObject::connect(connection, &QAbstractSocket::disconnected, connection, &QObject::deleteLater);
  QObject::connect(connection, &QAbstractSocket::errorOccurred, connection, &QObject::deleteLater);
  QTimer::singleShot(kLinger, connection, [connection] {
    connection->abort();
    connection->deleteLater();
  });
}

void CTVSocket::ArmTimer(std::chrono::milliseconds timeout) {
  timeoutWhenSent_.reset();
  timeout_ = timeout;
  lastActivity_ = Clock::now();
  if (timeout.count() <= 0) {
    timer_.stop();
    return;
  }
  // Traffic only moves lastActivity_; the timer is started again only when
  // it must fire earlier than it would, or when it fires (HandleTimeout).
  const Clock::time_point deadline = lastActivity_ + timeout;
  if (!timer_.isActive() || deadline < timerDeadline_) StartTimer(timeout);
}

void CTVSocket::ArmTimerWhenSent(std::chrono::milliseconds timeout) {
  if (!socket_ || socket_->bytesToWrite() == 0) return ArmTimer(timeout);
  timeoutWhenSent_ = timeout;
}

void CTVSocket::StartTimer(std::chrono::milliseconds after) {
  timerDeadline_ = Clock::now() + after;
  timer_.start(after);
}

void CTVSocket::ReportEnd(SessionEnd code) {
  QMetaObject::invokeMethod(
      this, [this, code] { owner_->SessionEnded(this, code); }, Qt::QueuedConnection);
}

void CTVSocket::TellUser(int id, std::string arg) { TellUser(strings::Format(id, arg)); }

void CTVSocket::TellUser(std::string text) {
  QMetaObject::invokeMethod(
      this,
      [text = std::move(text)]() mutable {
        ui::ShowText(std::move(text), ui::Buttons::Ok, ui::Icon::None, true);
      },
      Qt::QueuedConnection);
}

void CTVSocket::TellFailure(int id, std::string arg) { TellFailure(strings::Format(id, arg)); }

void CTVSocket::TellFailure(std::string text) {
  failure_ = text;
  TellUser(std::move(text));
}

void CTVSocket::Attach(QTcpSocket* socket) {
  socket_ = socket;
  tls_ = qobject_cast<QSslSocket*>(socket);
  if (tls_) {
    connect(tls_, &QSslSocket::encrypted, this, &CTVSocket::HandleEncrypted);
    connect(tls_, &QSslSocket::sslErrors, this, &CTVSocket::HandleSslErrors);
  }
  connect(socket_, &QAbstractSocket::connected, this, &CTVSocket::HandleConnected);
  connect(socket_, &QAbstractSocket::errorOccurred, this, &CTVSocket::HandleError);
  connect(socket_, &QIODevice::readyRead, this, &CTVSocket::HandleReadyRead);
  connect(socket_, &QIODevice::bytesWritten, this, &CTVSocket::HandleBytesWritten);
  connect(socket_, &QAbstractSocket::disconnected, this, &CTVSocket::HandleDisconnected);
  if (socket_->state() == QAbstractSocket::ConnectedState)
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
}

void CTVSocket::Detach() {
  QTcpSocket* socket = socket_;
  socket_ = nullptr;
  tls_ = nullptr;
  QObject::disconnect(socket, nullptr, this, nullptr);
  Dismiss(socket, {});
}

void CTVSocket::HandleConnected() {
  // With TLS from the first byte, the session starts once the handshake
  // is done (HandleEncrypted); a failure before this point is a failed
  // connection, not a failed handshake. A quick handshake may be done
  // before the socket reports the connection: the session has started then.
  if (connected_) return;
  if (tls_ && security_.mode == Security::Implicit && !encrypted_) {
    handshaking_ = true;
    return;
  }
  // Each command goes out in one write; no need to hold it back for more.
  socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  OnConnected();
}

void CTVSocket::HandleError() {
  // After the connection is up, a failure or a close by the peer shows as
  // a read that fails (HandleReadyRead) or as disconnected(), after the data
  // that came before it.
  if (handshaking_) return SecurityFailed();
  if (!connected_) OnConnectFailed();
}

void CTVSocket::HandleReadyRead() {
  // A TLS socket announces data from inside a write or a read when it
  // decrypts some there, that is from inside this loop: the loop reads it
  // (once more if the read that announced it gave nothing), and the buffer
  // it hands out is never overwritten under a handler.
  if (reading_) {
    missedReadyRead_ = true;
    return;
  }
  QTcpSocket* const socket = socket_;
  qint64 count = 0;
  readingPaused_ = false;
  reading_ = true;
  do {
    missedReadyRead_ = false;
    while (socket_ == socket && !handshaking_ && !(readingPaused_ = RepliesBacklogged()) &&
           (count = socket->read(buffer_.get(), kReceiveBuffer)) > 0) {
      lastActivity_ = Clock::now();
      const std::string_view chunk(buffer_.get(), static_cast<std::size_t>(count));
      if (clientRole_)
        OnClientData(chunk);
      else
        OnServerData(chunk);
    }
  } while (missedReadyRead_ && count == 0);
  reading_ = false;
  // An unbuffered socket learns of the peer's close only by reading.
  if (count < 0 && socket_ == socket && connected_) LostConnection();
}

void CTVSocket::HandleBytesWritten() {
  lastActivity_ = Clock::now();
  if (!socket_) return;
  if (timeoutWhenSent_ && socket_->bytesToWrite() == 0) ArmTimer(*timeoutWhenSent_);
  // Reading stopped while the replies piled up; bytes left unread raise no
  // new notification, so take them up here.
  if (readingPaused_ && !RepliesBacklogged()) HandleReadyRead();
}

bool CTVSocket::RepliesBacklogged() const {
  return !clientRole_ && socket_->bytesToWrite() > static_cast<qint64>(kMaxUnsentReplies);
}

void CTVSocket::HandleDisconnected() {
  if (handshaking_) return SecurityFailed();
  if (!connected_) return;
  // What arrived before the close still counts.
  HandleReadyRead();
  if (socket_ && connected_) LostConnection();
}

void CTVSocket::LostConnection() {
  connected_ = false;
  timer_.stop();
  Detach();
  OnPeerClosed();
}

void CTVSocket::HandleTimeout() {
  const auto quiet = Clock::now() - lastActivity_;
  if (quiet < timeout_) {
    StartTimer(std::chrono::ceil<std::chrono::milliseconds>(timeout_ - quiet));
    return;
  }
  if (socket_ && !connected_) {
    OnConnectFailed();
    return;
  }
  OnTimeout();
}

void CTVSocket::HandleNewConnection() {
  while (server_ && server_->hasPendingConnections()) OnAccept(server_->nextPendingConnection());
}

void CTVSocket::HandleEncrypted() {
  if (!handshaking_) return;
  if (tls_->mode() == QSslSocket::SslClientMode && !security_.pinnedFingerprint.empty() &&
      !PinMatches()) {
    // The trust store accepted it, but the user asked for one certificate.
    refusedBecause_ = strings::Text(strings::IDS_TLS_REASON_NOT_PINNED);
    return SecurityFailed();
  }
  handshaking_ = false;
  encrypted_ = true;
  if (!connected_) return HandleConnected();
  if (clientRole_)
    OnEncrypted();
  else
    OnServerEncrypted();
}

void CTVSocket::HandleSslErrors(const QList<QSslError>& errors) {
  if (!security_.pinnedFingerprint.empty() && PinMatches()) {
    // The pinned certificate stands in for the trust store and the name.
    tls_->ignoreSslErrors();
    return;
  }
  std::set<int> told;
  std::string reasons;
  if (!security_.pinnedFingerprint.empty()) {
    told.insert(strings::IDS_TLS_REASON_NOT_PINNED);
    reasons = strings::Text(strings::IDS_TLS_REASON_NOT_PINNED);
  }
  for (const QSslError& error : errors) {
    const int id = ReasonText(error.error());
    if (id != 0 && !told.insert(id).second) continue;
    if (!reasons.empty()) reasons += "; ";
    reasons += id != 0 ? std::string(strings::Text(id)) : error.errorString().toStdString();
  }
  // The handshake now fails; SecurityFailed tells the user.
  refusedBecause_ = reasons;
}

bool CTVSocket::PinMatches() const {
  const QByteArray digest = tls_->peerCertificate().digest(QCryptographicHash::Sha256).toHex();
  const std::string pinned = NormalizeFingerprint(security_.pinnedFingerprint);
  return !pinned.empty() && pinned == digest.toStdString();
}

void CTVSocket::SecurityFailed() {
  const bool wasConnected = connected_;
  const bool tellUser = !wasConnected || clientRole_;
  if (tellUser) {
    const QSslCertificate certificate = tls_ ? tls_->peerCertificate() : QSslCertificate();
    const QByteArray digest = certificate.isNull()
                                  ? QByteArray()
                                  : certificate.digest(QCryptographicHash::Sha256);
    if (!refusedBecause_.empty()) {
      TellFailure(strings::IDS_TLS_CERTIFICATE_REFUSED,
               peerName_ + "\n" + refusedBecause_ + "\n" +
                   FormatFingerprint(std::string_view(digest.constData(), digest.size())));
    } else {
      TellFailure(strings::IDS_TLS_HANDSHAKE_FAILED,
               peerName_ + "\n" + (tls_ ? tls_->errorString().toStdString() : std::string()));
    }
  }
  handshaking_ = false;
  connected_ = false;
  timer_.stop();
  if (socket_) {
    // Nothing more goes out, not even what waits to be written.
    socket_->abort();
    Detach();
  }
  if (wasConnected)
    OnPeerClosed();
  else
    OnConnectFailed();
}

}  // namespace corvane::internet
