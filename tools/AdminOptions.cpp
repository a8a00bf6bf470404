/*
 * Turns a command's words into a command word, a map of option values and a set of switches, then
 * works out which database those options point at. Parse is the only way to get an AdminOptions.
 * Value and Has read back what it stored. OpenDatabase and Start both go through DataSource, so
 * each resolves the data source in the same way.
 */
#include "tools/AdminOptions.h"

#include <algorithm>

#include "admin/model/Administration.h"
#include "db/Database.h"

namespace corvane::tools {
namespace {
constexpr std::string_view kDsn = "--dsn";
constexpr std::string_view kSqlite = "--sqlite";

// A plain linear search: the option lists are short initializer lists given by each caller.
bool Among(std::string_view word, std::initializer_list<std::string_view> words) {
  return std::find(words.begin(), words.end(), word) != words.end();
}
}  // namespace

std::optional<AdminOptions> AdminOptions::Parse(
    const Arguments& args, std::initializer_list<std::string_view> valueOptions,
    std::initializer_list<std::string_view> switches) {
  // The command word must come first: empty input, or input that starts with an option such as
  // {"--dsn", "x"}, has no command and gives nothing.
  if (args.empty() || args[0].starts_with("--")) return std::nullopt;
  AdminOptions options;
  options.command_ = args[0];
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (Among(word, switches)) {
      // insert reports false for a switch already in the set, so "--force --force" fails the whole
      // parse.
      if (!options.switches_.insert(word).second) return std::nullopt;
    } else if (Among(word, valueOptions) || word == kDsn || word == kSqlite) {
      // A value option at the end has no value, and a second use of the same option is refused.
      // The ++i below takes the next word as the value without checking it, so "--dsn --sqlite"
      // gives --dsn the value "--sqlite".
      if (i + 1 == args.size() || options.values_.contains(word)) return std::nullopt;
      options.values_.emplace(word, args[++i]);
    } else {
      return std::nullopt;
    }
  }
  // --dsn and --sqlite each name the whole database, so giving both is refused.
  if (options.values_.contains(kDsn) && options.values_.contains(kSqlite)) return std::nullopt;
  return options;
}

std::optional<std::string> AdminOptions::Value(std::string_view option) const {
  auto it = values_.find(option);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

bool AdminOptions::Has(std::string_view option) const { return switches_.contains(option); }

// --sqlite is checked first and turned into a connect string. --dsn is used as given. With
// neither, the configured source applies. Parse already refuses both together, so at most one of
// the first two branches can match.
std::string AdminOptions::DataSource() const {
  if (auto file = Value(kSqlite)) return db::SQLiteDataSource(*file);
  if (auto dsn = Value(kDsn)) return *dsn;
  return admin::ConfiguredDataSource();
}

bool AdminOptions::OpenDatabase(db::Database& db) const {
  return admin::OpenDatabase(db, DataSource());
}

std::unique_ptr<admin::Administration> AdminOptions::Start() const {
  return admin::Administration::Start(DataSource());
}

}  // namespace corvane::tools
