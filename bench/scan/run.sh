#!/usr/bin/env bash
# Scan benchmark: 10,000 small tagged files from a warm cache, listed by
# zorid3-dump -r -q on one thread and on eight (every frame, from the
# complete reader), by its records view (--records) on one thread, by
# mid3v2 -l (python3-mutagen) on the same files, and walked by the
# system-call floor (floor.c: the same open, fstat, reads and close per
# file, and nothing else), all in one hyperfine run.
#
#   cmake --preset bench && cmake --build --preset bench && bench/scan/run.sh
#
# Options through the environment: TOOL (default build/bench/tools/zorid3-dump,
# else build/default/tools/zorid3-dump),
# FILES (default 10000), RUNS (default 10), CC (default cc, for the floor).
# Needs hyperfine (Debian package hyperfine).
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
command -v hyperfine >/dev/null || { echo "hyperfine not found (Debian package hyperfine)" >&2; exit 2; }

# Samples: the small tool-written files of the corpus (the pub-* files stay
# out, and so does the 190 KB picture).
mapfile -t samples < <(find tests/data/corpus -maxdepth 1 -name '*.mp3' ! -name 'pub-*' -size -10k | sort)
[ "${#samples[@]}" -gt 0 ] || { echo "no samples in tests/data/corpus" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/zorid3-scan.XXXXXX")
trap 'rm -rf "$work"' EXIT
dir=$work/files  # the scanned folder holds the samples and nothing else
mkdir "$dir"
for ((i = 0; i < FILES; i++)); do
    sub=$(printf '%s/d%03d' "$dir" $((i / 100)))
    [ -d "$sub" ] || mkdir "$sub"
    cp "${samples[i % ${#samples[@]}]}" "$(printf '%s/f%05d.mp3' "$sub" "$i")"
done
bytes=$(du -sb "$dir" | cut -f1)
echo "$FILES files ($((bytes / 1024)) KiB) from ${#samples[@]} samples in $dir"

floor="$work/floor"
"${CC:-cc}" -O2 -o "$floor" bench/scan/floor.c
# Warm the cache: read every file once and run each reader once.
find "$dir" -type f -exec cat {} + >/dev/null
"$TOOL" -r -q "$dir" >/dev/null || true
mid3v2 -l "$dir"/*/*.mp3 >/dev/null || true
"$floor" "$dir"

hyperfine --warmup 2 --runs "$RUNS" --output=null --export-json "$work/times.json" \
    -n floor "$floor $dir" \
    -n "zorid3-dump --jobs=1" "$TOOL -r -q --jobs=1 $dir" \
    -n "zorid3-dump --jobs=8" "$TOOL -r -q --jobs=8 $dir" \
    -n "zorid3-dump --records --jobs=1" "$TOOL -r -q --records --jobs=1 $dir" \
    -n "mid3v2 -l" "mid3v2 -l $dir/*/*.mp3"
python3 - "$work/times.json" "$FILES" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
n = int(sys.argv[2])
floor, one, eight = r["floor"]["mean"], r["zorid3-dump --jobs=1"]["mean"], r["zorid3-dump --jobs=8"]["mean"]
print("| command | mean s | ± s | files/s | × floor |")
print("|---|---:|---:|---:|---:|")
for name, x in r.items():
    print(f"| `{name}` | {x['mean']:.4f} | {x['stddev']:.4f} | {n / x['mean']:,.0f} | {x['mean'] / floor:.2f} |")
print()
print(f"--jobs=1 / floor: {one / floor:.2f} (goal: 1.2 at most)")
print(f"--records --jobs=1 / floor: {r['zorid3-dump --records --jobs=1']['mean'] / floor:.2f}")
print(f"--jobs=1 / --jobs=8: {one / eight:.2f} (goal: 4 at least, on 8 cores or more)")
print(f"mid3v2 -l / --jobs=1: {r['mid3v2 -l']['mean'] / one:.0f}")
PY
