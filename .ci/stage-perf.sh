#!/usr/bin/env bash
# CI stage: instruction counts.  Builds the counting program (it needs
# neither Google Benchmark nor TagLib), counts each workload's instructions
# per parse-and-free under callgrind, and fails when one is more than 3 %
# above its line in bench/budget.txt (bench/README.md says how a change
# lowers the budget).
set -euo pipefail
cd "$(dirname "$0")/.."

bash tests/install-deps.sh valgrind python3 zlib1g-dev

build=$(mktemp -d)
trap 'rm -rf "$build"' EXIT
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DZORID3_BUILD_BENCH=ON \
    -DZORID3_BENCH_TIMING=OFF -DZORID3_BUILD_TOOLS=OFF -DZORID3_BUILD_EXAMPLES=OFF -DZORID3_INSTALL=OFF \
    -DZORID3_WITH_ZLIB=ON
cmake --build "$build" -j8 --target zorid3_count
python3 bench/count.py --bin "$build/bench/zorid3_count" --heap both --check

# The tool's instructions per file of a scan (bench/scan/count.py), against
# bench/scan/budget.txt: the same compiler and build type, with zlib.
tool_build=$(mktemp -d)
trap 'rm -rf "$build" "$tool_build"' EXIT
cmake -S . -B "$tool_build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DZORID3_BUILD_TOOLS=ON \
    -DZORID3_BUILD_EXAMPLES=OFF -DZORID3_INSTALL=OFF -DZORID3_WITH_ZLIB=ON
cmake --build "$tool_build" -j8 --target zorid3-dump
python3 bench/scan/count.py --bin "$tool_build/tools/zorid3-dump" --check

# What including the C++ layer costs a translation unit (bench/compile_time.py):
# g++ -std=c++17 -O0 on an empty file that includes <zorid3tag.hpp>, against
# one that includes the layer's outside headers alone.  The times vary from
# run to run; what fails is what does not: the compiler's instructions under
# callgrind, above 1.7 times the headers' (the goal is 1.5, see
# bench/README.md; 1.46 measured with the layer a compiled library), or g++'s
# allocated memory, more than 3 % above 72 MiB (70 measured).
python3 bench/compile_time.py --runs 3 --instruction-limit 1.7 --memory-budget 72
