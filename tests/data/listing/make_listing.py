#!/usr/bin/python3
"""Writes mutagen-v23-listing.id3: an ID3v2.3 tag, written by mutagen's own
writer, with what the listing shows in its own way: lyrics and a comment of
several lines (LF and CR LF, an empty line), a genre by reference and
refinement, a text file identifier (MusicBrainz) beside a binary one.  Then
make the frames file beside it:

    /usr/bin/python3 tests/data/listing/make_listing.py tests/data/listing
    /usr/bin/python3 tests/data/corpus/make_frames.py tests/data/listing/*.id3
"""
import os
import sys

from mutagen.id3 import COMM, ID3, TCON, TIT2, TXXX, UFID, USLT, Encoding


def tag():
    t = ID3()
    t.add(TIT2(encoding=Encoding.LATIN1, text=["Lines"]))
    t.add(TCON(encoding=Encoding.LATIN1, text=["(3)Dance"]))
    t.add(USLT(encoding=Encoding.UTF16, lang="eng", desc="",
               text="First line\nSecond line\n\nAfter an empty line\r\nLast, after CR LF"))
    t.add(COMM(encoding=Encoding.LATIN1, lang="eng", desc="notes", text=["one\ntwo"]))
    t.add(TXXX(encoding=Encoding.UTF16, desc="CREDITS", text=["Words: A\nMusic: B"]))
    t.add(UFID(owner="http://musicbrainz.org", data=b"0e4e0c6e-7a2b-4c1d-9f3e-5a6b7c8d9e0f"))
    t.add(UFID(owner="http://example.org/binary", data=b"\x00\x01\xfe\xff"))
    return t


def main(out):
    path = os.path.join(out, "mutagen-v23-listing.id3")
    open(path, "wb").close()
    tag().save(path, v2_version=3, padding=lambda info: 0)


if __name__ == "__main__":
    main(sys.argv[1])
