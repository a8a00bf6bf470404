#pragma once

#include <QStringList>

namespace corvane::setup {

// crvsetup --unattended: takes the answers from options or an answers file
// (INI), stores them as the wizard does and runs the installation without
// windows, its messages going to stderr. `arguments` are the program's
// arguments after "--unattended". Returns 0 on success, the reason code
// (+ 100 for a malformed command, see Usage) otherwise.
int RunUnattended(const QStringList& arguments);

}  // namespace corvane::setup
