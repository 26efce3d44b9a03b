# GoogleTest from Debian's source package, built with the same compiler and flags as
# the code under test (the mingw build has no prebuilt library).
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
include(GoogleTest)

# TU_TEST_RUN: what every test's command starts with (tests/support/own-records), so that
# each test, run by the suite or alone with ctest -R, has records and a home of its own and
# never writes into the user's history or reads the user's TALVEN_UNIT_HISTORY. Under the
# cross build HOME stays one folder of the build's, which the Wine prefixes link into.
set(TU_TEST_RUN ${TU_SOURCE_DIR}/tests/support/own-records)
if(CMAKE_CROSSCOMPILING)
  list(APPEND TU_TEST_RUN --home ${CMAKE_BINARY_DIR}/test-home)
endif()

# tu_gtest_target(target): links GoogleTest and sees the sources and the tests' headers.
# Its cases run through TU_TEST_RUN (before Wine under the cross build): the test
# discovery and add_test take a target's CROSSCOMPILING_EMULATOR as the command's start.
function(tu_gtest_target target)
  target_link_libraries(${target} PRIVATE GTest::gtest_main GTest::gmock)
  target_include_directories(${target} PRIVATE ${TU_SOURCE_DIR}/src ${TU_SOURCE_DIR}/tests)
  set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR ${TU_TEST_RUN}
                                         ${CMAKE_CROSSCOMPILING_EMULATOR})
endfunction()

# tu_add_gtest(target [LABELS label] [RUN_SERIAL]): tu_gtest_target, and one ctest
# entry per test case natively, each with the label (unit, pty or slow);
# RUN_SERIAL for cases that assert elapsed time, so no other test loads the machine
# meanwhile. Under the cross build the whole executable is one ctest entry run through
# Wine (listing the cases would start Wine once more at build time).
function(tu_add_gtest target)
  cmake_parse_arguments(arg "RUN_SERIAL" "" "LABELS" ${ARGN})
  tu_gtest_target(${target})
  # One label natively: gtest_discover_tests flattens a list into separate words.
  list(LENGTH arg_LABELS n)
  if(n GREATER 1 AND NOT CMAKE_CROSSCOMPILING)
    message(FATAL_ERROR "tu_add_gtest(${target}): one label only")
  endif()
  set(props LABELS "${arg_LABELS}")
  if(arg_RUN_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES LABELS "wine;${arg_LABELS}")
  else()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         NO_PRETTY_VALUES PROPERTIES ${props})
  endif()
endfunction()
