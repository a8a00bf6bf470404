#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/log/Log.h"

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

}  // namespace
}  // namespace corvane::log
