#!/usr/bin/python3
"""Writes two seeds of fuzz/seeds with eyeD3 (python3-eyed3 0.9.7, Debian
bookworm): an ID3v2.3 and an ID3v2.4 tag whose front cover, a 16x16 BMP of
one colour, is a compressed APIC.  Its picture inflates to more bytes than the
whole tag holds, as real compressed covers do.  eyeD3 writes the ID3v2.4
frame's data length indicator as a plain integer, not a synchsafe one.

    /usr/bin/python3 fuzz/make_cover_seeds.py fuzz/seeds
"""
import os
import struct
import sys
import tempfile

from eyed3.id3 import Tag
from eyed3.id3.frames import FrameHeader


def bmp(width, height, bgr):
    pixels = bytes(bgr) * width * height  # rows of 48 bytes: no padding
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return b"BM" + struct.pack("<IHHI", 14 + len(info) + len(pixels), 0, 0, 14 + len(info)) + info + pixels


def main(out):
    for version in ((2, 3, 0), (2, 4, 0)):
        tag = Tag()
        tag.title = "Compressed cover"
        tag.images.set(3, bmp(16, 16, (0x20, 0x60, 0xC0)), "image/bmp", "front")
        for frame in tag.frame_set[b"APIC"]:
            frame.header = FrameHeader(b"APIC", version)
            frame.header.compressed = True
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "tag.id3")
            tag.save(path, version=version, max_padding=0)
            with open(path, "rb") as f:
                data = f.read()
        name = "eyed3-v2%d-compressed-cover" % version[1]
        with open(os.path.join(out, name), "wb") as f:
            f.write(b"\0\0" + data)  # the fuzz targets' two control bytes


if __name__ == "__main__":
    main(sys.argv[1])
