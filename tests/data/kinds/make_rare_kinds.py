#!/usr/bin/python3
"""Writes mutagen-v24-rare-kinds.id3 and mutagen-v23-rare-kinds.id3: a tag
holding one frame of each kind mutagen decodes that make_kinds.py's tags
lack (event timing, MPEG lookup, tempo codes, ownership, commercial, audio
encryption, encryption method and group registration, links, position,
terms of use, signature, seek, seek index, equalisation, reverb, buffer,
podcast), written by mutagen's own writer, once as ID3v2.4 and once as
ID3v2.3 (which mutagen writes without the ID3v2.4-only frames).  Then
hand-v22-kinds.id3: the ID3v2.2 forms mutagen reads (ETC, MLL, STC, REV,
BUF, CRA, LNK, MCI, CRM), laid out by hand here, as mutagen cannot write
ID3v2.2.  Then make the frames files beside them:

    /usr/bin/python3 tests/data/kinds/make_rare_kinds.py tests/data/kinds
    /usr/bin/python3 tests/data/corpus/make_frames.py tests/data/kinds/*.id3
"""
import os
import struct
import sys

import mutagen.id3._frames as frames
from mutagen.id3 import ID3, Encoding

from make_kinds import save  # tests/data/kinds/make_kinds.py

F = frames


def tag():
    t = ID3()
    t.add(F.TIT2(encoding=Encoding.UTF8, text=["Rare kinds"]))
    t.add(F.ETCO(format=2, events=[(1, 0), (3, 5000), (4, 90000)]))
    t.add(F.MLLT(frames=2, bytes=0x010203, milliseconds=26, bits_for_bytes=4, bits_for_milliseconds=4,
                 data=b"\x12\x34\x56"))
    t.add(F.SYTC(format=2, data=b"\x78\x00\x00\x00\x00\xff\x01\x00\x00\x1f\x40"))
    t.add(F.OWNE(encoding=Encoding.LATIN1, price="USD9.99", date="20260102", seller="A Shop"))
    t.add(F.COMR(encoding=Encoding.UTF16, price="EUR1.00/GBP0.90", valid_until="20271231", contact="http://shop/",
                 format=2, seller="Seller", desc="\u03a9 album", mime="image/png", logo=b"\x89PNG\r\n"))
    t.add(F.AENC(owner="mailto:crypt@example.org", preview_start=10, preview_length=300, data=b"\x01\x02"))
    t.add(F.ENCR(owner="mailto:crypt@example.org", method=0x81, data=b"key"))
    t.add(F.GRID(owner="http://groups.example/", group=0x82, data=b"\x00\x01"))
    t.add(F.LINK(frameid="TIT2", url="http://link.example/tag", data=b"extra"))
    t.add(F.POSS(format=2, position=123456))
    t.add(F.USER(encoding=Encoding.UTF8, lang="eng", text="Use as you like."))
    t.add(F.SIGN(group=0x82, sig=b"\xde\xad\xbe\xef"))
    t.add(F.SEEK(offset=4096))
    t.add(F.ASPI(S=0, L=100000, N=3, b=16, Fi=[1, 2, 65535]))
    t.add(F.EQU2(method=1, desc="loudness", adjustments=[(100.0, -2.5), (1000.0, 0.5), (10000.5, 3.0)]))
    t.add(F.RVRB(left=300, right=400, bounce_left=1, bounce_right=2, feedback_ltl=3, feedback_ltr=4,
                 feedback_rtr=5, feedback_rtl=6, premix_ltr=7, premix_rtl=8))
    t.add(F.RBUF(size=65536, info=1, offset=1000))
    t.add(F.PCST(value=0))
    return t


def frame22(fid, data):
    return fid.encode("ascii") + struct.pack(">I", len(data))[1:] + data


def v22():
    """An ID3v2.2 tag of the ID3v2.2 forms mutagen reads, with a title."""
    body = b"".join([
        frame22("TT2", b"\x00ID3v2.2 kinds\x00"),
        # Event type 0xFD (audio end) reads as a signed byte in mutagen.
        frame22("ETC", b"\x02" + b"\x01" + struct.pack(">I", 0) + b"\xfd" + struct.pack(">I", 90000)),
        frame22("MLL", struct.pack(">H", 2) + (0x010203).to_bytes(3, "big") + (26).to_bytes(3, "big")
                + b"\x04\x04" + b"\x12\x34"),
        frame22("STC", b"\x02\x78\x00\x00\x00\x00"),
        frame22("REV", struct.pack(">HH", 300, 400) + bytes([1, 2, 3, 4, 5, 6, 7, 8])),
        frame22("BUF", (4096).to_bytes(3, "big") + b"\x01" + struct.pack(">I", 77)),
        frame22("CRA", b"mailto:crypt@example.org\x00" + struct.pack(">HH", 1, 2) + b"\x09"),
        frame22("LNK", b"TT2" + b"http://link.example/\x00" + b"more"),
        frame22("MCI", b"\x00\x01\x02\x03"),
        frame22("CRM", b"mailto:meta@example.org\x00what it holds\x00" + b"\x05\x06"),
    ])
    body += b"\x00" * 16  # padding
    n = len(body)
    return b"ID3\x02\x00\x00" + bytes((n >> s) & 0x7F for s in (21, 14, 7, 0)) + body


def main(out):
    save(tag(), out, "rare-kinds")
    with open(os.path.join(out, "hand-v22-kinds.id3"), "wb") as f:
        f.write(v22())


if __name__ == "__main__":
    main(sys.argv[1])
