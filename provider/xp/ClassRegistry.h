#pragma once

#include <string>
#include <vector>

namespace corvane::xp {

// The classes registered on this machine: which library makes the objects
// of a class identifier and what its program identifier is. One text file,
// Tavrik/Classes under the configuration folder; its layout is in
// docs/class-registry.md.
class ClassRegistry {
 public:
  struct Entry {
    std::string clsid;   // "{A3D2CA09-4CF6-11CF-8000-0000C0024956}"
    std::string progId;  // "TV_XPcrvxport"
    std::string library; // absolute path of the shared library
  };

  // $XDG_CONFIG_HOME (else ~/.config), then Tavrik/Classes.
  static std::string DefaultPath();

  explicit ClassRegistry(std::string path) : path_(std::move(path)) {}

  // Reads the file; a missing file is an empty registry. False, with
  // `error` saying which line, when the file cannot be read or is damaged.
  bool Load(std::string* error);
  // Adds `entry`, replacing any entry with the same class or program
  // identifier.
  void Register(Entry entry);
  // Writes the whole registry to a new file and renames it over the old
  // one (mode 0644, the folder made when missing).
  bool Save(std::string* error) const;

  const std::vector<Entry>& Entries() const { return entries_; }

 private:
  std::string path_;
  std::vector<Entry> entries_;
};

}  // namespace corvane::xp
