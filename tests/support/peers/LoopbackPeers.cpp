#include "tests/support/peers/LoopbackPeers.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>


namespace corvane::test {

void EnsureQtApp() {
  static int argc = 1;
  static char name[] = "corvane-test";
  static char* argv[] = {name, nullptr};
  // Never destroyed: at exit Qt's own globals may be gone already.
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  if (done()) return true;
  QDeadlineTimer deadline(timeout);
  QEventLoop loop;
  QTimer poll;
  poll.setInterval(1);
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done() || deadline.hasExpired()) loop.quit();
  });
  poll.start();
  loop.exec();
  return done();
}

std::uint16_t FreeLoopbackPort() {
  // Below the range the system takes the local ports of outgoing
  // connections from: a peer's port must not be taken by one of those, and
  // a probe must not connect to itself while the peer is still starting.
  constexpr int kFirst = 20000;
  constexpr int kCount = 12000;
  for (int attempt = 0; attempt < 200; ++attempt) {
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
    if (probe.waitForConnected(200) && probe.localPort() != port) return true;
    WaitUntil([] { return false; }, std::chrono::milliseconds(50));
  }
  return false;
}

PeerProcess::~PeerProcess() { Stop(); }

bool PeerProcess::Start(const QString& program, const QStringList& arguments) {
  process_.start(program, arguments);
  return process_.waitForStarted(10000);
}

void PeerProcess::Stop() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.terminate();
  if (!process_.waitForFinished(5000)) {
    process_.kill();
    process_.waitForFinished(5000);
  }
}

int RunClient(const QString& program, const QStringList& arguments, QString* output,
              std::chrono::milliseconds timeout) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, arguments);
  if (!process.waitForStarted(10000)) return -1;
  const bool finished =
      WaitUntil([&] { return process.state() == QProcess::NotRunning; }, timeout);
  if (!finished) {
    process.kill();
    process.waitForFinished(5000);
  }
  if (output) *output = QString::fromUtf8(process.readAll());
  return finished && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

QString PeerScriptDir() { return QStringLiteral(CORVANE_PEER_SCRIPT_DIR); }

}  // namespace corvane::test
