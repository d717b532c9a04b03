# The folders a .pc file names (ZORID3_PC_PREFIX, _LIBDIR, _INCLUDEDIR) and
# where it goes (ZORID3_PC_DIR), for zorid3tag.pc and zorid3meta.pc alike.
# The prefix is found from the .pc file's own place, so the installed tree may
# be moved or staged into a device image, unless the folders are absolute.
set(ZORID3_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE ${CMAKE_INSTALL_LIBDIR} OR IS_ABSOLUTE ${CMAKE_INSTALL_INCLUDEDIR})
  set(ZORID3_PC_PREFIX ${CMAKE_INSTALL_PREFIX})
  set(ZORID3_PC_LIBDIR ${CMAKE_INSTALL_FULL_LIBDIR})
  set(ZORID3_PC_INCLUDEDIR ${CMAKE_INSTALL_FULL_INCLUDEDIR})
else()
  file(RELATIVE_PATH ZORID3_PC_UP /${ZORID3_PC_DIR} /)
  string(REGEX REPLACE "/$" "" ZORID3_PC_UP "${ZORID3_PC_UP}")
  set(ZORID3_PC_PREFIX "\${pcfiledir}/${ZORID3_PC_UP}")
  set(ZORID3_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  set(ZORID3_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
