/*
 * Socket helpers that the scripted servers share, for writing replies and for forgetting a
 * connection.
 */
#include "tests/support/peers/ScriptedConnection.h"

#include <QTcpSocket>

namespace corvane::test {

void WriteInPieces(QTcpSocket* client, std::string_view text, std::size_t pieceSize) {
  if (!client) return;
  // Ten bytes in pieces of 4 are written as 4, 4 and 2 bytes; empty text writes nothing.
  const std::size_t size = pieceSize == 0 ? text.size() : pieceSize;
  for (std::size_t i = 0; i < text.size(); i += size) {
    const std::string_view piece = text.substr(i, size);
    client->write(piece.data(), static_cast<qint64>(piece.size()));
    client->flush();
  }
}

void DropClient(QObject* receiver, QTcpSocket*& client) {
  if (!client) return;
  client->disconnect(receiver);
  // Deleted later, because this may run inside one of the socket's own signals.
  client->deleteLater();
  client = nullptr;
}

}  // namespace corvane::test
