# Captures the values reported by full_version() when the build is configured:
# git commit data (or placeholders outside a checkout), build time, compiler and
# target. They become compile definitions of the one source file that reports them:
# the build time changes at every configuration, and any file that saw it would be
# compiled again each time.
find_package(Git QUIET)

function(vorelm_git out)
  set(value "unknown")
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} ${ARGN}
                    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
                    OUTPUT_VARIABLE result RESULT_VARIABLE status
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(status EQUAL 0 AND NOT result STREQUAL "")
      set(value "${result}")
    endif()
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

vorelm_git(VORELM_GIT_SHA rev-parse HEAD)
vorelm_git(VORELM_GIT_BRANCH rev-parse --abbrev-ref HEAD)
vorelm_git(VORELM_GIT_DESCRIBE describe --always --tags --dirty)
vorelm_git(VORELM_GIT_COMMIT_EPOCH log -1 --format=%ct)
if(VORELM_GIT_SHA STREQUAL "unknown")
  set(VORELM_GIT_SHA "0000000000000000000000000000000000000000")
endif()

string(TIMESTAMP VORELM_BUILD_TIME "%Y-%m-%dT%H:%M:%S.%fZ" UTC)
if(VORELM_GIT_COMMIT_EPOCH MATCHES "^[0-9]+$")
  # CMake's TIMESTAMP cannot format an arbitrary epoch; a tiny conversion does.
  math(EXPR days "${VORELM_GIT_COMMIT_EPOCH} / 86400")
  math(EXPR secs "${VORELM_GIT_COMMIT_EPOCH} % 86400")
  set(VORELM_GIT_COMMIT_SECONDS_OF_DAY ${secs})
  set(VORELM_GIT_COMMIT_DAYS ${days})
else()
  set(VORELM_GIT_COMMIT_SECONDS_OF_DAY 0)
  set(VORELM_GIT_COMMIT_DAYS 0)
endif()

string(TOLOWER "${CMAKE_BUILD_TYPE}" build_type)
if(build_type MATCHES "^(release|relwithdebinfo|minsizerel)$")
  set(VORELM_PROFILE "release")
else()
  set(VORELM_PROFILE "debug")
endif()

if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(VORELM_COMPILER_NAME "g++")
elseif(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(VORELM_COMPILER_NAME "clang++")
else()
  set(VORELM_COMPILER_NAME "${CMAKE_CXX_COMPILER_ID}")
endif()

execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine
                OUTPUT_VARIABLE VORELM_TARGET OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(VORELM_TARGET STREQUAL "")
  set(VORELM_TARGET "${CMAKE_SYSTEM_PROCESSOR}-unknown-${CMAKE_SYSTEM_NAME}")
endif()

set(VORELM_FEATURES "")
if(VORELM_SANITIZE)
  list(APPEND VORELM_FEATURES "sanitize")
endif()
if(VORELM_PORTABLE)
  list(APPEND VORELM_FEATURES "portable")
endif()
if(VORELM_FEATURES)
  list(JOIN VORELM_FEATURES "," VORELM_FEATURES)
else()
  set(VORELM_FEATURES "default")
endif()

set(VORELM_BUILD_INFO_DEFINITIONS
  VORELM_BUILD_TIME="${VORELM_BUILD_TIME}"
  VORELM_GIT_SHA="${VORELM_GIT_SHA}"
  VORELM_GIT_BRANCH="${VORELM_GIT_BRANCH}"
  VORELM_GIT_DESCRIBE="${VORELM_GIT_DESCRIBE}"
  VORELM_GIT_COMMIT_DAYS=${VORELM_GIT_COMMIT_DAYS}
  VORELM_GIT_COMMIT_SECONDS_OF_DAY=${VORELM_GIT_COMMIT_SECONDS_OF_DAY}
  VORELM_COMPILER_NAME="${VORELM_COMPILER_NAME}"
  VORELM_COMPILER_VERSION="${CMAKE_CXX_COMPILER_VERSION}"
  VORELM_TARGET="${VORELM_TARGET}"
  VORELM_PROFILE="${VORELM_PROFILE}"
  VORELM_FEATURES="${VORELM_FEATURES}")
