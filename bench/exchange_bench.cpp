// The exchange cycle against its parts, in the same run:
//
//   SendQueued   1000 sent messages of 2 KB queued in the workgroup database
//                (SQLite), one exchange takes them into the storage file and
//                sends them to smtp-sink. Its parts on the same messages: the
//                message store's take (TakeSentMessages, ConfirmTaken) and
//                one SMTP session sending them, each going first in every
//                other run. Counter ratio = exchange / (take + send), best
//                times; median_ratio = the median of the runs' own ratios,
//                which the neighbours on this machine sway less; target
//                at most 1.5.
//   Fetch        Dovecot mailboxes of 1000 and of 10000 messages of 2 KB
//                fetched (each saved in the storage file before its DELE)
//                and delivered (taken from the queue, each removal saved).
//                growth = time at 10000 / time at 1000 (target at most 12),
//                growth_fetch the same for the fetching alone;
//                written = bytes the process wrote (/proc/self/io) while
//                fetching, over the mail's size (target at most 3);
//                written_delivered = the same once all were delivered;
//                growth_poplib = the peer's own growth: Python's poplib
//                emptying the same mailboxes (RETR and DELE of each).
//
// Wall times, best of the runs; each timed part starts with nothing of its
// set-up still on its way to the disk.
#include <benchmark/benchmark.h>

#include <QEventLoop>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "bench/BenchMessages.h"
#include "bench/SessionBench.h"
#include "db/Workgroup.h"
#include "platform/ui/MessageBox.h"
#include "provider/message/MessageStore.h"
#include "provider/session/SMTPSocket.h"
#include "provider/xp/ConnectionManager.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/peers/DovecotServer.h"
#include "tests/support/peers/LoopbackPeers.h"
#include "tests/support/peers/SmtpSink.h"

namespace {

using namespace corvane;
using bench::SmallMessage;
using Clock = std::chrono::steady_clock;

constexpr int kMessages = 1000;

class AlwaysUp : public xp::DialUp {
 public:
  bool EnsureDialUp(const std::string&, bool) override { return true; }
};

class SendOwner : public internet::SessionOwner {
 public:
  std::unique_ptr<internet::SMTPSocket> CreateSession() override { return nullptr; }
  void AdoptSession(std::unique_ptr<internet::SMTPSocket>) override {}
  void SessionEnded(internet::CTVSocket*, internet::SessionEnd) override { ended = true; }
  bool SecureReceived(internet::CTVSocket*, std::size_t) override { return true; }
  MessageList outgoing, received;
  bool ended = false;
};


// Sends this process's log lines to `path` while it lives. The exchange
// writes a trail line per message; on a terminal or a pipe the reader
// competes for this two-core machine, and a file's updates meet the
// exchange's own disk flushes: either swayed the ratio by half, a cost of
// where the log goes rather than of the exchange.
class LogToFile {
 public:
  explicit LogToFile(const QString& path) : saved_(::dup(STDERR_FILENO)) {
    const int fd = ::open(path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  ~LogToFile() {
    if (saved_ < 0) return;
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  LogToFile(const LogToFile&) = delete;
  LogToFile& operator=(const LogToFile&) = delete;

 private:
  int saved_;
};

void Queue(db::Database& db, int count) {
  MessageStore store;
  for (int n = 0; n < count; ++n) {
    auto message = SmallMessage(n);
    store.QueueOutgoing(db, message);
  }
}

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

std::uint64_t WriteBytes() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value)
    if (key == "write_bytes:") return value;
  return 0;
}

std::unique_ptr<xp::ConnectionManager> Manager(const config::HostSettings& host,
                                               const std::string& file) {
  auto manager = std::make_unique<xp::ConnectionManager>(std::make_unique<AlwaysUp>(),
                                                         xp::StorageFileFactory(), host);
  manager->LoadStorageFile(file);
  return manager;
}

void SendQueued(benchmark::State& state) {
  test::EnsureQtApp();
  ui::SetPresenter(std::make_unique<ui::HeadlessPresenter>());
  db::Workgroup workgroup;
  workgroup.Address = "office.test";
  test::SmtpSink sink;
  if (!sink.Start({}, false)) return state.SkipWithError("smtp-sink did not start");
  config::HostSettings host;
  host.smtpPort = sink.Port();
  const LogToFile log("/dev/null");
  double best = 1e9, bestTake = 1e9, bestSend = 1e9;
  std::vector<double> ratios;
  bool wholeFirst = false;
  for (auto _ : state) {
    test::TestDatabase database(test::Backend::SQLite);
    auto db = database.Connect();
    QTemporaryDir dir;
    MessageStore store;

    // The parts: take, then one session sending what was taken.
    double take = 0, send = 0;
    auto parts = [&] {
      Queue(*db, kMessages);
      ::sync();
      SendOwner owner;
      auto start = Clock::now();
      store.TakeSentMessages(*db, owner.outgoing);
      store.ConfirmTaken(*db);
      take = Seconds(start);
      internet::SMTPSocket session(&owner);
      session.SetOutgoingQueue(&owner.outgoing);
      session.SetPort(sink.Port());
      start = Clock::now();
      session.OpenClient("127.0.0.1");
      test::WaitUntil([&] { return owner.ended; }, std::chrono::minutes(5));
      send = Seconds(start);
    };

    // The whole: one exchange of as many queued messages.
    double exchange = 0;
    auto whole = [&] {
      Queue(*db, kMessages);
      ::sync();
      auto manager = Manager(host, dir.filePath("queues.dat").toStdString());
      xp::ExchangeRequest request;
      request.hostAddress = "127.0.0.1";
      request.smtpOnly = true;
      request.force = true;
      const auto start = Clock::now();
      manager->TakeSentMessages(store, *db);
      manager->StartExchange(request);
      test::WaitUntil([&] { return manager->ActiveSessions() == 0; }, std::chrono::minutes(5));
      exchange = Seconds(start);
      return manager->Outgoing().empty();
    };

    // Each goes first in every other run: what one leaves behind on this
    // machine (the disk's write-back, the peer) weighs on both alike.
    if (wholeFirst && !whole()) return state.SkipWithError("not everything was sent");
    parts();
    if (!wholeFirst && !whole()) return state.SkipWithError("not everything was sent");
    wholeFirst = !wholeFirst;

    state.SetIterationTime(exchange);
    best = std::min(best, exchange);
    bestTake = std::min(bestTake, take);
    bestSend = std::min(bestSend, send);
    ratios.push_back(exchange / (take + send));
  }
  state.counters["take_ms"] = bestTake * 1000;
  state.counters["send_ms"] = bestSend * 1000;
  state.counters["ratio"] = best / (bestTake + bestSend);
  state.counters["median_ratio"] = bench::Median(ratios);
}

// One exchange fetching `count` messages of 2 KB, each then delivered.
struct FetchResult {
  double seconds = 0;
  double fetchSeconds = 0;      // until the sessions ended
  double written = 0;           // while fetching, over the mail's size
  double writtenDelivered = 0;  // fetching and delivering
  bool indexed = false;         // the peer answered the login before it
};

// Dovecot scans a Maildir written behind its back, moves the messages to
// cur/ and builds its index at the first login; a server that took its
// mail the usual way has done that as each message came. One login before
// the clock starts keeps that one-time work of the peer out of the
// exchange's time. False when the peer did not answer as expected.
bool LetDovecotIndex(const test::DovecotServer& dovecot) {
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, dovecot.Port());
  if (!socket.waitForConnected(10'000)) return false;
  auto reply = [&socket] {
    while (!socket.canReadLine())
      if (!socket.waitForReadyRead(600'000)) return false;
    return socket.readLine().startsWith("+OK");
  };
  auto command = [&](const char* line) {
    socket.write(line);
    return reply();
  };
  return reply() && command("USER group\r\n") && command("PASS secret\r\n") &&
         command("STAT\r\n") && command("QUIT\r\n");
}

// Fills the peer's mailbox with `count` messages of 2 KB, lets it index
// them and puts it all on disk, as a server's mailbox is (and as the host
// benchmark has it): files that never reached the disk cost the server far
// less to expunge (its QUIT of 1,000 took 15 ms against 90 ms here).
// Returns the mail's size, 0 when the peer did not answer.
std::size_t FillMailbox(test::DovecotServer& dovecot, int count) {
  std::vector<std::string> mailbox;
  std::size_t bytes = 0;
  for (int n = 0; n < count; ++n) {
    mailbox.push_back("From: ann@far.test\r\nTo: bob@office.test\r\nSubject: Fetched " +
                      std::to_string(n) + "\r\n\r\n" + std::string(2000, 'f') + "\r\n");
    bytes += mailbox.back().size();
  }
  if (!dovecot.FillMailbox(mailbox) || !LetDovecotIndex(dovecot)) return 0;
  ::sync();
  return bytes;
}

// Python's poplib emptying the same mailbox: the peer's own time.
double PoplibOnce(test::DovecotServer& dovecot, int count) {
  if (FillMailbox(dovecot, count) == 0) return bench::kNever;
  QString output;
  const QStringList arguments = {CORVANE_SESSIONS_POPLIB_PEER, QString::number(dovecot.Port()), "group",
                                 "secret"};
  if (bench::RunPeer("/usr/bin/python3", arguments, {}, &output) == bench::kNever) return bench::kNever;
  return output.section(' ', 0, 0).toDouble();
}

FetchResult FetchOnce(test::DovecotServer& dovecot, int count) {
  const std::size_t bytes = FillMailbox(dovecot, count);
  const bool indexed = bytes != 0;
  QTemporaryDir dir;
  config::HostSettings host;
  host.pop3Port = dovecot.Port();
  host.smtpPort = test::FreeLoopbackPort();  // nothing to send
  auto manager = Manager(host, dir.filePath("queues.dat").toStdString());
  xp::ExchangeRequest request;
  request.hostAddress = "127.0.0.1";
  request.loginName = "group";
  request.loginPassword = "secret";
  request.force = true;
  const std::uint64_t before = WriteBytes();
  const auto start = Clock::now();
  manager->StartExchange(request);
  test::WaitUntil([&] { return manager->ActiveSessions() == 0; }, std::chrono::minutes(30));
  FetchResult result;
  result.indexed = indexed;
  result.fetchSeconds = Seconds(start);
  result.written = static_cast<double>(WriteBytes() - before) / static_cast<double>(bytes);
  while (manager->HasIncoming()) manager->TakeIncoming(true);
  result.seconds = Seconds(start);
  result.writtenDelivered = static_cast<double>(WriteBytes() - before) / static_cast<double>(bytes);
  return result;
}

void Fetch(benchmark::State& state) {
  test::EnsureQtApp();
  ui::SetPresenter(std::make_unique<ui::HeadlessPresenter>());
  test::DovecotServer dovecot;
  if (!dovecot.Start("group", "secret")) return state.SkipWithError("Dovecot did not start");
  double small = 1e9, large = 1e9, smallFetch = 1e9, largeFetch = 1e9, written = 0,
         writtenDelivered = 0, poplibSmall = 1e9, poplibLarge = 1e9;
  for (auto _ : state) {
    const FetchResult one = FetchOnce(dovecot, kMessages);
    small = std::min(small, one.seconds);
    smallFetch = std::min(smallFetch, one.fetchSeconds);
    const FetchResult result = FetchOnce(dovecot, 10 * kMessages);
    if (!one.indexed || !result.indexed)
      return state.SkipWithError("Dovecot did not answer the login before the exchange");
    large = std::min(large, result.seconds);
    largeFetch = std::min(largeFetch, result.fetchSeconds);
    written = std::max(written, result.written);
    writtenDelivered = std::max(writtenDelivered, result.writtenDelivered);
    state.SetIterationTime(result.seconds);
    poplibSmall = std::min(poplibSmall, PoplibOnce(dovecot, kMessages));
    poplibLarge = std::min(poplibLarge, PoplibOnce(dovecot, 10 * kMessages));
  }
  state.counters["ms_1000"] = small * 1000;
  state.counters["ms_10000"] = large * 1000;
  state.counters["growth"] = large / small;
  // The same without the deliveries, whose save points dominate on a busy disk.
  state.counters["growth_fetch"] = largeFetch / smallFetch;
  state.counters["growth_poplib"] = poplibLarge / poplibSmall;
  state.counters["written"] = written;
  state.counters["written_delivered"] = writtenDelivered;
}

}  // namespace

BENCHMARK(SendQueued)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(Fetch)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
