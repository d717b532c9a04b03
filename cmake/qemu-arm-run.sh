#!/bin/sh
# Runs a 32-bit ARM program through qemu-arm with the cross sysroot's loader
# and libraries:  qemu-arm-run.sh QEMU SYSROOT PROGRAM [ARG...]
#
# The loader also reads the build machine's /etc/ld.so.cache, which names the
# libraries of an installed armhf libc6 (multiarch, as building armhf
# packages needs) when there is one, and a libc.so.6 of another release than
# the sysroot's loader crashes threads and fork.  The search path puts the
# sysroot's libraries ahead of that cache, behind any the caller sets.
qemu=$1
sysroot=$2
shift 2
exec "$qemu" -L "$sysroot" -E "LD_LIBRARY_PATH=${LD_LIBRARY_PATH:+$LD_LIBRARY_PATH:}$sysroot/lib" "$@"
