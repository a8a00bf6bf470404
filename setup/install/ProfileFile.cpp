/*
 * Keeps the file as a list of its lines. Load reads the lines and Save writes them back. Get,
 * Entries and Set search that list for sections and keys instead of parsing it into a map. A
 * section runs from its "[name]" line to the next section line. Lines that are not key lines are
 * skipped when searching but never changed, so on save only the lines Set replaced or inserted
 * differ.
 */
#include "setup/install/ProfileFile.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <span>

#include "platform/files/DurableFile.h"
#include "provider/mime/HeaderFields.h"

namespace corvane::setup {
namespace {

constexpr std::size_t npos = std::string::npos;

// Strips spaces, tabs and the carriage return that a CRLF file leaves on each line; an all-blank
// line gives an empty string.
std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

bool IsSectionLine(const std::string& line) {
  const std::string trimmed = Trim(line);
  return trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']';
}

// The key of a "key=value" line; nothing for comments and other lines.
std::optional<std::string> KeyOf(const std::string& line) {
  const std::string trimmed = Trim(line);
  // Comment lines starting with ; or # and lines without = are not keys, so Set never overwrites
  // them.
  if (trimmed.empty() || trimmed[0] == ';' || trimmed[0] == '#') return std::nullopt;
  const auto equals = trimmed.find('=');
  if (equals == npos) return std::nullopt;
  return Trim(trimmed.substr(0, equals));
}

}  // namespace

bool ProfileFile::Load() {
  lines_.clear();
  std::ifstream in(path_, std::ios::binary);
  // Failing to open is an error only when the file is there; a missing file leaves lines_ empty
  // and counts as loaded.
  if (!in) return !std::filesystem::exists(path_);
  // Lines keep any carriage return, so Save writes them back as they were.
  for (std::string line; std::getline(in, line);) lines_.push_back(line);
  return !in.bad();
}

std::size_t ProfileFile::FindSection(const std::string& section) const {
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (!IsSectionLine(lines_[i])) continue;
    const std::string trimmed = Trim(lines_[i]);
    // The name inside the brackets is trimmed and compared without case, so "[ desktop entry ]"
    // matches "Desktop Entry"; the first matching section wins.
    if (internet::EqualsIgnoreCase(Trim(trimmed.substr(1, trimmed.size() - 2)), section)) return i;
  }
  return npos;
}

std::vector<std::pair<std::string, std::string>> ProfileFile::Entries(const std::string& section) const {
  std::vector<std::pair<std::string, std::string>> entries;
  const std::size_t start = FindSection(section);
  if (start == npos) return entries;
  // The value is what follows the first = of the line; duplicate keys are all listed, so Get
  // returns the first of them.
  for (std::size_t i = start + 1; i < lines_.size() && !IsSectionLine(lines_[i]); ++i)
    if (const auto key = KeyOf(lines_[i]))
      entries.emplace_back(*key, Trim(lines_[i].substr(lines_[i].find('=') + 1)));
  return entries;
}

std::optional<std::string> ProfileFile::Get(const std::string& section, const std::string& key) const {
  for (const auto& [name, value] : Entries(section))
    if (internet::EqualsIgnoreCase(name, key)) return value;
  return std::nullopt;
}

void ProfileFile::Set(const std::string& section, const std::string& key, const std::string& value) {
  const std::string line = key + "=" + value;
  const std::size_t start = FindSection(section);
  if (start == npos) {
    // A blank line separates the new section from a non-blank last line.
    if (!lines_.empty() && !Trim(lines_.back()).empty()) lines_.emplace_back();
    lines_.push_back("[" + section + "]");
    lines_.push_back(line);
    return;
  }
  std::size_t end = start + 1;
  // lastEntry stays on the header when the section has no keys, so a new key goes right below it.
  std::size_t lastEntry = start;
  for (; end < lines_.size() && !IsSectionLine(lines_[end]); ++end) {
    const auto name = KeyOf(lines_[end]);
    if (!name) continue;
    if (internet::EqualsIgnoreCase(*name, key)) {
      lines_[end] = line;
      return;
    }
    lastEntry = end;
  }
  // Blank lines or comments that trail the section stay after the new key: in "[A]", "x=1", "",
  // "[B]", a new key lands at index 2, before the blank line.
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(lastEntry + 1), line);
}

bool ProfileFile::Save(std::string& error) const {
  std::string text;
  // Every line, the last included, ends with a newline.
  for (const std::string& line : lines_) text += line + "\n";
  std::error_code ignored;
  // Missing folders are made first; if that fails, the failure shows up as the ReplaceFile error.
  std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ignored);
  if (!files::ReplaceFile(path_, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), error))
    return false;
  // Declarations and menu entries are read by other programs and users.
  ::chmod(path_.c_str(), 0644);
  return true;
}

}  // namespace corvane::setup
