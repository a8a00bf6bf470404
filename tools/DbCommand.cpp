// corvane db init (--sqlite FILE | DATASOURCE)
// corvane db show (--sqlite FILE | DATASOURCE)
// corvane db upgrade (--sqlite FILE | DATASOURCE)
#include <cstdio>
#include <filesystem>
#include <string>

#include "db/Database.h"
#include "db/SQLiteFile.h"
#include "db/Workgroup.h"
#include "platform/strings/Strings.h"
#include "platform/ui/MessageBox.h"
#include "schema/SchemaText.h"
#include "tools/Command.h"

namespace corvane::tools {
namespace {

// Exit code 2 marks a usage error, as the command groups agree.
int Usage() {
  std::fputs(
      "usage: corvane db init (--sqlite FILE | DATASOURCE)\n"
      "       corvane db show (--sqlite FILE | DATASOURCE)\n"
      "       corvane db upgrade (--sqlite FILE | DATASOURCE)\n"
      "DATASOURCE is an ODBC data source name or a complete connect string.\n",
      stderr);
  return 2;
}

// dataSource is what Open receives and shownName is what messages print. sqliteFile stays empty
// unless --sqlite was given.
struct Target {
  std::string dataSource;
  std::string shownName;
  std::string sqliteFile;  // empty for a data source
};

// args[0] is the subcommand and is not checked here. Only two shapes are accepted: "x --sqlite
// FILE" (three words) or "x NAME" (two words). A NAME that starts with "--" is refused, so
// "--sqlite" with no file is never taken as a data source name.
bool ParseTarget(const Arguments& args, Target& target) {
  if (args.size() == 3 && args[1] == "--sqlite") {
    target.sqliteFile = args[2];
    target.dataSource = db::SQLiteDataSource(args[2]);
    target.shownName = args[2];
    return true;
  }
  if (args.size() == 2 && !args[1].starts_with("--")) {
    target.dataSource = target.shownName = args[1];
    return true;
  }
  return false;
}

int Init(const Target& target) {
  // An existing file is never opened and given new tables; only a path that does not exist yet can
  // be initialised.
  if (!target.sqliteFile.empty() && std::filesystem::exists(target.sqliteFile)) {
    ui::ShowMessage(strings::IDS_CMD_FILE_EXISTS, target.shownName);
    return 1;
  }
  try {
    db::Database db;
    db.Open(target.dataSource);
    schema::CreateTables(db);
  } catch (const db::DBException& e) {
    ui::ShowText(strings::Format(strings::IDS_CMD_DB_CREATE_FAILED, target.shownName) + " " +
                 e.what());
    // Removes the file at that path after a failed create, so running init again is not refused by
    // the existence check above.
    if (!target.sqliteFile.empty()) std::filesystem::remove(target.sqliteFile);
    return 1;
  }
  std::printf("%s\n", strings::Format(strings::IDS_CMD_DB_CREATED, target.shownName).c_str());
  return 0;
}

// Opens an existing database; false after telling why not.
bool OpenExisting(const Target& target, db::Database& db) {
  // Used by show and upgrade: when a SQLite file is named but absent, this reports it before any
  // Open is tried.
  if (auto file = db::MissingSQLiteFile(target.dataSource)) {
    ui::ShowMessage(strings::IDS_CMD_FILE_MISSING, *file);
    return false;
  }
  try {
    db.Open(target.dataSource);
  } catch (const db::DBException& e) {
    ui::ShowText(strings::Format(strings::IDS_OPEN_DATASOURCE_FAILED, target.shownName) + " " +
                 e.what());
    return false;
  }
  return true;
}

int Show(const Target& target) {
  db::Database db;
  if (!OpenExisting(target, db)) return 1;
  // Workgroup::Current is dereferenced below, so it relies on LoadWorkgroup having succeeded. Each
  // failed load returns 1.
  if (!db::LoadWorkgroup(db, false)) return 1;
  db::UserList users;
  if (!db::LoadUsers(users, db, false, true)) return 1;
  const db::Workgroup& wg = *db::Workgroup::Current();
  std::printf("Workgroup %d: %s\n  Address:    %s\n  Login name: %s\n", wg.ID, wg.Name.c_str(),
              wg.Address.c_str(), wg.LoginName.c_str());
  std::printf("Users (%zu, %d active):\n", users.Size(), db::CountActiveUsers(users));
  for (const auto& user : users)
    std::printf("  %3d  %-24s %-32s %s\n", user->ID, user->Name.c_str(),
                db::GetMailAddress(*user).c_str(), user->Active ? "active" : "inactive");
  return 0;
}

// Maps the upgrade outcome to a string ID. NothingEnforced, and any value outside the three, falls
// through to the last return.
int UpgradeText(schema::UpgradeResult result) {
  switch (result) {
    case schema::UpgradeResult::Upgraded:
      return strings::IDS_CMD_DB_UPGRADED;
    case schema::UpgradeResult::UpToDate:
      return strings::IDS_CMD_DB_UP_TO_DATE;
    case schema::UpgradeResult::NothingEnforced:
      break;
  }
  return strings::IDS_CMD_DB_NOTHING_ENFORCED;
}

int Upgrade(const Target& target) {
  db::Database db;
  if (!OpenExisting(target, db)) return 1;
  schema::UpgradeResult result;
  try {
    result = schema::Upgrade(db);
  } catch (const db::DBException& e) {
    ui::ShowText(strings::Format(strings::IDS_CMD_DB_UPGRADE_FAILED, target.shownName) + " " +
                 e.what());
    return 1;
  }
  // The chosen text is formatted with the shown name, so a --sqlite target reports its file path
  // rather than the connect string.
  std::printf("%s\n", strings::Format(UpgradeText(result), target.shownName).c_str());
  return 0;
}

}  // namespace

int RunDbCommand(const Arguments& args) {
  Target target;
  // The target is parsed before the subcommand is looked at, so a bad target prints usage even for
  // a known subcommand. An unknown subcommand with a good target also ends in usage below.
  if (args.empty() || !ParseTarget(args, target)) return Usage();
  if (args[0] == "init") return Init(target);
  if (args[0] == "show") return Show(target);
  if (args[0] == "upgrade") return Upgrade(target);
  return Usage();
}

}  // namespace corvane::tools
