/*
 * Relays bytes between the latest loopback client and a fresh upstream socket to the target port.
 * FromClient records client bytes and watches for the trigger line, and FromServer forwards
 * replies. Both pass through Relay, which buffers client bytes until upstream connects. Once
 * triggered, Relay spends the byte budget in the chosen direction and then aborts both sides
 * through Drop.
 */
#include "tests/support/peers/CuttingProxy.h"

namespace corvane::test {

CuttingProxy::CuttingProxy(std::uint16_t target) : target_(target) {
  connect(&server_, &QTcpServer::newConnection, this, &CuttingProxy::Accept);
}

bool CuttingProxy::Listen() { return server_.listen(QHostAddress::LocalHost, 0); }

void CuttingProxy::CutAfter(std::string trigger, Direction direction, std::size_t bytes) {
  trigger_ = std::move(trigger);
  direction_ = direction;
  budget_ = bytes;
  armed_ = true;
  cut_ = false;
}

void CuttingProxy::Accept() {
  // A new client ends the previous connection hard and resets the trigger search, while armed_ and
  // budget_ carry over from CutAfter.
  while (QTcpSocket* socket = server_.nextPendingConnection()) {
    if (client_) Drop(true);
    client_ = socket;
    upstream_ = new QTcpSocket(this);
    client_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    sent_.emplace_back();
    clientText_.clear();
    triggered_ = false;
    pending_.clear();
    connect(client_, &QTcpSocket::readyRead, this, &CuttingProxy::FromClient);
    connect(client_, &QTcpSocket::disconnected, this, [this] { Drop(false); });
    connect(upstream_, &QTcpSocket::readyRead, this, &CuttingProxy::FromServer);
    connect(upstream_, &QTcpSocket::disconnected, this, [this] { Drop(false); });
    connect(upstream_, &QTcpSocket::connected, this, [this] {
      upstream_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
      if (!pending_.isEmpty()) Relay(upstream_, std::exchange(pending_, {}), Direction::ToServer);
    });
    upstream_->connectToHost(QHostAddress::LocalHost, target_);
  }
}

void CuttingProxy::FromClient() {
  if (!client_) return;
  const QByteArray bytes = client_->readAll();
  std::string& record = sent_.back();
  // Once a connection's record holds kRecorded bytes, recorded is 0 and no read entry is added.
  const std::size_t recorded = std::min<std::size_t>(bytes.size(), kRecorded - record.size());
  record.append(bytes.constData(), recorded);
  if (recorded != 0) reads_.emplace_back(bytes.constData(), recorded);
  if (armed_ && !triggered_) {
    clientText_.append(bytes.constData(), bytes.size());
    const std::size_t at = clientText_.find(trigger_);
    // The trigger counts only at a line start and once its line has ended; e.g. "PASS" in "USER
    // a\nPASS b\nSTAT" matches at 7, lineEnd is 13, and behind is 4.
    if (at != std::string::npos && (at == 0 || clientText_[at - 1] == '\n')) {
      const std::size_t lineEnd = clientText_.find('\n', at);
      if (lineEnd != std::string::npos) {
        triggered_ = true;
        // Bytes behind the trigger line already count towards the cut.
        const std::size_t behind = clientText_.size() - lineEnd - 1;
        const QByteArray before = bytes.left(bytes.size() - static_cast<qsizetype>(behind));
        Relay(upstream_, before, Direction::ToServer);
        Relay(upstream_, bytes.right(static_cast<qsizetype>(behind)), Direction::ToServer);
        return;
      }
    }
    // Past 64 KiB only the last 1024 bytes are kept, so a trigger straddling the trim can still
    // match.
    if (clientText_.size() > 65536) clientText_.erase(0, clientText_.size() - 1024);
  }
  Relay(upstream_, bytes, Direction::ToServer);
}

void CuttingProxy::FromServer() {
  if (upstream_) Relay(client_, upstream_->readAll(), Direction::ToClient);
}

void CuttingProxy::Relay(QTcpSocket* to, QByteArray bytes, Direction direction) {
  if (!to || bytes.isEmpty()) return;
  bool cutNow = false;
  if (armed_ && triggered_ && direction == direction_) {
    // A chunk reaching the remaining budget is cut to exactly that size; e.g. with a budget of 10,
    // a 25-byte chunk sends 10 bytes and then closes.
    if (static_cast<std::size_t>(bytes.size()) >= budget_) {
      bytes.truncate(static_cast<qsizetype>(budget_));
      cutNow = true;
    }
    budget_ -= bytes.size();
  }
  // Client bytes that arrive before upstream connects wait in pending_ until Accept's connected
  // handler sends them.
  if (to == upstream_ && upstream_->state() != QAbstractSocket::ConnectedState)
    pending_.append(bytes);
  else
    to->write(bytes);
  if (!cutNow) return;
  // The flush hands the budgeted bytes over before abort discards anything unsent.
  to->flush();
  armed_ = false;
  cut_ = true;
  Drop(true);
}

void CuttingProxy::Drop(bool hard) {
  QTcpSocket* sides[] = {client_, upstream_};
  client_ = upstream_ = nullptr;
  for (QTcpSocket* side : sides) {
    if (!side) continue;
    // Removing this object's connections keeps the close from re-entering Drop through the
    // disconnected lambdas.
    side->disconnect(this);
    if (hard)
      side->abort();
    else
      side->disconnectFromHost();
    side->deleteLater();
  }
}

}  // namespace corvane::test
