# The README's Python lines, after its build: `cmake --install` of the build
# tree into a fresh prefix, then Debian's interpreter imports the package
# from there and reads a sample's title.
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -DPYTHON=... -DPLATLIB=... -DSAMPLE=... -P install_test.cmake
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix
  OUTPUT_QUIET RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env PYTHONPATH=${WORK_DIR}/prefix/${PLATLIB} PYTHONDONTWRITEBYTECODE=1
    ${PYTHON} -c "import zorid3tag, sys; print(zorid3tag.read(sys.argv[1]).title); print(zorid3tag.__file__)" ${SAMPLE}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT out MATCHES "^Lame title\n${WORK_DIR}/prefix/${PLATLIB}/zorid3tag/__init__.py\n$")
  message(FATAL_ERROR "the installed package: exit ${rc}\n${out}${err}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
