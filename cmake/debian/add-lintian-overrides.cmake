# Run by cpack after it has installed the files of each package into its
# staging folder (CPACK_PRE_BUILD_SCRIPTS): puts the library's lintian
# overrides into the run-time library's package.  They belong to the Debian
# package alone, so cmake --install into a prefix of one's own leaves them out.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(staged "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/runtime")
if(NOT IS_DIRECTORY "${staged}")
  message(FATAL_ERROR "no staged runtime component in ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
set(dir "${staged}${CPACK_PACKAGING_INSTALL_PREFIX}/${CPACK_ZORID3_DATAROOTDIR}/lintian/overrides")
file(MAKE_DIRECTORY "${dir}")
file(COPY_FILE "${CPACK_ZORID3_LINTIAN_OVERRIDES}" "${dir}/${CPACK_DEBIAN_RUNTIME_PACKAGE_NAME}")
