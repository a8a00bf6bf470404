#include <gtest/gtest.h>

#include "tests/support/TestEnvironment.h"

// Leaks inside the ODBC drivers' own error paths, and fontconfig's cache
// that a test showing widgets loads, are not ours to mend; the rest of the
// process stays under the leak checker.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:psqlodbcw.so\nleak:psqlodbca.so\nleak:libsqlite3odbc\nleak:libfontconfig\n";
}

int main(int argc, char** argv) {
  corvane::test::PrepareTestEnvironment();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
