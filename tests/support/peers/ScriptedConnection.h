#pragma once

#include <cstddef>
#include <string_view>

class QObject;
class QTcpSocket;

namespace corvane::test {

// Writes `text` to `client` in pieces of `pieceSize` bytes (all at once when
// 0), flushing each, so that the reader meets split lines and replies.
void WriteInPieces(QTcpSocket* client, std::string_view text, std::size_t pieceSize);

// Forgets the scripted server's connection: no more signals to `receiver`,
// the socket is deleted later and `client` becomes null.
void DropClient(QObject* receiver, QTcpSocket*& client);

}  // namespace corvane::test
