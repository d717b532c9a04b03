#!/usr/bin/env python3
"""The Python package's speed beside mutagen and the C++ layer, in one run.

Reads the properties of N copies of the corpus files (copied into a
temporary folder, so that every read is of a file of its own) with:
  read        zorid3tag.read(path).properties, one file after another
  scan8       the native scan zorid3tag.scan runs, 8 jobs, each File's properties
              (and the time the caller holds the GIL for each file)
  cpp         the C++ layer's read_properties from paths (zorid3_read_paths)
  mutagen     mutagen.File(path, easy=True), every key read
  mutagen_id3 mutagen.id3.ID3(path)
and prints microseconds per file and the ratios the README states:

  PYTHONPATH=BUILD/python/site /usr/bin/python3 bench/python_bench.py \
      --cpp BUILD/bench/zorid3_read_paths [--copies 20] [--corpus tests/data/corpus]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

import zorid3tag
from zorid3tag import _zorid3tag


def best_of(n, fn):
    times = []
    for _ in range(n):
        t = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t)
    return min(times)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cpp", help="the built zorid3_read_paths")
    ap.add_argument("--corpus", default=os.path.join(os.path.dirname(__file__), "..", "tests", "data", "corpus"))
    ap.add_argument("--copies", type=int, default=20)
    ap.add_argument("--repeat", type=int, default=5)
    args = ap.parse_args()

    sources = [os.path.join(args.corpus, n) for n in sorted(os.listdir(args.corpus)) if n.endswith(".mp3")]
    with tempfile.TemporaryDirectory() as d:
        paths = []
        for i in range(args.copies):
            for s in sources:
                p = os.path.join(d, f"{i}-{os.path.basename(s)}")
                shutil.copyfile(s, p)
                paths.append(p)
        n = len(paths)
        rows = {}

        def read_all():
            for p in paths:
                zorid3tag.read(p).properties

        waits = []

        def scan8():
            native = _zorid3tag.scan_paths([os.fsencode(p) for p in paths], 8, zorid3tag.DEFAULT_MAX_TAG_SIZE)
            t = time.perf_counter()
            for _, nf, _, _ in native:
                zorid3tag.File(nf, None).properties
            waits.append((time.perf_counter() - t - native.waited) / n)
        rows["zorid3tag.read"] = best_of(args.repeat, read_all) / n
        rows["zorid3tag.scan(jobs=8)"] = best_of(args.repeat, scan8) / n
        if args.cpp:
            out = subprocess.run([args.cpp, str(args.repeat)], input="\n".join(paths).encode(),
                                 capture_output=True, check=True).stdout.split()
            rows["C++ read_properties"] = float(out[0])
        try:
            import mutagen
            import mutagen.id3

            def easy():
                for p in paths:
                    f = mutagen.File(p, easy=True)
                    if f is not None and f.tags is not None:
                        dict(f.tags)

            def id3():
                for p in paths:
                    try:
                        mutagen.id3.ID3(p)
                    except mutagen.MutagenError:
                        pass
            rows["mutagen.File(easy=True)"] = best_of(max(1, args.repeat // 2), easy) / n
            rows["mutagen.id3.ID3"] = best_of(max(1, args.repeat // 2), id3) / n
        except ImportError:
            print("(mutagen not installed: python3-mutagen)", file=sys.stderr)

    print(f"{n} files ({len(sources)} corpus files x {args.copies}), best of {args.repeat}")
    print(f"| reader | µs per file |\n|---|---:|")
    for name, t in rows.items():
        print(f"| {name} | {t * 1e6:.1f} |")
    r = rows["zorid3tag.read"]
    if "mutagen.id3.ID3" in rows:
        print(f"mutagen.id3.ID3 / zorid3tag.read: {rows['mutagen.id3.ID3'] / r:.1f} (goal: at least 10)")
    if "C++ read_properties" in rows:
        print(f"zorid3tag.read / C++ read_properties: {r / rows['C++ read_properties']:.2f} (goal: at most 1.5)")
    print(f"zorid3tag.read / scan(jobs=8): {r / rows['zorid3tag.scan(jobs=8)']:.2f} (goal: at least 2.5)")
    print(f"scan(jobs=8): the caller holds the GIL {min(waits) * 1e6:.1f} µs per file (taking each file and "
          "making its File and properties), which bounds it")


if __name__ == "__main__":
    main()
