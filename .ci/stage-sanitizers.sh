#!/usr/bin/env bash
# CI stage: the whole test suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the thread tests under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

# The test suite's needs (zlib among them: the presets require it).
bash tests/install-deps.sh

# Any sanitizer report fails the run; leaks count too.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

cmake --preset asan
cmake --build --preset asan
ctest --preset asan

cmake --preset tsan
cmake --build --preset tsan
ctest --preset tsan
