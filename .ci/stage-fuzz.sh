#!/usr/bin/env bash
# CI stage: build the libFuzzer targets and run each for a bounded time from a
# copy of the checked-in seeds, with the dictionary (see fuzz/README.md).  A
# crash, a sanitizer report or a failed invariant check stops the fuzzer with
# a non-zero status and fails the stage; the input that did it is kept under
# the artifact directory.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tests/install-deps.sh clang libclang-rt-14-dev zlib1g-dev

seconds=${ZORID3_FUZZ_SECONDS:-120}

cmake --preset fuzz
cmake --build --preset fuzz
# The targets build without zlib too (the reader's then inflates by copying).
cmake --preset fuzz -B build/fuzz-nozlib -DZORID3_WITH_ZLIB=OFF
cmake --build build/fuzz-nozlib -j 8

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
artifacts=${ZORID3_FUZZ_ARTIFACTS:-$PWD/build/fuzz/artifacts}
mkdir -p "$artifacts"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

status=0
# Every target, one for each fuzz/fuzz_NAME.cpp.
for source in fuzz/fuzz_*.cpp; do
    target=$(basename "$source" .cpp)
    target=${target#fuzz_}
    mkdir -p "$work/$target"
    cp fuzz/seeds/* "$work/$target/"
    # The kinds' target reads frames, not files: a frame of each kind.
    [ "$target" != kinds ] || cp fuzz/seeds-kinds/* "$work/$target/"
    # The audio reader starts from the encoder-made files as well.
    [ "$target" != audio ] || cp tests/data/audio/*.mp3 "$work/$target/"
    echo "+ zorid3_fuzz_$target for ${seconds}s"
    if ! build/fuzz/fuzz/zorid3_fuzz_$target -dict=fuzz/zorid3.dict -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$artifacts/$target-" "$work/$target" \
        > "$work/$target.log" 2>&1; then
        echo "zorid3_fuzz_$target failed:"
        status=1
    fi
    grep -E '^#[0-9]+.*(INITED|DONE)|^stat::number_of_executed_units' "$work/$target.log" || true
    [ "$status" = 0 ] || { tail -n 60 "$work/$target.log"; break; }
done
exit "$status"
