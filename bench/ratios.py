#!/usr/bin/env python3
"""Table of the benchmark figures and ratios from Google Benchmark's JSON output.

Usage: ratios.py RESULTS.json [--markdown]

For each workload: ns per parse-and-free and MB/s of tag bytes of the
library, the floor and TagLib (medians when the run has repetitions), then
zorid3/floor (target: at most 1.25) and TagLib/floor.  Exits 1 when a
workload misses the target.
"""
import json
import sys

TARGET = 1.25
READERS = ("zorid3", "floor", "taglib")


def main(argv):
    paths = [a for a in argv[1:] if not a.startswith("--")]
    markdown = "--markdown" in argv
    if len(paths) != 1:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    with open(paths[0]) as f:
        runs = json.load(f)["benchmarks"]

    # name -> (ns, bytes per second); medians win over single runs.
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
        figures[name] = (run["real_time"] * scale, run.get("bytes_per_second", 0.0))
        order.setdefault(name.partition("/")[2], run.get("family_index", len(order)))

    # In the suite's order, whatever order the runs were interleaved in.
    workloads = [w for w in sorted(order, key=order.get)
                 if all(f"{r}/{w}" in figures for r in READERS)]

    header = ["workload", "zorid3 ns", "zorid3 MB/s", "floor ns", "floor MB/s", "TagLib ns",
              "TagLib MB/s", "zorid3/floor", "TagLib/floor"]
    rows = []
    missed = []
    for workload in workloads:
        (z, zb), (fl, fb), (t, tb) = (figures[f"{r}/{workload}"] for r in READERS)
        ratio = z / fl
        if ratio > TARGET:
            missed.append(workload)
        rows.append([workload, f"{z:,.0f}", f"{zb / 1e6:,.0f}", f"{fl:,.0f}", f"{fb / 1e6:,.0f}",
                     f"{t:,.0f}", f"{tb / 1e6:,.0f}", f"{ratio:.2f}", f"{t / fl:,.1f}"])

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
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
