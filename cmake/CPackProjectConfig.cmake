# Read by cpack for each generator, after CPackConfig.cmake.
if(CPACK_GENERATOR STREQUAL "DEB")
  # Each Debian package's synopsis is the first line of its own description;
  # CPack would put the project's summary in front of every one.
  unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
endif()
