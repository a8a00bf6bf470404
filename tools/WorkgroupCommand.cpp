// corvane workgroup show|edit: the workgroup record, as the administrator
// program's workgroup sheet shows and saves it.
#include <cstdio>
#include <memory>
#include <string>

#include "admin/model/Administration.h"
#include "admin/model/Validation.h"
#include "admin/model/WorkgroupStore.h"
#include "db/Database.h"
#include "db/Workgroup.h"
#include "platform/strings/StringIds.h"
#include "platform/ui/MessageBox.h"
#include "tools/AdminOptions.h"
#include "tools/Command.h"

namespace corvane::tools {
namespace {

using namespace corvane::strings;

// Exit code 2 marks an argument error, and 1 marks a failure to read or save.
int Usage() {
  std::fputs(
      "usage: corvane workgroup show [SOURCE]\n"
      "       corvane workgroup edit [SOURCE] [--name NAME] [--login-name LOGIN]\n"
      "                              [--login-password PASSWORD] [--address ADDRESS]\n"
      "SOURCE: --dsn NAME|CONNECTSTRING or --sqlite FILE; without it, the data source\n"
      "        the administrator program is configured with (Storage/DataSourceName).\n"
      "edit changes the given fields; on a database without a workgroup it creates\n"
      "the workgroup, and then every field must be given.\n",
      stderr);
  return 2;
}

void PrintField(int label, const std::string& value) {
  // The label plus its colon is left-aligned in 16 bytes, the same width as the ID line above.
  std::printf("%-16s %s\n", (admin::PlainLabel(label) + ":").c_str(), value.c_str());
}

int Show(db::Database& db) {
  if (!db::LoadWorkgroup(db, false)) return 1;
  // This relies on LoadWorkgroup having set db::Workgroup::Current() when it succeeds.
  const db::Workgroup& workgroup = *db::Workgroup::Current();
  std::printf("%-16s %d\n", "ID:", workgroup.ID);
  PrintField(IDS_ADMIN_LABEL_NAME, workgroup.Name);
  PrintField(IDS_ADMIN_LABEL_LOGIN_NAME, workgroup.LoginName);
  PrintField(IDS_ADMIN_LABEL_LOGIN_PASSWORD, workgroup.LoginPassword);
  PrintField(IDS_ADMIN_LABEL_ADDRESS, workgroup.Address);
  return 0;
}

int Edit(db::Database& db, const AdminOptions& options) {
  bool exists = false;
  try {
    // HasWorkgroup can throw a DBException, which is reported as a load failure with exit 1.
    exists = admin::HasWorkgroup(db);
  } catch (const db::DBException&) {
    ui::ShowMessage(IDS_LOAD_WORKGROUP_FAILED);
    return 1;
  }
  // A workgroup made here is the current one while the command runs.
  std::unique_ptr<db::Workgroup> created;
  if (exists) {
    if (!db::LoadWorkgroup(db, true)) return 1;
  } else {
    created = std::make_unique<db::Workgroup>();
  }
  db::Workgroup& workgroup = *db::Workgroup::Current();
  // Each option replaces only its own field; for a new workgroup, fields that are not given keep
  // their default-constructed values.
  workgroup.Name = options.Value("--name").value_or(workgroup.Name);
  workgroup.LoginName = options.Value("--login-name").value_or(workgroup.LoginName);
  workgroup.LoginPassword = options.Value("--login-password").value_or(workgroup.LoginPassword);
  workgroup.Address = options.Value("--address").value_or(workgroup.Address);

  auto refusal = admin::CheckWorkgroupName(workgroup.Name);
  // The address check runs only when the name passes, so at most one refusal is shown.
  if (!refusal)
    refusal = admin::CheckWorkgroupAddress(workgroup.LoginName, workgroup.LoginPassword,
                                           workgroup.Address);
  if (refusal) {
    admin::ShowRefusal(*refusal);
    return 1;
  }
  const bool saved =
      exists ? admin::SaveWorkgroup(db, workgroup) : admin::CreateWorkgroup(db, workgroup);
  return saved ? 0 : 1;
}

}  // namespace

int RunWorkgroupCommand(const Arguments& args) {
  const std::string command = args.empty() ? std::string() : args[0];
  std::optional<AdminOptions> options;
  if (command == "show")
    options = AdminOptions::Parse(args, {}, {});
  else if (command == "edit")
    options = AdminOptions::Parse(args, {"--name", "--login-name", "--login-password", "--address"},
                                  {});
  // An unknown or missing subcommand, or options that Parse rejects, lead to the usage text before
  // any database is opened.
  if (!options) return Usage();
  db::Database db;
  if (!options->OpenDatabase(db)) return 1;
  // Only show or edit can reach this line.
  return command == "show" ? Show(db) : Edit(db, *options);
}

}  // namespace corvane::tools
