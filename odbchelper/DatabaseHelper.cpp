/*
 * Prepares the database during setup through one connection, db_. Open connects to a named data
 * source. CreateWorkgroup opens it and makes sure Workgroups has a row. AddUser then adds the
 * installing user on that same still-open connection and closes it. ValidDB probes whether a data
 * source holds the workgroup tables. DataSourceNames lists the data sources the ODBC driver
 * manager knows, for filling a combo box. Database failures are logged and shown to the user.
 */
#include "odbchelper/DatabaseHelper.h"

#include <sql.h>
#include <sqlext.h>

#include <QComboBox>
#include <QSettings>

#include "db/Recordsets.h"
#include "platform/log/Log.h"
#include "platform/strings/Strings.h"
#include "platform/ui/MessageBox.h"

namespace corvane::odbchelper {

using strings::IDS_ODBC_LOAD_USERS_FAILED;
using strings::IDS_ODBC_LOAD_WORKGROUP_FAILED;
using strings::IDS_ODBC_LOCATE_FAILED;
using strings::IDS_ODBC_OPEN_FAILED;

bool DatabaseHelper::Open(const std::string& dataSourceName) {
  // Closing first lets Open be called again while a connection is already open.
  db_.Close();
  try {
    db_.Open(dataSourceName, "ODBC;");
    return true;
  } catch (const db::DBException& e) {
    log::Line("crvodbc: " + std::string(e.what()));
    ui::ShowMessage(IDS_ODBC_OPEN_FAILED, ui::Buttons::Ok, ui::Icon::Stop);
    return false;
  }
}

bool DatabaseHelper::CreateWorkgroup(const setup::InstallAnswers& answers) {
  // On success db_ stays open, so AddUser can run on it afterwards.
  if (!Open(answers.dataSourceName)) return false;
  try {
    db::WorkgroupRecordset workgroups(db_);
    workgroups.Open(db::OpenType::Dynaset);
    // A row is added only to an empty Workgroups table; an existing workgroup is left as it is.
    if (workgroups.IsEOF()) {
      // The workgroup's name is left to the administrator.
      workgroups.AddNew();
      workgroups.m_LoginName = answers.loginName;
      workgroups.m_LoginPassword = answers.loginPassword;
      workgroups.m_Address = answers.address;
      workgroups.Update();
    }
    workgroups.Close();
    return true;
  } catch (const db::DBException& e) {
    log::Line("crvodbc: " + std::string(e.what()));
    ui::ShowMessage(IDS_ODBC_LOAD_WORKGROUP_FAILED);
    return false;
  }
}

// Uses db_ as Open or CreateWorkgroup left it, and closes it on every path before returning.
bool DatabaseHelper::AddUser(const setup::InstallAnswers& answers) {
  bool added = true;
  try {
    db::UserRecordset users(db_);
    users.Open(db::OpenType::Dynaset);
    bool present = false;
    // Stops at the first user with the same mailbox; Open stands on EOF for an empty table, so no
    // row is read then.
    for (; !users.IsEOF() && !present; users.MoveNext()) present = users.m_Mailbox == answers.mailbox;
    if (!present) {
      users.AddNew();
      users.m_Name = answers.userName;
      users.m_Mailbox = answers.mailbox;
      users.m_Active = true;
      users.Update();
      // The key the insert gave, not the last row's: another machine may
      // add a user at the same time.
      QSettings settings(QString::fromUtf8(strings::Text(strings::IDS_REGISTRY_MAKER)),
                         QStringLiteral("Corvane"));
      // Update has written the new row's key into m_ID, as FixedRecordset does for the ID column.
      settings.setValue(QStringLiteral("Details/UserID"), users.m_ID);
      settings.sync();
    }
    users.Close();
  } catch (const db::DBException& e) {
    log::Line("crvodbc: " + std::string(e.what()));
    ui::ShowMessage(IDS_ODBC_LOAD_USERS_FAILED);
    added = false;
  }
  db_.Close();
  return added;
}

// Valid means the Workgroups table can be queried; a failing query shows no message, unlike a
// failed connection.
bool DatabaseHelper::ValidDB(const std::string& dataSourceName) {
  if (!Open(dataSourceName)) return false;
  bool valid = true;
  try {
    db::WorkgroupRecordset workgroups(db_);
    workgroups.Open(db::OpenType::Dynaset);
    workgroups.Close();
  } catch (const db::DBException&) {
    valid = false;
  }
  db_.Close();
  return valid;
}

std::vector<std::string> DataSourceNames() {
  std::vector<std::string> names;
  SQLHENV env = SQL_NULL_HENV;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) {
    ui::ShowMessage(IDS_ODBC_LOCATE_FAILED);
    return names;
  }
  // The ODBC version must be set on the environment before the driver manager accepts other calls
  // on it.
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLCHAR name[33];
  SQLCHAR description[255];
  SQLSMALLINT nameLength = 0;
  SQLSMALLINT descriptionLength = 0;
  // Only whole names: a truncated one (success with information) ends the
  // list like an error does.
  for (SQLUSMALLINT direction = SQL_FETCH_FIRST;
       SQLDataSources(env, direction, name, sizeof name, &nameLength, description,
                      sizeof description, &descriptionLength) == SQL_SUCCESS;
       direction = SQL_FETCH_NEXT)
    names.emplace_back(reinterpret_cast<const char*>(name));
  // Freed however the loop ends; every name was already copied into a string.
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return names;
}

void SetupDataSources(QComboBox& comboBox) {
  // Appends to whatever the box already holds; when no environment can be allocated, the message
  // is shown and nothing is added.
  for (const std::string& name : DataSourceNames()) comboBox.addItem(QString::fromStdString(name));
}

}  // namespace corvane::odbchelper
