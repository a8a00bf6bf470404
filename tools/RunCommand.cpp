// corvane run [--profile NAME] [--once] [--ui]
//
// The spooler of a profile: loads the declared transport provider, logs on,
// and drives it on the event loop: Idle and Poll on timers, the outbox's
// messages submitted as they arrive, delivered mail written into the
// mailbox. SIGTERM and SIGINT log off and shut the provider down. With
// --once: one forced exchange, what arrived delivered, then log-off. With
// --ui and a display, messages (the provider's too) are dialogs rather than
// log lines.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <QApplication>
#include <QCoreApplication>
#include <QFileSystemWatcher>
#include <QSocketNotifier>
#include <QTimer>

#include "platform/log/Log.h"
#include "platform/strings/Strings.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/QtMessagePresenter.h"
#include "tools/Command.h"
#include "tools/HostProfile.h"
#include "tools/host/Mailbox.h"
#include "tools/host/RunState.h"
#include "tools/host/ServiceDeclaration.h"
#include "tools/host/Spooler.h"

namespace corvane::tools {
namespace {

using namespace corvane::strings;
namespace fs = std::filesystem;

// How often the spooler calls Idle and looks for mail both ways. The
// provider's schedule is in minutes; nothing here spins.
constexpr int kIdleMs = 10'000;
constexpr int kPollMs = 5'000;
// How long --once waits for the provider's flush to end.
constexpr int kOnceLimitMs = 10 * 60'000;

int Usage() {
  std::fprintf(stderr, "%s\n", std::string(Text(IDS_CMD_RUN_USAGE)).c_str());
  return 2;
}

// Where a declared library may be: beside the installed command, in the
// build tree, and the install's library folder.
std::vector<std::string> LibraryFolders() {
  std::vector<std::string> folders;
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (!error) {
    folders.push_back((self.parent_path().parent_path() / "lib" / "corvane").string());
    folders.push_back((self.parent_path().parent_path() / "provider" / "xp").string());
  }
  folders.push_back(CORVANE_PROVIDER_DIR);
  return folders;
}

// SIGTERM and SIGINT as events of the loop: the loop quits, and the
// spooler logs off in order.
class StopSignals {
 public:
  StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    fd_ = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    if (fd_ >= 0) {
      notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
      QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
        signalfd_siginfo info{};
        while (::read(fd_, &info, sizeof info) == sizeof info) {
        }
        QCoreApplication::quit();
      });
    }
  }
  ~StopSignals() {
    notifier_.reset();
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  int fd_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
};

std::string Now() { return std::to_string(std::time(nullptr)); }

// The counters and the provider's status code into the state file.
void Record(host::Spooler& spooler, host::RunState& state) {
  state.Set("submitted", std::to_string(spooler.Submitted()));
  state.Set("delivered", std::to_string(spooler.Delivered()));
  state.Set("failures", std::to_string(spooler.Failures()));
  state.Set("status", std::to_string(spooler.StatusCode()));
  state.Write();
}

// An exchange the host asked for, and how the provider answered.
void RecordExchange(host::RunState& state, bool ok) {
  state.Set("exchange", Now());
  state.Set("outcome", ok ? "ok" : "failed");
}

void RecordStop(host::Spooler& spooler, host::RunState& state) {
  state.Set("pid", "");
  state.Set("stopped", Now());
  Record(spooler, state);
}

int RunOnce(host::Spooler& spooler, host::RunState& state) {
  spooler.SubmitWaiting();
  const bool flushed = spooler.Flush();
  RecordExchange(state, flushed);
  Record(spooler, state);
  if (flushed) {
    // The provider keeps the flush bits in its status row while the
    // exchange's sessions run, and changes the row when they end; what
    // they fetched is delivered as soon as it may be.
    spooler.DeliverWaiting();
    bool late = false;
    if (spooler.Flushing()) {
      spooler.SetNotice([&] {
        spooler.DeliverWaiting();
        if (!spooler.Flushing()) QCoreApplication::quit();
      });
      QTimer limit;
      limit.setSingleShot(true);
      QObject::connect(&limit, &QTimer::timeout, [&] {
        late = true;
        QCoreApplication::quit();
      });
      limit.start(kOnceLimitMs);
      QCoreApplication::exec();
      spooler.SetNotice(nullptr);
    }
    if (late && spooler.Flushing()) {
      log::Line("the exchange did not end in time");
      RecordExchange(state, false);
      spooler.Stop();
      RecordStop(spooler, state);
      return 1;
    }
  }
  // The sessions' outcome is the provider's to tell, through its status row.
  const std::string exchangeFailure = flushed ? spooler.ExchangeFailure() : std::string();
  if (!exchangeFailure.empty()) {
    log::Line("the exchange failed: " + exchangeFailure);
    RecordExchange(state, false);
  }
  log::Line("submitted " + std::to_string(spooler.Submitted()) + ", delivered " +
            std::to_string(spooler.Delivered()));
  const bool failed = spooler.Failures() > 0 || !exchangeFailure.empty();
  spooler.Stop();
  RecordStop(spooler, state);
  return failed ? 1 : 0;
}

int RunService(host::Spooler& spooler, host::Mailbox& mailbox, host::RunState& state) {
  QTimer idle, poll;
  // Idle starts the scheduled exchanges; only a failure is worth a note.
  auto runIdle = [&] {
    if (!spooler.Idle()) RecordExchange(state, false);
    Record(spooler, state);
  };
  QObject::connect(&idle, &QTimer::timeout, runIdle);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    spooler.SubmitWaiting();
    spooler.DeliverWaiting();
    Record(spooler, state);
  });
  // New outbox files go to the provider at once, not at the next round.
  QFileSystemWatcher watcher;
  if (mailbox.Outbox().Create()) watcher.addPath(QString::fromStdString((mailbox.Outbox().Root() / "new").string()));
  QObject::connect(&watcher, &QFileSystemWatcher::directoryChanged, [&] { spooler.SubmitWaiting(); });
  // Mail an exchange fetched goes in when its sessions end, not at the
  // next round.
  spooler.SetNotice([&] {
    spooler.DeliverWaiting();
    Record(spooler, state);
  });
  idle.start(kIdleMs);
  poll.start(kPollMs);
  runIdle();
  spooler.SubmitWaiting();
  spooler.DeliverWaiting();
  Record(spooler, state);
  QCoreApplication::exec();
  spooler.SetNotice(nullptr);
  log::Line("stopping: submitted " + std::to_string(spooler.Submitted()) + ", delivered " +
            std::to_string(spooler.Delivered()));
  spooler.Stop();
  RecordStop(spooler, state);
  return 0;
}

}  // namespace

std::string ProviderLibrary() {
  const std::string declaration = host::ServiceDeclarationPath();
  const std::optional<std::string> declared = host::DeclaredProviderLibrary(declaration);
  const std::string library = declared ? host::FindProviderLibrary(*declared, LibraryFolders()) : std::string();
  if (library.empty()) ui::ShowMessage(IDS_CMD_NO_PROVIDER_LIBRARY, declared ? *declared : declaration);
  return library;
}

int RunRunCommand(const Arguments& args) {
  std::optional<std::string> profileName;
  bool once = false;
  bool dialogs = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--once") {
      once = true;
    } else if (args[i] == "--ui") {
      dialogs = ui::DisplayAvailable();
    } else if (args[i] == "--profile" && i + 1 < args.size()) {
      profileName = args[++i];
    } else {
      ui::ShowMessage(IDS_CMD_BAD_OPTION, args[i]);
      return Usage();
    }
  }
  int argc = 1;
  char name[] = "corvane";
  char* argv[] = {name, nullptr};
  // Made first, so that every message of the run is a dialog.
  std::unique_ptr<QCoreApplication> app;
  std::optional<ui::ScopedPresenter> boxes;
  if (dialogs) {
    app = std::make_unique<QApplication>(argc, argv);
    boxes.emplace(std::make_unique<ui::QtMessagePresenter>(QStringLiteral("Corvane")));
  } else {
    app = std::make_unique<QCoreApplication>(argc, argv);
  }
  profileName = HostProfile::ChosenName(profileName);
  std::unique_ptr<HostProfile> profile = HostProfile::Open(*profileName);
  if (!profile) return 1;

  const std::string library = ProviderLibrary();
  if (library.empty()) return 1;

  StopSignals stops;
  host::Mailbox mailbox(profile->MailboxFolder());
  host::Spooler spooler(profile->SharedFile(), profile->Provider(), *profileName, mailbox);
  if (!spooler.Start(library)) {
    spooler.Stop();
    ui::ShowMessage(IDS_CMD_LOGON_FAILED, *profileName);
    return 1;
  }
  host::RunState state(*profileName);
  state.Set("pid", std::to_string(::getpid()));
  state.Set("started", Now());
  state.Write();
  return once ? RunOnce(spooler, state) : RunService(spooler, mailbox, state);
}

}  // namespace corvane::tools
