#pragma once

#include <QTcpServer>
#include <QTcpSocket>

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::test {

// A TCP relay on loopback between a client and a server port, one
// connection at a time. It records what each client sent (its first
// kRecorded bytes per connection) and can cut a connection at a chosen
// point of the conversation, as a failing network would.
class CuttingProxy : public QObject {
  Q_OBJECT

 public:
  static constexpr std::size_t kRecorded = 4096;
  enum class Direction { ToServer, ToClient };

  explicit CuttingProxy(std::uint16_t target);

  bool Listen();
  std::uint16_t Port() const { return server_.serverPort(); }

  // The next connection is cut once the client has sent a line beginning
  // with `trigger` and then `bytes` more bytes have gone in `direction`
  // (only those are relayed).
  void CutAfter(std::string trigger, Direction direction, std::size_t bytes);
  bool HasCut() const { return cut_; }

  // What the client of each connection sent, up to kRecorded bytes.
  const std::vector<std::string>& ClientBytes() const { return sent_; }
  // The same, one entry per read from the client (all connections).
  const std::vector<std::string>& ClientReads() const { return reads_; }

 private:
  void Accept();
  void FromClient();
  void FromServer();
  void Relay(QTcpSocket* to, QByteArray bytes, Direction direction);
  // Closes both sides; `hard` without handing over what is still unsent.
  void Drop(bool hard);

  std::uint16_t target_;
  QTcpServer server_;
  QTcpSocket* client_ = nullptr;
  QTcpSocket* upstream_ = nullptr;
  QByteArray pending_;  // client bytes waiting for the upstream connection
  std::vector<std::string> sent_;
  std::vector<std::string> reads_;

  std::string trigger_;
  Direction direction_ = Direction::ToServer;
  std::size_t budget_ = 0;
  bool armed_ = false;      // a cut is wanted on this connection
  bool triggered_ = false;  // the trigger line has gone by
  bool cut_ = false;
  std::string clientText_;  // client bytes searched for the trigger
};

}  // namespace corvane::test
