#!/usr/bin/env python3
"""unknown-version-row.mp3: a tag of a version no reader knows (ID3v2.5.0, 20
bytes of body as its synchsafe size states) in front of mutagen-v24-latin1.mp3
from the corpus folder (mutagen's ID3v2.4 tag, then lame's audio), so that
the tag and audio behind the unknown one start 30 bytes later.

  tests/data/meta/make_unknown_version.py tests/data/corpus/mutagen-v24-latin1.mp3 OUT.mp3"""
import sys

BODY = 20


def synchsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def main(src, out):
    with open(src, "rb") as f:
        behind = f.read()
    with open(out, "wb") as f:
        f.write(b"ID3\x05\x00\x00" + synchsafe(BODY) + b"\xff" * BODY + behind)


if __name__ == "__main__":
    main(*sys.argv[1:])
