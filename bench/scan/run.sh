#!/usr/bin/env bash
# Scan benchmark: 10,000 small tagged files from a warm cache, listed by
# zorid3-dump -r -q and by mid3v2 -l (python3-mutagen) on the same files.
#
#   cmake --preset bench && cmake --build --preset bench && bench/scan/run.sh
#
# Options through the environment: TOOL (default build/bench/tools/zorid3-dump,
# else build/default/tools/zorid3-dump),
# FILES (default 10000), RUNS (default 10).  Needs hyperfine (Debian package
# hyperfine) for the timings; without it each command is timed with `time`.
set -euo pipefail
cd "$(dirname "$0")/../.."

if [ -z "${TOOL:-}" ]; then
    TOOL=build/bench/tools/zorid3-dump
    [ -x "$TOOL" ] || TOOL=build/default/tools/zorid3-dump
fi
FILES=${FILES:-10000}
RUNS=${RUNS:-10}
[ -x "$TOOL" ] || { echo "no $TOOL: build it first (cmake --preset bench && cmake --build --preset bench)" >&2; exit 2; }
command -v mid3v2 >/dev/null || { echo "mid3v2 not found (Debian package python3-mutagen)" >&2; exit 2; }

# Samples: the small tool-written files of the corpus (the pub-* files stay
# out, and so does the 190 KB picture).
mapfile -t samples < <(find tests/data/corpus -maxdepth 1 -name '*.mp3' ! -name 'pub-*' -size -10k | sort)
[ "${#samples[@]}" -gt 0 ] || { echo "no samples in tests/data/corpus" >&2; exit 2; }

dir=$(mktemp -d "${TMPDIR:-/tmp}/zorid3-scan.XXXXXX")
trap 'rm -rf "$dir"' EXIT
for ((i = 0; i < FILES; i++)); do
    sub=$(printf '%s/d%03d' "$dir" $((i / 100)))
    [ -d "$sub" ] || mkdir "$sub"
    cp "${samples[i % ${#samples[@]}]}" "$(printf '%s/f%05d.mp3' "$sub" "$i")"
done
bytes=$(du -sb "$dir" | cut -f1)
echo "$FILES files ($((bytes / 1024)) KiB) from ${#samples[@]} samples in $dir"

# Warm the cache: read every file once and run both readers once.
find "$dir" -type f -exec cat {} + >/dev/null
"$TOOL" -r -q "$dir" >/dev/null || true
mid3v2 -l "$dir"/*/*.mp3 >/dev/null || true

ours="$TOOL -r -q $dir"
theirs="mid3v2 -l $dir/*/*.mp3"
if command -v hyperfine >/dev/null; then
    hyperfine --warmup 2 --runs "$RUNS" --output=null --export-json "$dir/times.json" \
        -n zorid3-dump "$ours" -n "mid3v2 -l" "$theirs"
    python3 - "$dir/times.json" "$FILES" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
n = int(sys.argv[2])
a, b = r["zorid3-dump"], r["mid3v2 -l"]
for name, x in (("zorid3-dump -r -q", a), ("mid3v2 -l", b)):
    print(f"{name:18} {x['mean']:.3f} s +- {x['stddev']:.3f} s   {n / x['mean']:9.0f} files/s")
print(f"ratio: zorid3-dump is {b['mean'] / a['mean']:.0f} times as fast as mid3v2 -l")
PY
else
    TIMEFORMAT='%R'
    t1=$( { time bash -c "$ours" >/dev/null; } 2>&1 )
    t2=$( { time bash -c "$theirs" >/dev/null; } 2>&1 )
    python3 -c "import sys; n,a,b=int(sys.argv[1]),float(sys.argv[2]),float(sys.argv[3]); \
print(f'zorid3-dump -r -q  {a:.3f} s {n/a:9.0f} files/s'); print(f'mid3v2 -l          {b:.3f} s {n/b:9.0f} files/s'); \
print(f'ratio: zorid3-dump is {b/a:.0f} times as fast as mid3v2 -l')" "$FILES" "$t1" "$t2"
fi
