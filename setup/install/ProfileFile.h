#pragma once

#include <optional>
#include <string>
#include <vector>

namespace corvane::setup {

// An INI file changed key by key, as the classic profile-file calls do:
// section and key names match without regard to case, a changed key keeps
// its place, a new key goes to the end of its section and a new section to
// the end of the file. Everything else in the file (comments, other
// sections, blank lines) is kept byte for byte, so writing the same values
// again gives the same file.
class ProfileFile {
 public:
  explicit ProfileFile(std::string path) : path_(std::move(path)) {}

  // Reads the file; a missing file is an empty one. False when it exists
  // but cannot be read.
  bool Load();
  std::optional<std::string> Get(const std::string& section, const std::string& key) const;
  // The keys of `section` with their values, in file order.
  std::vector<std::pair<std::string, std::string>> Entries(const std::string& section) const;
  void Set(const std::string& section, const std::string& key, const std::string& value);
  // Replaces the file with the lines (written to a new file and renamed).
  bool Save(std::string& error) const;

 private:
  // The index of the line "[section]", or npos.
  std::size_t FindSection(const std::string& section) const;

  std::string path_;
  std::vector<std::string> lines_;
};

}  // namespace corvane::setup
