#pragma once

#include <QSslConfiguration>
#include <QTcpServer>

#include <optional>

#include "provider/session/SessionSecurity.h"

namespace corvane::internet {

// A listener whose connections can turn to TLS: each one is accepted as a
// QSslSocket that carries the server's certificate and key and is still in
// plain text; whoever takes it starts the handshake when the protocol says
// so (at once for TLS from the first byte).
class TlsListener : public QTcpServer {
 public:
  TlsListener(QSslConfiguration configuration, QObject* parent);

  // The server side's configuration from the PEM files named in
  // `security` (an RSA or EC key); none when either cannot be read.
  static std::optional<QSslConfiguration> ServerConfiguration(const SessionSecurity& security);

 protected:
  void incomingConnection(qintptr descriptor) override;

 private:
  QSslConfiguration configuration_;
};

}  // namespace corvane::internet
