/*
 * Dials, tests and hangs up links by running each phonebook entry's up, check and down commands
 * through /bin/sh, keeping one Link per handle in links_. Dial records a link, and StartUp then
 * launches up from the event loop under a timer. Either the command's exit or the timer ends the
 * dial, and every state change goes through Report. EnumConnections adopts links it finds up under
 * new handles. HangUp stops any dial, runs down and forgets the handle.
 */
#include "platform/ras/RasService.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

#include <signal.h>
#include <unistd.h>

namespace corvane::ras {
namespace {

constexpr int kCheckTimeoutMs = 10'000;
constexpr int kDownTimeoutMs = 30'000;
// Exit status of an `up` command whose port is already in use.
constexpr int kExitPortAlreadyOpen = 2;

void Prepare(QProcess& process, const std::string& command, const DialParams& params) {
  // Credentials reach the command only through its environment, added on top of the service's own
  // environment.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("CORVANE_ENTRY", QString::fromStdString(params.entryName));
  env.insert("CORVANE_USER", QString::fromStdString(params.userName));
  env.insert("CORVANE_PASSWORD", QString::fromStdString(params.password));
  process.setProcessEnvironment(env);
  process.setProgram("/bin/sh");
  process.setArguments({"-c", QString::fromStdString(command)});
  process.setStandardInputFile(QProcess::nullDevice());
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process.setStandardOutputFile(QProcess::nullDevice());
  // A group of its own, so that stopping the command stops whatever it
  // started too.
  process.setChildProcessModifier([] { ::setpgid(0, 0); });
}

void KillGroup(QProcess& process) {
  // A negative pid sends SIGKILL to the whole process group made in Prepare.
  if (qint64 pid = process.processId(); pid > 0) ::kill(-static_cast<pid_t>(pid), SIGKILL);
  process.waitForFinished(1000);
}

}  // namespace

RasService::RasService(const Phonebook& phonebook, QObject* parent)
    : QObject(parent), phonebook_(phonebook) {}

RasService::~RasService() {
  for (auto& [handle, link] : links_) StopProcess(link);
}

int RasService::Run(const std::string& command, const DialParams& params, int timeoutMs) {
  QProcess process;
  Prepare(process, command, params);
  process.start();
  // Blocks until the command ends or timeoutMs passes. A timeout or a crash both give -1, so only
  // a normal exit with code 0 counts as success.
  if (!process.waitForFinished(timeoutMs)) {
    KillGroup(process);
    return -1;
  }
  return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

bool RasService::IsUp(const Link& link) const {
  if (link.entry.AlwaysOn()) return true;
  // A check command decides every time and can block for up to kCheckTimeoutMs. Without one, only
  // a link dialled here and seen connected counts as up.
  if (!link.entry.check.empty()) return Run(link.entry.check, link.params, kCheckTimeoutMs) == 0;
  return link.dialledHere && link.status.state == StateConnected;
}

void RasService::Report(Handle handle, std::uint32_t state, Error error) {
  auto found = links_.find(handle);
  if (found == links_.end()) return;
  // The status is stored before the signal is emitted, so a slot that calls GetConnectStatus
  // already sees the new state. A handle hung up meanwhile gets no event.
  found->second.status = {state, error};
  emit DialEvent(handle, state, error);
}

Error RasService::Dial(const DialParams& params, Handle& handle) {
  PhonebookEntry entry;
  if (Error error = phonebook_.Find(params.entryName, entry)) return error;
  // Handles count up from 1. The entry is copied now, so later edits to the file do not change
  // this dial.
  handle = next_++;
  Link& link = links_[handle];
  link.entry = std::move(entry);
  link.params = params;
  link.status = {StateOpenPort, 0};
  // Progress is reported from the event loop, once the caller is listening.
  QTimer::singleShot(0, this, [this, handle] {
    Report(handle, StateOpenPort, 0);
    StartUp(handle);
  });
  return 0;
}

void RasService::StartUp(Handle handle) {
  auto found = links_.find(handle);
  if (found == links_.end()) return;  // hung up meanwhile
  Link& link = found->second;
  if (link.entry.AlwaysOn()) {
    link.dialledHere = true;
    Report(handle, StateConnected, 0);
    return;
  }
  link.process = std::make_unique<QProcess>();
  Prepare(*link.process, link.entry.up, link.params);
  connect(link.process.get(), &QProcess::started, this,
          [this, handle] { Report(handle, StateConnectDevice, 0); });
  connect(link.process.get(), &QProcess::finished, this,
          [this, handle](int exitCode, QProcess::ExitStatus status) {
            DialEnded(handle, status == QProcess::NormalExit ? exitCode : -1);
          });
  connect(link.process.get(), &QProcess::errorOccurred, this,
          [this, handle](QProcess::ProcessError error) {
            // A command that fails to start ends the dial with code -1, just as a crash would.
            if (error == QProcess::FailedToStart) DialEnded(handle, -1);
          });
  link.timer = std::make_unique<QTimer>();
  link.timer->setSingleShot(true);
  connect(link.timer.get(), &QTimer::timeout, this, [this, handle] {
    auto it = links_.find(handle);
    if (it == links_.end()) return;
    StopProcess(it->second);
    Report(handle, StateDisconnected, ErrorTimedOut);
  });
  // On timeout, the link stays in links_ as disconnected with ErrorTimedOut until HangUp.
  link.timer->start(std::chrono::seconds(link.entry.timeoutSeconds));
  link.process->start();
}

void RasService::DialEnded(Handle handle, int exitCode) {
  auto found = links_.find(handle);
  if (found == links_.end() || !found->second.process) return;
  Link& link = found->second;
  // Called from the process's own signal: it goes once control is back.
  link.process->disconnect(this);
  // release empties process at once, so the guard above ignores any further call for this handle.
  link.process.release()->deleteLater();
  link.timer.reset();
  if (exitCode == 0) {
    link.dialledHere = true;
    Report(handle, StateConnected, 0);
  } else if (exitCode == kExitPortAlreadyOpen) {
    // Something else holds the port; the link may be up all the same.
    bool up = !link.entry.check.empty() && IsUp(link);
    Report(handle, StateDisconnected, ErrorPortAlreadyOpen);
    if (up) link.status = {StateConnected, ErrorPortAlreadyOpen};
  } else {
    Report(handle, StateDisconnected, ErrorFromDevice);
  }
}

void RasService::StopProcess(Link& link) {
  // The timer goes first so it cannot fire for a stopped dial. The disconnect keeps the killed
  // process's signals from reaching DialEnded.
  link.timer.reset();
  if (!link.process) return;
  link.process->disconnect(this);
  KillGroup(*link.process);
  link.process.reset();
}

Error RasService::EnumConnections(std::vector<Connection>& connections) {
  std::vector<PhonebookEntry> entries;
  if (Error error = phonebook_.Entries(entries)) return error;
  connections.clear();
  for (auto& entry : entries) {
    auto known = std::find_if(links_.begin(), links_.end(), [&](const auto& item) {
      // Links still dialling are skipped, so their entry is probed as if it were unknown.
      return item.second.entry.name == entry.name && !item.second.process;
    });
    Link probe;
    const Link* link = &probe;
    if (known != links_.end()) {
      link = &known->second;
    } else {
      probe.entry = entry;
      probe.params.entryName = entry.name;
      probe.params.userName = entry.user;
      probe.params.password = entry.password;
    }
    if (!IsUp(*link)) continue;
    if (known == links_.end()) {
      Handle handle = next_++;
      probe.status = {StateConnected, 0};
      // An adopted link gets status Connected but dialledHere false, so later IsUp calls depend on
      // its check command or on AlwaysOn.
      known = links_.emplace(handle, std::move(probe)).first;
    }
    connections.push_back({known->first, entry.name});
  }
  return 0;
}

Error RasService::GetConnectStatus(Handle handle, ConnectStatus& status) const {
  auto found = links_.find(handle);
  if (found == links_.end()) return ErrorInvalidHandle;
  status = found->second.status;
  return 0;
}

Error RasService::HangUp(Handle handle) {
  auto found = links_.find(handle);
  if (found == links_.end()) return ErrorInvalidHandle;
  Link& link = found->second;
  // Read before StopProcess clears process. A down command that fails still releases the handle,
  // but the call returns ErrorFromDevice.
  bool dialling = link.process != nullptr;
  StopProcess(link);
  Error result = 0;
  if (!link.entry.down.empty() && (dialling || link.status.state == StateConnected) &&
      Run(link.entry.down, link.params, kDownTimeoutMs) != 0)
    result = ErrorFromDevice;
  links_.erase(found);
  return result;
}

}  // namespace corvane::ras
