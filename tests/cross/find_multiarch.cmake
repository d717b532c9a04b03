# The ARM toolchain file (cmake/arm-linux-gnueabihf.cmake) on Debian
# multiarch: find_package(ZLIB) finds the armhf libz (zlib1g-dev:armhf) and
# a program builds against it, and no search for a library or a header ever
# looks in a folder of the build machine: every folder considered lies in
# the sysroot or in the target's multiarch folders (/usr/include, shared by
# every architecture, for headers).
#
# cmake -DTOOLCHAIN_FILE=... -DSYSROOT=... -DTRIPLE=... -DREADELF=... -DWORK_DIR=... -P find_multiarch.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../run_command.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
run(${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/multiarch -B ${WORK_DIR} -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE}
    --debug-find-var=ZORID3_NO_SUCH_LIBRARY,ZORID3_NO_SUCH_HEADER)
set(log "${run_output}")

string(REGEX MATCH "zlib library: ([^\n]*)" _ "${log}")
set(library "${CMAKE_MATCH_1}")
if(NOT library MATCHES "^/usr/lib/${TRIPLE}/")
  message(FATAL_ERROR "zlib was found at '${library}', not in /usr/lib/${TRIPLE}:\n${log}")
endif()
run(${READELF} -h ${library})
if(NOT run_output MATCHES "Machine: +ARM\n")
  message(FATAL_ERROR "${library} is not ARM code:\n${run_output}")
endif()

# The folders considered: the lines after "... considered the following
# locations:", up to the next blank line.
set(allowed "${SYSROOT}" "/usr/lib/${TRIPLE}" "/lib/${TRIPLE}" "/usr/include/${TRIPLE}")
set(considered "")
foreach(kind library path)
  string(REGEX MATCH "find_${kind} considered the following locations:\n\n(([ ]+[^\n]+\n)+)" _ "${log}")
  if(NOT CMAKE_MATCH_1)
    message(FATAL_ERROR "no find_${kind} search shown:\n${log}")
  endif()
  string(REGEX REPLACE "\n$" "" lines "${CMAKE_MATCH_1}")
  string(REPLACE "\n" ";" lines "${lines}")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" location)
    set(kind_allowed ${allowed})
    if(kind STREQUAL "path")
      list(APPEND kind_allowed /usr/include)
    endif()
    set(ok FALSE)
    foreach(root IN LISTS kind_allowed)
      string(FIND "${location}" "${root}/" at)
      if(at EQUAL 0)
        set(ok TRUE)
      endif()
    endforeach()
    if(NOT ok)
      message(FATAL_ERROR "find_${kind} looked in a folder of the build machine: ${location}\n${log}")
    endif()
    math(EXPR considered "${considered} + 1")
  endforeach()
endforeach()
message("zlib found at ${library} (ARM); no search looked outside the sysroot and the ${TRIPLE} folders")
