#!/usr/bin/env python3
"""Table of the benchmark figures and ratios from Google Benchmark's JSON output.

Usage: ratios.py RESULTS.json [--markdown]

For each workload and each heap (glibc, slab): ns per parse-and-free of the
library and of the floor (medians when the run has repetitions) and
zorid3/floor (target: at most 1.2); then TagLib's ns and TagLib/floor on the
glibc heap (TagLib allocates with operator new); then, for the ID3v2
workloads, the ns of the C++ layer's frame reader walking every frame and
walk/zorid3 on each heap (target: at most 1).  Exits 1 when a workload
misses a target on either heap.
"""
import json
import sys

TARGET = 1.2
WALK_TARGET = 1.0
HEAPS = ("glibc", "slab")


def main(argv):
    paths = [a for a in argv[1:] if not a.startswith("--")]
    markdown = "--markdown" in argv
    if len(paths) != 1:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    with open(paths[0]) as f:
        runs = json.load(f)["benchmarks"]

    # name -> ns; medians win over single runs.
    figures = {}
    order = {}
    for run in runs:
        name = run.get("run_name", run["name"])
        aggregate = run.get("aggregate_name")
        if aggregate not in (None, "median"):
            continue
        if aggregate is None and name in figures:
            continue
        scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[run.get("time_unit", "ns")]
        figures[name] = run["real_time"] * scale
        order.setdefault(name.rpartition("/")[2], run.get("family_index", len(order)))

    wanted = [f"{h}/{r}" for h in HEAPS for r in ("zorid3", "floor")] + ["taglib"]
    # In the suite's order, whatever order the runs were interleaved in.
    workloads = [w for w in sorted(order, key=order.get) if all(f"{r}/{w}" in figures for r in wanted)]

    header = ["workload"]
    for h in HEAPS:
        header += [f"{h}: zorid3 ns", "floor ns", "zorid3/floor"]
    header += ["TagLib ns", "TagLib/floor", "walk ns", "walk/zorid3 glibc", "walk/zorid3 slab"]
    rows = []
    missed = []
    walk_missed = []
    for w in workloads:
        row = [w]
        for h in HEAPS:
            z, fl = figures[f"{h}/zorid3/{w}"], figures[f"{h}/floor/{w}"]
            ratio = z / fl
            if ratio > TARGET:
                missed.append(f"{w} ({h} {ratio:.2f})")
            row += [f"{z:,.0f}", f"{fl:,.0f}", f"{ratio:.2f}"]
        t = figures[f"taglib/{w}"]
        row += [f"{t:,.0f}", f"{t / figures[f'glibc/floor/{w}']:,.1f}"]
        if all(f"{h}/walk/{w}" in figures for h in HEAPS):
            # One walk figure: it allocates nothing, so the heap does not matter; the lower of the two.
            walk = min(figures[f"{h}/walk/{w}"] for h in HEAPS)
            row.append(f"{walk:,.0f}")
            for h in HEAPS:
                ratio = figures[f"{h}/walk/{w}"] / figures[f"{h}/zorid3/{w}"]
                if ratio > WALK_TARGET:
                    walk_missed.append(f"{w} ({h} {ratio:.2f})")
                row.append(f"{ratio:.2f}")
        else:
            row += ["-", "-", "-"]
        rows.append(row)

    if markdown:
        print("| " + " | ".join(header) + " |")
        print("|" + "|".join("---" if i == 0 else "---:" for i in range(len(header))) + "|")
        for row in rows:
            print("| " + " | ".join(row) + " |")
    else:
        widths = [max(len(str(c)) for c in col) for col in zip(header, *rows)]
        for row in [header] + rows:
            print("  ".join(c.ljust(w) if i == 0 else c.rjust(w) for i, (c, w) in enumerate(zip(row, widths))))
    if missed:
        print(f"above {TARGET}x the floor: {', '.join(missed)}", file=sys.stderr)
    if walk_missed:
        print(f"the walk above {WALK_TARGET}x the parse: {', '.join(walk_missed)}", file=sys.stderr)
    return 1 if missed or walk_missed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
