#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "provider/session/POP3Socket.h"
#include "provider/session/SMTPSocket.h"
#include "provider/session/SessionOwner.h"
#include "provider/message/Message.h"

namespace corvane::internet::test {

// The owner the sessions talk to in the tests: keeps the two queues, the
// accepted server-role sessions (destroyed as soon as they end, as the
// provider's owner does) and a record of every call.
class TestOwner : public SessionOwner {
 public:
  std::unique_ptr<SMTPSocket> CreateSession() override;
  void AdoptSession(std::unique_ptr<SMTPSocket> session) override;
  void SessionEnded(CTVSocket* session, SessionEnd code) override;
  bool SecureReceived(CTVSocket* session, std::size_t count) override;

  // An SMTP client session bound to the queues.
  std::unique_ptr<SMTPSocket> NewClient();
  // A POP3 session bound to the received queue.
  std::unique_ptr<POP3Socket> NewPOP3(const std::string& user, const std::string& password);

  MessageList outgoing;
  MessageList received;
  const std::vector<std::string>* mailboxes = nullptr;
  SMTPServerLimits limits;  // given to the sessions CreateSession makes

  std::vector<SessionEnd> ends;
  std::vector<std::unique_ptr<SMTPSocket>> serverSessions;
  // Size of the received queue, and the count secured, at each
  // SecureReceived call.
  std::vector<std::size_t> queuedAtSecure;
  std::vector<std::size_t> securedCounts;
  // Answers of SecureReceived, in order; true once they run out.
  std::vector<bool> secureAnswers;
};

struct Address {
  std::int32_t type;
  std::string address;
};

std::unique_ptr<Message> MakeMessage(const std::string& subject, const std::string& sender,
                                     const std::vector<Address>& recipients,
                                     const std::string& body);

void AddAttachment(Message& message, const std::string& name, const std::string& bytes);

std::string AttachmentBytes(const Attachment& attachment);

// Subjects of the messages of `queue`, in queue order.
std::vector<std::string> Subjects(const MessageList& queue);

// The process's Qt application and a scripted message-box presenter.
void PrepareSessionTest();

// A figure of this process's memory from /proc/self/status, in bytes
// ("VmRSS": resident now, "VmPeak": the most address space ever mapped).
std::size_t ProcessMemory(const std::string& field);

// Bytes the process holds on its heap now. Unlike the resident size this
// does not count memory an allocator keeps after it was freed (the address
// sanitizer holds freed blocks back for a while).
std::size_t LiveHeapBytes();

}  // namespace corvane::internet::test
