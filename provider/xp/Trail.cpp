/*
 * Names a message in the log trail by hashing its date, sender address and subject into one 64-bit
 * value and printing it as hex. TrailStep logs a step under that name, and RecipientList joins the
 * recipients' addresses with commas.
 */
#include "provider/xp/Trail.h"

#include <cstdint>
#include <cstdio>

#include "platform/log/Log.h"

namespace corvane::xp {

namespace {

// FNV-1a, 64 bits.
void Mix(std::uint64_t& hash, std::string_view bytes) {
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  // The extra byte after each field keeps fields ("ab", "c") and ("a", "bc") from hashing alike.
  hash ^= 0xff;  // field separator
  hash *= 0x100000001b3ULL;
}

}  // namespace

std::string TrailKey(const Message& message) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  Mix(hash, std::to_string(static_cast<long long>(message.date)));
  Mix(hash, message.sender.address);
  Mix(hash, message.subject);
  char text[20];
  std::snprintf(text, sizeof text, "<%016llx>", static_cast<unsigned long long>(hash));
  return text;
}

void TrailStep(const Message& message, std::string_view step, std::string_view detail) {
  log::Trail(TrailKey(message), step, detail);
}

std::string RecipientList(const Message& message) {
  std::string list;
  for (const auto& recipient : message.recipients) {
    if (!list.empty()) list += ", ";
    list += recipient->address;
  }
  return list;
}

}  // namespace corvane::xp
