#!/usr/bin/env python3
"""chapters-8x6000.mp3: a title and eight chapters by mutagen, each titled by a TIT2 of
6,000 bytes (48 KB in all), which this script then compresses, since mutagen
writes no frame compressed (its frame writer leaves the compression flag
off): the ID3v2.3 frame flag 0x0080 with the inflated size in front.

  tests/data/meta/make_chapters.py OUT.mp3"""
import struct
import sys
import tempfile
import zlib

from mutagen.id3 import CHAP, ID3, TIT2

COUNT, TITLE = 8, 5999  # the title's text; its frame data is the encoding byte and the text


def synchsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def compress_titles(frames):
    """The ID3v2.3 frame area `frames` with each CHAP's embedded TIT2 compressed."""
    out, at = b"", 0
    while at + 10 <= len(frames) and frames[at] != 0:
        fid, size, flags = frames[at:at + 4], struct.unpack(">I", frames[at + 4:at + 8])[0], frames[at + 8:at + 10]
        data = frames[at + 10:at + 10 + size]
        if fid == b"CHAP":
            head = data.index(b"\x00") + 1 + 16  # element id, start and end times and offsets
            sub, rest = data[head:], b""
            while sub:
                sid, ssize = sub[:4], struct.unpack(">I", sub[4:8])[0]
                sdata = sub[10:10 + ssize]
                if sid == b"TIT2":
                    packed = struct.pack(">I", len(sdata)) + zlib.compress(sdata, 9)
                    rest += sid + struct.pack(">I", len(packed)) + b"\x00\x80" + packed
                else:
                    rest += sub[:10 + ssize]
                sub = sub[10 + ssize:]
            data = data[:head] + rest
        out += fid + struct.pack(">I", len(data)) + flags + data
        at += 10 + size
    return out


def main():
    with tempfile.NamedTemporaryFile(suffix=".mp3") as tmp:
        tags = ID3()
        tags.add(TIT2(encoding=0, text="Eight chapters"))
        for i in range(COUNT):
            tags.add(CHAP(element_id="ch%d" % i, start_time=i * 1000, end_time=(i + 1) * 1000,
                          sub_frames=[TIT2(encoding=0, text="A" * TITLE)]))
        tags.save(tmp.name, v2_version=3, padding=lambda info: 0)
        tag = open(tmp.name, "rb").read()
    assert tag[:4] == b"ID3\x03" and tag[5] == 0
    frames = compress_titles(tag[10:])
    with open(sys.argv[1], "wb") as f:
        f.write(b"ID3\x03\x00\x00" + synchsafe(len(frames)) + frames)


if __name__ == "__main__":
    main()
