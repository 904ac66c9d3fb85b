# How the extension module is linked so that it runs on systems older than the build
# machine and beside any other module in the same process.
#
# Every symbol that comes from a static archive (libyaml, the core's layers, a static C++
# runtime) stays private to the module, and the module's own code exports nothing but
# its entry point, so another extension with its own libyaml or runtime never meets ours.
#
# The C++ runtime: libstdc++ is a system library that every manylinux policy allows, and
# linking it dynamically asks the least of the system. Linked statically it would bring
# calls that only newer C libraries have (arc4random, from glibc 2.36, comes with its
# string and exception code; _dl_find_object, 2.35, with its unwinder), so the wheel
# would need a newer system than with the shared library (manylinux_2_36 against 2_34 on
# a glibc 2.36 build machine). libc++ is no system library on Linux: it is linked in.
# A sanitizer build keeps the shared runtime, whose operators its allocator checks replace.
option(VORELM_STATIC_RUNTIME "Link the C++ runtime into the module (Linux; the default with libc++)"
       ${VORELM_USES_LIBCXX})

function(vorelm_link_privately target)
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
    return()
  endif()
  target_link_options(${target} PRIVATE "LINKER:--exclude-libs,ALL")
  if(VORELM_STATIC_RUNTIME AND NOT VORELM_SANITIZE)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()
