# Cross build for 32-bit ARM Linux (hard float) with Debian's cross
# toolchain (g++-arm-linux-gnueabihf).  Programs built for the target run on
# the build machine through qemu-arm (Debian's qemu-user), which is how CTest
# runs the tests and discovers the GoogleTest cases.
#
#   cmake --preset arm && cmake --build --preset arm && ctest --preset arm
#
# ZORID3_ARM_TRIPLE and ZORID3_ARM_SYSROOT may be set on the command line to
# use another toolchain of the same kind.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

if(NOT ZORID3_ARM_TRIPLE)
  set(ZORID3_ARM_TRIPLE arm-linux-gnueabihf)
endif()
# Debian's cross packages keep the target's libraries and headers here.
if(NOT ZORID3_ARM_SYSROOT)
  set(ZORID3_ARM_SYSROOT /usr/${ZORID3_ARM_TRIPLE})
endif()
# try_compile projects read this file again: hand them the same choices.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZORID3_ARM_TRIPLE ZORID3_ARM_SYSROOT)

set(CMAKE_C_COMPILER ${ZORID3_ARM_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${ZORID3_ARM_TRIPLE}-g++)

# Libraries, headers and packages come from the target's tree (plus whatever
# the caller adds to CMAKE_FIND_ROOT_PATH); programs from the build machine.
list(APPEND CMAKE_FIND_ROOT_PATH ${ZORID3_ARM_SYSROOT})

# Debian multiarch: libraries installed as packages of the target's
# architecture (zlib1g-dev:armhf) lie in /usr/lib/<triple> and their
# architecture's headers in /usr/include/<triple>, beside the shared headers
# of /usr/include (which the cross compiler searches anyway).  Each of these
# folders is a search root of its own and is searched as it is; every other
# folder is searched inside the roots alone, so a library of the build
# machine (/usr/lib, /usr/local/lib, /usr/lib/<its triple>) is never found.
# The target's headers come last, after the sysroot's and the shared ones:
# only what neither has (zconf.h) is taken from there.  ZORID3_ARM_MULTIARCH
# =OFF searches the sysroot alone (a toolchain with a complete sysroot).
if(NOT DEFINED ZORID3_ARM_MULTIARCH)
  set(ZORID3_ARM_MULTIARCH ON)
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZORID3_ARM_MULTIARCH)
if(ZORID3_ARM_MULTIARCH)
  set(CMAKE_LIBRARY_ARCHITECTURE ${ZORID3_ARM_TRIPLE})
  set(zorid3_multiarch_lib /usr/lib/${ZORID3_ARM_TRIPLE})
  set(zorid3_multiarch_include /usr/include/${ZORID3_ARM_TRIPLE})
  list(APPEND CMAKE_FIND_ROOT_PATH ${zorid3_multiarch_lib} ${zorid3_multiarch_include} /usr/include)
  list(APPEND CMAKE_SYSTEM_LIBRARY_PATH ${zorid3_multiarch_lib})
  list(APPEND CMAKE_SYSTEM_INCLUDE_PATH ${zorid3_multiarch_include} /usr/include)
  # As a mandatory argument of the compilers, so that flags set on the
  # command line keep it.
  list(APPEND CMAKE_C_COMPILER -idirafter ${zorid3_multiarch_include})
  list(APPEND CMAKE_CXX_COMPILER -idirafter ${zorid3_multiarch_include})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Run target programs through user-mode emulation, with the target's dynamic
# loader and libraries (qemu-arm-run.sh says why it is more than qemu -L).
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(ZORID3_QEMU_ARM NAMES qemu-arm qemu-arm-static)
  if(ZORID3_QEMU_ARM)
    set(CMAKE_CROSSCOMPILING_EMULATOR sh ${CMAKE_CURRENT_LIST_DIR}/qemu-arm-run.sh ${ZORID3_QEMU_ARM} ${ZORID3_ARM_SYSROOT})
  endif()
endif()
