/*
 * Keeps one profile's run state as key=value lines in a file. Set fills an in-memory map, Write
 * renders the map and replaces the file whole only when the text differs from what it last wrote,
 * Read parses the file back into the map, and ProcessAlive checks whether the recorded pid still
 * belongs to this command.
 */
#include "tools/host/RunState.h"

#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/files/DurableFile.h"
#include "platform/log/Log.h"
#include "tools/host/Maildir.h"

namespace corvane::host {

namespace fs = std::filesystem;

RunState::RunState(const std::string& profileName) {
  const char* state = std::getenv("XDG_STATE_HOME");
  const char* home = std::getenv("HOME");
  // XDG_STATE_HOME is used only when it is an absolute path; otherwise HOME, or the current folder
  // when HOME is unset.
  const fs::path base = state && *state == '/' ? fs::path(state) : fs::path(home ? home : ".") / ".local" / "state";
  path_ = (base / "corvane" / (profileName + ".state")).string();
}

bool RunState::Write() {
  std::string text;
  // The map is ordered by key, so the same values always render the same text, which the
  // comparison with written_ relies on.
  for (const auto& [key, value] : values_) text += key + "=" + value + "\n";
  // Idle rounds change nothing most of the time: no write then.
  if (text == written_) return true;
  std::error_code error;
  // The error is left unchecked here; a folder that cannot be made shows up as ReplaceFile's
  // failure.
  fs::create_directories(fs::path(path_).parent_path(), error);
  std::string failure;
  if (files::ReplaceFile(path_, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, failure)) {
    written_ = std::move(text);
    return true;
  }
  log::Line("run state: " + failure);
  return false;
}

bool RunState::Read() {
  std::string text;
  // When the file cannot be read, the values already held stay as they were.
  if (!ReadWholeFile(path_, text)) return false;
  values_.clear();
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    // Lines without '=' are skipped, a value keeps any later '=' (so "a=b=c" gives key "a" the
    // value "b=c"), and a repeated key keeps its last value.
    if (const auto equals = line.find('='); equals != std::string::npos)
      values_[line.substr(0, equals)] = line.substr(equals + 1);
    start = end + 1;
  }
  return true;
}

std::optional<std::string> RunState::Get(const std::string& key) const {
  const auto found = values_.find(key);
  if (found == values_.end()) return std::nullopt;
  return found->second;
}

bool RunState::ProcessAlive() const {
  const std::optional<std::string> pid = Get("pid");
  if (!pid || pid->empty()) return false;
  const long number = std::strtol(pid->c_str(), nullptr, 10);
  if (number <= 0) return false;
  // Signal 0 only probes; EPERM means the process exists under another user, so it still counts as
  // running.
  if (::kill(static_cast<pid_t>(number), 0) != 0 && errno != EPERM) return false;
  // A pid may be reused: the process must be this command.
  std::string command;
  // The arguments in cmdline are separated by NUL bytes, and the search runs across all of them.
  ReadWholeFile("/proc/" + std::to_string(number) + "/cmdline", command);
  return command.find("corvane") != std::string::npos;
}

}  // namespace corvane::host
