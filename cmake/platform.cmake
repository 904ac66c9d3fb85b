# Calls that only some systems have, each with a portable path beside it. Which one a
# build takes is decided here, by what the system offers, and written to
# vorelm/platform_config.h; VORELM_PORTABLE forces every portable path, so that CI builds
# and tests them on Linux too.
option(VORELM_PORTABLE "Build the portable paths in place of calls only some systems have" OFF)

include(CheckCXXSymbolExists)
include(CheckCXXSourceCompiles)
if(VORELM_PORTABLE)
  set(VORELM_HAVE_FLOAT_FROM_CHARS OFF)
  set(VORELM_HAVE_MREMAP OFF)
  set(VORELM_HAVE_PTHREAD_GETATTR_NP OFF)
  set(VORELM_HAVE_PTHREAD_GET_STACKADDR_NP OFF)
else()
  # Reading a double whatever the locale: libc++ before 20 has std::from_chars for
  # integers only.
  check_cxx_source_compiles("#include <charconv>
int main() { double d; const char t[] = \"1.5\"; return std::from_chars(t, t + 3, d).ec != std::errc(); }"
                            VORELM_HAVE_FLOAT_FROM_CHARS)
  # Growing a mapping in place (Linux).
  check_cxx_symbol_exists(mremap "sys/mman.h" VORELM_HAVE_MREMAP)
  # The running thread's stack bounds: Linux and other glibc systems, then macOS.
  check_cxx_symbol_exists(pthread_getattr_np "pthread.h" VORELM_HAVE_PTHREAD_GETATTR_NP)
  if(NOT VORELM_HAVE_PTHREAD_GETATTR_NP)
    check_cxx_symbol_exists(pthread_get_stackaddr_np "pthread.h" VORELM_HAVE_PTHREAD_GET_STACKADDR_NP)
  endif()
endif()

# The standard library: libstdc++ is a system library on Linux, libc++ is not (see
# cmake/module_linking.cmake and cmake/googletest.cmake).
check_cxx_source_compiles("#include <version>
#ifndef _LIBCPP_VERSION
#error the standard library is not libc++
#endif
int main() {}" VORELM_USES_LIBCXX)

set(VORELM_PLATFORM_INCLUDE "${CMAKE_CURRENT_BINARY_DIR}/platform_include")
configure_file("${CMAKE_CURRENT_SOURCE_DIR}/cmake/platform_config.h.in"
               "${VORELM_PLATFORM_INCLUDE}/vorelm/platform_config.h")
