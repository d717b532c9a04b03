#!/usr/bin/env bash
# CI stage: the C++ layer as its callers get it.  Its installed headers read
# as its interface (.ci/check_layer_headers.py: no function body over 5
# lines outside templates, no constexpr table over 1 KB), and its units
# compile clean without exceptions or RTTI (the library is built with them,
# for its callers that need them), with zlib and without, with g++ and clang.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tests/install-deps.sh cmake g++ clang python3 zlib1g-dev

build=$(mktemp -d)
trap 'rm -rf "$build"' EXIT
cmake -S . -B "$build" -DBUILD_TESTING=OFF -DZORID3_BUILD_TOOLS=OFF -DZORID3_BUILD_EXAMPLES=OFF \
    -DZORID3_BUILD_META=OFF -DZORID3_BUILD_PYTHON=OFF >"$build/log" 2>&1 || { cat "$build/log"; exit 1; }
cmake --build "$build" -j6 >"$build/log" 2>&1 || { cat "$build/log"; exit 1; }
cmake --install "$build" --prefix "$build/prefix" --component devel >"$build/log" 2>&1 || { cat "$build/log"; exit 1; }
python3 .ci/check_layer_headers.py "$build/prefix/include"

for cxx in g++ clang++; do
    for zlib in 0 1; do
        for unit in layer/src/*.cpp; do
            "$cxx" -std=c++20 -fsyntax-only -fno-exceptions -fno-rtti -Wall -Wextra -Wpedantic -Werror \
                -DZORID3_HAVE_ZLIB=$zlib -D_FILE_OFFSET_BITS=64 -Ilayer/include -Izorid3tag \
                -I"$build/zorid3tag/include" "$unit"
        done
    done
done
echo "layer: the installed headers read as the interface; $(ls layer/src/*.cpp | wc -l) units compile without" \
     "exceptions or RTTI, with and without zlib, by g++ and clang++"
