# How the extension module is linked so that it runs on systems older than the build
# machine and beside any other module in the same process.
#
# On Linux the C++ runtime is linked in (VORELM_STATIC_RUNTIME): the module then asks
# nothing of the system's libstdc++ or libc++, whose version symbols would otherwise tie
# a wheel to systems at least as new as the build machine's compiler. Every symbol that
# comes from a static archive (the runtime, libyaml, the core's layers) stays private to
# the module, so another extension with its own libyaml or runtime never meets ours.
# A sanitizer build keeps the shared runtime: its allocator checks replace the shared
# runtime's operators.
function(vorelm_link_privately target)
  if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
    return()
  endif()
  target_link_options(${target} PRIVATE "LINKER:--exclude-libs,ALL")
  if(VORELM_STATIC_RUNTIME AND NOT VORELM_SANITIZE)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()
