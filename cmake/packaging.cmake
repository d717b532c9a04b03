# Packages (CPack): Debian packages split as the install components are, and
# the source tarball.
#
#   package           components           what
#   libzorid3tag2     runtime              the run-time library, libzorid3tag.so.2
#   libzorid3tag-dev  devel, slab_devel    the headers (zorid3tag.h, its version
#                                          header, zorid3tag.hpp, zorid3/*.hpp), the
#                                          .so link, the C++ layer's libzorid3cxx.a,
#                                          pkg-config and CMake files
#   libzorid3slab1    slab                 the host's allocator stand-in
#   zorid3-dump       tools                the tool and its man page
#   libzorid3meta1    meta                 the complete reader for C, libzorid3meta.so.1
#   libzorid3meta-dev meta_devel           its header (zorid3meta.h), the .so link,
#                                          pkg-config and CMake files
#   python3-zorid3tag python               the Python package (when built)
#
# A host build makes each of them; a device build (ZORID3_WITH_SLAB=OFF) the
# libraries' four, which then need the C library alone (and libzorid3meta
# zlib, when built with it).  Build the packages from
# a tree configured for the system's prefix, without run paths (the libraries
# lie in the system's own folder, where the loader looks anyway):
#
#   cmake -S . -B build/deb -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_SKIP_INSTALL_RPATH=ON -DBUILD_TESTING=OFF
#   cmake --build build/deb && cpack --config build/deb/CPackConfig.cmake -B build/deb/packages
#
# Dependencies.  dpkg-shlibdeps finds those on the system's libraries from
# what each program and library needs (NEEDED) and the symbols files of the
# packages that hold them: libc6 for the libraries, and libstdc++6, libgcc-s1
# and zlib1g for the tool.  For a cross build it needs the target's libc6
# known to dpkg (dpkg --add-architecture armhf, then libc6:armhf).  The
# dependencies between these packages are written here: dpkg-shlibdeps does
# not see a library of a package that is not installed yet.  The library
# packages carry shlibs files, so that programs packaged against them depend
# on this version or later.
#
#   cpack --config build/deb/CPackSourceConfig.cmake -B build/deb/packages
#
# makes zorid3tag-VERSION.tar.gz from the source tree, without the build
# folders and the git metadata.

set(ZORID3_PACKAGE_MAINTAINER "zorid3tag developers <zorid3tag@example.org>" CACHE STRING
    "Maintainer named in the Debian packages")

set(CPACK_PACKAGE_NAME zorid3tag)
set(CPACK_PACKAGE_VENDOR "zorid3tag developers")
set(CPACK_PACKAGE_CONTACT "${ZORID3_PACKAGE_MAINTAINER}")
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)

# Components, as the packages take them.
set(ZORID3_PACKAGES runtime devel)
if(ZORID3_WITH_SLAB)
  list(APPEND ZORID3_PACKAGES slab)
endif()
if(TARGET zorid3-dump)
  list(APPEND ZORID3_PACKAGES tools)
endif()
if(TARGET zorid3meta)
  list(APPEND ZORID3_PACKAGES meta meta_devel)
endif()
if(TARGET _zorid3tag)
  list(APPEND ZORID3_PACKAGES python)
endif()
set(CPACK_COMPONENTS_ALL ${ZORID3_PACKAGES})
if(ZORID3_WITH_SLAB)
  list(APPEND CPACK_COMPONENTS_ALL slab_devel)
  # The stand-in's development files go with the library's: on a host one
  # links against both.
  set(CPACK_COMPONENT_SLAB_DEVEL_GROUP devel)
  set(CPACK_COMPONENT_DEVEL_GROUP devel)
endif()

# Debian.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
option(ZORID3_DEB_SHLIBDEPS
  "Find the packages' dependencies on the system's libraries with dpkg-shlibdeps (OFF: written by hand)" ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ${ZORID3_DEB_SHLIBDEPS})
# dpkg-shlibdeps must find these packages' own libraries (it then leaves them
# out, having no package to name): in the build tree.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/zorid3tag)
if(ZORID3_WITH_SLAB)
  list(APPEND CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/slab)
endif()
if(TARGET zorid3meta)
  list(APPEND CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/meta)
endif()
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The libraries' packages have dpkg rebuild the linker cache through its
# ldconfig trigger.  Naming postinst and postrm here (no such files exist)
# stops CPack from writing scripts that run ldconfig themselves.
set(ZORID3_LIBRARY_CONTROL ${PROJECT_SOURCE_DIR}/cmake/debian/triggers
    ${PROJECT_BINARY_DIR}/debian/no/postinst ${PROJECT_BINARY_DIR}/debian/no/postrm)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${ZORID3_LIBRARY_CONTROL})
set(CPACK_DEBIAN_META_PACKAGE_CONTROL_EXTRA ${ZORID3_LIBRARY_CONTROL})
set(CPACK_DEBIAN_SLAB_PACKAGE_CONTROL_EXTRA ${ZORID3_LIBRARY_CONTROL})
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
if(CMAKE_CROSSCOMPILING)
  # dpkg's name for the target (armhf for arm-linux-gnueabihf); dpkg-shlibdeps
  # looks for the target's libraries under it.
  find_program(ZORID3_DPKG_ARCHITECTURE dpkg-architecture)
  if(ZORID3_DPKG_ARCHITECTURE AND CMAKE_LIBRARY_ARCHITECTURE)
    execute_process(COMMAND ${ZORID3_DPKG_ARCHITECTURE} -t ${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
      OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(NOT CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
    message(STATUS "packages: no Debian architecture for '${CMAKE_LIBRARY_ARCHITECTURE}'; set CPACK_DEBIAN_PACKAGE_ARCHITECTURE")
  endif()
endif()

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libzorid3tag2)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "library that reads ID3 tags from memory
zorid3tag reads ID3v1 and ID3v1.1 blocks and ID3v2.0 to ID3v2.4 tags from
memory into a tree of plain records, through a plain C interface.  It never
crashes, leaks or misreads on broken files, keeps no state and needs only
the C library and a slab allocator at run time.
.
This package holds the run-time library.")

set(CPACK_DEBIAN_DEVEL_PACKAGE_NAME libzorid3tag-dev)
set(CPACK_DEBIAN_DEVEL_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVEL_PACKAGE_DEPENDS "libzorid3tag2 (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEVEL_DESCRIPTION "library that reads ID3 tags from memory - development files
zorid3tag reads ID3v1 and ID3v1.1 blocks and ID3v2.0 to ID3v2.4 tags from
memory into a tree of plain records, through a plain C interface, with a
C++17 layer over it.
.
This package holds the C and C++ headers, the version header, the
development link, the C++ layer's static library (libzorid3cxx.a), the
pkg-config files and the CMake package.")
# The C++ layer's static library links zlib when it is built with it.
if(ZORID3_HAVE_ZLIB)
  string(APPEND CPACK_DEBIAN_DEVEL_PACKAGE_DEPENDS ", zlib1g-dev")
endif()

if(ZORID3_WITH_SLAB)
  set(CPACK_DEBIAN_SLAB_PACKAGE_NAME libzorid3slab1)
  set(CPACK_DEBIAN_SLAB_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_SLAB_DESCRIPTION "slab allocator stand-in for the zorid3tag library
On a media device the platform's support library supplies the slab
allocator zorid3tag takes its memory from.  On an ordinary host this
library does, on the C library's heap, with bookkeeping for tests.")
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "libzorid3slab1 (>= ${PROJECT_VERSION})")
  string(APPEND CPACK_DEBIAN_DEVEL_PACKAGE_DEPENDS ", libzorid3slab1 (= ${PROJECT_VERSION})")
endif()

set(CPACK_DEBIAN_META_PACKAGE_NAME libzorid3meta1)
set(CPACK_DEBIAN_META_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_META_DESCRIPTION "complete reader of ID3 tags for C programs
libzorid3meta reads the ID3v2 tags at the start of an audio file, with every
frame and every encoding undone, and the ID3v1 block at its end, and gives
C programs their properties (title, artist, track, date, replay gain, ...),
the pictures and chapters, and every frame field by field, all text in
UTF-8.  It never crashes or leaks on broken files and needs the C library
alone at run time.
.
This package holds the run-time library.")

set(CPACK_DEBIAN_META_DEVEL_PACKAGE_NAME libzorid3meta-dev)
set(CPACK_DEBIAN_META_DEVEL_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_META_DEVEL_PACKAGE_DEPENDS "libzorid3meta1 (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_META_DEVEL_DESCRIPTION "complete reader of ID3 tags for C programs - development files
libzorid3meta reads the ID3v2 tags at the start of an audio file, with every
frame and every encoding undone, and the ID3v1 block at its end, and gives
C programs their properties, pictures, chapters and frames in UTF-8.
.
This package holds the header zorid3meta.h, the development link, the
pkg-config file and the CMake package.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME zorid3-dump)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "libzorid3tag2 (>= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "print the ID3 tags of audio files
zorid3-dump prints the ID3v2 tag at the start of each file and the ID3v1
block at its end, frame by frame with the text decoded to UTF-8, or as one
JSON object a line.  It walks folders, reads on several threads and reads
only the tags' bytes, never the audio.")

if(TARGET _zorid3tag)
  # For the interpreter it was built for: its module carries that version's
  # ABI tag (cpython-311-...), so the package takes that minor version alone.
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-zorid3tag)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  math(EXPR zorid3_python_next "${Python_VERSION_MINOR} + 1")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
      "libzorid3tag2 (>= ${PROJECT_VERSION}), python3 (>= ${Python_VERSION_MAJOR}.${Python_VERSION_MINOR}~), python3 (<< ${Python_VERSION_MAJOR}.${zorid3_python_next})")
  set(CPACK_DEBIAN_PYTHON_DESCRIPTION "read the ID3 tags of audio files from Python
The zorid3tag package reads every frame of every ID3v2.0 to ID3v2.4 tag
and the ID3v1 block of audio files, and the properties players show (title,
artist, track, cover, replay gain, ...) with TagLib's keys.  Reading runs in
native code with the GIL released; scan() reads many files on threads.")
endif()

if(NOT ZORID3_DEB_SHLIBDEPS)
  # Where dpkg-shlibdeps cannot run (no libc6 of the target known to dpkg):
  # what it finds, without the lowest versions.
  string(APPEND CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS ", libc6")
  string(REGEX REPLACE "^, " "" CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "${CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS}")
  set(CPACK_DEBIAN_SLAB_PACKAGE_DEPENDS "libc6")
  set(CPACK_DEBIAN_META_PACKAGE_DEPENDS "libc6")
  if(ZORID3_HAVE_ZLIB)
    string(APPEND CPACK_DEBIAN_META_PACKAGE_DEPENDS ", zlib1g")
  endif()
  string(APPEND CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS ", libc6, libgcc-s1, libstdc++6")
  if(TARGET zorid3-dump)
    if(ZORID3_HAVE_ZLIB)
      string(APPEND CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS ", zlib1g")
    endif()
  endif()
endif()

# Each package's synopsis is the first line of its own description, not the
# project's summary (see CPackProjectConfig.cmake).
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/CPackProjectConfig.cmake)

# Every package carries its copyright file and change log in
# share/doc/<package>, as Debian wants; the change log in Debian's form,
# compressed with gzip -9n (no name or time: the same bytes every build).
find_program(ZORID3_GZIP gzip)
if(ZORID3_GZIP)
  string(TIMESTAMP ZORID3_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)  # SOURCE_DATE_EPOCH rules
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${PROJECT_BINARY_DIR}/debian/changelog @ONLY)
  execute_process(COMMAND ${ZORID3_GZIP} -9nc INPUT_FILE ${PROJECT_BINARY_DIR}/debian/changelog
    OUTPUT_FILE ${PROJECT_BINARY_DIR}/debian/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
endif()
foreach(component IN LISTS ZORID3_PACKAGES)
  string(TOUPPER ${component} upper)
  set(doc ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright DESTINATION ${doc} COMPONENT ${component})
  if(ZORID3_GZIP)
    install(FILES ${PROJECT_BINARY_DIR}/debian/changelog.gz DESTINATION ${doc} COMPONENT ${component})
  endif()
endforeach()

# The libraries' lintian overrides go into their packages only, not into an
# install of one's own: cpack adds them to the staged files.
set(CPACK_ZORID3_LINTIAN_DIR ${PROJECT_SOURCE_DIR}/cmake/debian)
set(CPACK_ZORID3_LINTIAN_COMPONENTS runtime)
if(TARGET zorid3meta)
  list(APPEND CPACK_ZORID3_LINTIAN_COMPONENTS meta)
endif()
set(CPACK_ZORID3_DATAROOTDIR ${CMAKE_INSTALL_DATAROOTDIR})
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian/add-lintian-overrides.cmake)

# The source tarball: the tree as git holds it, without the build folders.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME zorid3tag-${PROJECT_VERSION})
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git$" "/\\\\.git/" "/build/" "/build-[^/]*/" "/__pycache__/"
    "${PROJECT_BINARY_DIR}/")

include(CPack)
