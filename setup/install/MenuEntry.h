#pragma once

#include <string>

namespace corvane::setup {

// Puts the administrator program into the desktop's menu: the file
// CRVAdmin.desktop in `applicationsDir`, replacing an earlier one, starting
// `program` in `workingDir`. False when the file cannot be written.
bool WriteAdministratorMenuEntry(const std::string& applicationsDir, const std::string& program,
                                 const std::string& workingDir);

}  // namespace corvane::setup
