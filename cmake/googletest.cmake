# GoogleTest for the C++ tests: the system's build, unless the standard library in use is
# libc++. Debian's prebuilt GoogleTest is compiled against libstdc++ and does not link
# into a libc++ build, so that build compiles it from the sources that the same package
# (libgtest-dev) ships.
include(cmake/system_packages.cmake)
set(VORELM_GTEST_SOURCES "/usr/src/googletest/googletest" CACHE PATH
    "GoogleTest's sources, compiled with the tests when the standard library is libc++")

if(VORELM_USES_LIBCXX)
  if(NOT EXISTS "${VORELM_GTEST_SOURCES}/CMakeLists.txt")
    vorelm_missing_packages("GoogleTest's sources are missing (${VORELM_GTEST_SOURCES})" "libgtest-dev" "googletest")
  endif()
  add_subdirectory("${VORELM_GTEST_SOURCES}" "${CMAKE_CURRENT_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
  # Not our code: our warnings, made errors, are not its concern. Its build names the
  # library GTest::gtest_main, as the system's does.
  set_property(TARGET gtest gtest_main PROPERTY COMPILE_OPTIONS -w)
else()
  find_package(GTest)
  if(NOT GTest_FOUND)
    vorelm_missing_packages("GoogleTest is missing" "libgtest-dev" "googletest")
  endif()
endif()
