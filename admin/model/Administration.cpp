/*
 * Opens the administrator's connection on the configured data source and loads the workgroup and
 * every user into an Administration. Each step shows its own message and, on failure, stops
 * start-up with a null result. The store and SaveWorkgroup then write through that same
 * connection.
 */
#include "admin/model/Administration.h"

#include <QSettings>

#include "admin/model/WorkgroupStore.h"
#include "db/SQLiteFile.h"
#include "platform/strings/StringIds.h"
#include "platform/ui/MessageBox.h"

namespace corvane::admin {

std::string ConfiguredDataSource() {
  QSettings settings(QStringLiteral("Tavrik"), QStringLiteral("Corvane"));
  return settings.value(QStringLiteral("Storage/DataSourceName")).toString().toStdString();
}

bool OpenDatabase(db::Database& db, const std::string& dataSource) {
  if (dataSource.empty()) {
    ui::ShowMessage(strings::IDS_ADMIN_NEED_DATASOURCE);
    return false;
  }
  // Checked before Open, so a mistyped file name is reported instead of producing an empty
  // database.
  if (auto file = db::MissingSQLiteFile(dataSource)) {
    ui::ShowMessage(strings::IDS_CMD_FILE_MISSING, *file);
    return false;
  }
  try {
    db.Open(dataSource, kConnect);
    return true;
  } catch (const db::DBException&) {
    ui::ShowMessage(strings::IDS_ADMIN_OPEN_FAILED);
    return false;
  }
}

// The store keeps only a reference to db_, which is declared before it and so is built first.
Administration::Administration() : store_(db_) {}

std::unique_ptr<Administration> Administration::Start(const std::string& dataSource) {
  std::unique_ptr<Administration> admin(new Administration());
  if (!OpenDatabase(admin->db_, dataSource)) return nullptr;
  if (!db::LoadWorkgroup(admin->db_, true)) return nullptr;
  if (!db::LoadUsers(admin->users_, admin->db_, true, true)) return nullptr;
  return admin;
}

bool Administration::SaveWorkgroup() { return admin::SaveWorkgroup(db_, GetWorkgroup()); }

}  // namespace corvane::admin
