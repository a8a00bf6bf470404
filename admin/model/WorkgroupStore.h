#pragma once

namespace corvane::db {
class Database;
class Workgroup;
}  // namespace corvane::db

// The workgroup row, written through the program's own connection.
namespace corvane::admin {

// Writes Name, Login Name, Login Password and Address to the row with the
// workgroup's ID. When the row is gone or the database fails, shows "Failed
// to save the workgroup ..." and returns false; `workgroup` keeps its values.
bool SaveWorkgroup(db::Database& db, const db::Workgroup& workgroup);

// Whether the Workgroups table holds a row. Throws db::DBException.
bool HasWorkgroup(db::Database& db);

// Inserts `workgroup` as the row of an empty Workgroups table and gives it
// the row's key as ID; failure as for SaveWorkgroup.
bool CreateWorkgroup(db::Database& db, db::Workgroup& workgroup);

}  // namespace corvane::admin
