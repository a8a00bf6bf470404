// What the session benchmarks share: an owner that ends the event loop when
// a session is over, and the runs of ours and of a peer program, timed.
#pragma once

#include <QEventLoop>
#include <QString>
#include <QStringList>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "provider/session/CTVSocket.h"
#include "provider/session/SMTPSocket.h"
#include "provider/session/SessionOwner.h"

namespace corvane::bench {

using Clock = std::chrono::steady_clock;

// The time of a run that failed.
constexpr double kNever = std::numeric_limits<double>::infinity();

// Keeps the queues and ends the event loop when the session is over.
class BenchOwner : public internet::SessionOwner {
 public:
  std::unique_ptr<internet::SMTPSocket> CreateSession() override { return nullptr; }
  void AdoptSession(std::unique_ptr<internet::SMTPSocket>) override {}
  void SessionEnded(internet::CTVSocket*, internet::SessionEnd code) override {
    lastEnd = code;
    if (loop) loop->quit();
  }
  bool SecureReceived(internet::CTVSocket*, std::size_t) override { return true; }

  MessageList outgoing;
  MessageList received;
  QEventLoop* loop = nullptr;
  internet::SessionEnd lastEnd = internet::SessionEnd::Ended;
};

// Runs one session of `session` to `host` on `port` to its end; wall
// seconds.
inline double RunSession(internet::CTVSocket& session, BenchOwner& owner, std::uint16_t port,
                         const std::string& host = "127.0.0.1") {
  QEventLoop loop;
  owner.loop = &loop;
  QTimer::singleShot(std::chrono::minutes(5), &loop, &QEventLoop::quit);
  session.SetPort(port);
  const auto start = Clock::now();
  if (!session.OpenClient(host)) return kNever;
  loop.exec();
  const std::chrono::duration<double> elapsed = Clock::now() - start;
  owner.loop = nullptr;
  return elapsed.count();
}

// Runs a peer program to its end; wall seconds, or infinity when it failed.
// Its standard output goes to `output`.
inline double RunPeer(const QString& program, const QStringList& arguments,
                      const QStringList& environment = {}, QString* output = nullptr) {
  QProcess process;
  if (!environment.isEmpty()) {
    QStringList env = QProcess::systemEnvironment();
    env << environment;
    process.setEnvironment(env);
  }
  const auto start = Clock::now();
  process.start(program, arguments);
  if (!process.waitForFinished(300000) || process.exitStatus() != QProcess::NormalExit ||
      process.exitCode() != 0)
    return kNever;
  const std::chrono::duration<double> elapsed = Clock::now() - start;
  if (output) *output = QString::fromUtf8(process.readAllStandardOutput());
  return elapsed.count();
}

// The middle of `values` (the mean of the two middle ones for an even count).
inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace corvane::bench
