# Run by cpack after it has installed the files of each package into its
# staging folder (CPACK_PRE_BUILD_SCRIPTS): puts the libraries' lintian
# overrides (cmake/debian/PACKAGE.lintian-overrides) into their packages, for
# each component of CPACK_ZORID3_LINTIAN_COMPONENTS.  They belong to the
# Debian packages alone, so cmake --install into a prefix of one's own leaves
# them out.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
foreach(component IN LISTS CPACK_ZORID3_LINTIAN_COMPONENTS)
  string(TOUPPER "${component}" upper)
  set(package "${CPACK_DEBIAN_${upper}_PACKAGE_NAME}")
  set(staged "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/${component}")
  if(NOT IS_DIRECTORY "${staged}")
    message(FATAL_ERROR "no staged ${component} component in ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
  endif()
  set(dir "${staged}${CPACK_PACKAGING_INSTALL_PREFIX}/${CPACK_ZORID3_DATAROOTDIR}/lintian/overrides")
  file(MAKE_DIRECTORY "${dir}")
  file(COPY_FILE "${CPACK_ZORID3_LINTIAN_DIR}/${package}.lintian-overrides" "${dir}/${package}")
endforeach()
