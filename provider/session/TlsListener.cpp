/*
 * Builds the server's TLS configuration from PEM files and queues each accepted connection as a
 * QSslSocket that carries it and is not yet encrypted.
 */
#include "provider/session/TlsListener.h"

#include <QFile>
#include <QSslKey>
#include <QSslSocket>

namespace corvane::internet {

TlsListener::TlsListener(QSslConfiguration configuration, QObject* parent)
    : QTcpServer(parent), configuration_(std::move(configuration)) {}

std::optional<QSslConfiguration> TlsListener::ServerConfiguration(const SessionSecurity& security) {
  const QList<QSslCertificate> chain =
      QSslCertificate::fromPath(QString::fromStdString(security.certificateFile));
  QFile keyFile(QString::fromStdString(security.keyFile));
  // A missing or certificate-free chain file yields no configuration, just as a key file that
  // cannot be opened does.
  if (chain.isEmpty() || !keyFile.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray pem = keyFile.readAll();
  QSslKey key(pem, QSsl::Rsa);
  // The file does not say which kind of key it holds, so the same PEM bytes are tried as RSA, then
  // as EC; any other kind fails.
  if (key.isNull()) key = QSslKey(pem, QSsl::Ec);
  if (key.isNull()) return std::nullopt;
  QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
  configuration.setLocalCertificateChain(chain);
  configuration.setPrivateKey(key);
  // Clients are not asked for certificates.
  configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
  return configuration;
}

void TlsListener::incomingConnection(qintptr descriptor) {
  auto* connection = new QSslSocket(this);
  connection->setSslConfiguration(configuration_);
  // When the socket cannot take the descriptor, it is deleted and nothing is queued for
  // nextPendingConnection.
  if (!connection->setSocketDescriptor(descriptor)) {
    delete connection;
    return;
  }
  addPendingConnection(connection);
}

}  // namespace corvane::internet
