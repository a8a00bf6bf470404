// The storage file against a plain write and fsync of a file of the same
// size, in the same run:
//   Snapshot/N   a whole save of queues holding N messages of 2 KB (the new
//                snapshot flushed, renamed over the old one, folder flushed)
//                against writing and flushing one file of the snapshot's size;
//   SavePoint/N  one message of 2 KB appended at a save point (one journal
//                record, flushed) beside N queued messages, against writing
//                and flushing a file of the record's size.
// Counters: ours_ms, plain_ms (means per save) and ratio (ours / plain).
//
// Run from a Release build directory: bench/storage_file_bench [folder]
// (the files go to a temporary folder in the current one unless a folder
// is named; use one on the disk whose cost you want to know).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "provider/config/StorageFile.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string gFolder = ".";

std::unique_ptr<Message> MakeMessage(int i) {
  auto m = std::make_unique<Message>();
  m->subject = "Message " + std::to_string(i);
  m->body.assign(2048, static_cast<char>('a' + i % 26));
  m->sender.address = "max@tavrik.example";
  return m;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The peer: create or truncate, write, fsync, close.
Clock::duration PlainWrite(const std::string& path, const std::vector<char>& bytes) {
  auto start = Clock::now();
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
      ::fsync(fd) != 0)
    std::perror("plain write");
  ::close(fd);
  return Clock::now() - start;
}

struct Setup {
  explicit Setup(int messages) : folder(fs::path(gFolder) / "storage_file_bench.tmp") {
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (int i = 0; i < messages; ++i) outgoing.push_back(MakeMessage(i));
    file.Load((folder / "queues.dat").string());
  }
  ~Setup() {
    file.Close();
    fs::remove_all(folder);
  }

  fs::path folder;
  MessageList outgoing, incoming;
  StorageFile file{outgoing, incoming};
};

void Report(benchmark::State& state, Clock::duration ours, Clock::duration plain) {
  double n = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = Seconds(ours) * 1000 / n;
  state.counters["plain_ms"] = Seconds(plain) * 1000 / n;
  state.counters["ratio"] = Seconds(ours) / Seconds(plain);
}

void Snapshot(benchmark::State& state) {
  Setup setup(static_cast<int>(state.range(0)));
  if (!setup.file.Rewrite()) state.SkipWithError("cannot save");
  std::vector<char> same(fs::file_size(setup.folder / "queues.dat"), 'x');
  std::string plainPath = (setup.folder / "plain.dat").string();
  Clock::duration ours{}, plain{};
  for (auto _ : state) {
    auto start = Clock::now();
    if (!setup.file.Rewrite()) state.SkipWithError("cannot save");
    ours += Clock::now() - start;
    plain += PlainWrite(plainPath, same);
  }
  Report(state, ours, plain);
  state.counters["bytes"] = static_cast<double>(same.size());
}

void SavePoint(benchmark::State& state) {
  Setup setup(static_cast<int>(state.range(0)));
  if (!setup.file.Rewrite()) state.SkipWithError("cannot save");
  std::string journal = (setup.folder / "queues.dat.journal").string();
  std::string plainPath = (setup.folder / "plain.dat").string();
  Clock::duration ours{}, plain{};
  int next = 1000000;
  for (auto _ : state) {
    setup.incoming.push_back(MakeMessage(next++));
    auto before = fs::file_size(journal);
    auto start = Clock::now();
    if (!setup.file.SaveAppended(StorageFile::Queue::Incoming)) state.SkipWithError("cannot save");
    ours += Clock::now() - start;
    auto grown = fs::file_size(journal);
    // A rewrite now and then belongs to the cost; the peer writes what a
    // plain record would take.
    plain += PlainWrite(plainPath, std::vector<char>(grown > before ? grown - before : 2100, 'x'));
  }
  Report(state, ours, plain);
}

BENCHMARK(Snapshot)->ArgName("messages")->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(SavePoint)->ArgName("messages")->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvane

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc > 1) corvane::gFolder = argv[1];
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
