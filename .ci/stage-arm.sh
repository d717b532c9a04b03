#!/usr/bin/env bash
# CI stage: the 32-bit ARM build.  Cross-compiles everything with Debian's
# arm-linux-gnueabihf toolchain and runs the whole test suite through
# qemu-arm, then checks that a device build (no allocator stand-in) builds
# the library alone with the same ELF boundary and within its size budget,
# and libzorid3meta with its own.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tests/install-deps.sh g++-arm-linux-gnueabihf binutils-arm-linux-gnueabihf qemu-user googletest pkgconf

cmake --preset arm && cmake --build --preset arm && ctest --preset arm

device=$(mktemp -d)
trap 'rm -rf "$device"' EXIT
cmake -S . -B "$device" --toolchain cmake/arm-linux-gnueabihf.cmake -DZORID3_WITH_SLAB=OFF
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
sh bench/check_size.sh arm-linux-gnueabihf-size "$device/meta/libzorid3meta.so" bench/meta-size-budget.txt
