/*
 * Builds each log line as one string (the pid prefix, the text with control bytes blanked, and a
 * newline) and then writes it to stderr.
 */
#include "platform/log/Log.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace corvane::log {

namespace {

void AppendClean(std::string& out, std::string_view text) {
  // The cast to unsigned keeps bytes 0x80 and above, such as UTF-8, intact; only bytes below 0x20
  // and DEL are blanked, so "a\r\nb" becomes "a  b".
  for (const char c : text) out.push_back(static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? ' ' : c);
}

void WriteAll(const std::string& line) {
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A failed write other than EINTR, or a write of zero bytes, drops the rest of the line.
    if (n <= 0) return;  // nowhere to log to; the program goes on
    done += static_cast<std::size_t>(n);
  }
}

std::string Prefix() { return "corvane[" + std::to_string(::getpid()) + "]: "; }

}  // namespace

void Line(std::string_view text) {
  std::string line = Prefix();
  AppendClean(line, text);
  line.push_back('\n');
  WriteAll(line);
}

void Trail(std::string_view key, std::string_view step, std::string_view detail) {
  std::string line = Prefix() + "trail ";
  AppendClean(line, key);
  line.push_back(' ');
  AppendClean(line, step);
  if (!detail.empty()) {
    line.push_back(' ');
    AppendClean(line, detail);
  }
  line.push_back('\n');
  WriteAll(line);
}

}  // namespace corvane::log
