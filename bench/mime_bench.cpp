// Message text throughput: composing and reading a message with one large
// attachment, in MIME and in uuencode mode, side by side with Python's email
// package doing the same work in the same run (bench/mime_peer.py), and the
// growth of our time from 10 MB to 100 MB.
//
// Counters: MB/s of attachment data (bytes_per_second), python_s (the
// peer's best CPU time for the same work) and speedup (python_s over our
// mean CPU time); for the growth benchmarks, growth (best CPU time at 100 MB
// over best CPU time at 10 MB).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "provider/mime/MessageText.h"

namespace {

using namespace corvane;
using namespace corvane::internet;

// The process's CPU time in seconds. The machine is shared, so wall time
// measures the neighbours as much as us; both sides are timed in CPU time.
double CpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

constexpr std::size_t kMB = 1 << 20;
constexpr std::string_view kDate = "Tue, 07 Jan 97 10:20:30 +0100";

std::unique_ptr<Message> MessageWith(std::size_t size) {
  auto message = std::make_unique<Message>();
  message->subject = "Benchmark";
  message->body = "Body text\r\n";
  message->sender.address = "ann@corvane.test";
  auto to = std::make_unique<Recipient>(RecipientTo);
  to->address = "bob@example.org";
  message->recipients.push_back(std::move(to));
  auto attachment = std::make_unique<Attachment>();
  attachment->fileName = "data.bin";
  attachment->size = static_cast<std::uint32_t>(size);
  attachment->data = std::make_unique<std::uint8_t[]>(size);
  std::mt19937_64 random(size);
  for (std::size_t i = 0; i < size; i += 8) {
    const std::uint64_t word = random();
    std::memcpy(attachment->data.get() + i, &word, std::min<std::size_t>(8, size - i));
  }
  message->attachments.push_back(std::move(attachment));
  return message;
}

AttachmentMode ModeOf(std::int64_t uu) { return uu == 0 ? AttachmentMode::Mime : AttachmentMode::Uuencode; }

const char* ModeName(AttachmentMode mode) { return mode == AttachmentMode::Mime ? "mime" : "uuencode"; }

// The peer's best time for `operation`, run once per benchmark.
double PythonSeconds(const std::string& operation, std::size_t size, const std::string& textFile = {}) {
  const std::string command = "/usr/bin/python3 '" CORVANE_MIME_PEER "' " + operation + " " +
                              std::to_string(size) + " 3 " + textFile;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return 0;
  double seconds = 0;
  if (std::fscanf(pipe, "%lf", &seconds) != 1) seconds = 0;
  pclose(pipe);
  return seconds;
}

void Compose(benchmark::State& state) {
  const std::size_t size = static_cast<std::size_t>(state.range(0)) * kMB;
  const AttachmentMode mode = ModeOf(state.range(1));
  const auto message = MessageWith(size);
  double total = 0;
  for (auto _ : state) {
    const double start = CpuSeconds();
    EncodeResult result = ComposeMessageText(*message, mode, kDate);
    total += CpuSeconds() - start;
    benchmark::DoNotOptimize(result.text.data());
  }
  const double ours = total / static_cast<double>(state.iterations());
  const double python = PythonSeconds(std::string("compose-") + ModeName(mode), size);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  state.counters["python_s"] = python;
  state.counters["speedup"] = python / ours;
}

void Parse(benchmark::State& state) {
  const std::size_t size = static_cast<std::size_t>(state.range(0)) * kMB;
  const AttachmentMode mode = ModeOf(state.range(1));
  const std::string text = ComposeMessageText(*MessageWith(size), mode, kDate).text;
  double total = 0;
  for (auto _ : state) {
    const double start = CpuSeconds();
    ReadResult result = ReadPop3Text(text);
    total += CpuSeconds() - start;
    if (result.message->attachments.size() != 1 || result.message->attachments.front()->size != size)
      state.SkipWithError("the attachment did not read back");
  }
  const double ours = total / static_cast<double>(state.iterations());
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("corvane-mime-bench-" + std::to_string(::getpid()));
  std::ofstream(file, std::ios::binary) << text;
  const double python = PythonSeconds(std::string("parse-") + ModeName(mode), size, file.string());
  std::filesystem::remove(file);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  state.counters["python_s"] = python;
  state.counters["speedup"] = python / ours;
}

// Compose and read back at 10 MB and at 100 MB in the same run.
void Growth(benchmark::State& state) {
  const AttachmentMode mode = ModeOf(state.range(0));
  const auto small = MessageWith(10 * kMB);
  const auto large = MessageWith(100 * kMB);
  auto timeOf = [&](const Message& message) {
    const double start = CpuSeconds();
    const std::string text = ComposeMessageText(message, mode, kDate).text;
    ReadResult read = ReadPop3Text(text);
    benchmark::DoNotOptimize(read.message.get());
    return CpuSeconds() - start;
  };
  double smallBest = 1e9, largeBest = 1e9;
  for (auto _ : state) {
    smallBest = std::min(smallBest, timeOf(*small));
    largeBest = std::min(largeBest, timeOf(*large));
  }
  state.counters["s_10MB"] = smallBest;
  state.counters["s_100MB"] = largeBest;
  state.counters["growth"] = largeBest / smallBest;
}

BENCHMARK(Compose)->ArgNames({"MB", "uu"})->Args({10, 0})->Args({10, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(Parse)->ArgNames({"MB", "uu"})->Args({10, 0})->Args({10, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(Growth)->ArgName("uu")->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // A fixed mmap threshold: every large buffer comes fresh from the kernel,
  // at 10 MB as at 100 MB, as it does for the messages of a running
  // provider. glibc's moving threshold would recycle 10 MB buffers between
  // iterations but never 100 MB ones, and so skew the growth figure.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
