#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QSettings>
#include <QTemporaryDir>

#include "db/Workgroup.h"
#include "provider/config/ProviderSettings.h"
#include "provider/message/MessageStore.h"
#include "provider/xp/ConnectionManager.h"
#include "tests/support/TestDatabase.h"

namespace corvane::xp::test {

// The storage file's stand-in: keeps nothing, records each save point.
class RecordingStorage : public QueueStorage {
 public:
  struct Log {
    std::vector<std::string> saves;  // "save", "appended out 2", "removed in", "marked"
    bool fail = false;               // every save point fails
  };
  explicit RecordingStorage(Log& log) : log_(log) {}
  LoadResult Load(const std::string& name) override;
  bool HasName() const override { return !name_.empty(); }
  bool Save() override;
  bool SaveAppended(Queue queue, std::size_t count) override;
  bool SaveRemoved(Queue queue, const Message& message) override;
  void MarkDistributed(const Message&) override { log_.saves.push_back("marked"); }
  std::vector<const Message*> Distributed() const override { return {}; }

 private:
  Log& log_;
  std::string name_;
};

// A dial-up side that is always connected, or never; counts the sessions
// that reached the server.
class FixedDialUp : public DialUp {
 public:
  FixedDialUp(bool up, int& sessions) : up_(up), sessions_(sessions) {}
  bool EnsureDialUp(const std::string&, bool) override { return up_; }
  void SessionStarted() override { ++sessions_; }

 private:
  bool up_;
  int& sessions_;
};

// A workgroup database of one backend, the workgroup "tavrik.example" with
// the login group/secret, the user max, and provider settings on an empty
// registry for the modem workstation of max, exchanging with 127.0.0.1 in
// MIME.
class ExchangeFixture {
 public:
  static constexpr const char* kDomain = "tavrik.example";

  explicit ExchangeFixture(corvane::test::Backend backend);
  db::Database& Db() { return *db_; }
  MessageStore& Store() { return store_; }
  const db::Workgroup& Group() const { return workgroup_; }
  const db::User& User() const { return *user_; }
  config::ProviderSettings& Settings() { return *settings_; }
  // A file name in the test's own folder.
  std::string PathOf(const std::string& name) const;

  // Writes a message from max to `to` into the sent tables.
  void QueueSent(const std::string& subject, const std::string& to);

 private:
  corvane::test::TestDatabase database_;
  std::unique_ptr<db::Database> db_;
  db::Workgroup workgroup_;
  db::UserList users_;
  db::User* user_;
  QTemporaryDir dir_;
  QSettings registry_;
  std::unique_ptr<config::ProviderSettings> settings_;
  MessageStore store_;
};

// A 2 KB Internet message text for the POP3 mailbox.
std::string MailboxText(const std::string& subject, const std::string& to);
std::vector<std::string> Subjects(const MessageList& queue);

}  // namespace corvane::xp::test
