/*
 * Reads and writes the class registry: a fixed header line, then one line per class holding its
 * class identifier, program identifier and library, separated by blanks. Load rejects the whole
 * file at the first bad line. Register replaces clashing entries in memory, and Save rewrites the
 * file through QSaveFile.
 */
#include "provider/xp/ClassRegistry.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <QSaveFile>

#include "platform/mapi/Profile.h"

namespace corvane::xp {

namespace {

constexpr const char* kHeader = "corvane-classes 1";

// "{" 8-4-4-4-12 hex digits "}".
bool ValidClassId(const std::string& text) {
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
  for (std::size_t i = 1; i < 37; ++i) {
    // Dashes follow 8, 4, 4 and 4 digits, at positions 9, 14, 19 and 24, with the opening brace at
    // 0.
    const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

}  // namespace

std::string ClassRegistry::DefaultPath() {
  // The profiles' folder is Tavrik/Profiles in the same configuration folder.
  return (std::filesystem::path(mapi::Profile::Folder()).parent_path() / "Classes").string();
}

bool ClassRegistry::Load(std::string* error) {
  entries_.clear();
  std::ifstream in(path_, std::ios::binary);
  if (!in) {
    // Only a file that does not exist counts as an empty registry; one that exists but cannot be
    // opened is an error.
    if (!std::filesystem::exists(path_)) return true;
    if (error) *error = "cannot read " + path_;
    return false;
  }
  std::string line;
  int number = 0;
  // Clearing on failure leaves no half-read registry behind, and the message names the failing
  // line.
  const auto fail = [&](const std::string& why) {
    if (error) *error = path_ + ":" + std::to_string(number) + ": " + why;
    entries_.clear();
    return false;
  };
  while (std::getline(in, line)) {
    ++number;
    if (number == 1) {
      if (line != kHeader) return fail("not a class registry of this version");
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    const std::size_t first = line.find(' ');
    // Only the first two blanks split the line, so the library path keeps any blanks of its own; a
    // line with fewer than two fails.
    const std::size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
    if (second == std::string::npos) return fail("expected a class, a program and a library");
    Entry entry{line.substr(0, first), line.substr(first + 1, second - first - 1),
                line.substr(second + 1)};
    if (!ValidClassId(entry.clsid) || entry.progId.empty() || entry.library.empty())
      return fail("expected a class, a program and a library");
    entries_.push_back(std::move(entry));
  }
  return true;
}

void ClassRegistry::Register(Entry entry) {
  // One new entry can remove two old ones: one that shares its class identifier and another that
  // shares its program identifier.
  std::erase_if(entries_, [&](const Entry& e) {
    return e.clsid == entry.clsid || e.progId == entry.progId;
  });
  entries_.push_back(std::move(entry));
}

bool ClassRegistry::Save(std::string* error) const {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ec);
  std::ostringstream text;
  text << kHeader << '\n';
  for (const Entry& e : entries_) text << e.clsid << ' ' << e.progId << ' ' << e.library << '\n';
  // QSaveFile writes elsewhere and replaces the file only on commit, so a failed write leaves the
  // old registry as it was.
  QSaveFile file(QString::fromStdString(path_));
  const std::string bytes = text.str();
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(bytes.data(), static_cast<qint64>(bytes.size())) !=
          static_cast<qint64>(bytes.size()) ||
      !file.commit()) {
    if (error) *error = "cannot write " + path_ + ": " + file.errorString().toStdString();
    return false;
  }
  return true;
}

}  // namespace corvane::xp
