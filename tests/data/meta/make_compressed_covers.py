#!/usr/bin/python3
"""Writes eyed3-v23-cover-compressed.mp3, eyed3-v24-cover-compressed.mp3 and
eyed3-v24-cover-compressed-plain.mp3:
examples/lame-default.mp3's audio under an ID3v2.3 and an ID3v2.4 tag by
eyeD3 (Debian's python3-eyed3) whose front cover, a 64x64 BMP, is an APIC
with the compression flag (ID3v2.3 0x0080; ID3v2.4 0x0009, with its data
length), beside a plain TIT2.  The BMP's SHA-256 is printed: the MANIFEST
gives it as mutagen reads it.

eyeD3 0.9.7 writes an ID3v2.4 frame's data length as a plain 32-bit number,
where ID3v2.4 stores it synchsafe (the two agree below 128 bytes only); as
no writer at hand writes a compressed ID3v2.4 frame of this size rightly,
the four bytes are rewritten synchsafe in eyed3-v24-cover-compressed.mp3,
and nothing else; eyed3-v24-cover-compressed-plain.mp3 is the same tag as
eyeD3 writes it, its data length a plain number (0x3048 bytes, whose four
bytes read as synchsafe give 6216).

  /usr/bin/python3 tests/data/meta/make_compressed_covers.py OUTDIR
"""
import hashlib
import os
import shutil
import struct
import sys

import eyed3
import eyed3.id3


def bmp(width, height):
    """A 24-bit BMP of squares of flat colour, which deflate to a small
    fraction of their size (so that zlib needs its window)."""
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            row += bytes(((x // 16) * 60, (y // 16) * 60, 128))
        row += b"\0" * (-len(row) % 4)
        rows.append(bytes(row))
    pixels = b"".join(reversed(rows))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return header + info + pixels


def main():
    out = sys.argv[1]
    here = os.path.dirname(os.path.abspath(__file__))
    source = os.path.join(here, "..", "..", "..", "examples", "lame-default.mp3")
    image = bmp(64, 64)
    for minor, suffix in ((3, ""), (4, ""), (4, "-plain")):
        path = os.path.join(out, f"eyed3-v2{minor}-cover-compressed{suffix}.mp3")
        shutil.copyfile(source, path)
        eyed3.id3.Tag.remove(path, eyed3.id3.ID3_ANY_VERSION)
        tag = eyed3.id3.Tag()
        tag.title = f"Compressed cover, ID3v2.{minor}"
        tag.images.set(eyed3.id3.frames.ImageFrame.FRONT_COVER, image, "image/bmp", "cover")
        for frame in tag.frame_set[eyed3.id3.frames.IMAGE_FID]:
            frame.header = eyed3.id3.frames.FrameHeader(eyed3.id3.frames.IMAGE_FID, (2, minor, 0))
            frame.header.compressed = True
        tag.save(path, version=(2, minor, 0))
        if minor == 4 and not suffix:
            with open(path, "r+b") as f:
                data = bytearray(f.read())
                at = data.index(b"APIC") + 10  # the data length, behind the frame header
                (length,) = struct.unpack(">I", data[at:at + 4])
                data[at:at + 4] = bytes((length >> s) & 0x7F for s in (21, 14, 7, 0))
                f.seek(0)
                f.write(data)
        print(path, len(image), hashlib.sha256(image).hexdigest())


if __name__ == "__main__":
    main()
