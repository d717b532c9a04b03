#!/usr/bin/env python3
"""Tags whose one text frame holds many short values, beside the same size as one value.

  bench/hostile_text.py DIR                       writes the files into DIR
  bench/hostile_text.py DIR --measure BIN...      writes them, runs each BIN --json on
                                                  each file, prints seconds and peak memory

Each file holds an ID3v2 tag with one frame of about --size bytes (default
500 KB; the library keeps frames up to 524288 bytes): UTF-16 values that each
have a byte order mark, one mark and then unmarked values, UTF-16BE with
marks, a TXXX frame, the ID3v2.3 forms with zero padding behind the values,
UTF-16 with no mark at all, and ISO-8859-1 and UTF-8 with a terminator after
every character.  one-value.mp3 holds the same bytes as a single UTF-16 value.

--measure runs every file under /usr/bin/time -v, --repeat times (the fastest
run counts), the programs one after another on each file so that they see
the same machine, and prints the seconds, the ratio to one-value.mp3 and the
maximum resident set size.  --cap-mb limits each run's address space (a
program above it is stopped, and its figures are marked "capped"), so that a
program whose memory grows with the square of the frame does not take the
machine's memory.
"""
import argparse
import os
import sys

import hostile  # bench/hostile.py
from hostile import synchsafe


def tag(major, frame_id, data, padding=0):
    """An ID3v2.3 or ID3v2.4 tag holding one frame, then `padding` zero bytes."""
    size = synchsafe(len(data)) if major == 4 else len(data).to_bytes(4, "big")
    frame = frame_id + size + b"\0\0" + data
    body = frame + bytes(padding)
    return b"ID3" + bytes([major, 0, 0]) + synchsafe(len(body)) + body


def repeat(unit, size, head=b""):
    """`head`, then as many copies of `unit` as fit in `size` bytes."""
    return head + unit * ((size - len(head)) // len(unit))


LE_MARK = b"\xff\xfe"
BE_MARK = b"\xfe\xff"


def files(size):
    """(name, tag bytes): the hostile forms and the one-value reference."""
    marked = repeat(LE_MARK + b"a\0" + b"\0\0", size)
    one_mark = repeat(b"a\0" + b"\0\0", size, LE_MARK)
    pad = min(4096, size // 8)  # ID3v2.3: zero bytes behind the values, and behind the frame
    return [
        ("v24-utf16-marks", tag(4, b"TIT2", b"\x01" + marked)),
        ("v24-utf16-one-mark", tag(4, b"TIT2", b"\x01" + one_mark)),
        ("v24-utf16be-marks", tag(4, b"TIT2", b"\x02" + repeat(BE_MARK + b"\0a" + b"\0\0", size))),
        ("v24-txxx-marks", tag(4, b"TXXX", b"\x01" + marked)),
        ("v23-utf16-marks-padding", tag(3, b"TIT2", b"\x01" + marked[: size - pad] + bytes(pad), pad)),
        ("v23-utf16-one-mark-padding", tag(3, b"TIT2", b"\x01" + one_mark[: size - pad] + bytes(pad), pad)),
        ("v24-utf16-no-mark", tag(4, b"TIT2", b"\x01" + repeat(b"a\0" + b"\0\0", size))),
        ("v24-latin1-terminators", tag(4, b"TIT2", b"\x00" + repeat(b"\xe9\0", size))),
        ("v24-utf8-terminators", tag(4, b"TIT2", b"\x03" + repeat("\u00e9".encode() + b"\0", size))),
        ("one-value", tag(4, b"TIT2", b"\x01" + repeat(b"a\0", size, LE_MARK))),
    ]


def run(binary, path, cap_mb):
    """(seconds, peak KiB, whether the cap stopped it) of one run."""
    seconds, kib, code = hostile.run([binary, "--json", path], cap_mb)
    return seconds, kib, code not in (0, 1)


def measure(paths, binaries, repeats, cap_mb):
    best = {}
    for path in paths:
        for b in binaries:
            runs = [run(b, path, cap_mb) for _ in range(repeats)]
            best[(b, path)] = min(runs)
    for b in binaries:
        print(b)
        ref = best[(b, paths[-1])][0]
        print("  %-30s %9s %8s %10s" % ("file", "seconds", "x one", "peak MiB"))
        for path in paths:
            seconds, kib, capped = best[(b, path)]
            print("  %-30s %9.3f %8.1f %10.1f%s" % (os.path.basename(path), seconds, seconds / ref, kib / 1024,
                                                    "  capped" if capped else ""))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("dir")
    ap.add_argument("--size", type=int, default=512000, help="bytes of text in the frame")
    ap.add_argument("--measure", nargs="+", metavar="BIN", help="zorid3-dump programs to run")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--cap-mb", type=int, default=0, help="address space limit of each run")
    a = ap.parse_args()
    paths = [path for _, path, _ in hostile.write(a.dir, files(a.size))]
    if a.measure:
        measure(paths, a.measure, a.repeat, a.cap_mb)
    else:
        print("\n".join(paths))


if __name__ == "__main__":
    sys.exit(main())
