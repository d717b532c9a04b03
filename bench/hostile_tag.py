#!/usr/bin/env python3
"""Tags that cost much more memory than their bytes, beside a plain tag for scale.

  bench/hostile_tag.py DIR                        writes the files into DIR
  bench/hostile_tag.py DIR --dump BIN --properties BIN [--markdown]
                                                  writes them, then measures

The files:
  txxx-100x4m     100 compressed ID3v2.3 TXXX frames, each about 4 KB stored and
                  just under 4 MiB inflated (411 KB)
  txxx-1000x4m    the same with 1,000 frames (4.1 MB)
  txxx-100x16m    100 frames of 16 MiB inflated each, the C++ layer's cap (1.6 MB)
  latin1-100x16m  the same in ISO-8859-1 above 0x7F, two bytes each in UTF-8
  utf8-100x16m    the same in ill-formed UTF-8, three bytes (U+FFFD) each
  chap-1x8x16m    one CHAP holding eight compressed TIT2 frames of 16 MiB
  chap-100x16m    100 CHAP frames holding one such TIT2 each (1.6 MB)
  chap-1x1m-tit2  one CHAP holding 10^6 plain TIT2 frames of 12 bytes (12 MB)
  tpe1-4m-values  one plain ID3v2.4 TPE1 of 4,000,000 empty values (4 MB)
  plain-400k      a tag of a few texts and a 400 KB picture, for scale
Every TXXX frame of a file has the same description, so that all their
values go to one key of the properties.

With --dump (zorid3-dump) and --properties (bench/read_properties.cpp's
zorid3_read_properties, with zlib), each file is read by the listing,
--json, -p, -p --json and read_properties, at the default budget (the read
cap, 64 MiB) and at --max-tag-size=16M, each run under /usr/bin/time -v; the
table gives the peak resident set and the seconds, and checks each against
its bound: read_properties at most the budget + the stored tag bytes +
16 MB, zorid3-dump at most twice the budget + the stored bytes + 16 MB, the
4,000,000-value frame at most 4 times its stored bytes + 16 MB through every
reader, the 10^6 embedded frames at most twice their stored bytes + 16 MB
through every reader (what the same frames cost at the top of a tag; they
took 1.2 GB), and every run at most 1 s (2 s for the two that widen, whose output
is two and three times as long).  --check exits 1 when a bound is missed;
--cap-mb stops a run whose address space passes it (for the readers before
the budget, which took gigabytes).
"""
import argparse
import sys
import zlib

import hostile  # bench/hostile.py
from hostile import synchsafe

MB = 1000 * 1000
MIB = 1 << 20


def tag(major, frames):
    """An ID3v2.3 or ID3v2.4 tag of (id, flags, data) frames."""
    body = b""
    for frame_id, flags, data in frames:
        size = synchsafe(len(data)) if major == 4 else len(data).to_bytes(4, "big")
        body += frame_id + size + flags.to_bytes(2, "big") + data
    return b"ID3" + bytes([major, 0, 0]) + synchsafe(len(body)) + body


V23_COMPRESSED = 0x0080


def compressed(frame_id, payload):
    """An ID3v2.3 frame, compressed: (id, flags, data)."""
    return (frame_id, V23_COMPRESSED, len(payload).to_bytes(4, "big") + zlib.compress(payload, 9))


def compressed_txxx(count, inflated, encoding=0, fill=b"a"):
    """`count` ID3v2.3 TXXX frames, each compressed, inflating to `inflated` bytes."""
    head = bytes([encoding]) + b"bomb\x00"
    return tag(3, [compressed(b"TXXX", head + fill * (inflated - len(head)))] * count)


def chapters(count, titles, inflated):
    """`count` ID3v2.3 CHAP frames, each holding `titles` compressed TIT2 frames."""
    fid, flags, data = compressed(b"TIT2", b"\x00" + b"A" * (inflated - 1))
    sub = fid + len(data).to_bytes(4, "big") + flags.to_bytes(2, "big") + data
    head = b"ch\x00" + bytes(4) + (1000).to_bytes(4, "big") + b"\xff" * 8
    return tag(3, [(b"CHAP", 0, head + sub * titles)] * count)


def embedded_titles(count):
    """One ID3v2.3 CHAP holding `count` plain TIT2 frames of 12 bytes ("A")."""
    head = b"ch\x00" + bytes(4) + (1000).to_bytes(4, "big") + b"\xff" * 8
    return tag(3, [(b"CHAP", 0, head + (b"TIT2" + (2).to_bytes(4, "big") + b"\x00\x00\x00A") * count)])


def files():
    """(name, tag bytes, the stored bytes of its largest frame)."""
    picture = b"\x00image/jpeg\x00\x03\x00" + bytes((i * 7 + (i >> 8)) & 0xFF for i in range(400 * 1000))
    return [
        ("txxx-100x4m", compressed_txxx(100, 4 * MIB - 1000)),
        ("txxx-1000x4m", compressed_txxx(1000, 4 * MIB - 1000)),
        ("txxx-100x16m", compressed_txxx(100, 16 * MIB)),
        ("latin1-100x16m", compressed_txxx(100, 16 * MIB, 0, b"\xe9")),
        ("utf8-100x16m", compressed_txxx(100, 16 * MIB, 3, b"\xff")),
        ("chap-1x8x16m", chapters(1, 8, 16 * MIB)),
        ("chap-100x16m", chapters(100, 1, 16 * MIB)),
        ("chap-1x1m-tit2", embedded_titles(1000 * 1000)),
        ("tpe1-4m-values", tag(4, [(b"TPE1", 0, b"\x00" + bytes(4_000_000))])),
        ("plain-400k", tag(3, [(b"TIT2", 0, b"\x00A Typical Song Title"), (b"TPE1", 0, b"\x00An Artist"),
                               (b"TALB", 0, b"\x00An Album"), (b"APIC", 0, picture)])),
    ]


def seconds_bound(name):
    """A run's time bound: 1 s; 2 s for the texts that widen as they decode,
    whose text out is two and three times the bytes (some 200 MB of U+FFFD)."""
    return 2.0 if name.startswith(("latin1-", "utf8-")) else 1.0


def run(cmd, cap_mb):
    """(seconds, peak bytes, exit code) of one run."""
    seconds, kib, code = hostile.run(cmd, cap_mb)
    return seconds, kib * 1024, code


def readers(dump, props, budget):
    """(name, command for a file, whether the bound is read_properties')."""
    size = [] if budget == 64 * MIB else ["--max-tag-size=%dM" % (budget // MIB)]
    cap = [] if budget == 64 * MIB else [str(budget)]
    out = []
    if dump:
        out += [("listing", lambda p: [dump, *size, p], False),
                ("--json", lambda p: [dump, "--json", *size, p], False),
                ("-p", lambda p: [dump, "-p", *size, p], False),
                ("-p --json", lambda p: [dump, "-p", "--json", *size, p], False)]
    if props:
        out.append(("read_properties", lambda p: [props, p, *cap], True))
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("dir")
    ap.add_argument("--dump", help="zorid3-dump")
    ap.add_argument("--properties", help="zorid3_read_properties")
    ap.add_argument("--budgets", default="64,16", help="budgets in MiB, comma-separated")
    ap.add_argument("--check", action="store_true", help="exit 1 when a bound is missed")
    ap.add_argument("--cap-mb", type=int, default=0,
                    help="address space limit of each run: a program above it is stopped (\"stopped\")")
    a = ap.parse_args()
    made = hostile.write(a.dir, files())
    if not a.dump and not a.properties:
        print("\n".join(p for _, p, _ in made))
        return 0
    missed = 0
    print("| file | budget | reader | peak MB | bound MB | seconds | |")
    print("|---|---:|---|---:|---:|---:|---|")
    for budget in [int(b) * MIB for b in a.budgets.split(",")]:
        for name, path, stored in made:
            for reader, cmd, library in readers(a.dump, a.properties, budget):
                seconds, peak, code = run(cmd(path), a.cap_mb)
                if name.startswith("tpe1"):
                    bound = 4 * stored + 16 * MB
                elif name == "chap-1x1m-tit2":
                    bound = 2 * stored + 16 * MB
                else:
                    bound = (1 if library else 2) * budget + stored + 16 * MB
                ok = code == 0 and peak <= bound and seconds <= seconds_bound(name)
                missed += 0 if ok else 1
                print("| %s | %dM | %s | %.1f | %.1f | %.2f | %s |" % (
                    name, budget // MIB, reader, peak / MB, bound / MB, seconds,
                    "ok" if ok else "**missed**" + ("" if code == 0 else " (stopped, exit %d)" % code)))
                sys.stdout.flush()
    return 1 if a.check and missed else 0


if __name__ == "__main__":
    sys.exit(main())
