#!/usr/bin/python3
"""The audio reading of a typical file against TagLib's AudioProperties (Fast
and Accurate) and mutagen's MP3().info, in one run; and the exact mode's
throughput beside a plain read of the same long file.

Usage: bench/audio_bench.py [--bin ZORID3_AUDIO_BENCH]

Runs zorid3_audio_bench (bench/audio_bench.cpp; default build/bench/bench/)
on tests/data/audio, then mutagen on the same files, and prints each figure
with its ratio to ours.  Needs python3-mutagen (Debian's).
"""
import json
import os
import subprocess
import sys
import timeit

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
DATA = os.path.join(ROOT, "tests", "data", "audio")
sys.path.insert(0, "/usr/lib/python3/dist-packages")
import mutagen.mp3  # noqa: E402


def main(argv):
    binary = os.path.join(ROOT, "build", "bench", "bench", "zorid3_audio_bench")
    if len(argv) > 2 and argv[1] == "--bin":
        binary = argv[2]
    out = subprocess.run([binary, DATA, "--benchmark_format=json", "--benchmark_min_time=0.2"],
                         check=True, capture_output=True, text=True).stdout
    runs = {b["name"]: b for b in json.loads(out)["benchmarks"]}
    for name in ("vbr-xing.mp3", "cbr128-noinfo.mp3"):
        path = os.path.join(DATA, name)
        n = 2000
        t = timeit.timeit(lambda: mutagen.mp3.MP3(path).info, number=n) / n
        runs[f"mutagen/{name}"] = {"real_time": t * 1e9, "time_unit": "ns"}
    print("| file | reader | µs a file | × ours |\n|---|---|---:|---:|")
    for name in ("vbr-xing.mp3", "cbr128-noinfo.mp3"):
        ours = runs[f"audio/{name}"]["real_time"]
        for reader in ("audio", "taglib_fast", "taglib_accurate", "mutagen"):
            r = runs[f"{reader}/{name}"]["real_time"]
            print(f"| {name} | {reader} | {r / 1000:.2f} | {r / ours:.1f} |")
    print("\n| long headerless VBR | MB/s |\n|---|---:|")
    for key in ("exact/long", "plain_read/long"):
        print(f"| {key} | {runs[key]['bytes_per_second'] / 1e6:.0f} |")
    d = runs["default/long"]["real_time"]
    print(f"| default/long (the estimate) | {d / 1000:.1f} µs a file |")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
