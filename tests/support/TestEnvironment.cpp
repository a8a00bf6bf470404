/*
 * Paths are built from CORVANE_TEST_ROOT at compile time, so every test process finds the build
 * tree's ODBC and cluster files.
 */
#include "tests/support/TestEnvironment.h"

#include <cstdlib>

namespace corvane::test {

void PrepareTestEnvironment() {
  setenv("ODBCSYSINI", CORVANE_TEST_ROOT "/odbc", 0);
  setenv("ODBCINI", CORVANE_TEST_ROOT "/odbc/odbc.ini", 0);
  setenv("CORVANE_TEST_PG", CORVANE_TEST_ROOT "/pg/connect", 0);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
}

}  // namespace corvane::test
