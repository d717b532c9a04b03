#!/usr/bin/env bash
# CI stage: the 32-bit ARM build.  Cross-compiles everything with Debian's
# arm-linux-gnueabihf toolchain and runs the whole test suite through
# qemu-arm, then checks that a device build (no allocator stand-in) builds
# the library alone with the same ELF boundary and within its size budget,
# and libzorid3meta, with zlib, within its own.
set -euo pipefail
cd "$(dirname "$0")/.."

# The target's zlib comes from Debian's armhf package (multiarch), which
# needs the armhf architecture known to dpkg: added here, for this stage runs
# first.
if [ "$(id -u)" -eq 0 ]; then sudo=; else sudo=sudo; fi
if ! dpkg --print-foreign-architectures | grep -qx armhf; then
    echo "stage-arm: adding the armhf architecture"
    $sudo dpkg --add-architecture armhf
    $sudo apt-get update -q
fi
# What the build machine needs for the cross build and its tests (CMake,
# make, Python 3 for the script tests, nlohmann-json's headers), then the
# cross toolchain, qemu, GoogleTest's sources and the target's zlib.
bash tests/install-deps.sh cmake make python3 nlohmann-json3-dev g++-arm-linux-gnueabihf \
    binutils-arm-linux-gnueabihf qemu-user googletest pkgconf zlib1g-dev:armhf

# The arm preset requires zlib (ZORID3_WITH_ZLIB=ON): every test that
# inflates runs under qemu.
cmake --preset arm && cmake --build --preset arm && ctest --preset arm

device=$(mktemp -d)
trap 'rm -rf "$device"' EXIT
cmake -S . -B "$device" --toolchain cmake/arm-linux-gnueabihf.cmake -DZORID3_WITH_SLAB=OFF -DZORID3_WITH_ZLIB=ON
cmake --build "$device" -j8
sh tests/check_elf.sh zorid3tag arm-linux-gnueabihf-readelf "$device/zorid3tag/libzorid3tag.so" tests/exports.txt
if arm-linux-gnueabihf-readelf -d "$device/zorid3tag/libzorid3tag.so" | grep -q 'NEEDED.*zorid3slab'; then
    echo "device build needs the allocator stand-in"
    exit 1
fi
# Firmware counts bytes: the device library's text and data stay within
# bench/size-budget.txt.
sh bench/check_size.sh arm-linux-gnueabihf-size "$device/zorid3tag/libzorid3tag.so" bench/size-budget.txt
# libzorid3meta on the device: its own exports, no C++ runtime needed, and
# its own budget.
sh tests/check_elf.sh zorid3meta arm-linux-gnueabihf-readelf "$device/meta/libzorid3meta.so" tests/meta/exports.txt
arm-linux-gnueabihf-readelf -d "$device/meta/libzorid3meta.so" | grep -q 'NEEDED.*\[libz\.so\.1\]' ||
    { echo "the device libzorid3meta does not inflate (no libz.so.1 needed)"; exit 1; }
sh bench/check_size.sh arm-linux-gnueabihf-size "$device/meta/libzorid3meta.so" bench/meta-size-budget.txt
