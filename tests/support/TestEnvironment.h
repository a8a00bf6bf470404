#pragma once

namespace corvane::test {

// Points this process at the test environment of the build tree: the
// project's own ODBC driver list (Debian's names missing files and logs into
// /tmp), the PostgreSQL test cluster's connect file, and Qt's offscreen
// platform. Values already set in the environment win. Call first in main.
void PrepareTestEnvironment();

}  // namespace corvane::test
