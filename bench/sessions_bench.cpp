// Mail sessions against the programs that do the same work, in the same run:
//
//   SmtpSend      1000 messages of 2 KB in one session to smtp-sink; the peer
//                 is Postfix's smtp-source sending as many of the same size
//                 to the same sink. Counter ratio = ours / smtp-source (best
//                 times); median_ratio = the median of the ratios of the
//                 runs taken in pairs, which the load of neighbours sways
//                 less.
//   Pop3Retrieve  a Dovecot mailbox of 1000 messages of 2 KB, and one of 20
//                 of 5 MB, emptied (refilled before every run); the peers are
//                 Python's poplib (LIST, then RETR and DELE of each) and
//                 fetchmail delivering to a command that drops the mail.
//                 Counters vs_poplib and vs_fetchmail = ours / theirs.
//   Pop3Large     one message of 5 MB and one of 50 MB retrieved: growth =
//                 time at 50 MB / time at 5 MB (linear would be 10), and
//                 peak = the growth of the process's peak memory while the
//                 50 MB message is taken, over the message size.
//
// Network sessions wait on round trips, so all times are wall times, best
// of the runs; every run of ours is followed by a run of the peer, so that
// both see the same neighbours on this shared machine.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <limits>
#include <string>

#include "bench/BenchMessages.h"
#include "bench/SessionBench.h"
#include "provider/session/POP3Socket.h"
#include "provider/session/SMTPSocket.h"
#include "tests/support/peers/DovecotServer.h"
#include "tests/support/peers/LoopbackPeers.h"
#include "tests/support/peers/SmtpSink.h"

namespace {

using namespace corvane;
using namespace corvane::bench;
using namespace corvane::internet;

constexpr std::size_t kKB = 1024;
constexpr std::size_t kMB = 1024 * 1024;

void SmtpSend(benchmark::State& state) {
  test::EnsureQtApp();
  constexpr int kMessages = 1000;
  test::SmtpSink sink;
  if (!sink.Start({}, false)) return state.SkipWithError("smtp-sink did not start");
  const QString target = QString("127.0.0.1:%1").arg(sink.Port());

  BenchOwner owner;
  SMTPSocket session(&owner);
  session.SetOutgoingQueue(&owner.outgoing);
  double ours = kNever;
  double peer = kNever;
  std::vector<double> ratios;
  for (auto _ : state) {
    for (int n = 0; n < kMessages; ++n) owner.outgoing.push_back(SmallMessage(n));
    const double seconds = RunSession(session, owner, sink.Port());
    if (!owner.outgoing.empty()) return state.SkipWithError("messages were left in the queue");
    state.SetIterationTime(seconds);
    const double theirs = RunPeer("/usr/sbin/smtp-source", {"-s", "1", "-d", "-m", QString::number(kMessages),
                                                            "-l", "2048", target});
    ours = std::min(ours, seconds);
    peer = std::min(peer, theirs);
    ratios.push_back(seconds / theirs);
  }
  state.counters["ours_s"] = ours;
  state.counters["smtp_source_s"] = peer;
  state.counters["ratio"] = ours / peer;
  state.counters["median_ratio"] = Median(ratios);
}

// A mailbox message of about `size` bytes (LF line ends): plain text when
// small, otherwise a MIME message with a base64 attachment.
std::string MailText(int n, std::size_t size) {
  std::string text = "From: Sam <sam@far.test>\nTo: group@office.test\nSubject: message " +
                     std::to_string(n) + "\nDate: Tue, 7 Jan 1997 10:20:30 +0100\n";
  if (size < 64 * kKB) {
    text += "\n";
    while (text.size() + 73 < size) text += std::string(72, static_cast<char>('a' + n % 26)) + "\n";
    return text;
  }
  text +=
      "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"b\"\n\n--b\n"
      "Content-Type: text/plain\n\nSee the attachment.\n--b\n"
      "Content-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n"
      "Content-Disposition: attachment; filename=\"data.bin\"\n\n";
  static const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string line(76, 'A');
  std::size_t seed = static_cast<std::size_t>(n) * 7919;
  while (text.size() + 77 + 6 < size) {
    for (char& c : line) c = kBase64[(seed = seed * 1103515245 + 12345) >> 16 & 63];
    text += line + "\n";
  }
  return text + "--b--\n";
}

std::unique_ptr<POP3Socket> NewPOP3(BenchOwner& owner) {
  auto session = std::make_unique<POP3Socket>(&owner);
  session->SetReceivedQueue(&owner.received);
  session->SetLogin("group", "secret");
  return session;
}

// fetchmail's run files: an rc file of mode 0600 in a home of its own.
struct FetchmailSetup {
  explicit FetchmailSetup(std::uint16_t port) {
    const QString rc = home.filePath("fetchmailrc");
    QFile file(rc);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(QString("set no syslog\n"
                       "poll 127.0.0.1 with proto POP3 port %1\n"
                       "  user \"group\" there with password \"secret\" is \"root\" here\n"
                       "  options fetchall\n"
                       "  sslproto \"\"\n"
                       "  mda \"/bin/cat > /dev/null\"\n")
                   .arg(port)
                   .toUtf8());
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    arguments = {"-s", "-N", "--nosyslog", "-f", rc};
    environment = {"HOME=" + home.path(), "FETCHMAILHOME=" + home.path()};
  }
  QTemporaryDir home;
  QStringList arguments;
  QStringList environment;
};

void Pop3Retrieve(benchmark::State& state) {
  test::EnsureQtApp();
  const int count = static_cast<int>(state.range(0));
  const std::size_t size = static_cast<std::size_t>(state.range(1));
  std::vector<std::string> mailbox;
  for (int n = 1; n <= count; ++n) mailbox.push_back(MailText(n, size));

  test::DovecotServer dovecot;
  if (!dovecot.Start("group", "secret")) return state.SkipWithError("Dovecot did not start");
  BenchOwner owner;
  auto session = NewPOP3(owner);
  FetchmailSetup fetchmail(dovecot.Port());
  const QStringList poplib = {CORVANE_SESSIONS_POPLIB_PEER, QString::number(dovecot.Port()), "group",
                              "secret"};

  double ours = kNever;
  double viaPoplib = kNever;
  double viaFetchmail = kNever;
  for (auto _ : state) {
    if (!dovecot.FillMailbox(mailbox)) return state.SkipWithError("cannot fill the mailbox");
    const double seconds = RunSession(*session, owner, dovecot.Port());
    if (owner.received.size() != mailbox.size() || dovecot.MailboxCount() != 0)
      return state.SkipWithError("the mailbox was not emptied");
    owner.received.clear();
    state.SetIterationTime(seconds);
    ours = std::min(ours, seconds);

    dovecot.FillMailbox(mailbox);
    QString output;
    if (RunPeer("/usr/bin/python3", poplib, {}, &output) != kNever)
      viaPoplib = std::min(viaPoplib, output.section(' ', 0, 0).toDouble());
    dovecot.FillMailbox(mailbox);
    viaFetchmail = std::min(viaFetchmail, RunPeer("/usr/bin/fetchmail", fetchmail.arguments, fetchmail.environment));
  }
  state.counters["ours_s"] = ours;
  state.counters["poplib_s"] = viaPoplib;
  state.counters["fetchmail_s"] = viaFetchmail;
  state.counters["vs_poplib"] = ours / viaPoplib;
  state.counters["vs_fetchmail"] = ours / viaFetchmail;
}

// A field of /proc/self/status, in bytes.
std::size_t StatusBytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1)) * kKB;
  return 0;
}

void Pop3Large(benchmark::State& state) {
  test::EnsureQtApp();
  test::DovecotServer dovecot;
  if (!dovecot.Start("group", "secret")) return state.SkipWithError("Dovecot did not start");
  BenchOwner owner;
  auto session = NewPOP3(owner);

  double small = kNever;
  double large = kNever;
  std::size_t peak = 0;
  for (auto _ : state) {
    for (std::size_t size : {5 * kMB, 50 * kMB}) {
      if (!dovecot.FillMailbox({MailText(1, size)})) return state.SkipWithError("cannot fill the mailbox");
      // Start the peak count afresh (Linux: "5" resets the peak resident
      // size), from what is really in use.
      malloc_trim(0);
      std::ofstream("/proc/self/clear_refs") << "5";
      const std::size_t before = StatusBytes("VmRSS");
      const double seconds = RunSession(*session, owner, dovecot.Port());
      const std::size_t grown = StatusBytes("VmHWM") - before;
      if (owner.received.size() != 1) return state.SkipWithError("the message did not arrive");
      owner.received.clear();
      if (size == 5 * kMB) {
        small = std::min(small, seconds);
      } else {
        large = std::min(large, seconds);
        peak = std::max(peak, grown);
        state.SetIterationTime(seconds);
      }
    }
  }
  state.counters["time_5MB_s"] = small;
  state.counters["time_50MB_s"] = large;
  state.counters["growth"] = large / small;
  state.counters["peak"] = static_cast<double>(peak) / static_cast<double>(50 * kMB);
}

BENCHMARK(SmtpSend)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(Pop3Retrieve)
    ->ArgNames({"messages", "bytes"})
    ->Args({1000, 2048})
    ->Args({20, 5 * kMB})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Pop3Large)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
