// Mail sessions over TLS against a peer doing the same work, in the same run:
//
//   TlsSend   1000 messages of 2 KB in one session, with TLS from the first
//             byte, to smtp-sink behind stunnel (smtp-sink itself has no
//             TLS); the peer is Python's smtplib sending the same text as
//             often over TLS to the same stunnel. Both check the
//             certificate (a throw-away authority). Counters: ratio = ours /
//             smtplib (best times), median_ratio = the median of the ratios
//             of the runs taken in pairs; tls_cost = ours over TLS / ours in
//             plain text straight to the sink.
//   Pop3sRetrieve a Dovecot mailbox of 1000 messages of 2 KB emptied over
//             TLS from the first byte (refilled before every run); the peer
//             is Python's poplib.POP3_SSL (LIST, then RETR and DELE of
//             each). Counters as above; tls_cost against ours over plain
//             POP3 to the same Dovecot.
//
// Network sessions wait on round trips, so all times are wall times, best of
// the runs; every run of ours is followed by a run of the peer.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <fstream>
#include <string>

#include "bench/BenchMessages.h"
#include "bench/SessionBench.h"
#include "provider/mime/MessageText.h"
#include "provider/session/POP3Socket.h"
#include "provider/session/SMTPSocket.h"
#include "tests/support/peers/DovecotServer.h"
#include "tests/support/peers/LoopbackPeers.h"
#include "tests/support/peers/SmtpSink.h"
#include "tests/support/peers/TestCertificates.h"

namespace {

using namespace corvane;
using namespace corvane::bench;
using namespace corvane::internet;
using Host = test::TestCertificates::Host;

// stunnel taking TLS on a free port and passing it on in plain text to
// `target` on 127.0.0.1. Stopped when the object goes.
class Stunnel {
 public:
  bool Start(const test::TestCertificates& certificates, std::uint16_t target) {
    if (!dir_.isValid()) return false;
    port_ = process_.StartListening("/usr/bin/stunnel4", [&](std::uint16_t port) {
      const QString config = dir_.filePath("stunnel.conf");
      QFile file(config);
      if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QString("foreground = yes\npid =\ndebug = 3\n[smtps]\naccept = 127.0.0.1:%1\n"
                           "connect = 127.0.0.1:%2\ncert = %3\nkey = %4\n")
                       .arg(port)
                       .arg(target)
                       .arg(certificates.CertificateFile(Host::Valid), certificates.KeyFile(Host::Valid))
                       .toUtf8());
      return QStringList{config};
    });
    return port_ != 0;
  }
  std::uint16_t Port() const { return port_; }

 private:
  QTemporaryDir dir_;
  test::PeerProcess process_;
  std::uint16_t port_ = 0;
};

// The times of the runs: ours over TLS, the peer's over TLS, ours in plain
// text; reported as the counters the file's head describes.
struct Times {
  double ours = kNever;
  double peer = kNever;
  double plain = kNever;
  std::vector<double> ratios;

  void Add(double oursTls, double peerTls, double oursPlain) {
    ours = std::min(ours, oursTls);
    peer = std::min(peer, peerTls);
    plain = std::min(plain, oursPlain);
    ratios.push_back(oursTls / peerTls);
  }

  void Report(benchmark::State& state, const std::string& peerName) const {
    state.counters["ours_s"] = ours;
    state.counters[peerName + "_s"] = peer;
    state.counters["ratio"] = ours / peer;
    state.counters["median_ratio"] = Median(ratios);
    state.counters["plain_s"] = plain;
    state.counters["tls_cost"] = ours / plain;
  }
};

void TlsSend(benchmark::State& state) {
  test::EnsureQtApp();
  constexpr int kMessages = 1000;
  test::TestCertificates certificates;
  if (!certificates.Make()) return state.SkipWithError("no certificates");
  certificates.TrustAuthority();
  test::SmtpSink sink;
  if (!sink.Start({}, false)) return state.SkipWithError("smtp-sink did not start");
  Stunnel stunnel;
  if (!stunnel.Start(certificates, sink.Port())) return state.SkipWithError("stunnel did not start");

  // The peer sends the text our composer writes for the same message.
  QTemporaryDir dir;
  const QString messageFile = dir.filePath("message.txt");
  std::ofstream(messageFile.toStdString(), std::ios::binary)
      << ComposeMessageText(*SmallMessage(0), AttachmentMode::Mime).text;
  const QStringList smtplib = {CORVANE_TLS_SMTPLIB_PEER, QString::number(stunnel.Port()),
                               certificates.AuthorityFile(), messageFile, QString::number(kMessages)};

  BenchOwner owner;
  SMTPSocket tls(&owner);
  tls.SetOutgoingQueue(&owner.outgoing);
  tls.SetSecurity({Security::Implicit, {}, {}, {}});
  SMTPSocket plain(&owner);
  plain.SetOutgoingQueue(&owner.outgoing);

  Times times;
  for (auto _ : state) {
    for (int n = 0; n < kMessages; ++n) owner.outgoing.push_back(SmallMessage(n));
    const double seconds = RunSession(tls, owner, stunnel.Port(), "localhost");
    if (!owner.outgoing.empty()) return state.SkipWithError("messages were left in the queue");
    state.SetIterationTime(seconds);
    QString output;
    double theirs = RunPeer("/usr/bin/python3", smtplib, {}, &output);
    if (theirs != kNever) theirs = output.trimmed().toDouble();

    for (int n = 0; n < kMessages; ++n) owner.outgoing.push_back(SmallMessage(n));
    const double inPlain = RunSession(plain, owner, sink.Port());
    owner.outgoing.clear();
    times.Add(seconds, theirs, inPlain);
  }
  times.Report(state, "smtplib");
}

void Pop3sRetrieve(benchmark::State& state) {
  test::EnsureQtApp();
  constexpr int kMessages = 1000;
  test::TestCertificates certificates;
  if (!certificates.Make()) return state.SkipWithError("no certificates");
  certificates.TrustAuthority();
  test::DovecotServer dovecot;
  dovecot.UseTls(certificates.CertificateFile(Host::Valid), certificates.KeyFile(Host::Valid));
  if (!dovecot.Start("group", "secret")) return state.SkipWithError("Dovecot did not start");
  std::vector<std::string> mailbox;
  for (int n = 0; n < kMessages; ++n)
    mailbox.push_back(ComposeMessageText(*SmallMessage(n), AttachmentMode::Mime).text);
  const QStringList poplib = {CORVANE_SESSIONS_POPLIB_PEER, QString::number(dovecot.TlsPort()), "group",
                              "secret", certificates.AuthorityFile()};

  BenchOwner owner;
  POP3Socket tls(&owner);
  tls.SetReceivedQueue(&owner.received);
  tls.SetLogin("group", "secret");
  tls.SetSecurity({Security::Implicit, {}, {}, {}});
  POP3Socket plain(&owner);
  plain.SetReceivedQueue(&owner.received);
  plain.SetLogin("group", "secret");
  plain.SetSecurity({Security::None, {}, {}, {}});

  Times times;
  for (auto _ : state) {
    if (!dovecot.FillMailbox(mailbox)) return state.SkipWithError("cannot fill the mailbox");
    const double seconds = RunSession(tls, owner, dovecot.TlsPort(), "localhost");
    if (owner.received.size() != mailbox.size() || dovecot.MailboxCount() != 0)
      return state.SkipWithError("the mailbox was not emptied over TLS");
    owner.received.clear();
    state.SetIterationTime(seconds);

    dovecot.FillMailbox(mailbox);
    QString output;
    double theirs = RunPeer("/usr/bin/python3", poplib, {}, &output);
    if (theirs != kNever) theirs = output.section(' ', 0, 0).toDouble();

    dovecot.FillMailbox(mailbox);
    const double inPlain = RunSession(plain, owner, dovecot.Port());
    owner.received.clear();
    times.Add(seconds, theirs, inPlain);
  }
  times.Report(state, "poplib");
}

BENCHMARK(TlsSend)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(Pop3sRetrieve)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
