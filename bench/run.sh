#!/usr/bin/env bash
# Build the bench preset and run the suite pinned to one core, then print the
# table of figures and ratios (medians of the repetitions).
#   bench/run.sh                 all workloads, 5 repetitions, core 2
#   CPU=5 REPS=9 bench/run.sh    another core, more repetitions
#   bench/run.sh --markdown      the table as Markdown
# Further arguments go to bench/ratios.py.
set -euo pipefail
cd "$(dirname "$0")/.."

log=build/bench/build.log
mkdir -p build/bench
{ cmake --preset bench && cmake --build --preset bench --target zorid3_bench; } >"$log" 2>&1 ||
    { cat "$log"; exit 1; }

out=build/bench/results.json
taskset -c "${CPU:-2}" build/bench/bench/zorid3_bench \
    --benchmark_repetitions="${REPS:-5}" --benchmark_report_aggregates_only=true \
    --benchmark_min_time="${MIN_TIME:-0.3}" --benchmark_enable_random_interleaving=true \
    --benchmark_out="$out" --benchmark_out_format=json >/dev/null 2>build/bench/run.log ||
    { cat build/bench/run.log; exit 1; }
python3 bench/ratios.py "$out" "$@"
