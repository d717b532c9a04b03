# Install the built library into a fresh prefix, move the prefix elsewhere
# (the installed files must not depend on where they were put), then build
# consumer.c against it through pkg-config and through find_package, and run
# both programs.
#
# cmake -DPARAMS=<file> [-DCONFIG=<config>] -P install_test.cmake
# PARAMS sets BUILD_DIR, WORK_DIR, SOURCE_DIR, C_COMPILER, C_FLAGS,
# TOOLCHAIN_FILE, EMULATOR, PKG_CONFIG and WITH_SLAB.
include(${PARAMS})

include(${CMAKE_CURRENT_LIST_DIR}/../run_command.cmake)

function(expect_ok program)
  run(${CMAKE_COMMAND} -E env ${ARGN} ${EMULATOR} ${program})
  if(NOT run_output MATCHES "installed zorid3tag [0-9.]+ ok")
    message(FATAL_ERROR "${program} printed:\n${run_output}")
  endif()
endfunction()

set(staged ${WORK_DIR}/staged)
set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

set(config_args)
if(CONFIG)
  set(config_args --config ${CONFIG})
endif()

# The library and its development files, without the stand-in.
foreach(component runtime devel)
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${staged} --component ${component} ${config_args})
endforeach()
file(GLOB_RECURSE installed RELATIVE ${staged} ${staged}/*)
foreach(want include/zorid3tag.h include/zorid3tag_version.h include/zorid3tag.hpp include/zorid3/text.hpp include/zorid3/tables.hpp pkgconfig/zorid3tag.pc cmake/zorid3tag/zorid3tagConfig.cmake
        cmake/zorid3tag/zorid3tagConfigVersion.cmake libzorid3tag.so libzorid3tag.so.2)
  if(NOT installed MATCHES "(^|;)([^;]*/)?${want}(;|$)")
    message(FATAL_ERROR "not installed: ${want}\ninstalled: ${installed}")
  endif()
endforeach()
if(installed MATCHES "zorid3slab")
  message(FATAL_ERROR "the stand-in was installed with the library: ${installed}")
endif()
# The lintian overrides belong to the Debian package, not to an install of one's own.
if(installed MATCHES "lintian")
  message(FATAL_ERROR "a private install holds lintian files: ${installed}")
endif()

# Text files must carry no path of this build.
foreach(file IN LISTS installed)
  if(file MATCHES "\\.(pc|cmake|h)$")
    file(READ ${staged}/${file} text)
    foreach(dir ${BUILD_DIR} ${SOURCE_DIR} ${staged})
      string(FIND "${text}" "${dir}" at)
      if(NOT at EQUAL -1)
        message(FATAL_ERROR "${file} refers to ${dir}")
      endif()
    endforeach()
  endif()
endforeach()

if(WITH_SLAB)
  # The stand-in's run-time library, then its header, link and CMake targets.
  foreach(component slab slab_devel)
    run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${staged} --component ${component} ${config_args})
  endforeach()
endif()
file(RENAME ${staged} ${prefix})

file(GLOB pc_file ${prefix}/*/pkgconfig/zorid3tag.pc ${prefix}/*/*/pkgconfig/zorid3tag.pc)
get_filename_component(pc_dir "${pc_file}" DIRECTORY)
get_filename_component(libdir "${pc_dir}" DIRECTORY)

# The CMake way: a separate project finds the package under the prefix.
set(cmake_args -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_BUILD_TYPE=Debug)
if(C_FLAGS)
  list(APPEND cmake_args "-DCMAKE_C_FLAGS=${C_FLAGS}")
endif()
if(TOOLCHAIN_FILE)
  list(APPEND cmake_args -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE} -DCMAKE_FIND_ROOT_PATH=${prefix})
endif()
run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/consumer-cmake ${cmake_args})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer-cmake)
# The build tree's run path finds the library.
expect_ok(${WORK_DIR}/consumer-cmake/consumer)

# The pkg-config way, with the prefix's pkgconfig folder as the only one.
if(NOT PKG_CONFIG)
  message("SKIPPED: the pkg-config way (no pkg-config found); the CMake way passed")
  return()
endif()
set(pc_env PKG_CONFIG_LIBDIR=${pc_dir} PKG_CONFIG_PATH= PKG_CONFIG_SYSROOT_DIR=)
run(${CMAKE_COMMAND} -E env ${pc_env} ${PKG_CONFIG} --modversion zorid3tag)
string(STRIP "${run_output}" version)
if(NOT version VERSION_GREATER_EQUAL 2 OR version VERSION_GREATER_EQUAL 3)
  message(FATAL_ERROR "pkg-config gives version ${version}")
endif()
run(${CMAKE_COMMAND} -E env ${pc_env} ${PKG_CONFIG} --cflags --libs zorid3tag)
separate_arguments(pc_flags UNIX_COMMAND "${run_output}")
separate_arguments(c_flags UNIX_COMMAND "${C_FLAGS}")
run(${C_COMPILER} ${c_flags} -std=c11 -Wall -Wextra -Werror -pedantic "-DZORID3_EXPECT_VERSION=\"${version}\""
    ${SOURCE_DIR}/consumer.c
    -o ${WORK_DIR}/consumer-pc ${pc_flags})
expect_ok(${WORK_DIR}/consumer-pc LD_LIBRARY_PATH=${libdir})
message("installed, moved, built and ran through find_package and pkg-config: ${prefix}")
