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

# What docs/c-api.md gives a C caller: a whole program and the line it builds
# it with; and the README's C++ example.
include(${CMAKE_CURRENT_LIST_DIR}/../readme_block.cmake)
readme_block(${C_API} "\n### A whole program\n" "```c" readme_c)
readme_block(${C_API} "\n### A whole program\n" "```sh" readme_link)
readme_block(${README} "\n## From C++\n" "```cpp" readme_cxx)
string(STRIP "${readme_link}" readme_link)
# The README's C++ build line, and docs/building.md's lines for examples/.
file(READ ${README} readme_text)
if(NOT readme_text MATCHES "`(c\\+\\+ -std=c\\+\\+17 app\\.cpp \\$\\(pkg-config --cflags --libs zorid3cxx\\))`")
  message(FATAL_ERROR "the README's C++ build line is not 'c++ -std=c++17 app.cpp $(pkg-config --cflags --libs zorid3cxx)'")
endif()
set(readme_cxx_link "${CMAKE_MATCH_1}")
readme_block(${BUILDING} "\n### Building examples/ against an installed zorid3tag\n" "```sh" examples_pc)
string(STRIP "${examples_pc}" examples_pc)
if(NOT readme_link MATCHES "^cc (.* )?app\\.c .*\\$\\(pkg-config --cflags --libs zorid3tag\\)")
  message(FATAL_ERROR "c-api.md's link line is not 'cc ... app.c $(pkg-config --cflags --libs zorid3tag) ...': ${readme_link}")
endif()
set(readme_dir ${WORK_DIR}/readme)

set(staged ${WORK_DIR}/staged)
set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(WRITE ${readme_dir}/app.c "${readme_c}")
file(WRITE ${readme_dir}/app.cpp "${readme_cxx}")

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
set(cmake_args -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_BUILD_TYPE=Debug)
if(C_FLAGS)
  list(APPEND cmake_args "-DCMAKE_C_FLAGS=${C_FLAGS}" "-DCMAKE_CXX_FLAGS=${C_FLAGS}")
endif()
if(TOOLCHAIN_FILE)
  list(APPEND cmake_args -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE} -DCMAKE_FIND_ROOT_PATH=${prefix})
endif()
run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/consumer-cmake ${cmake_args} -DREADME_C=${readme_dir}/app.c
    -DREADME_CXX=${readme_dir}/app.cpp -DEXAMPLES=${EXAMPLES})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer-cmake)
# The build tree's run path finds the library.
expect_ok(${WORK_DIR}/consumer-cmake/consumer)

# The whole program of docs/c-api.md reads a file's ID3v2 tag: every text
# frame of a real one, and a tag of no frames (10 bytes) as 10 bytes, not as
# cut short, with audio behind it and alone in its file.
function(expect_readme program)
  set(cases
    "${EXAMPLES}/kid3-v24-taglib-utf16.mp3|0|: 2032\n.*  Lead performer\\(s\\)/Soloist\\(s\\): Kid3 Artist\n"
    "${EXAMPLES}/lame-default.mp3|0|: 279\n.*  Title/songname/content description: Lame title\n"
    "${SOURCE_DIR}/empty-tag.mp3|0|: 10\n$"
    "${SOURCE_DIR}/empty-tag-alone.id3|0|: 10\n$"
    "${EXAMPLES}/id3tool-v11.mp3|1|: -74\n$")
  foreach(c IN LISTS cases)
    string(REPLACE "|" ";" c "${c}")
    list(GET c 0 file)
    list(GET c 1 want_rc)
    list(GET c 2 want)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env ${ARGN} ${EMULATOR} ${program} ${file}
      RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc STREQUAL want_rc OR NOT out MATCHES "^[^\n]*${want}" OR NOT err STREQUAL "")
      message(FATAL_ERROR "c-api.md's program on ${file}: exit ${rc} (want ${want_rc}), printed\n${out}${err}\nwanted ${want}")
    endif()
  endforeach()
endfunction()
expect_readme(${WORK_DIR}/consumer-cmake/readme_c)
# And its C++ example: the properties of a real file, and its cover.
run(${CMAKE_COMMAND} -E env ${EMULATOR} ${WORK_DIR}/consumer-cmake/readme_cxx ${EXAMPLES}/kid3-v24-taglib-utf16.mp3)
if(NOT run_output MATCHES "^ARTIST=Kid3 Artist\nTITLE=[^\n]+\ncover: 1925 bytes\n$")
  message(FATAL_ERROR "the README's C++ example printed:\n${run_output}")
endif()

# The pkg-config way, with the prefix's pkgconfig folder as the only one.
if(NOT PKG_CONFIG)
  message("SKIPPED: the pkg-config way (no pkg-config found); the CMake way passed")
  return()
endif()
# The system's folders come behind it, for what the C++ layer's .pc file
# requires (zlib), but none of them holds a zorid3tag.
execute_process(COMMAND ${PKG_CONFIG} --variable pc_path pkg-config OUTPUT_VARIABLE system_pc OUTPUT_STRIP_TRAILING_WHITESPACE)
set(pc_env "PKG_CONFIG_LIBDIR=${pc_dir}:${system_pc}" PKG_CONFIG_PATH= PKG_CONFIG_SYSROOT_DIR=)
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

# c-api.md's link line as written, but for the compiler, with warnings as
# errors.
string(REGEX REPLACE "^cc " "" readme_link "${readme_link}")
string(REPLACE "pkg-config" "${PKG_CONFIG}" readme_link "${readme_link}")
run(${CMAKE_COMMAND} -E env ${pc_env}
    sh -c "cd '${readme_dir}' && '${C_COMPILER}' ${C_FLAGS} -Wall -Wextra -Werror -pedantic ${readme_link}")
expect_readme(${readme_dir}/app LD_LIBRARY_PATH=${libdir})

# The C++ layer through pkg-config: the README's example by its build line,
# and examples/ by docs/building.md's lines, as written but for the
# compilers.
function(expect_readme_cxx program)
  run(${CMAKE_COMMAND} -E env ${ARGN} ${EMULATOR} ${program} ${EXAMPLES}/kid3-v24-taglib-utf16.mp3)
  if(NOT run_output MATCHES "^ARTIST=Kid3 Artist\nTITLE=[^\n]+\ncover: 1925 bytes\n$")
    message(FATAL_ERROR "the README's C++ example printed:\n${run_output}")
  endif()
endfunction()
function(expect_examples dir)
  run(${CMAKE_COMMAND} -E env ${ARGN} ${EMULATOR} ${dir}/tags ${EXAMPLES}/lame-default.mp3)
  if(NOT run_output MATCHES "Lame title")
    message(FATAL_ERROR "examples/tags.cpp printed:\n${run_output}")
  endif()
  run(${CMAKE_COMMAND} -E env ${ARGN} ${EMULATOR} ${dir}/print_v1 ${EXAMPLES}/id3tool-v11.mp3)
  if(run_output STREQUAL "")
    message(FATAL_ERROR "examples/print_v1.c printed nothing")
  endif()
endfunction()
set(cxx_compiler "${CXX_COMPILER}")
string(REPLACE "pkg-config" "${PKG_CONFIG}" readme_cxx_link "${readme_cxx_link}")
string(REGEX REPLACE "^c\\+\\+ " "" readme_cxx_link "${readme_cxx_link}")
run(${CMAKE_COMMAND} -E env ${pc_env}
    sh -c "cd '${readme_dir}' && '${cxx_compiler}' ${C_FLAGS} -Wall -Wextra -Werror ${readme_cxx_link} -o app_cxx")
expect_readme_cxx(${readme_dir}/app_cxx LD_LIBRARY_PATH=${libdir})
file(MAKE_DIRECTORY ${WORK_DIR}/examples-pc)
string(REPLACE "pkg-config" "${PKG_CONFIG}" examples_pc "${examples_pc}")
string(REGEX REPLACE "(^|\n)c\\+\\+ " "\\1'${cxx_compiler}' ${C_FLAGS} " examples_pc "${examples_pc}")
string(REGEX REPLACE "(^|\n)cc " "\\1'${C_COMPILER}' ${C_FLAGS} " examples_pc "${examples_pc}")
string(REPLACE "\n" " && " examples_pc "${examples_pc}")
string(REPLACE "examples/" "${EXAMPLES}/" examples_pc "${examples_pc}")
run(${CMAKE_COMMAND} -E env ${pc_env} sh -c "cd '${WORK_DIR}/examples-pc' && ${examples_pc}")
expect_examples(${WORK_DIR}/examples-pc LD_LIBRARY_PATH=${libdir})
expect_examples(${WORK_DIR}/consumer-cmake)
message("installed, moved, built and ran through find_package and pkg-config: ${prefix}")
