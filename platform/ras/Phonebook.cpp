/*
 * Reads and writes the dial-up phonebook: bracketed entry names, each followed by key = value
 * lines. Every call parses the whole file afresh. A write formats all entries anew and hands the
 * text to ReplaceFile, so comments and blank lines in the file are not kept.
 */
#include "platform/ras/Phonebook.h"

#include <QStandardPaths>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/files/DurableFile.h"

namespace corvane::ras {
namespace {

std::string Trim(const std::string& text) {
  // Strips spaces, tabs and carriage returns, so files with CRLF line ends parse the same.
  auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

void SetKey(PhonebookEntry& entry, const std::string& key, const std::string& value) {
  if (key == "up")
    entry.up = value;
  else if (key == "check")
    entry.check = value;
  else if (key == "down")
    entry.down = value;
  else if (key == "user")
    entry.user = value;
  else if (key == "password")
    entry.password = value;
  else if (key == "timeout" && !value.empty() &&
           std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
           value.size() < 7)
    entry.timeoutSeconds = std::stoi(value);
  else
    entry.otherKeys.emplace_back(key, value);
}

std::vector<PhonebookEntry> Parse(std::istream& in) {
  std::vector<PhonebookEntry> entries;
  std::string line;
  while (std::getline(in, line)) {
    std::string text = Trim(line);
    if (text.empty() || text[0] == '#' || text[0] == ';') continue;
    if (text.front() == '[' && text.back() == ']') {
      PhonebookEntry entry;
      // [Office] opens an entry named Office; a longer name is cut to kMaxField characters.
      entry.name = text.substr(1, std::min(text.size() - 2, kMaxField));
      entries.push_back(std::move(entry));
      continue;
    }
    auto eq = text.find('=');
    // Lines without '=' and keys that come before the first entry are dropped.
    if (eq == std::string::npos || entries.empty()) continue;
    SetKey(entries.back(), Trim(text.substr(0, eq)), Trim(text.substr(eq + 1)));
  }
  return entries;
}

std::string Format(const std::vector<PhonebookEntry>& entries) {
  std::ostringstream out;
  out << "# Dial-up phonebook of Corvane (see docs/phonebook.md).\n";
  auto put = [&out](const char* key, const std::string& value) {
    if (!value.empty()) out << key << " = " << value << '\n';
  };
  for (const auto& e : entries) {
    out << '\n' << '[' << e.name << "]\n";
    put("up", e.up);
    put("check", e.check);
    put("down", e.down);
    put("user", e.user);
    put("password", e.password);
    // A timeout is written only when it differs from the default of 120.
    if (e.timeoutSeconds != PhonebookEntry{}.timeoutSeconds)
      out << "timeout = " << e.timeoutSeconds << '\n';
    for (const auto& [key, value] : e.otherKeys) out << key << " = " << value << '\n';
  }
  return out.str();
}

}  // namespace

std::string Phonebook::DefaultPath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString() +
         "/Tavrik/phonebook.ini";
}

Error Phonebook::Entries(std::vector<PhonebookEntry>& entries) const {
  entries.clear();
  std::ifstream in(path_);
  if (!in) {
    // A missing file is an empty phonebook; one that is there but cannot
    // be read is an error.
    std::error_code error;
    // A failed open counts as a missing file only when exists says false without an error. A file
    // that is there but cannot be read, or whose existence cannot be checked, gives
    // ErrorCannotOpenPhonebook.
    return std::filesystem::exists(path_, error) || error ? ErrorCannotOpenPhonebook : 0;
  }
  entries = Parse(in);
  // Reaching end of file sets eof and fail but not bad, so only a real read error is reported.
  return in.bad() ? ErrorCannotOpenPhonebook : 0;
}

Error Phonebook::Find(const std::string& name, PhonebookEntry& entry) const {
  std::vector<PhonebookEntry> entries;
  if (Error error = Entries(entries)) return error;
  for (auto& e : entries) {
    if (e.name == name) {
      // When names repeat, the first entry in file order wins.
      entry = std::move(e);
      return 0;
    }
  }
  return ErrorCannotFindEntry;
}

Error Phonebook::GetEntryDialParams(const std::string& name, DialParams& params) const {
  PhonebookEntry entry;
  if (Error error = Find(name, entry)) return error;
  params.entryName = name.substr(0, kMaxField);
  params.userName = entry.user.substr(0, kMaxField);
  params.password = entry.password.substr(0, kMaxField);
  return 0;
}

Error Phonebook::SetEntryDialParams(const DialParams& params, bool removePassword) {
  std::vector<PhonebookEntry> entries;
  if (Error error = Entries(entries)) return error;
  auto found = std::find_if(entries.begin(), entries.end(),
                            [&](const PhonebookEntry& e) { return e.name == params.entryName; });
  if (found == entries.end()) return ErrorCannotFindEntry;
  found->user = params.userName.substr(0, kMaxField);
  // The whole file is rewritten from what was just read, so other entries and their unknown keys
  // come back unchanged.
  found->password = removePassword ? std::string() : params.password.substr(0, kMaxField);
  return Write(entries);
}

Error Phonebook::Write(const std::vector<PhonebookEntry>& entries) {
  std::string text = Format(entries);
  std::error_code ignored;
  // Errors from creating the folder are ignored; the result of ReplaceFile alone decides the
  // returned code.
  std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ignored);
  std::string error;
  auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  return files::ReplaceFile(path_, bytes, error) ? 0 : ErrorCannotWritePhonebook;
}

}  // namespace corvane::ras
