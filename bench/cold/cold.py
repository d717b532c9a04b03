#!/usr/bin/python3
"""Reading a music library from a cold page cache: our readers beside TagLib
and mutagen, whole processes, in one sitting.

  /usr/bin/python3 bench/cold/cold.py [--build build/bench] [--set /tmp/zorid3-cold]
                                      [--files 2000] [--chunks 4] [--seed 36]

It builds a set like a real library in --set (once; reused while its recipe
and its sources are unchanged): the corpus files (../shared/corpus/*.mp3
when present, else tests/data's and examples/*.mp3), about 90 % of them given
a front cover of 100 KB to 1 MB (random bytes in a JPEG or PNG wrapper,
deterministic from --seed) written by mutagen, then copies of them up to
--files files, synced.  Then, on the same set:

  - cold: before each run every file of the set is evicted from the page
    cache (posix_fadvise DONTNEED, after the set was synced) and fincore
    checks that none of it is resident; the readers run in turn on each
    chunk of the set (reader A on chunk 1, B on chunk 1, ..., A on chunk 2,
    ...), each a whole process over the chunk's files;
  - warm: the same, the chunk's files read once beforehand and left cached;
  - bytes and reads: each reader once over the whole set under strace,
    counting the system calls on the set's files' descriptors alone.

Times are per file, as ratios to zorid3-dump -p --json.  Needs mutagen
(python3-mutagen: run it with Debian's /usr/bin/python3), TagLib's headers
(libtag1-dev), strace, util-linux (fincore, findmnt, lsblk), a C and a C++
compiler and pkg-config, and a build of this tree with the Python package
(the bench preset: cmake --preset bench && cmake --build --preset bench).
"""
import argparse
import json
import os
import random
import re
import shutil
import statistics
import struct
import subprocess
import sys
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
RECIPE = 1  # bump when the way the set is made changes


# ---- what is needed --------------------------------------------------------

def check_needs(args):
    missing = []
    try:
        import mutagen  # noqa: F401
    except ImportError:
        missing.append("mutagen for this Python (apt-get install python3-mutagen; run with /usr/bin/python3)")
    for tool, pkg in (("strace", "strace"), ("fincore", "util-linux"), ("findmnt", "util-linux"),
                      ("lsblk", "util-linux"), ("cc", "gcc"), ("c++", "g++"), ("pkg-config", "pkg-config")):
        if not shutil.which(tool):
            missing.append(f"{tool} (apt-get install {pkg})")
    if shutil.which("pkg-config") and subprocess.run(["pkg-config", "--exists", "taglib"]).returncode:
        missing.append("TagLib's headers (apt-get install libtag1-dev)")
    if not hasattr(os, "posix_fadvise"):
        missing.append("os.posix_fadvise (a Python on Linux)")
    build = args.build
    for what, path in (("zorid3-dump", os.path.join(build, "tools", "zorid3-dump")),
                       ("libzorid3meta", os.path.join(build, "meta", "libzorid3meta.so")),
                       ("the Python package", os.path.join(build, "python", "site", "zorid3tag"))):
        if not os.path.exists(path):
            missing.append(f"{what} in {build} ({path}): cmake --preset bench && cmake --build --preset bench")
    if missing:
        sys.exit("cold.py: missing:\n  " + "\n  ".join(missing))


def build_programs(args, bindir):
    """meta_read (C, against the build's libzorid3meta) and taglib_read (C++,
    against Debian's TagLib), rebuilt when their source or library is newer."""
    os.makedirs(bindir, exist_ok=True)
    metadir = os.path.join(args.build, "meta")
    taglib = subprocess.run(["pkg-config", "--cflags", "--libs", "taglib"], capture_output=True, text=True,
                            check=True).stdout.split()
    progs = {
        "meta_read": ("meta_read.c", ["cc", "-O2", "-Wall", "-I", os.path.join(REPO, "meta")],
                      ["-L", metadir, "-lzorid3meta", "-Wl,-rpath," + metadir],
                      os.path.join(metadir, "libzorid3meta.so")),
        "taglib_read": ("taglib_read.cpp", ["c++", "-O2", "-Wall"], taglib, None),
    }
    out = {}
    for name, (src, head, tail, lib) in progs.items():
        exe = os.path.join(bindir, name)
        src = os.path.join(HERE, src)
        newest = max(os.path.getmtime(src), os.path.getmtime(lib) if lib else 0)
        if not os.path.exists(exe) or os.path.getmtime(exe) < newest:
            subprocess.run(head + ["-o", exe, src] + tail, check=True)
        out[name] = exe
    return out


# ---- the set ---------------------------------------------------------------

def corpus_sources(args):
    if args.corpus:
        dirs = [args.corpus]
    else:
        common = subprocess.run(["git", "-C", REPO, "rev-parse", "--path-format=absolute", "--git-common-dir"],
                                capture_output=True, text=True).stdout.strip()
        dirs = [os.path.join(REPO, "..", "shared", "corpus")]
        if common:
            dirs.append(os.path.join(os.path.dirname(os.path.dirname(common)), "shared", "corpus"))
    for d in dirs:
        if os.path.isdir(d):
            found = sorted(os.path.join(d, n) for n in os.listdir(d) if n.endswith(".mp3"))
            if found:
                return os.path.realpath(d), found
    found = []
    for root, _, names in os.walk(os.path.join(REPO, "tests", "data")):
        found += [os.path.join(root, n) for n in names if n.endswith(".mp3")]
    ex = os.path.join(REPO, "examples")
    found += [os.path.join(ex, n) for n in os.listdir(ex) if n.endswith(".mp3")]
    return "tests/data and examples", sorted(found)


def jpeg(rng, size):
    """A baseline JPEG's markers around random entropy-coded bytes (0xFF stuffed)."""
    head = (b"\xff\xd8" + b"\xff\xe0" + struct.pack(">H", 16) + b"JFIF\0\x01\x01\0\0\x01\0\x01\0\0"
            + b"\xff\xdb" + struct.pack(">HB", 67, 0) + bytes([1] * 64)
            + b"\xff\xc0" + struct.pack(">HBHHB", 11, 8, 1000, 1000, 1) + b"\x01\x11\x00"
            + b"\xff\xc4" + struct.pack(">HB", 20, 0x00) + bytes([1] + [0] * 15) + b"\x00"
            + b"\xff\xc4" + struct.pack(">HB", 20, 0x10) + bytes([1] + [0] * 15) + b"\x00"
            + b"\xff\xda" + struct.pack(">HB", 8, 1) + b"\x01\x00" + b"\x00\x3f\x00")
    body = rng.randbytes(max(0, size - len(head) - 2)).replace(b"\xff", b"\xff\x00")
    return head + body[:max(0, size - len(head) - 2)].rstrip(b"\xff") + b"\xff\xd9"


def png(rng, size):
    """A PNG's chunks (CRCs right) around random pixels in stored deflate blocks."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    ihdr = chunk(b"IHDR", struct.pack(">IIBBBBB", 1000, 1000, 8, 2, 0, 0, 0))
    idat = zlib.compress(rng.randbytes(max(0, size - 80)), 0)
    return b"\x89PNG\r\n\x1a\n" + ihdr + chunk(b"IDAT", idat) + chunk(b"IEND", b"")


def add_cover(path, data, mime):
    """A front cover written by mutagen, the tag kept at its version (2.2 becomes 2.3)."""
    from mutagen.id3 import APIC, ID3, ID3NoHeaderError
    try:
        tags = ID3(path)
        version = 4 if tags.version >= (2, 4, 0) else 3
        if version == 3:
            tags = ID3(path, v2_version=3)
    except ID3NoHeaderError:
        tags, version = ID3(), 4
    tags.add(APIC(encoding=3, mime=mime, type=3, desc="", data=data))
    tags.save(path, v2_version=version)


def make_set(args):
    label, sources = corpus_sources(args)
    recipe = {"recipe": RECIPE, "seed": args.seed, "files": args.files, "share": args.cover_share,
              "sources": [[os.path.basename(s), os.path.getsize(s), os.stat(s).st_mtime_ns] for s in sources]}
    files_dir = os.path.join(args.set, "files")
    manifest = os.path.join(args.set, "manifest.json")
    try:
        with open(manifest) as f:
            m = json.load(f)
        if m["recipe"] == recipe and all(os.path.getsize(p) == n for p, n in m["files"]):
            return label, m
    except (OSError, ValueError, KeyError):
        pass
    print(f"making the set in {files_dir} from {len(sources)} files of {label} ...", file=sys.stderr)
    shutil.rmtree(files_dir, ignore_errors=True)
    os.makedirs(files_dir)
    rng = random.Random(args.seed)
    covered = set(rng.sample(range(len(sources)), round(len(sources) * args.cover_share)))
    bases, covers, failed = [], [], []
    for i, src in enumerate(sources):
        dest = os.path.join(files_dir, f"{0:04d}-{os.path.basename(src)}")
        shutil.copyfile(src, dest)
        if i in covered:
            size = rng.randint(100_000, 1_000_000)
            kind = "image/jpeg" if rng.random() < 0.75 else "image/png"
            data = (jpeg if kind == "image/jpeg" else png)(random.Random(f"{args.seed}/{i}"), size)
            try:
                add_cover(dest, data, kind)
                covers.append(len(data))
            except Exception as e:  # a file mutagen cannot rewrite keeps its tags as they are
                shutil.copyfile(src, dest)
                failed.append(f"{os.path.basename(src)}: mutagen: {type(e).__name__} {e!r}")
        bases.append(dest)
    files = []
    for n in range(args.files):
        base = bases[n % len(bases)]
        path = base if n < len(bases) else os.path.join(
            files_dir, f"{n // len(bases):04d}-{os.path.basename(base)[5:]}")
        if path != base:
            shutil.copyfile(base, path)
        files.append([path, os.path.getsize(path)])
    os.sync()
    m = {"recipe": recipe, "files": files, "bases": len(bases), "covers": covers, "not_covered": failed}
    with open(manifest, "w") as f:
        json.dump(m, f)
    os.sync()
    return label, m


# ---- the page cache --------------------------------------------------------

def evict(paths):
    for p in paths:
        fd = os.open(p, os.O_RDONLY)
        try:
            os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        finally:
            os.close(fd)


def resident(paths):
    """Bytes of the files resident in the page cache (fincore), and how many files have any."""
    total = files = 0
    for i in range(0, len(paths), 500):
        out = subprocess.run(["fincore", "--bytes", "--noheadings", "--raw", "--output", "RES"] + paths[i:i + 500],
                             capture_output=True, text=True, check=True).stdout.split()
        for v in out:
            total += int(v)
            files += int(v) > 0
    return total, files


def warm(paths):
    for p in paths:
        with open(p, "rb") as f:
            while f.read(1 << 20):
                pass


# ---- the readers -----------------------------------------------------------

def readers(args, progs):
    tool = os.path.join(args.build, "tools", "zorid3-dump")
    py = sys.executable
    pyread = os.path.join(HERE, "py_read.py")
    env = dict(os.environ, PYTHONDONTWRITEBYTECODE="1",
               PYTHONPATH=os.path.abspath(os.path.join(args.build, "python", "site")))
    parts = [args.meta_parts] if args.meta_parts else []
    # name: (command, paths as arguments (else on standard input), one output line a file)
    return {
        "zorid3-dump -p --json": ([tool, "-p", "--json", "--jobs=1"], True, False),
        "zorid3-dump (listing)": ([tool, "--jobs=1"], True, False),
        "libzorid3meta": ([progs["meta_read"]] + parts, False, True),
        "Python zorid3tag.read": ([py, pyread, "zorid3tag"], False, True),
        "TagLib PropertyMap+audio": ([progs["taglib_read"]], False, True),
        "mutagen File(easy=True)+info": ([py, pyread, "mutagen"], False, True),
    }, env


def run(cmd, env, paths, as_args, prefix=()):
    stdin = None if as_args else ("\n".join(paths) + "\n").encode()
    full = list(prefix) + cmd + (paths if as_args else [])
    t = time.perf_counter()
    r = subprocess.run(full, input=stdin, capture_output=True, env=env)
    return time.perf_counter() - t, r


def outcome(r, paths, per_line):
    """Error lines of a run (a reader that stopped, or a file it could not read)."""
    if per_line:
        lines = r.stdout.decode(errors="replace").splitlines()
        bad = sum("\terror: " in ln for ln in lines)
        if len(lines) != len(paths):
            return f"{len(lines)} lines for {len(paths)} files, rc {r.returncode}: " + \
                r.stderr.decode(errors="replace")[-300:]
        return bad
    return r.stderr.decode(errors="replace").count("\n")  # the tool: one line a file it has a word about


TRACED = "openat,open,read,pread64,readv,preadv,preadv2,lseek,mmap,close"
LINE = re.compile(r"^(\d+)\s+(.*)$")
CALL = re.compile(r"^(\w+)\((\d+)<([^>]*)>(.*)\)\s+=\s+(-?\d+|0x[0-9a-f]+)")


def count_calls(trace, wanted):
    """Per file of the set: [reads, bytes read, seeks, mmaps], from strace -f -y output."""
    per = {p: [0, 0, 0, 0] for p in wanted}
    pending = {}
    with open(trace, errors="replace") as f:
        for raw in f:
            m = LINE.match(raw.rstrip("\n"))
            if not m:
                continue
            pid, text = m.groups()
            if text.endswith("<unfinished ...>"):
                pending[pid] = text[:-len("<unfinished ...>")].rstrip()
                continue
            if text.startswith("<... "):
                head = pending.pop(pid, None)
                if head is None:
                    continue
                text = head + " " + text.split("resumed>", 1)[1].lstrip()
            c = CALL.match(text)
            if not c:
                continue
            name, _, path, rest, ret = c.groups()
            row = per.get(path)
            if row is None:
                continue
            value = int(ret, 0)
            if name in ("read", "pread64", "readv", "preadv", "preadv2"):
                row[0] += 1
                row[1] += max(value, 0)
            elif name == "lseek":
                row[2] += 1
            elif name == "mmap":
                row[3] += 1
    return per


def pct(values, q):
    values = sorted(values)
    return values[min(len(values) - 1, max(0, int(round(q * (len(values) - 1)))))]


# ---- the sitting -----------------------------------------------------------

def storage(path):
    fm = subprocess.run(["findmnt", "-n", "-o", "TARGET,SOURCE,FSTYPE,OPTIONS", "-T", path],
                        capture_output=True, text=True).stdout.split()
    src = fm[1] if len(fm) > 1 else ""
    blk = ""
    if src.startswith("/dev/"):
        blk = subprocess.run(["lsblk", "-d", "-n", "-o", "NAME,TYPE,ROTA,SIZE,MODEL,TRAN", src],
                             capture_output=True, text=True).stdout.strip()
        blk = re.sub(r"\s+", " ", blk)
    note = f"{fm[0]} on {src} ({fm[2]}, {fm[3][:60]})" if len(fm) > 3 else "unknown"
    return note + (f"; lsblk: {blk} (ROTA 1: rotational as the kernel sees it)" if blk else "")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--build", default=os.path.join(REPO, "build", "bench"), help="a build of this tree")
    ap.add_argument("--set", default="/tmp/zorid3-cold", help="where the set is made (and kept)")
    ap.add_argument("--files", type=int, default=2000, help="files in the set")
    ap.add_argument("--chunks", type=int, default=4, help="chunks the readers take in turn")
    ap.add_argument("--seed", type=int, default=36)
    ap.add_argument("--cover-share", type=float, default=0.9)
    ap.add_argument("--corpus", help="a folder of .mp3 files to start from")
    ap.add_argument("--meta-parts", help="libzorid3meta's parts (default: properties and audio, 0x5)")
    ap.add_argument("--rounds", type=int, default=2, help="cold runs of each reader on each chunk (median)")
    ap.add_argument("--warm-repeat", type=int, default=3, help="warm runs of each reader on each chunk (median)")
    ap.add_argument("--no-strace", action="store_true", help="times alone")
    args = ap.parse_args()
    args.build = os.path.abspath(args.build)
    args.set = os.path.abspath(args.set)
    check_needs(args)
    progs = build_programs(args, os.path.join(args.set, "bin"))
    label, m = make_set(args)
    paths = [p for p, _ in m["files"]]
    sizes = [n for _, n in m["files"]]
    chunks = [paths[i::args.chunks] for i in range(args.chunks)]
    rs, env = readers(args, progs)
    names = list(rs)

    print(f"set: {len(paths)} files in {os.path.join(args.set, 'files')}, copies of {m['bases']} files of {label}; "
          f"{len(m['covers'])} given a front cover by mutagen"
          + (f" ({min(m['covers']):,} to {max(m['covers']):,} bytes)" if m["covers"] else "")
          + f"; {sum(sizes) / len(sizes) / 1e3:,.0f} KB a file on average, {sum(sizes) / 1e6:,.0f} MB in all")
    for why in m["not_covered"]:
        print(f"  not covered: {why}")
    print(f"storage: {storage(args.set)}")
    print(f"chunks: {args.chunks} of about {len(chunks[0])} files; each run a whole process over one chunk; "
          f"cold: median of {args.rounds} runs, warm: of {args.rounds * args.warm_repeat}")

    cold = {n: [] for n in names}
    hot = {n: [] for n in names}
    errors = {n: 0 for n in names}
    leftover = []
    for ci, chunk in [(ci, c) for _ in range(args.rounds) for ci, c in enumerate(chunks)]:
        order = names[ci % len(names):] + names[:ci % len(names)]  # who goes first moves on
        for n in order:
            cmd, as_args, per_line = rs[n]
            evict(paths)
            res, nres = resident(paths)
            if res:
                os.sync()
                evict(paths)
                res, nres = resident(paths)
                if res:
                    leftover.append(f"{n}, chunk {ci + 1}: {res:,} bytes of {nres} files resident")
            t, r = run(cmd, env, chunk, as_args)
            e = outcome(r, chunk, per_line)
            if isinstance(e, str):
                sys.exit(f"cold.py: {n} failed on chunk {ci + 1}: {e}")
            errors[n] += e
            cold[n].append((ci, t))
        warm(chunk)
        for _ in range(args.warm_repeat):
            for n in order:
                cmd, as_args, _ = rs[n]
                hot[n].append((ci, run(cmd, env, chunk, as_args)[0]))
    start = {}  # a process over no file, warm: what each run pays once
    for n in names:
        cmd, as_args, _ = rs[n]
        start[n] = statistics.median(run(cmd, env, [os.devnull] if as_args else [], as_args)[0]
                                     for _ in range(args.warm_repeat)) * 1e3

    def per_file(runs):  # each chunk's median run, added up, over the files
        return sum(statistics.median(t for c, t in runs if c == ci) for ci in range(len(chunks))) / len(paths) * 1e6
    cold_us = {n: per_file(cold[n]) for n in names}
    warm_us = {n: per_file(hot[n]) for n in names}

    calls = {}
    if not args.no_strace:
        tdir = os.path.join(args.set, "traces")
        os.makedirs(tdir, exist_ok=True)
        for n in names:
            cmd, as_args, _ = rs[n]
            trace = os.path.join(tdir, re.sub(r"[^A-Za-z0-9]+", "_", n).strip("_") + ".txt")
            _, r = run(cmd, env, paths, as_args,
                       ["strace", "-f", "-qq", "-y", "-s", "0", "-e", "trace=" + TRACED, "-o", trace])
            per = count_calls(trace, set(paths))
            unread = sum(1 for v in per.values() if v[0] == 0 and v[3] == 0)
            calls[n] = (per, unread)

    ref = names[0]
    print()
    print("| reader | cold µs/file | cold ×ours | warm µs/file | warm ×ours | bytes/file median | p95 "
          "| reads/file median | p95 | seeks/file median |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for n in names:
        row = f"| {n} | {cold_us[n]:,.0f} | {cold_us[n] / cold_us[ref]:.2f} | {warm_us[n]:,.0f} | " \
              f"{warm_us[n] / warm_us[ref]:.2f} |"
        if n in calls:
            per = list(calls[n][0].values())
            b = [v[1] for v in per]
            rd = [v[0] for v in per]
            sk = [v[2] for v in per]
            row += f" {statistics.median(b):,.0f} | {pct(b, 0.95):,} | {statistics.median(rd):g} | " \
                   f"{pct(rd, 0.95)} | {statistics.median(sk):g} |"
        else:
            row += " | | | | |"
        print(row)
    print()
    print(f"median file: {statistics.median(sizes):,.0f} bytes; p95 {pct(sizes, 0.95):,}")
    print("start-up (a run over no file, warm, ms): "
          + ", ".join(f"{n} {start[n]:.1f}" for n in names))
    for n in names:
        notes = []
        if errors[n]:
            what = "stderr lines (findings and errors)" if not rs[n][2] else "files it could not read"
            notes.append(f"{errors[n] // args.rounds} {what} in a cold pass over the set")
        if n in calls:
            per, unread = calls[n]
            if unread:
                notes.append(f"{unread} files never read under strace")
            if any(v[3] for v in per.values()):
                notes.append(f"mmap on {sum(1 for v in per.values() if v[3])} files (bytes not counted)")
        if notes:
            print(f"{n}: " + "; ".join(notes))
    if leftover:
        print("page cache: after eviction, some pages stayed resident:")
        for ln in leftover:
            print("  " + ln)
    else:
        print(f"page cache: no page of the set resident before any cold run "
              f"(fincore, {len(names) * len(chunks) * args.rounds} runs)")
    print(f"cold runs took {sum(t for v in cold.values() for _, t in v):.1f} s, warm {sum(t for v in hot.values() for _, t in v):.1f} s")


if __name__ == "__main__":
    main()
