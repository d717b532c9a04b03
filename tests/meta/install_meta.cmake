# Install libzorid3meta's components into a fresh prefix, move the prefix
# elsewhere, build examples/c/nowplaying.c against it through find_package
# and through pkg-config, and run both on a file with a cover.
#
# cmake -DPARAMS=<file> [-DCONFIG=<config>] -P install_meta.cmake
# PARAMS sets BUILD_DIR, WORK_DIR, SOURCE_DIR (the repository), C_COMPILER,
# C_FLAGS, TOOLCHAIN_FILE, EMULATOR and PKG_CONFIG.
include(${PARAMS})
include(${SOURCE_DIR}/tests/run_command.cmake)

set(staged ${WORK_DIR}/staged)
set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(config_args)
if(CONFIG)
  set(config_args --config ${CONFIG})
endif()

foreach(component meta meta_devel)
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${staged} --component ${component} ${config_args})
endforeach()
file(GLOB_RECURSE installed RELATIVE ${staged} ${staged}/*)
list(TRANSFORM installed REPLACE "^.*/(lib|include)/" "\\1/")
list(TRANSFORM installed REPLACE "^lib/[^/]+-linux-[^/]+/" "lib/")
list(SORT installed)
set(want include/zorid3meta.h lib/cmake/zorid3meta/zorid3metaConfig.cmake
    lib/cmake/zorid3meta/zorid3metaConfigVersion.cmake lib/cmake/zorid3meta/zorid3metaTargets.cmake
    lib/libzorid3meta.so lib/libzorid3meta.so.1 lib/libzorid3meta.so.1.1.0 lib/pkgconfig/zorid3meta.pc)
foreach(file IN LISTS want)
  list(FIND installed ${file} at)
  if(at EQUAL -1)
    message(FATAL_ERROR "not installed: ${file}\ninstalled: ${installed}")
  endif()
endforeach()
if(installed MATCHES "zorid3tag|zorid3slab")
  message(FATAL_ERROR "the records library or the stand-in came with libzorid3meta: ${installed}")
endif()
file(RENAME ${staged} ${prefix})
file(GLOB_RECURSE pc_file ${prefix}/*zorid3meta.pc)
get_filename_component(pc_dir "${pc_file}" DIRECTORY)
get_filename_component(libdir "${pc_dir}" DIRECTORY)

set(file ${SOURCE_DIR}/tests/data/meta/eyed3-v24-cover700k.mp3)
function(expect_nowplaying program)
  run(${CMAKE_COMMAND} -E env ${ARGN} ${EMULATOR} ${program} ${file} ${WORK_DIR}/cover.bmp)
  file(SIZE ${WORK_DIR}/cover.bmp size)
  if(NOT run_output MATCHES "^title: Seven hundred kilobytes of cover\n" OR NOT size EQUAL 699894)
    message(FATAL_ERROR "${program} printed\n${run_output}and wrote a cover of ${size} bytes")
  endif()
  file(REMOVE ${WORK_DIR}/cover.bmp)
endfunction()

# The CMake way.
set(cmake_args -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_BUILD_TYPE=Debug
    -DNOWPLAYING=${SOURCE_DIR}/examples/c/nowplaying.c)
if(C_FLAGS)
  list(APPEND cmake_args "-DCMAKE_C_FLAGS=${C_FLAGS}")
endif()
if(TOOLCHAIN_FILE)
  list(APPEND cmake_args -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE} -DCMAKE_FIND_ROOT_PATH=${prefix})
endif()
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/meta/install -B ${WORK_DIR}/consumer-cmake ${cmake_args})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer-cmake)
expect_nowplaying(${WORK_DIR}/consumer-cmake/nowplaying)

# The pkg-config way.
if(NOT PKG_CONFIG)
  message("SKIPPED: the pkg-config way (no pkg-config found); the CMake way passed")
  return()
endif()
set(pc_env PKG_CONFIG_LIBDIR=${pc_dir} PKG_CONFIG_PATH= PKG_CONFIG_SYSROOT_DIR=)
run(${CMAKE_COMMAND} -E env ${pc_env} ${PKG_CONFIG} --cflags --libs zorid3meta)
separate_arguments(pc_flags UNIX_COMMAND "${run_output}")
separate_arguments(c_flags UNIX_COMMAND "${C_FLAGS}")
run(${C_COMPILER} ${c_flags} -std=c11 -Wall -Wextra -Werror -pedantic ${SOURCE_DIR}/examples/c/nowplaying.c
    -o ${WORK_DIR}/nowplaying-pc ${pc_flags})
expect_nowplaying(${WORK_DIR}/nowplaying-pc LD_LIBRARY_PATH=${libdir})

# The README's ten lines (the first C example under "From C"), as written there.
include(${SOURCE_DIR}/tests/readme_block.cmake)
readme_block(${SOURCE_DIR}/README.md "\n## From C\n" "```c" example)
file(WRITE ${WORK_DIR}/ten.c "${example}")
run(${C_COMPILER} ${c_flags} -std=c11 -Wall -Wextra -Werror -pedantic ${WORK_DIR}/ten.c -o ${WORK_DIR}/ten ${pc_flags})
run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${libdir} ${EMULATOR} ${WORK_DIR}/ten ${file})
if(NOT run_output STREQUAL "Big Cover Artist - Seven hundred kilobytes of cover\n")
  message(FATAL_ERROR "the README's libzorid3meta example printed\n${run_output}")
endif()
message("libzorid3meta installed, moved, built against and ran through find_package and pkg-config: ${prefix}")
