#pragma once

#include <ctime>
#include <map>
#include <optional>
#include <string>

// What a running "corvane run" tells "corvane status": a small file of
// "key=value" lines per profile in the state folder ($XDG_STATE_HOME, else
// ~/.local/state, then corvane/NAME.state), replaced whole at each change.
//   pid, started              the process and when it logged on
//   exchange, outcome         when the host last asked for an exchange
//                             (Idle or FlushQueues) and "ok" or "failed"
//   submitted, delivered, failures, status (the provider's status code)
namespace corvane::host {

class RunState {
 public:
  explicit RunState(const std::string& profileName);

  const std::string& Path() const { return path_; }

  void Set(const std::string& key, const std::string& value) { values_[key] = value; }
  // Writes the file unless it holds these values already; false (with the
  // reason in the log) when it cannot.
  bool Write();
  // Reads the file; false when there is none.
  bool Read();
  std::optional<std::string> Get(const std::string& key) const;

  // True when the file names a process that still runs this command.
  bool ProcessAlive() const;

 private:
  std::string path_;
  std::map<std::string, std::string> values_;
  std::string written_;  // what the file holds since the last Write
};

}  // namespace corvane::host
