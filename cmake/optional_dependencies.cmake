# Optional dependencies: one rule for each, written once here.
#
#   zorid3_optional_dependency(NAME PACKAGE TARGET WHAT LEFT_OUT)
#
# gives the cache option ZORID3_WITH_<NAME>:
#   AUTO  (the default) used when find_package(PACKAGE) finds it; when it does
#         not, configure warns, saying what the build leaves out (LEFT_OUT),
#         and goes on: the main build needs only CMake and a compiler;
#   ON    required: configure fails without it (the cross, device, package
#         and CI builds ask for this, so that none loses it silently);
#   OFF   not used, even where it is installed.
# and the interface target zorid3_with_<name>, which every target that uses
# the C++ layer links: it brings the library (TARGET) when it is used, and
# the compile definition ZORID3_HAVE_<NAME>=1, or ZORID3_HAVE_<NAME>=0 when
# not, so that code asks `#if ZORID3_HAVE_<NAME>`.  ZORID3_HAVE_<NAME> (1 or
# 0) is set for the CMake files too.
function(zorid3_optional_dependency name package target what left_out)
  string(TOLOWER ${name} lower)
  set(option ZORID3_WITH_${name})
  set(${option} AUTO CACHE STRING "Use ${what}: AUTO (when found), ON (required), OFF")
  set_property(CACHE ${option} PROPERTY STRINGS AUTO ON OFF)
  string(TOUPPER "${${option}}" mode)
  if(mode STREQUAL "AUTO")
    find_package(${package})
  elseif(mode MATCHES "^(ON|YES|TRUE|1)$")
    find_package(${package})
    if(NOT ${package}_FOUND)
      message(FATAL_ERROR "${option} is ON and ${what} was not found (for a cross build: the target's "
                          "package, e.g. zlib1g-dev:armhf); without it: ${left_out}")
    endif()
  elseif(mode MATCHES "^(OFF|NO|FALSE|0)$")
    set(${package}_FOUND FALSE)
  else()
    message(FATAL_ERROR "${option} is '${${option}}': AUTO, ON or OFF")
  endif()

  add_library(zorid3_with_${lower} INTERFACE)
  if(${package}_FOUND)
    set(have 1)
    target_link_libraries(zorid3_with_${lower} INTERFACE ${target})
    message(STATUS "${option}: ${what} is used")
  else()
    set(have 0)
    if(mode STREQUAL "AUTO")
      message(WARNING "${what} not found, so this build leaves it out: ${left_out}.  "
                      "Install it, or set ${option}=OFF to build without it on purpose.")
    else()
      message(STATUS "${option} is OFF: ${left_out}")
    endif()
  endif()
  target_compile_definitions(zorid3_with_${lower} INTERFACE ZORID3_HAVE_${name}=${have})
  set(ZORID3_HAVE_${name} ${have} PARENT_SCOPE)
endfunction()
