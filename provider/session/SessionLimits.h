#pragma once

#include <chrono>
#include <cstddef>

// Bounds and timeouts of the mail sessions. Every buffer a peer can make grow
// has its bound here; the owner may lower or raise them (tests use small
// values), and the defaults are what a standard peer never reaches.
namespace corvane::internet {

using namespace std::chrono_literals;

// What the SMTP server role accepts from a client before refusing it.
struct SMTPServerLimits {
  // A command line, CR LF included (RFC 5321 4.5.3.1.4).
  std::size_t maxCommandLine = 512;
  // A line of message content, CR LF included (RFC 5321 4.5.3.1.6).
  std::size_t maxTextLine = 1000;
  // The content of one message after dot-unstuffing; answered with 552.
  std::size_t maxMessageSize = 25 * 1024 * 1024;
  // Recipients of one message; the next one is answered with 452.
  std::size_t maxRecipients = 100;
  // Server-role sessions of one listener at a time; one more is refused
  // with 421 and closed.
  std::size_t maxSessions = 20;
  // Of those, the sessions of one client address, so that one host cannot
  // take them all; one more is refused with 421 and closed.
  std::size_t maxSessionsPerClient = 5;
  // A client that sends nothing for this long is told 421 and closed.
  std::chrono::milliseconds idleTimeout = 5min;
};

// How long the client sessions wait for the server before they give the
// session up as cut off (RFC 5321 4.5.3.2 for the SMTP values).
struct ClientTimeouts {
  // Connecting, the greeting, and the reply to each command: the time
  // without any byte from the server.
  std::chrono::milliseconds reply = 5min;
  // The reply to the end of a message's content, which a server may spend
  // time checking.
  std::chrono::milliseconds contentEnd = 10min;
};

// What the POP3 client accepts from the server.
struct POP3Limits {
  // A status line, CR LF included (RFC 2449 allows 512; servers send more).
  std::size_t maxStatusLine = 4096;
  // The body of the LIST reply.
  std::size_t maxListing = 16 * 1024 * 1024;
  // One retrieved message; a larger one is read past and left on the server.
  std::size_t maxMessageSize = std::size_t{1} << 30;
  // Room set aside for a message from the size LIST gave, before any of it
  // has arrived; beyond it that size is believed only in proportion to the
  // bytes received (see DataBlockReader), so a size that lies costs little.
  std::size_t maxReserve = std::size_t{1} << 20;
  // Retrieved messages are secured together, in one save point before
  // their DELEs go out, until they reach this many bytes (0: each on its
  // own); DELE takes effect only at QUIT anyway.
  std::size_t secureBatch = std::size_t{1} << 20;
};

// The SMTP client's bound on one reply line and on the lines of one
// multi-line reply; a server that exceeds them is given up as cut off.
struct SMTPReplyLimits {
  std::size_t maxLine = 4096;
  std::size_t maxLines = 100;
};

}  // namespace corvane::internet
