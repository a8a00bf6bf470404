/*
 * Implements the helpers the exchange tests share: a queue storage that keeps no messages and only
 * appends a word for each save point to a Log the test owns, a fixture that connects to one
 * backend's test database and builds a workgroup, one user and provider settings on an empty
 * registry, and free functions that queue sent rows, build mailbox texts and list queue subjects.
 * Storage, fixture and helpers hold no state beyond what each instance owns or is handed by
 * reference.
 */
#include "tests/provider/xp/ExchangeTestSupport.h"

#include <gtest/gtest.h>


namespace corvane::xp::test {

namespace {
// Any queue other than Outgoing is written as in.
const char* Name(QueueStorage::Queue queue) {
  return queue == QueueStorage::Queue::Outgoing ? "out" : "in";
}
}  // namespace

// Reads nothing and always reports Loaded; the name is kept only so HasName is true after a load
// with a non-empty name.
QueueStorage::LoadResult RecordingStorage::Load(const std::string& name) {
  name_ = name;
  return LoadResult::Loaded;
}

bool RecordingStorage::Save() {
  log_.saves.push_back("save");
  // The entry is recorded even when fail is set; fail changes only the result.
  return !log_.fail;
}

bool RecordingStorage::SaveAppended(Queue queue, std::size_t count) {
  // Two outgoing messages appended at once are logged as appended out 2.
  log_.saves.push_back(std::string("appended ") + Name(queue) + " " + std::to_string(count));
  return !log_.fail;
}

bool RecordingStorage::SaveRemoved(Queue queue, const Message&) {
  log_.saves.push_back(std::string("removed ") + Name(queue));
  return !log_.fail;
}

ExchangeFixture::ExchangeFixture(corvane::test::Backend backend)
    : database_(backend), registry_(dir_.filePath("registry.ini"), QSettings::IniFormat) {
  db_ = database_.Connect();
  workgroup_.Name = "Tavrik";
  workgroup_.Address = kDomain;
  workgroup_.LoginName = "group";
  workgroup_.LoginPassword = "secret";
  auto user = std::make_unique<db::User>();
  user->ID = 1;
  user->Name = "Max";
  user->Mailbox = "max";
  // user_ points at the user now owned by users_; the settings receive both the list and that
  // pointer.
  user_ = &users_.Append(std::move(user));
  settings_ = std::make_unique<config::ProviderSettings>(registry_, *db_, users_);
  settings_->UserID = user_->ID;
  settings_->SelectedUser = user_;
  settings_->HostAddress = "127.0.0.1";
  settings_->AttachmentOptions = 0;
}

std::string ExchangeFixture::PathOf(const std::string& name) const {
  return dir_.filePath(QString::fromStdString(name)).toStdString();
}

void ExchangeFixture::QueueSent(const std::string& subject, const std::string& to) {
  auto message = std::make_unique<Message>();
  message->subject = subject;
  message->body = "Body of " + subject + "\r\n";
  // The body is the header line plus 25 lines of 78 x's with CRLF, so for subject one it is 13 +
  // 25 × 80 = 2013 bytes.
  for (int line = 0; line < 25; ++line) message->body += std::string(78, 'x') + "\r\n";
  message->sender.name = "Max";
  message->sender.address = std::string("max@") + kDomain;
  auto recipient = std::make_unique<Recipient>(RecipientTo);
  // The recipient's display name and address are both the to string.
  recipient->name = recipient->address = to;
  message->recipients.push_back(std::move(recipient));
  // This ASSERT returns only from QueueSent; the test is still marked failed and goes on.
  ASSERT_TRUE(store_.QueueOutgoing(*db_, message));
}

std::string MailboxText(const std::string& subject, const std::string& to) {
  // Every mailbox text has the same sender and date and a body of 2000 y's plus CRLF; only subject
  // and To vary.
  return "From: Ada <ada@example.org>\r\nTo: " + to + "\r\nSubject: " + subject +
         "\r\nDate: Tue, 07 Jan 1997 10:20:30 +0100\r\n\r\n" + std::string(2000, 'y') + "\r\n";
}

std::vector<std::string> Subjects(const MessageList& queue) {
  std::vector<std::string> subjects;
  for (const auto& message : queue) subjects.push_back(message->subject);
  return subjects;
}

}  // namespace corvane::xp::test
