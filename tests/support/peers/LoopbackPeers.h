#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>

// Helpers for tests and benchmarks that talk to mail peers on loopback:
// the Qt application object, waiting on a condition while the event loop
// runs, free high ports, and peer programs run as child processes.
namespace corvane::test {

// The process's QCoreApplication, created on first use.
void EnsureQtApp();

// Runs the event loop until `done` is true or `timeout` has passed; true
// when `done` became true.
bool WaitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(20));

// A high TCP port on 127.0.0.1 that nothing listens on right now, outside
// the range of the system's own outgoing ports; 0 when none was found.
std::uint16_t FreeLoopbackPort();

// True once something accepts connections on 127.0.0.1:`port`.
bool WaitForListener(std::uint16_t port,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10));

// True when the process `pid` holds the socket listening on
// 127.0.0.1:`port` (read from /proc).
bool ListensOn(qint64 pid, std::uint16_t port);

// A peer program run as a child process and stopped (terminated, then
// killed after a grace period) when the object goes. The system terminates
// it too when the test process dies, so no peer outlives a crashed test.
class PeerProcess {
 public:
  PeerProcess() = default;
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  bool Start(const QString& program, const QStringList& arguments);
  // Starts a peer that listens on the port it is given: on a free port, and
  // again on another one when the port was taken meanwhile, until the
  // listener on the port is this peer's own. The port is returned; 0 when
  // the peer did not start.
  std::uint16_t StartListening(const QString& program,
                               const std::function<QStringList(std::uint16_t port)>& arguments);
  void Stop();
  QString Output() { return QString::fromUtf8(process_.readAllStandardOutput()); }

 private:
  QProcess process_;
};

// Runs `program` to its end while the event loop runs (so that sessions of
// this process can serve it). Returns its exit code, or -1 when it did not
// finish within `timeout` (it is then killed). Its output goes to `output`.
int RunClient(const QString& program, const QStringList& arguments, QString* output = nullptr,
              std::chrono::milliseconds timeout = std::chrono::seconds(60));

// The folder of the peer scripts (this folder in the source tree).
QString PeerScriptDir();

}  // namespace corvane::test
