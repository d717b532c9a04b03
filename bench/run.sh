#!/usr/bin/env bash
# Build the bench preset and run the suite pinned to one core, then print the
# table of figures and ratios (medians of the repetitions).
#   bench/run.sh                 all workloads, 5 repetitions, core 2
#   CPU=5 REPS=9 bench/run.sh    another core, more repetitions
#   BUILD=build/x bench/run.sh   another build directory (default build/bench)
#   bench/run.sh --markdown      the table as Markdown
# Further arguments go to bench/ratios.py.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD:-build/bench}
log=$build/build.log
mkdir -p "$build"
{ cmake --preset bench -B "$build" && cmake --build "$build" -j8 --target zorid3_bench; } >"$log" 2>&1 ||
    { cat "$log"; exit 1; }

out=$build/results.json
taskset -c "${CPU:-2}" "$build/bench/zorid3_bench" \
    --benchmark_repetitions="${REPS:-5}" --benchmark_report_aggregates_only=true \
    --benchmark_min_time="${MIN_TIME:-0.3}" --benchmark_enable_random_interleaving=true \
    --benchmark_out="$out" --benchmark_out_format=json >/dev/null 2>"$build/run.log" ||
    { cat "$build/run.log"; exit 1; }
python3 bench/ratios.py "$out" "$@"
