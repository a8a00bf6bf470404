#pragma once

#include "setup/install/InstallAnswers.h"

class QComboBox;

// The functions the database helper library crvodbc exports by name. Setup
// loads the library at run time (HelperLibrary) and calls them on its one
// thread. The library keeps one connection between CreateWorkgroup and the
// AddUser that follows it; nothing else is kept between calls.
extern "C" {

// Adds the user of `answers` (userName, mailbox) unless a user has exactly
// that mailbox, storing the new user's key as Details/UserID of the
// settings; closes the connection CreateWorkgroup left open. 1 when the
// user was added or was there, 0 after "Failed to load user table!".
int AddUser(const corvane::setup::InstallAnswers* answers);

// Opens the connection on answers->dataSourceName and adds the workgroup
// row (login name, password, address) when the Workgroups table has none,
// leaving the connection open for AddUser. 1 on success, 0 after a message.
int CreateWorkgroup(const corvane::setup::InstallAnswers* answers);

// Adds the name of every data source to `comboBox`, in the order the driver
// manager lists them, stopping at the first name it cannot give whole.
void SetupDataSources(QComboBox* comboBox);

// 1 when `dataSourceName` opens and holds a Workgroups table, else 0.
int ValidDB(const char* dataSourceName);

}

namespace corvane::odbchelper {
using AddUserFunction = int (*)(const setup::InstallAnswers*);
using CreateWorkgroupFunction = int (*)(const setup::InstallAnswers*);
using SetupDataSourcesFunction = void (*)(QComboBox*);
using ValidDBFunction = int (*)(const char*);
}  // namespace corvane::odbchelper
