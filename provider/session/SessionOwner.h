#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "provider/message/Message.h"
#include "provider/session/SMTPReplyAssembler.h"

namespace corvane::internet {

class CTVSocket;
class SMTPSocket;

// One command of the SMTP client that the server refused for good.
struct SMTPRefusal {
  // The command line as sent, without CR LF; "." for the end of a content.
  std::string command;
  SMTPReply reply;
};

// A message the SMTP server refused for good, as a whole or for some of its
// recipients; it has left the outgoing queue.
struct RefusedMessage {
  std::unique_ptr<Message> message;
  // True: it went to the recipients not in `addresses`; only those did not
  // get it. False: nobody got it.
  bool delivered = false;
  // The recipients that did not get it.
  std::vector<std::string> addresses;
  // Every refusal, in the order of the commands.
  std::vector<SMTPRefusal> refusals;
};

// How a session ended, as told to its owner. The numbers are the ones the
// owner's bookkeeping is written against.
enum class SessionEnd : int {
  // The SMTP client session is over: after QUIT, or cut off (the
  // connection was lost, the server went silent or sent garbage); the
  // outgoing queue may have changed.
  SMTPClientEnded = 0,
  // A server-role SMTP session or the POP3 session is over, after QUIT or
  // cut off; the received queue may have changed.
  Ended = 1,
  // The connection to the SMTP host could not be made.
  SMTPConnectFailed = 2,
  // The connection to the POP3 host could not be made.
  POP3ConnectFailed = 3,
};

// The owner of the sessions: creates them, keeps the queues they work on,
// and is told when one ends. Sessions call it on the owner's thread, one
// call at a time. The owner should not run a nested event loop inside
// these calls.
class SessionOwner {
 public:
  virtual ~SessionOwner() = default;

  // A new, unconnected SMTP session bound to the owner's queues, for a
  // connection that a listening session has just accepted. Null refuses the
  // connection.
  virtual std::unique_ptr<SMTPSocket> CreateSession() = 0;

  // Takes an accepted server-role session, already greeting its client;
  // the owner keeps it until it ends (SessionEnd::Ended) and destroys it.
  virtual void AdoptSession(std::unique_ptr<SMTPSocket> session) = 0;

  // `session` has ended with `code`. Delivered after the notification that
  // ended the session has returned, so the owner may destroy the session
  // from here.
  virtual void SessionEnded(CTVSocket* session, SessionEnd code) = 0;

  // The last `count` messages of the received queue have just been
  // appended by `session`, and the peer will be told that they are taken
  // (DELE to the POP3 server, 250 to an SMTP client) as soon as this
  // returns true. The owner makes the queue durable first (it saves the
  // storage file), so that a crash afterwards loses nothing. False: it
  // could not; the session takes the messages back out of the queue and
  // leaves them with the peer.
  virtual bool SecureReceived(CTVSocket* session, std::size_t count) = 0;

  // The SMTP client `session` has taken `refused` out of the outgoing queue
  // because the server refused it, or some of its recipients, for good. The
  // owner turns it into a notice for the sender; by default it keeps it in
  // RefusedMessages().
  virtual void MessageRefused(CTVSocket* session, RefusedMessage refused);

  // The SMTP server has taken `message` with `reply` (250 to its content);
  // it leaves the outgoing queue when this returns. For the owner's log.
  virtual void MessageSent(CTVSocket*, const Message&, const SMTPReply&) {}

  std::vector<RefusedMessage>& RefusedMessages() { return refused_; }

 private:
  std::vector<RefusedMessage> refused_;
};

}  // namespace corvane::internet
