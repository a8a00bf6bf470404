#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/log/Log.h"
#include "platform/log/Progress.h"

namespace corvane::log {
namespace {

TEST(LogTest, EachCallIsOneLineWithoutControlBytes) {
  const std::string prefix = "corvane[" + std::to_string(::getpid()) + "]: ";
  testing::internal::CaptureStderr();
  Line("two\r\nlines\x1b[2J");
  Trail("<0123>", "sent", "250 2.0.0 Ok\nqueued");
  Trail("row 7", "taken");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            prefix + "two  lines [2J\n" + prefix + "trail <0123> sent 250 2.0.0 Ok queued\n" +
                prefix + "trail row 7 taken\n");
}

// A line only once the interval has passed since the last one, on a clock
// the test moves.
TEST(LogTest, ProgressLinesAreSpacedByTheInterval) {
  const std::string prefix = "corvane[" + std::to_string(::getpid()) + "]: ";
  std::chrono::steady_clock::time_point now{};
  const Progress::Clock clock = [&] { return now; };
  Progress sent("sent", 5, clock);
  Progress fetched("fetched", 0, clock);
  testing::internal::CaptureStderr();
  sent.Step();
  now += Progress::kInterval - std::chrono::milliseconds(1);
  sent.Step();
  now += std::chrono::milliseconds(1);
  sent.Step();  // logged
  sent.Step();
  now += Progress::kInterval;
  fetched.Step();  // logged: its first interval is over too
  sent.Step();     // logged
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            prefix + "sent 3 of 5\n" + prefix + "fetched 1\n" + prefix + "sent 5 of 5\n");
  EXPECT_EQ(sent.Count(), "5 of 5");
  EXPECT_EQ(fetched.Count(), "1");
  EXPECT_EQ(sent.Elapsed(), "4.0 s");
}

}  // namespace
}  // namespace corvane::log
