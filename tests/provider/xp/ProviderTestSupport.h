#pragma once

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

#include "platform/mapi/Profile.h"
#include "platform/ui/MessageBox.h"
#include "provider/xp/ProviderApp.h"
#include "provider/xp/XPLogon.h"
#include "provider/xp/XPProvider.h"
#include "tests/support/TestDatabase.h"

namespace corvane::xp::test {

// A link that stays down unless a test brings it up (so an exchange starts
// no session) and records what the provider asked of it.
class RecordingLink final : public Link {
 public:
  struct Log {
    int dialUps = 0;  // exchanges that reached the network step
    int logons = 0;
    int idleChecks = 0;
    int logoffs = 0;
    bool up = false;  // the sessions then meet closed loopback ports
  };
  explicit RecordingLink(Log& log) : log_(log) {}
  bool EnsureDialUp(const std::string&, bool) override {
    ++log_.dialUps;
    return log_.up;
  }
  void BeginLogon() override { ++log_.logons; }
  void HangUpWhenIdle(const config::ProviderSettings&) override { ++log_.idleChecks; }
  void HangUpAtLogoff(const config::ProviderSettings&) override { ++log_.logoffs; }

 private:
  Log& log_;
};

// A workgroup database ("tavrik.example" with the users max and ada), a
// profile whose provider section names it, and the provider's objects on
// an empty registry with a fake clock. The workstation is max's.
class ProviderFixture {
 public:
  static constexpr const char* kDomain = "tavrik.example";
  static constexpr std::time_t kStart = 1700000000;

  explicit ProviderFixture(corvane::test::Backend backend);
  ~ProviderFixture();

  // Sets profile properties (tag, number) of the provider's section.
  void SetLong(mapi::ULONG tag, mapi::LONG value);
  void SetText(mapi::ULONG tag, const std::string& value);
  void UseModem(bool on) { SetLong(0x660F0003, on ? 1 : 0); }
  void ConnectOption(int option) { SetLong(0x66010003, option); }
  void StorageFile(const std::string& name) { SetText(0x6604001E, name); }

  // Logs on; the logon is null when TransportLogon failed.
  mapi::HRESULT LogOn(mapi::ULONG flags = 0);

  ProviderApp& App() { return *app_; }
  mapi::Support& Support() { return *support_.Get(); }
  const std::shared_ptr<mapi::Profile>& Profile() const { return profile_; }
  const mapi::MapiUid& ProviderUid() const { return provider_; }
  CXPLogon& Logon() { return *static_cast<CXPLogon*>(logon_.Get()); }
  bool HasLogon() const { return static_cast<bool>(logon_); }
  RecordingLink::Log& LinkLog() { return link_; }
  ui::ScriptedPresenter& Boxes() { return *boxes_; }
  db::Database& Db() { return *db_; }
  const std::string& DataSource() const { return database_.DataSource(); }
  std::string PathOf(const std::string& name) const;
  mapi::ULONG LogonFlags() const { return logonFlags_; }
  // Where the provider's sessions connect on 127.0.0.1; nothing listens
  // there unless a test puts a server there.
  const config::HostSettings& Host() const { return host_; }

  std::time_t now = kStart;
  std::int32_t maxId = 0;
  std::int32_t adaId = 0;

 private:
  corvane::test::TestDatabase database_;
  std::unique_ptr<db::Database> db_;  // the test's own connection
  QTemporaryDir dir_;
  QSettings registry_;
  config::HostSettings host_;
  std::shared_ptr<mapi::Profile> profile_;
  mapi::MapiUid provider_{};
  mapi::Ref<mapi::Support> support_;
  RecordingLink::Log link_;
  ui::ScopedScriptedPresenter boxes_;
  std::unique_ptr<ProviderApp> app_;
  mapi::Ref<mapi::IXPProvider> xpProvider_;
  mapi::Ref<mapi::IXPLogon> logon_;
  mapi::ULONG logonFlags_ = 0;
};

// Runs each case on both drivers with a fresh fixture `f_`.
class ProviderTest : public testing::TestWithParam<corvane::test::Backend> {
 protected:
  void SetUp() override;
  void TearDown() override { f_.reset(); }
  // Replaces the fixture; the old one (and its message layer) goes first.
  void Fresh();

  std::unique_ptr<ProviderFixture> f_;
};

// A message for `to` (address, type pairs), with attachments of the given
// sizes, as one of the workgroup's queues holds it.
std::unique_ptr<Message> MakeMessage(const std::string& subject,
                                     const std::vector<std::pair<std::string, int>>& to,
                                     const std::vector<std::uint32_t>& attachmentSizes = {});

// Writes `messages` as the incoming queue of storage file `path`.
void WriteIncomingQueue(const std::string& path, MessageList messages);

// The subjects of a queue, in order.
std::vector<std::string> Subjects(const MessageList& queue);

}  // namespace corvane::xp::test
