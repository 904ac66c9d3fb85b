include_guard(GLOBAL)

# Stops configuring with the command that installs what is missing: `debian` names the
# Debian packages, `homebrew` the Homebrew formulae.
function(vorelm_missing_packages what debian homebrew)
  if(APPLE)
    set(how "brew install ${homebrew}")
  else()
    set(how "apt-get install -y ${debian} (as root), or sudo apt-get install -y ${debian}")
  endif()
  message(FATAL_ERROR "${what}; install it with: ${how}")
endfunction()
