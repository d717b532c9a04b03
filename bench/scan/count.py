#!/usr/bin/env python3
"""Instructions zorid3-dump runs per file of a scan, counted by callgrind,
and the check against the committed budget.

Usage: count.py [--bin ZORID3_DUMP] [--check | --update] [--markdown]
                [--budget FILE]

The files are the scan benchmark's (bench/scan/run.sh): the small
tool-written samples of tests/data/corpus.  The tool scans a folder with
one copy of each and one with eleven copies of each, under
valgrind --tool=callgrind, for each way of output (the listing of
`-r -q`, `--json`, `--records`); the difference over the difference in
files is the cost of one file, without the cost of starting the program.
As in bench/count.py, the C library's instructions (and the dynamic
linker's, libstdc++'s) are left out, so that the counts are the same on any
machine with the same compiler; zlib's are counted.

--check   compare with the budget file (bench/scan/budget.txt); exit 1 when
          a count is more than 3 % above its budget, and say so when one is
          more than 3 % below it
--update  write the counts into the budget file
"""
import glob
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.dirname(HERE))
from count import FOREIGN, TOLERANCE, compiler, options, parse_dump, read_budget  # noqa: E402  (bench/count.py)

MODES = {"listing": [], "listing --no-audio": ["--no-audio"], "json": ["--json"], "records": ["--records"]}
FEW, MANY = 1, 11  # copies of each sample in the two folders


def samples():
    names = sorted(p for p in glob.glob(os.path.join(ROOT, "tests", "data", "corpus", "*.mp3"))
                   if not os.path.basename(p).startswith("pub-") and os.path.getsize(p) < 10 * 1024)
    if not names:
        raise SystemExit("no samples in tests/data/corpus")
    return names


def folder(root, files, copies):
    path = os.path.join(root, f"x{copies}")
    os.mkdir(path)
    for i in range(copies):
        for j, f in enumerate(files):
            shutil.copyfile(f, os.path.join(path, f"{i:03}-{j:03}.mp3"))
    return path


def instructions(binary, args, path, tmp):
    out = os.path.join(tmp, "cg.out")
    cmd = ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, binary, "-r", "-q", *args, path]
    run = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if run.returncode != 0:
        sys.stderr.write(run.stderr)
        raise SystemExit(f"{' '.join(cmd)} failed")
    objects = parse_dump(out)
    os.remove(out)
    return sum(v for k, v in objects.items() if not FOREIGN.search(k))


def counts(binary):
    files = samples()
    with tempfile.TemporaryDirectory() as tmp:
        few, many = folder(tmp, files, FEW), folder(tmp, files, MANY)
        return {mode: round((instructions(binary, args, many, tmp) - instructions(binary, args, few, tmp)) /
                            ((MANY - FEW) * len(files)))
                for mode, args in MODES.items()}


def main(argv):
    o = options(__doc__.strip(), os.path.join(ROOT, "build", "bench", "tools", "zorid3-dump"),
                os.path.join(HERE, "budget.txt")).parse_args(argv[1:])
    binary, budget_path, mode, markdown = o.binary, o.budget_path, o.mode, o.markdown
    got = counts(binary)
    if markdown:
        print("| output | instructions per file |\n|---|---:|")
        for m, n in got.items():
            print(f"| {m} | {n:,} |")
    else:
        for m, n in got.items():
            print(f"{m:8} {n:>8,}")
    if mode == "--update":
        with open(budget_path, "w") as f:
            f.write("# Instructions zorid3-dump runs per file of a scan of the corpus samples, by\n"
                    "# output, counted by callgrind (the C library's left out).  bench/scan/count.py\n"
                    "# --check fails when a count is more than 3 % above its line here;\n"
                    "# bench/scan/count.py --update rewrites this file.\n"
                    f"# Counted with {compiler(binary)}.\n")
            for m, n in got.items():
                f.write(f"{m} {n}\n")
        print(f"wrote {os.path.relpath(budget_path)}")
        return 0
    if mode == "--check":
        failed = False
        for m, n in got.items():
            b = read_budget(budget_path).get(m)
            if b is None:
                print(f"{m}: no budget line")
                failed = True
            elif n > b * (1 + TOLERANCE):
                print(f"{m}: {n:,} instructions a file, more than 3 % above the budget of {b:,}")
                failed = True
            elif n < b * (1 - TOLERANCE):
                print(f"{m}: {n:,} instructions a file, more than 3 % below the budget of {b:,}: "
                      "lower it (bench/scan/count.py --update)")
        return 1 if failed else 0
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
