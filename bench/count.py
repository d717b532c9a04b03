#!/usr/bin/env python3
"""Instructions per parse-and-free of each workload, counted by callgrind,
and the check against the committed budget.

Usage: count.py [--bin ZORID3_COUNT] [--heap slab|glibc|both] [-n N]
                [--check | --update] [--markdown] [--budget FILE]

Runs zorid3_count (default: build/bench/bench/zorid3_count) under
valgrind --tool=callgrind, one process per heap, and prints for each
workload the instructions of one parse and free by the library and by the
floor, and their ratio, and for each ID3v2 workload those of one walk of
every frame by the C++ layer's frame reader and its ratio to the parse.  The counts are of the project's own code: the
library, the heap and the floor; the C library's (memcpy, memset, strlen, and
malloc on the glibc heap) and the dynamic linker's are left out, so that the
counts are the same on any machine with the same compiler.

--check   compare the library's counts and the walk's (lines "walk/NAME") on
          the lean slab with the budget file (bench/budget.txt); exit 1 when
          any is more than 3 % above its budget, and say so when one is more
          than 3 % below it or a walk costs more than 3 % above the parse
--update  write the counts into the budget file (after a change that earns
          a lower count, or that needs a higher one for a stated reason)
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
TOLERANCE = 0.03
BUDGET_HEAP = "slab"
FOREIGN = re.compile(r"(^|/)(libc\.so|libc-|ld-linux|ld-[0-9.]*\.so|vgpreload_|libstdc\+\+|libm\.so|libgcc_s)")


def parse_dump(path):
    """Instructions by object (self cost) in one callgrind dump."""
    names = {}
    by_object = {}
    current = None
    skip_next_cost = False

    def name_of(value):
        m = re.match(r"\((\d+)\)(?:\s+(.*))?$", value)
        if not m:
            return value
        if m.group(2) is not None:
            names[m.group(1)] = m.group(2)
        return names.get(m.group(1), value)

    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            if not line:
                continue
            c = line[0]
            if c.isdigit() or c in "+-*":
                if skip_next_cost:
                    skip_next_cost = False
                    continue
                parts = line.split()
                if len(parts) >= 2 and current is not None:
                    by_object[current] = by_object.get(current, 0) + int(parts[1])
                continue
            key, _, value = line.partition("=")
            if key == "ob":
                current = name_of(value)
            elif key == "cob":
                name_of(value)
            elif key == "calls":
                skip_next_cost = True
    return by_object


def count(binary, heap, n):
    """{measurement: (ours, all)} per parse-and-free on `heap`."""
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "cg.out")
        cmd = ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, "--collect-atstart=no",
               "--zero-before=zb_measure", "--dump-after=zb_measure", "--toggle-collect=zb_count_zorid3",
               "--toggle-collect=zb_count_floor", "--toggle-collect=zb_count_walk", binary, "--heap", heap, str(n)]
        run = subprocess.run(cmd, capture_output=True, text=True)
        if run.returncode != 0:
            sys.stderr.write(run.stderr)
            raise SystemExit(f"{' '.join(cmd)} failed")
        names = run.stdout.split()
        result = {}
        for i, name in enumerate(names, start=1):
            objects = parse_dump(f"{out}.{i}")
            ours = sum(v for k, v in objects.items() if not FOREIGN.search(k))
            result[name] = (round(ours / n), round(sum(objects.values()) / n))
        return result


def per(measurement):
    return "walk" if measurement.startswith("walk/") else "parse"


def read_budget(path):
    budget = {}
    with open(path) as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                workload, value = line.rsplit(None, 1)
                budget[workload] = int(value)
    return budget


def compiler(binary):
    cache = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(binary))), "CMakeCache.txt")
    info = {}
    try:
        with open(cache) as f:
            for line in f:
                m = re.match(r"(CMAKE_CXX_COMPILER|CMAKE_BUILD_TYPE):\w+=(.*)", line.strip())
                if m:
                    info[m.group(1)] = m.group(2)
    except OSError:
        pass
    version = ""
    if "CMAKE_CXX_COMPILER" in info:
        try:
            version = subprocess.run([info["CMAKE_CXX_COMPILER"], "--version"], capture_output=True,
                                     text=True).stdout.splitlines()[0]
        except (OSError, IndexError):
            pass
    return f"{version or 'unknown compiler'}, {info.get('CMAKE_BUILD_TYPE', 'unknown')} build"


def write_budget(path, counts, binary):
    lines = [
        "# Instructions per parse-and-free of each workload by the library on the",
        "# lean slab (bench/heap.cpp), and per walk of every frame by the C++",
        "# layer's frame reader (walk/NAME), counted by callgrind: the project's own",
        "# code and the heap's, the C library's left out.  bench/count.py --check",
        "# fails when a count is more than 3 % above its line here; bench/count.py",
        "# --update rewrites this file.",
        f"# Counted with {compiler(binary)}.",
    ]
    for workload, value in counts.items():
        lines.append(f"{workload} {value}")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def table(rows, header, markdown):
    if markdown:
        out = ["| " + " | ".join(header) + " |",
               "|" + "|".join("---" if i == 0 else "---:" for i in range(len(header))) + "|"]
        out += ["| " + " | ".join(r) + " |" for r in rows]
    else:
        widths = [max(len(str(c)) for c in col) for col in zip(header, *rows)]
        out = ["  ".join(c.ljust(w) if i == 0 else c.rjust(w) for i, (c, w) in enumerate(zip(r, widths)))
               for r in [header] + rows]
    print("\n".join(out))


def options(doc, binary, budget):
    """The options of both counters (this one and bench/scan/count.py): the
    program counted, the budget file, --check or --update, --markdown."""
    p = argparse.ArgumentParser(description=doc, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--bin", dest="binary", metavar="PROGRAM", default=binary)
    p.add_argument("--budget", dest="budget_path", metavar="FILE", default=budget)
    p.add_argument("--check", dest="mode", action="store_const", const="--check")
    p.add_argument("--update", dest="mode", action="store_const", const="--update")
    p.add_argument("--markdown", action="store_true")
    return p


def main(argv):
    p = options(__doc__.strip(), os.path.join(ROOT, "build", "bench", "bench", "zorid3_count"),
                os.path.join(HERE, "budget.txt"))
    p.add_argument("--heap", default="both")
    p.add_argument("-n", type=int, default=20)
    o = p.parse_args(argv[1:])
    binary, budget_path, mode, markdown, n = o.binary, o.budget_path, o.mode, o.markdown, o.n
    heaps = ["slab", "glibc"] if o.heap == "both" else [o.heap]
    if mode is not None and BUDGET_HEAP not in heaps:
        heaps.insert(0, BUDGET_HEAP)

    counts = {heap: count(binary, heap, n) for heap in heaps}
    workloads = [m.split("/", 1)[1] for m in counts[heaps[0]] if m.startswith("zorid3/")]
    header = ["workload"]
    for heap in heaps:
        header += [f"zorid3 ({heap})", f"floor ({heap})", f"zorid3/floor ({heap})", f"walk/zorid3 ({heap})"]
    header.append("walk")
    rows = []
    slow_walks = []
    for w in workloads:
        row = [w]
        walk = counts[heaps[0]].get(f"walk/{w}", (None,))[0]
        for heap in heaps:
            z, fl = counts[heap][f"zorid3/{w}"][0], counts[heap][f"floor/{w}"][0]
            row += [f"{z:,}", f"{fl:,}", f"{z / fl:.2f}"]
            if walk is None:
                row.append("-")
            else:
                row.append(f"{walk / z:.2f}")
                if walk > z * (1 + TOLERANCE):
                    slow_walks.append(f"{w} ({heap} {walk / z:.2f})")
        row.append("-" if walk is None else f"{walk:,}")
        rows.append(row)
    table(rows, header, markdown)

    library = {}
    if BUDGET_HEAP in counts:
        for m, (ours, _) in counts[BUDGET_HEAP].items():
            reader, _, w = m.partition("/")
            if reader == "zorid3":
                library[w] = ours
            elif reader == "walk":
                library[m] = ours
    if mode == "--update":
        write_budget(budget_path, library, binary)
        print(f"wrote {os.path.relpath(budget_path)}")
        return 0
    if mode == "--check":
        budget = read_budget(budget_path)
        failed = False
        for w, value in library.items():
            if w not in budget:
                print(f"{w}: {value:,} instructions, no budget (bench/count.py --update)")
                failed = True
                continue
            limit = budget[w]
            change = value / limit - 1
            if change > TOLERANCE:
                print(f"{w}: {value:,} instructions per {per(w)}, {change:+.1%} against the budget of {limit:,}")
                failed = True
            elif change < -TOLERANCE:
                print(f"{w}: {value:,} instructions per {per(w)}, {change:+.1%} against the budget of {limit:,}:"
                      " lower the budget with bench/count.py --update")
        for w in budget:
            if w not in library:
                print(f"{w}: in the budget but not measured")
                failed = True
        if slow_walks:
            # Shown, not failed: a walk gives every frame whole, and where
            # the parse passes over frames it builds nothing for them
            # (bench/README.md); the walk's own lines above are its budget.
            print("the frame reader's walk costs more than 3 % above the parse: " + ", ".join(slow_walks))
        print("instruction counts: " + ("over budget" if failed else f"within {TOLERANCE:.0%} of the budget"))
        return 1 if failed else 0
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
