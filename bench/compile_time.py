#!/usr/bin/env python3
"""What including the C++ layer costs a translation unit.

Compiles two files, interleaved, N times each in the same run, and compares
the fastest compile of each (processor time, user + system):

  layer  an empty file that includes <zorid3tag.hpp>
  std    an empty file that includes the standard and system headers the
         layer's headers include themselves (found with -H for the same
         compiler and standard, so a header added to the layer counts too)

and prints both times and their ratio, and the ratio of the memory g++
says it allocated (-ftime-report), which is the same every run and so shows
what a change did where the times are noisy.  --limit R exits 1 when the
time ratio is above R, --memory-limit M when the memory ratio is above M,
--memory-budget MIB when the layer's memory is more than 3 % above MIB.
--instructions counts the instructions of the compiler proper under
callgrind, which do not vary either (about two minutes), and
--instruction-limit R exits 1 when their ratio is above R.
bench/README.md has the figures, the goal and what CI checks.

  bench/compile_time.py [--cxx g++] [--std c++17] [--opt -O0] [--runs 7] [--limit R]
                        [--memory-limit M] [--memory-budget MIB] [--instructions]
                        [--instruction-limit R] [--include DIR]... [--report]

--include names the folders holding zorid3tag_version.h and the headers
(default: zorid3tag/ of this tree and a generated version header).
--report prints g++'s -ftime-report of the layer file as well.
"""
import argparse
import os
import re
import resource
import shlex
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LAYER = [os.path.join(ROOT, "zorid3tag"), os.path.join(ROOT, "layer", "include")]


def version_header(folder):
    """A zorid3tag_version.h good enough to compile the headers (the build makes the real one)."""
    text = open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8").read()
    m = re.search(r"project\(zorid3tag\s+VERSION\s+(\d+)\.(\d+)\.(\d+)", text)
    major, minor, patch = m.groups() if m else ("0", "0", "0")
    template = open(os.path.join(ROOT, "cmake", "zorid3tag_version.h.in"), encoding="utf-8").read()
    values = {"PROJECT_VERSION_MAJOR": major, "PROJECT_VERSION_MINOR": minor, "PROJECT_VERSION_PATCH": patch,
              "PROJECT_VERSION": f"{major}.{minor}.{patch}"}
    out = re.sub(r"@(\w+)@", lambda v: values.get(v.group(1), v.group(0)), template)
    with open(os.path.join(folder, "zorid3tag_version.h"), "w", encoding="utf-8") as f:
        f.write(out)


def own(path, includes):
    path = os.path.realpath(path)
    return any(path.startswith(os.path.realpath(d) + os.sep) for d in includes)


def outside_headers(cxx, flags, includes, source):
    """The headers outside the layer that the layer's own headers include, in order."""
    proc = subprocess.run([*cxx, *flags, "-H", "-fsyntax-only", source], capture_output=True, text=True)
    if proc.returncode != 0:
        sys.exit(f"compile_time: the layer does not compile:\n{proc.stderr}")
    stack, found = [], []
    for line in proc.stderr.splitlines():
        m = re.match(r"^(\.+) (.*)$", line)
        if not m:
            continue
        depth, path = len(m.group(1)), m.group(2)
        del stack[depth - 1:]
        parent = stack[-1] if stack else None
        stack.append(path)
        if parent is not None and own(parent, includes) and not own(path, includes) and path not in found:
            found.append(path)
    return found


def spelled(path):
    """How a source names a system header: <vector>, <sys/stat.h>."""
    m = re.search(r"/include/c\+\+/[^/]+/(.+)$", path)
    if m:
        return m.group(1)
    m = re.search(r"/include/(?:[^/]+-linux-gnu[^/]*/)?(.+)$", path)
    return m.group(1) if m else path


def compile_once(cmd):
    """The compiler's processor time (user + system, its children included):
    steadier than the wall clock on a shared machine."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    proc = subprocess.run(cmd, capture_output=True, text=True)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    elapsed = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    if proc.returncode != 0:
        sys.exit(f"compile_time: {shlex.join(cmd)} failed:\n{proc.stderr}")
    return elapsed


def compiler_memory(cmd):
    """MiB of collected memory g++ reports with -ftime-report, or None."""
    proc = subprocess.run([*cmd, "-ftime-report"], capture_output=True, text=True)
    m = re.search(r"^\s*TOTAL\s*:.*\s(\d+)([kM]?)\s*$", proc.stderr, re.M)
    if not m:
        return None
    return int(m.group(1)) / {"k": 1024, "M": 1, "": 1 << 20}[m.group(2)]


def compiler_instructions(cmd, work):
    """Instructions the compiler proper (cc1plus) runs for `cmd`, counted by
    callgrind: the same every run."""
    proc = subprocess.run([*cmd, "-###"], capture_output=True, text=True)
    lines = [l for l in proc.stderr.splitlines() if "cc1plus" in l and not l.startswith("COLLECT")]
    if proc.returncode != 0 or not lines:
        sys.exit(f"compile_time: cannot find the compiler proper of {shlex.join(cmd)}")
    inner = shlex.split(lines[0])
    out = os.path.join(work, "callgrind.out")
    proc = subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", *inner],
                          capture_output=True, text=True)
    m = re.search(r"Collected : (\d+)", proc.stderr)
    if proc.returncode != 0 or not m:
        sys.exit(f"compile_time: callgrind failed:\n{proc.stderr}")
    return int(m.group(1))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--cxx", default=os.environ.get("CXX", "g++"))
    ap.add_argument("--std", default="c++17")
    ap.add_argument("--opt", default="-O0")
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--limit", type=float)
    ap.add_argument("--memory-limit", type=float)
    ap.add_argument("--memory-budget", type=float, metavar="MIB")
    ap.add_argument("--instructions", action="store_true",
                    help="count the compiler's instructions with callgrind as well (g++ only; slow)")
    ap.add_argument("--instruction-limit", type=float, metavar="R",
                    help="with --instructions: exit 1 when the instruction ratio is above R")
    ap.add_argument("--include", action="append", default=[])
    ap.add_argument("--report", action="store_true")
    args = ap.parse_args()

    with tempfile.TemporaryDirectory() as work:
        includes = args.include or [*LAYER, work]
        if not args.include:
            version_header(work)
        cxx = shlex.split(args.cxx)
        flags = [f"-std={args.std}", args.opt, *[f"-I{d}" for d in includes]]
        layer = os.path.join(work, "layer.cpp")
        with open(layer, "w") as f:
            f.write("#include <zorid3tag.hpp>\n")
        headers = outside_headers(cxx, flags, includes, layer)
        std = os.path.join(work, "std.cpp")
        with open(std, "w") as f:
            f.writelines(f"#include <{spelled(h)}>\n" for h in headers)
        obj = os.path.join(work, "out.o")
        cmds = {name: [*cxx, *flags, "-c", src, "-o", obj] for name, src in (("layer", layer), ("std", std))}
        times = {name: [] for name in cmds}
        compile_once(cmds["layer"])  # warm the cache
        for _ in range(args.runs):
            for name, cmd in cmds.items():
                times[name].append(compile_once(cmd))
        best = {name: min(t) for name, t in times.items()}
        ratio = best["layer"] / best["std"]
        print(f"{shlex.join(cxx)} -std={args.std} {args.opt} -c, fastest of {args.runs}:")
        print(f"  #include <zorid3tag.hpp>              {best['layer']:.3f} s")
        print(f"  its {len(headers)} outside headers alone        {best['std']:.3f} s")
        print(f"  ratio                                 {ratio:.2f}" +
              (f" (limit {args.limit:.2f})" if args.limit else ""))
        gc = {name: compiler_memory(cmd) for name, cmd in cmds.items()}
        if gc["layer"] and gc["std"]:
            # g++'s own tally of the memory it allocated: the same every run,
            # so it shows what a change did where the times are noisy.
            print(f"  g++'s allocated memory                {gc['layer']:.0f} MiB against {gc['std']:.0f} MiB"
                  f" ({gc['layer'] / gc['std']:.2f})")
        counts = None
        if args.instructions or args.instruction_limit:
            counts = {name: compiler_instructions(cmd, work) for name, cmd in cmds.items()}
            print(f"  cc1plus instructions (callgrind)      {counts['layer'] / 1e9:.2f} G against"
                  f" {counts['std'] / 1e9:.2f} G ({counts['layer'] / counts['std']:.2f})")
        print("  outside headers: " + " ".join(spelled(h) for h in headers))
        if args.report:
            proc = subprocess.run([*cmds["layer"], "-ftime-report"], capture_output=True, text=True)
            print(proc.stderr)
        failed = False
        if args.limit and ratio > args.limit:
            print(f"compile_time: including the layer costs {ratio:.2f} times its headers, above {args.limit:.2f}")
            failed = True
        if args.memory_limit and gc["layer"] and gc["std"] and gc["layer"] / gc["std"] > args.memory_limit:
            print(f"compile_time: including the layer makes g++ allocate {gc['layer'] / gc['std']:.2f} times"
                  f" what its headers do, above {args.memory_limit:.2f}")
            failed = True
        if args.memory_budget and gc["layer"] and gc["layer"] > args.memory_budget * 1.03:
            print(f"compile_time: including the layer makes g++ allocate {gc['layer']:.0f} MiB, more than 3 %"
                  f" above the budget of {args.memory_budget:.0f} MiB")
            failed = True
        if args.instruction_limit and counts and counts["layer"] / counts["std"] > args.instruction_limit:
            print(f"compile_time: including the layer runs {counts['layer'] / counts['std']:.2f} times the"
                  f" compiler's instructions of its headers, above {args.instruction_limit:.2f}")
            failed = True
        if failed:
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
