# Configure, build and run tests/subproject against this source tree, then
# check that installing the parent installs nothing of zorid3tag's.
#
# cmake -DPARAMS=<file> -P subproject_test.cmake
# PARAMS sets SOURCE_DIR (the zorid3tag tree), WORK_DIR, C_COMPILER,
# CXX_COMPILER, TOOLCHAIN_FILE and EMULATOR.
include(${PARAMS})

include(${CMAKE_CURRENT_LIST_DIR}/../run_command.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
set(args -DZORID3_SOURCE_DIR=${SOURCE_DIR} -DCMAKE_BUILD_TYPE=Debug)
if(TOOLCHAIN_FILE)
  list(APPEND args -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE})
else()
  list(APPEND args -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
endif()
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/subproject -B ${WORK_DIR}/build ${args})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
foreach(program parent_c parent_cxx)
  run(${EMULATOR} ${WORK_DIR}/build/${program})
  if(NOT run_output MATCHES "subproject zorid3tag ok")
    message(FATAL_ERROR "${program} printed:\n${run_output}")
  endif()
endforeach()

run(${CMAKE_COMMAND} --install ${WORK_DIR}/build --prefix ${WORK_DIR}/prefix)
file(GLOB_RECURSE installed ${WORK_DIR}/prefix/*)
if(installed)
  message(FATAL_ERROR "installing the parent installed zorid3tag's files: ${installed}")
endif()
message("built as a subproject, linked from C and C++, ran, installed nothing")
