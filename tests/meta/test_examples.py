#!/usr/bin/env python3
"""The C examples of libzorid3meta against what they promise.

props equals zorid3-dump -p on every corpus file (the repository's, its
fixtures, and the shared corpus when present).  nowplaying prints the right
title, and writes the whole cover, on a tag with a 700 KB cover (which the
records library rejects), three compressed covers (ID3v2.3, ID3v2.4 and ID3v2.4 with its data length
a plain number), one
behind an extended header, an unsynchronised UTF-16 one and an
unsynchronised picture: the truth files give the titles
and the pictures' SHA-256.

  test_examples.py --props P --nowplaying N --tool T --data DIR [--shared DIR] [--emulator=CMD] [--inflates=0]
"""
import argparse
import hashlib
import json
import os
import shlex
import subprocess
import sys
import tempfile

# The 700 KB fixture has no truth file: its title and the SHA-256 of the
# image eyeD3 was given (tests/data/meta/MANIFEST).
COVER700K = ("meta/eyed3-v24-cover700k.mp3", "Seven hundred kilobytes of cover",
             "8c502339b68484e8c3461b306d3e04cbcb2fa2bde0e97ac3abb725e311dc933e")
# Covers in APIC frames with the compression flag: the picture's SHA-256 as
# mutagen inflates it (tests/data/meta/MANIFEST).  On the device (the ARM
# build, run under qemu) they are lost unless libzorid3meta has zlib.
COMPRESSED_COVERS = [(f"meta/eyed3-v2{minor}-cover-compressed.mp3", f"Compressed cover, ID3v2.{minor}",
                      "34d6b6fe0a64ebc24ecb4629b06f63610d4b683aab6bc451c3d52630267269da") for minor in (3, 4)] + [
    # As eyeD3 writes it, its data length a plain number.
    ("meta/eyed3-v24-cover-compressed-plain.mp3", "Compressed cover, ID3v2.4",
     "34d6b6fe0a64ebc24ecb4629b06f63610d4b683aab6bc451c3d52630267269da")]


def run(cmd):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)


def media(folder):
    if not os.path.isdir(folder):
        return []
    return sorted(os.path.join(folder, f) for f in os.listdir(folder) if f.endswith((".mp3", ".id3")))


def truth_of(path):
    """The title (TIT2) and the first picture's SHA-256 from a truth file."""
    with open(os.path.splitext(path)[0] + ".truth.json", encoding="utf-8") as f:
        truth = json.load(f)
    title, sha = None, None
    for frame in (truth.get("id3v2") or {}).get("frames", []):
        if frame["id"] == "TIT2" and title is None:
            title = frame["texts"][0]
        if frame.get("kind") == "picture" and sha is None:
            sha = frame["sha256"]
    return title, sha


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--props", required=True)
    ap.add_argument("--nowplaying", required=True)
    ap.add_argument("--tool", required=True)
    ap.add_argument("--data", required=True)
    ap.add_argument("--shared", default="")
    ap.add_argument("--emulator", default="")
    ap.add_argument("--inflates", type=int, default=1, help="0: built without zlib, compressed covers are not given")
    args = ap.parse_args()
    emu = shlex.split(args.emulator)
    failures = []

    files = []
    for sub in ("corpus", "kinds", "meta"):
        files += media(os.path.join(args.data, sub))
    shared = media(args.shared) if args.shared else []
    for group, paths in (("repository", files), ("shared", shared)):
        if not paths:
            print(f"props: no {group} corpus, skipped")
            continue
        mine = run(emu + [args.props] + paths)
        tool = run(emu + [args.tool, "-p"] + paths)
        if mine.stdout != tool.stdout:
            a = mine.stdout.decode("utf-8", "replace").splitlines()
            b = tool.stdout.decode("utf-8", "replace").splitlines()
            first = next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
            failures.append(f"props differs from zorid3-dump -p on the {group} corpus at line {first + 1}: "
                            f"{a[first:first + 1]} against {b[first:first + 1]}")
        elif not mine.stdout:
            failures.append(f"props printed nothing for the {group} corpus")
        else:
            print(f"props equals zorid3-dump -p on {len(paths)} {group} files")

    compressed = [(name, title, sha if args.inflates else None) for name, title, sha in COMPRESSED_COVERS]
    cases = [(os.path.join(args.data, name), title, sha) for name, title, sha in [COVER700K] + compressed]
    for name in ("eyed3-v24-exthdr.mp3", "jaudiotagger-v23-utf16-unsync.mp3", "mp3tag-v23-apic-unsync.mp3",
                 "eyed3-v23-bigimage.mp3"):
        path = os.path.join(args.data, "corpus", name)
        cases.append((path,) + truth_of(path))
    with tempfile.TemporaryDirectory() as tmp:
        for path, title, sha in cases:
            name = os.path.basename(path)
            cover = os.path.join(tmp, name + ".cover")
            r = run(emu + [args.nowplaying, path, cover])
            out = r.stdout.decode("utf-8", "replace")
            if r.returncode != 0 or f"title: {title}\n" not in out:
                failures.append(f"nowplaying {name}: status {r.returncode}, printed {out!r}, wanted title {title!r}")
            if sha is not None:
                got = hashlib.sha256(open(cover, "rb").read()).hexdigest() if os.path.exists(cover) else None
                if got != sha:
                    failures.append(f"nowplaying {name}: the cover written has SHA-256 {got}, not {sha}")
            elif os.path.exists(cover):
                failures.append(f"nowplaying {name}: wrote a cover the file does not have")
            else:
                pass
        print(f"nowplaying: {len(cases)} files checked")

    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
