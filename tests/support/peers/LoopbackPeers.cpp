/*
 * Runs mail peers as child processes on loopback and waits for them while the Qt event loop keeps
 * running. WaitUntil is the one waiting primitive: it runs a local event loop with a 1 ms poll, so
 * sockets and processes of this thread are still served while it waits. StartListening ties the
 * rest together: it picks a port with FreeLoopbackPort, starts the program with that port, waits
 * until ListensOn finds the listening socket among the child's own descriptors or the child has
 * exited, then waits until WaitForListener gets a connection through. RunClient waits on a client
 * program the same way.
 */
#include "tests/support/peers/LoopbackPeers.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <csignal>

#include <sys/prctl.h>

namespace corvane::test {

// QCoreApplication keeps argc and argv by reference, so they are static and outlive it.
void EnsureQtApp() {
  static int argc = 1;
  static char name[] = "corvane-test";
  static char* argv[] = {name, nullptr};
  // Never destroyed: at exit Qt's own globals may be gone already.
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  // A condition that is already true returns at once, without running the event loop.
  if (done()) return true;
  QDeadlineTimer deadline(timeout);
  QEventLoop loop;
  QTimer poll;
  poll.setInterval(1);
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    // The deadline is checked on each tick, so the loop also ends when the condition never comes
    // true.
    if (done() || deadline.hasExpired()) loop.quit();
  });
  poll.start();
  loop.exec();
  // Asked again so that a condition that turned true on the last tick still counts.
  return done();
}

std::uint16_t FreeLoopbackPort() {
  // Below the range the system takes the local ports of outgoing
  // connections from: a peer's port must not be taken by one of those, and
  // a probe must not connect to itself while the peer is still starting.
  constexpr int kFirst = 20000;
  constexpr int kCount = 12000;
  for (int attempt = 0; attempt < 200; ++attempt) {
    // bounded(kCount) gives 0 to 11999, so the port is between 20000 and 31999. The probe closes
    // when it goes out of scope, so the port is known to be free only at that moment;
    // StartListening retries when it is taken meanwhile.
    const auto port = static_cast<std::uint16_t>(kFirst + QRandomGenerator::global()->bounded(kCount));
    QTcpServer probe;
    if (probe.listen(QHostAddress::LocalHost, port)) return port;
  }
  return 0;
}

bool WaitForListener(std::uint16_t port, std::chrono::milliseconds timeout) {
  QDeadlineTimer deadline(timeout);
  while (!deadline.hasExpired()) {
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    // A connection whose local port is the target port is the socket connected to itself, not a
    // listener.
    if (probe.waitForConnected(200) && probe.localPort() != port) return true;
    // Pauses 50 ms while the event loop keeps running.
    WaitUntil([] { return false; }, std::chrono::milliseconds(50));
  }
  return false;
}

bool ListensOn(qint64 pid, std::uint16_t port) {
  // A line of /proc/net/tcp: "sl local rem st ... uid timeout inode"; a
  // listener on 127.0.0.1:port has local "0100007F:PORT" and state 0A.
  QFile table("/proc/net/tcp");
  if (!table.open(QIODevice::ReadOnly)) return false;
  // The port as four upper-case hex digits, so 25000 gives "0100007F:61A8".
  const QString local = QString("0100007F:%1").arg(port, 4, 16, QChar('0')).toUpper();
  QString inode;
  for (const QByteArray& line : table.readAll().split('\n')) {
    const QStringList fields = QString::fromLatin1(line).simplified().split(' ');
    // simplified() drops the leading spaces, so field 1 is the local address, field 3 the state
    // and field 9 the inode.
    if (fields.size() > 9 && fields[1] == local && fields[3] == "0A") inode = fields[9];
  }
  if (inode.isEmpty()) return false;
  const QString socket = "socket:[" + inode + "]";
  // A socket descriptor links to "socket:[inode]", so the listener belongs to the child only when
  // one of its descriptors names that inode.
  const QDir fds(QString("/proc/%1/fd").arg(pid));
  for (const QFileInfo& fd : fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot))
    if (fd.symLinkTarget().endsWith(socket) || QFile::symLinkTarget(fd.filePath()) == socket) return true;
  return false;
}

PeerProcess::~PeerProcess() { Stop(); }

bool PeerProcess::Start(const QString& program, const QStringList& arguments) {
  // Runs in the child before exec, so the child gets SIGTERM when its parent dies.
  process_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
  process_.start(program, arguments);
  return process_.waitForStarted(10000);
}

std::uint16_t PeerProcess::StartListening(
    const QString& program, const std::function<QStringList(std::uint16_t port)>& arguments) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    const std::uint16_t port = FreeLoopbackPort();
    // When no port is free or the program does not start, the attempts end at once; only a lost
    // port race is retried.
    if (port == 0 || !Start(program, arguments(port))) return 0;
    // Done when the child holds the listener, or when it has exited, as it does when its bind
    // failed.
    const bool ours = WaitUntil(
        [&] { return process_.state() == QProcess::NotRunning || ListensOn(process_.processId(), port); },
        std::chrono::seconds(10));
    // The child must still be running and must accept a connection; otherwise it is stopped and
    // the next attempt takes a new port.
    if (ours && process_.state() == QProcess::Running && WaitForListener(port)) return port;
    Stop();
  }
  return 0;
}

void PeerProcess::Stop() {
  if (process_.state() == QProcess::NotRunning) return;
  // SIGTERM comes first; SIGKILL follows only after 5 s without an exit.
  process_.terminate();
  if (!process_.waitForFinished(5000)) {
    process_.kill();
    process_.waitForFinished(5000);
  }
}

int RunClient(const QString& program, const QStringList& arguments, QString* output,
              std::chrono::milliseconds timeout) {
  QProcess process;
  // Standard error is merged into standard output, so `output` holds both streams.
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, arguments);
  if (!process.waitForStarted(10000)) return -1;
  // The event loop runs while this waits, so the scripted servers of this process can answer the
  // client.
  const bool finished =
      WaitUntil([&] { return process.state() == QProcess::NotRunning; }, timeout);
  if (!finished) {
    process.kill();
    process.waitForFinished(5000);
  }
  if (output) *output = QString::fromUtf8(process.readAll());
  // A crash, a kill after the timeout and a failed start all give -1.
  return finished && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

QString PeerScriptDir() { return QStringLiteral(CORVANE_PEER_SCRIPT_DIR); }

}  // namespace corvane::test
