# GoogleTest from Debian's source package, built with the same compiler and flags as
# the code under test (the mingw build has no prebuilt library).
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
include(GoogleTest)

# tu_gtest_target(target): links GoogleTest and sees the sources and the tests' headers.
function(tu_gtest_target target)
  target_link_libraries(${target} PRIVATE GTest::gtest_main GTest::gmock)
  target_include_directories(${target} PRIVATE ${TU_SOURCE_DIR}/src ${TU_SOURCE_DIR}/tests)
endfunction()

# tu_add_gtest(target): tu_gtest_target, and one ctest entry per test case natively;
# under the cross build the whole executable is one ctest entry run through Wine
# (listing the cases would start Wine once more at build time).
function(tu_add_gtest target)
  tu_gtest_target(${target})
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${target} COMMAND ${target})
  else()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
