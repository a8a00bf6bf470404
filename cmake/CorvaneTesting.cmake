include(GoogleTest)

# Every test process sees the project's own ODBC driver list instead of the
# system one (Debian's names files that do not exist and logs into /tmp), the
# database cluster started by the "pg" fixture, and Qt's offscreen platform.
set(CORVANE_TEST_ENVIRONMENT
  "ODBCSYSINI=${CORVANE_TEST_ROOT}/odbc"
  "ODBCINI=${CORVANE_TEST_ROOT}/odbc/odbc.ini"
  "CORVANE_TEST_PG=${CORVANE_TEST_ROOT}/pg/connect"
  "CORVANE_SCHEMA_DIR=${PROJECT_SOURCE_DIR}/schema"
  "QT_QPA_PLATFORM=offscreen"
  "ASAN_OPTIONS=detect_leaks=0"
)

# corvane_add_test(NAME SOURCES files... LIBS libs... [DATABASE] [TIMEOUT s])
#   A GoogleTest binary whose cases are registered one by one with CTest.
#   DATABASE: the cases need the PostgreSQL test cluster (a CTest fixture).
function(corvane_add_test name)
  cmake_parse_arguments(T "DATABASE" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set(props ENVIRONMENT "${CORVANE_TEST_ENVIRONMENT}" TIMEOUT ${T_TIMEOUT})
  if(T_DATABASE)
    list(APPEND props FIXTURES_REQUIRED "pgcluster")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ${props})
endfunction()
