// Messages shared by the benchmarks, so that each compares against its
// peers with the same mail.
#pragma once

#include <memory>
#include <string>

#include "provider/message/Message.h"

namespace corvane::bench {

// A message whose composed text is about 2 KB.
inline std::unique_ptr<Message> SmallMessage(int n) {
  auto message = std::make_unique<Message>();
  message->subject = "Benchmark message " + std::to_string(n);
  message->sender.address = "ann@office.test";
  auto to = std::make_unique<Recipient>(RecipientTo);
  to->address = "bob@far.test";
  message->recipients.push_back(std::move(to));
  for (int line = 0; line < 24; ++line)
    message->body += "The quick brown fox jumps over the lazy dog, line " + std::to_string(line) +
                     " of the benchmark text.\r\n";
  return message;
}

}  // namespace corvane::bench
