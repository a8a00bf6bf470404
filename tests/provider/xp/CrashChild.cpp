// One run of a workstation for the crash test, killed by SIGKILL where
// CORVANE_CRASH_POINT says ("name#n": the n-th time the point is passed).
//
//   exchange_crash_child modem|member DATA-SOURCE STORAGE-FILE INBOX-DIR SMTP-PORT POP3-PORT
//
// modem: a forced exchange (sent rows out to SMTP-PORT, the mailbox of
// group/secret fetched from POP3-PORT), distribution, then delivery of
// max's mail into INBOX-DIR. member: collection of bob's mail from the
// database, then delivery into INBOX-DIR. A delivered message is a file
// named by its subject, durable before the message leaves the queue.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSettings>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "db/Database.h"
#include "db/Workgroup.h"
#include "provider/config/ProviderSettings.h"
#include "provider/message/MessageStore.h"
#include "provider/xp/ConnectionManager.h"
#include "provider/xp/Exchange.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/peers/LoopbackPeers.h"

namespace {

using namespace corvane;

class KillingProbe : public xp::ExchangeProbe {
 public:
  KillingProbe() {
    const char* point = std::getenv("CORVANE_CRASH_POINT");
    if (!point) return;
    target_ = point;
    const auto hash = target_.find('#');
    if (hash == std::string::npos) {
      target_ += "#1";
    }
  }
  void At(std::string_view point) override {
    const std::string name(point);
    if (target_ == name + "#" + std::to_string(++passed_[name])) ::kill(::getpid(), SIGKILL);
  }

 private:
  std::string target_;
  std::map<std::string, int> passed_;
};

class AlwaysUp : public xp::DialUp {
 public:
  bool EnsureDialUp(const std::string&, bool) override { return true; }
};

bool WriteDurably(const std::string& dir, const Message& message) {
  for (int copy = 1; copy < 100; ++copy) {
    const std::string path = dir + "/" + message.subject + "." + std::to_string(copy);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) continue;
    const bool written = ::write(fd, message.body.data(), message.body.size()) ==
                             static_cast<ssize_t>(message.body.size()) &&
                         ::fsync(fd) == 0;
    ::close(fd);
    const int folder = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    ::fsync(folder);
    ::close(folder);
    return written;
  }
  return false;
}

bool Deliver(xp::ConnectionManager& manager, const std::string& inbox, KillingProbe& probe) {
  while (manager.HasIncoming()) {
    if (!WriteDurably(inbox, *manager.Incoming().front())) return false;
    probe.At("delivered-written");
    manager.TakeIncoming(true);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: %s modem|member DATA-SOURCE STORAGE INBOX SMTP-PORT POP3-PORT\n",
                 argv[0]);
    return 2;
  }
  corvane::test::PrepareTestEnvironment();
  corvane::test::EnsureQtApp();
  const std::string role = argv[1];
  const std::string inbox = argv[4];

  db::Database database;
  database.Open(argv[2]);
  db::Workgroup workgroup;
  workgroup.Name = "Tavrik";
  workgroup.Address = "tavrik.example";
  workgroup.LoginName = "group";
  workgroup.LoginPassword = "secret";
  db::UserList users;
  auto user = std::make_unique<db::User>();
  user->ID = 1;
  user->Mailbox = role == "modem" ? "max" : "bob";
  const db::User& me = users.Append(std::move(user));

  QSettings registry(QString::fromStdString(inbox + "/../registry.ini"), QSettings::IniFormat);
  config::ProviderSettings settings(registry, database, users);
  settings.SelectedUser = &me;
  settings.UseModem = role == "modem";
  settings.HostAddress = "127.0.0.1";
  settings.AttachmentOptions = 0;

  config::HostSettings host;
  host.smtpPort = static_cast<std::uint16_t>(std::atoi(argv[5]));
  host.pop3Port = static_cast<std::uint16_t>(std::atoi(argv[6]));
  KillingProbe probe;
  MessageStore store;
  xp::ConnectionManager manager(std::make_unique<AlwaysUp>(), xp::StorageFileFactory(), host);
  manager.SetProbe(&probe);
  if (manager.LoadStorageFile(argv[3]) != xp::QueueStorage::LoadResult::Loaded) return 3;

  xp::Exchange(manager, store, database, settings, workgroup, true);
  if (!corvane::test::WaitUntil([&] { return manager.ActiveSessions() == 0; },
                                std::chrono::seconds(60)))
    return 4;
  if (settings.UseModem) manager.DistributeIncoming(store, database, me);
  return Deliver(manager, inbox, probe) ? 0 : 5;
}
