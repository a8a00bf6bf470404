#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/ras/RasTypes.h"

namespace corvane::ras {

// One named link (docs/phonebook.md).
struct PhonebookEntry {
  std::string name;
  std::string up;     // brings the link up; empty: always there
  std::string check;  // exit 0 while the link is up
  std::string down;   // takes it down
  std::string user;
  std::string password;
  int timeoutSeconds = 120;
  std::vector<std::pair<std::string, std::string>> otherKeys;  // kept as read

  bool AlwaysOn() const { return up.empty(); }
};

// The phonebook file. Every call reads the file afresh, so edits made
// meanwhile count; writing replaces the file atomically with mode 0600.
class Phonebook {
 public:
  explicit Phonebook(std::string path) : path_(std::move(path)) {}

  // $XDG_CONFIG_HOME/Tavrik/phonebook.ini (or ~/.config/...).
  static std::string DefaultPath();
  const std::string& Path() const { return path_; }

  // The entries in file order. A missing file is an empty phonebook.
  Error Entries(std::vector<PhonebookEntry>& entries) const;
  Error Find(const std::string& name, PhonebookEntry& entry) const;
  // The stored user name and password of `name`.
  Error GetEntryDialParams(const std::string& name, DialParams& params) const;
  // Stores the user name and, unless `removePassword`, the password.
  Error SetEntryDialParams(const DialParams& params, bool removePassword);
  // Writes the whole phonebook.
  Error Write(const std::vector<PhonebookEntry>& entries);

 private:
  std::string path_;
};

}  // namespace corvane::ras
