/*
 * Decides whether a connect string for a SQLite driver names a database file that is absent.
 * Attribute pulls the DRIVER and Database values out of the "KEY=value;" string, FileName turns a
 * "file:" URI into a plain path, and MissingSQLiteFile checks that path on disk. Data source
 * names, other drivers, in-memory databases and existing files yield nothing.
 */
#include "db/SQLiteFile.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace corvane::db {
namespace {

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  // std::ranges::equal also requires equal lengths; the unsigned char parameters keep negative
  // char values away from tolower.
  return std::ranges::equal(a, b, [](unsigned char x, unsigned char y) {
    return std::tolower(x) == std::tolower(y);
  });
}

std::string_view Trimmed(std::string_view text) {
  // Only spaces are trimmed: "  Database " gives "Database", and a name made only of spaces gives
  // an empty view.
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The value of attribute `key` in a connect string of "KEY=value;" pairs,
// where a value in braces may hold ';' (and "}}" stands for '}').
std::optional<std::string> Attribute(std::string_view connect, std::string_view key) {
  std::size_t at = 0;
  while (at < connect.size()) {
    const std::size_t equals = connect.find('=', at);
    if (equals == std::string_view::npos) break;
    const std::string_view name = connect.substr(at, equals - at);
    std::string value;
    std::size_t next = equals + 1;
    // Braced value: "DRIVER={a;b}}c};Database=x.db" gives "a;b}c" for DRIVER, and the search then
    // goes on at the next ';' after the closing brace.
    if (next < connect.size() && connect[next] == '{') {
      for (++next; next < connect.size(); ++next) {
        if (connect[next] != '}') {
          value += connect[next];
        } else if (next + 1 < connect.size() && connect[next + 1] == '}') {
          value += '}';
          ++next;
        } else {
          break;
        }
      }
      next = connect.find(';', next);
    } else {
      next = connect.find(';', next);
      // Unbraced values run to the next ';' or to the end and keep their spaces; only the name is
      // trimmed.
      value = connect.substr(equals + 1, next == std::string_view::npos ? next : next - equals - 1);
    }
    // The first pair whose name matches wins; a later repeat of the key is never reached.
    if (SameIgnoringCase(Trimmed(name), key)) return value;
    if (next == std::string_view::npos) break;
    at = next + 1;
  }
  return std::nullopt;
}

// The file a "file:" URI names (its path, unescaped, without query or
// fragment); other names as they are.
std::string FileName(std::string_view name) {
  if (!name.starts_with("file:")) return std::string(name);
  name.remove_prefix(5);
  if (name.starts_with("//")) {  // an authority, empty or "localhost"
    const std::size_t slash = name.find('/', 2);
    name.remove_prefix(slash == std::string_view::npos ? name.size() : slash);
  }
  name = name.substr(0, name.find_first_of("?#"));
  std::string path;
  for (std::size_t i = 0; i < name.size(); ++i) {
    // A '%' not followed by two hex digits is copied as it stands.
    if (name[i] == '%' && i + 2 < name.size() && std::isxdigit(static_cast<unsigned char>(name[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(name[i + 2]))) {
      path += static_cast<char>(std::stoi(std::string(name.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      path += name[i];
    }
  }
  return path;
}

}  // namespace

std::optional<std::string> MissingSQLiteFile(std::string_view dataSource) {
  // A string without '=' is taken as a data source name, not as a driver connect string.
  if (dataSource.find('=') == std::string_view::npos) return std::nullopt;
  const std::optional<std::string> driver = Attribute(dataSource, "DRIVER");
  if (!driver) return std::nullopt;
  std::string lowered(*driver);
  std::ranges::transform(lowered, lowered.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Any driver whose name contains "sqlite", in any letter case, counts.
  if (lowered.find("sqlite") == std::string::npos) return std::nullopt;
  std::optional<std::string> file = Attribute(dataSource, "Database");
  if (!file || file->empty() || *file == ":memory:") return std::nullopt;
  file = FileName(*file);
  std::error_code error;
  // When existence cannot be determined, the file is not reported as missing.
  if (std::filesystem::exists(*file, error) || error) return std::nullopt;
  return file;
}

}  // namespace corvane::db
