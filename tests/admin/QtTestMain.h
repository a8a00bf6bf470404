#pragma once

#include <QApplication>
#include <QTest>

#include "tests/support/TestEnvironment.h"

// Leaks inside the ODBC drivers' own error paths and in the D-Bus library
// that Qt's X11 platform loads are not ours to mend; the rest stays under
// the leak checker.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:psqlodbcw.so\nleak:psqlodbca.so\nleak:libsqlite3odbc\nleak:libdbus-1.so\n";
}

// Include once per binary, in the file that uses CORVANE_QTEST_MAIN.
// main() for a Qt Test binary: the test environment first (offscreen
// platform, the project's ODBC driver list), then the application.
#define CORVANE_QTEST_MAIN(TestClass)                  \
  int main(int argc, char** argv) {                    \
    corvane::test::PrepareTestEnvironment();           \
    QApplication app(argc, argv);                      \
    TestClass test;                                    \
    return QTest::qExec(&test, argc, argv);            \
  }
