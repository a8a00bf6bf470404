include(GoogleTest)

# corvane_add_test(NAME SOURCES files... LIBS libs... [DATABASE] [TIMEOUT s])
#   A GoogleTest binary whose cases are registered one by one with CTest as
#   NAME.<case>. Its main (tests/support/TestMain.cpp) points the process at
#   the test environment, so the binary also runs by hand.
#   DATABASE: the cases need the PostgreSQL test cluster (a CTest fixture).
function(corvane_add_test name)
  cmake_parse_arguments(T "DATABASE" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} crvtestmain GTest::gtest GTest::gmock)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set(props TIMEOUT ${T_TIMEOUT})
  if(T_DATABASE)
    list(APPEND props FIXTURES_REQUIRED pgcluster)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    DISCOVERY_MODE PRE_TEST
    TEST_PREFIX "${name}."
    PROPERTIES ${props})
endfunction()

# corvane_add_qtest(NAME SOURCES files... LIBS libs... [DATABASE] [TIMEOUT s])
#   A Qt Test binary (widgets), run by CTest as one test. Its main calls
#   PrepareTestEnvironment before it creates the QApplication (see
#   tests/admin/QtTestMain.h).
function(corvane_add_qtest name)
  cmake_parse_arguments(T "DATABASE" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} crvtestenv Qt6::Test)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
  if(T_DATABASE)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "pgcluster")
  endif()
endfunction()
