/*
 * Provides the owner that the session tests hand to their SMTP and POP3 sessions, plus helpers
 * that build messages and read process memory. NewClient and NewPOP3 make sessions that read from
 * and write into the owner's public queues. Each callback a session makes is recorded in a vector
 * the tests inspect: ends, secure counts and queue sizes. Server-role sessions live in
 * serverSessions from AdoptSession until SessionEnded drops them. Tests clear these vectors
 * between cases themselves.
 */
#include "tests/provider/session/SessionTestSupport.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <limits>

#include <malloc.h>
#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer runtime, whose header not every compiler package ships.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

#include "tests/support/peers/LoopbackPeers.h"

namespace corvane::internet::test {

// Server-role sessions are built like client ones, so they share the same queues, and they get the
// owner's current limits.
std::unique_ptr<SMTPSocket> TestOwner::CreateSession() {
  auto session = NewClient();
  session->SetServerLimits(limits);
  return session;
}

void TestOwner::AdoptSession(std::unique_ptr<SMTPSocket> session) {
  serverSessions.push_back(std::move(session));
}

// Removing the entry destroys the ended session, so only the recorded code remains of it. A
// pointer the owner does not hold leaves serverSessions unchanged.
void TestOwner::SessionEnded(CTVSocket* session, SessionEnd code) {
  ends.push_back(code);
  std::erase_if(serverSessions, [session](const auto& s) { return s.get() == session; });
}

// The answer is picked by call order. With secureAnswers = {false}, the first call returns false
// and every later call returns true. Each call also notes how many messages were queued at that
// moment.
bool TestOwner::SecureReceived(CTVSocket*, std::size_t count) {
  securedCounts.push_back(count);
  queuedAtSecure.push_back(received.size());
  const std::size_t call = queuedAtSecure.size() - 1;
  return call < secureAnswers.size() ? secureAnswers[call] : true;
}

std::unique_ptr<SMTPSocket> TestOwner::NewClient() {
  auto session = std::make_unique<SMTPSocket>(this);
  session->SetOutgoingQueue(&outgoing);
  session->SetReceivedQueue(&received);
  session->SetMailboxes(mailboxes);
  return session;
}

std::unique_ptr<POP3Socket> TestOwner::NewPOP3(const std::string& user, const std::string& password) {
  auto session = std::make_unique<POP3Socket>(this);
  session->SetReceivedQueue(&received);
  session->SetLogin(user, password);
  return session;
}

// The sender's display name and address are both set to `sender`, and each recipient's name is set
// to its address.
std::unique_ptr<Message> MakeMessage(const std::string& subject, const std::string& sender,
                                     const std::vector<Address>& recipients,
                                     const std::string& body) {
  auto message = std::make_unique<Message>();
  message->subject = subject;
  message->sender.name = sender;
  message->sender.address = sender;
  message->body = body;
  for (const Address& a : recipients) {
    auto recipient = std::make_unique<Recipient>(a.type);
    recipient->name = a.address;
    recipient->address = a.address;
    message->recipients.push_back(std::move(recipient));
  }
  return message;
}

void AddAttachment(Message& message, const std::string& name, const std::string& bytes) {
  auto attachment = std::make_unique<Attachment>();
  attachment->fileName = name;
  attachment->displayName = name;
  attachment->size = static_cast<std::uint32_t>(bytes.size());
  attachment->data = std::make_unique<std::uint8_t[]>(bytes.size());
  std::memcpy(attachment->data.get(), bytes.data(), bytes.size());
  message.attachments.push_back(std::move(attachment));
}

// An attachment without data reads as an empty string, whatever its size field says.
std::string AttachmentBytes(const Attachment& attachment) {
  if (!attachment.data) return {};
  return std::string(reinterpret_cast<const char*>(attachment.data.get()), attachment.size);
}

std::vector<std::string> Subjects(const MessageList& queue) {
  std::vector<std::string> subjects;
  for (const auto& m : queue) subjects.push_back(m->subject);
  return subjects;
}

void PrepareSessionTest() { corvane::test::EnsureQtApp(); }

// The file is read one token at a time. On a match such as "VmRSS: 2048 kB", the number is read
// and scaled, giving 2048 * 1024 = 2097152. Any other token skips the rest of its line. A field
// that is not found gives 0.
std::size_t ProcessMemory(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string name;
  std::size_t kilobytes = 0;
  while (status >> name) {
    if (name == field + ":" && status >> kilobytes) return kilobytes * 1024;
    status.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  return 0;
}

// Under the address sanitizer its own count of live allocations is used. Otherwise the result is
// malloc's bytes in use in its arenas plus the bytes in separately mapped blocks.
std::size_t LiveHeapBytes() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = ::mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

}  // namespace corvane::internet::test
