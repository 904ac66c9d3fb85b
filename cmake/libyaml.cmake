# libyaml, which reads the built-in protocol descriptions: a module without it could not
# read them, so it must not build. Its static archive is linked where the system has one
# (VORELM_STATIC_LIBYAML), so that the module needs no libyaml at run time and a wheel
# carries no copy of the shared library beside it.

option(VORELM_STATIC_LIBYAML "Link libyaml's static archive into the module when the system has one" ON)

include(cmake/system_packages.cmake)

find_package(PkgConfig QUIET)
if(NOT PkgConfig_FOUND)
  vorelm_missing_packages("pkg-config is missing" "pkg-config libyaml-dev" "pkg-config libyaml")
endif()
pkg_check_modules(YAML QUIET yaml-0.1)
if(NOT YAML_FOUND)
  vorelm_missing_packages("libyaml is missing (pkg-config finds no yaml-0.1)" "libyaml-dev" "libyaml")
endif()

add_library(vorelm_yaml INTERFACE)
target_include_directories(vorelm_yaml INTERFACE ${YAML_INCLUDE_DIRS})
if(VORELM_STATIC_LIBYAML)
  find_library(VORELM_YAML_ARCHIVE NAMES libyaml.a HINTS ${YAML_LIBRARY_DIRS})
endif()
if(VORELM_YAML_ARCHIVE)
  target_link_libraries(vorelm_yaml INTERFACE "${VORELM_YAML_ARCHIVE}")
else()
  target_link_directories(vorelm_yaml INTERFACE ${YAML_LIBRARY_DIRS})
  target_link_libraries(vorelm_yaml INTERFACE ${YAML_LIBRARIES})
endif()
