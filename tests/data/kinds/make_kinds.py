#!/usr/bin/python3
"""Writes mutagen-v24-kinds.id3 and mutagen-v23-kinds.id3: a tag holding a
frame of each kind mutagen writes that the corpus lacks (synced lyrics,
objects, ratings, counters, volume, chapters and their table, identifiers,
people lists, podcast URLs), written by mutagen's own writer, once as
ID3v2.4 and once as ID3v2.3.  Then make the frames files beside them:

    /usr/bin/python3 tests/data/kinds/make_kinds.py tests/data/kinds
    /usr/bin/python3 tests/data/corpus/make_frames.py tests/data/kinds/*.id3
"""
import os
import sys

from mutagen.id3 import (APIC, CHAP, COMM, CTOC, CTOCFlags, GEOB, GRP1, ID3, MCDI, MVIN, MVNM, PCNT, POPM,
                         PRIV, RVA2, SYLT, TCMP, TIPL, TIT2, TKEY, TMCL, TPE1, TSOP, TXXX, UFID, USLT, WFED,
                         WOAR, WXXX, Encoding)


def tag():
    t = ID3()
    t.add(TIT2(encoding=Encoding.UTF8, text=["Kinds"]))
    t.add(TPE1(encoding=Encoding.UTF16, text=["\u0391rtist"]))
    t.add(TSOP(encoding=Encoding.LATIN1, text=["Artist, The"]))
    t.add(TKEY(encoding=Encoding.LATIN1, text=["Am"]))
    t.add(TCMP(encoding=Encoding.LATIN1, text=["1"]))
    t.add(GRP1(encoding=Encoding.UTF8, text=["Grouping"]))
    t.add(MVNM(encoding=Encoding.UTF8, text=["Movement"]))
    t.add(MVIN(encoding=Encoding.LATIN1, text=["2/4"]))
    t.add(TXXX(encoding=Encoding.UTF16, desc="\u03a9", text=["one", "two"]))
    t.add(COMM(encoding=Encoding.UTF16, lang="eng", desc="note", text=["\u65e5\u672c"]))
    t.add(USLT(encoding=Encoding.UTF8, lang="deu", desc="", text="la\nla"))
    t.add(SYLT(encoding=Encoding.UTF16, lang="eng", format=2, type=1, desc="sync",
               text=[("one", 1000), ("\u4e8c", 2500)]))
    t.add(WOAR(url="http://artist.example/"))
    t.add(WXXX(encoding=Encoding.UTF16, desc="home", url="http://home.example/"))
    t.add(WFED(url="http://feed.example/rss"))
    t.add(GEOB(encoding=Encoding.LATIN1, mime="text/plain", filename="notes.txt", desc="notes",
               data=b"\x00object\x00"))
    t.add(UFID(owner="http://musicbrainz.org", data=b"5f8d1a3e-0000-4000-8000-000000000000"))
    t.add(PRIV(owner="WM/MediaClassPrimaryID", data=b"\xbc\x7d\x60\xd1\x23\xe3\xe2\x4b"))
    t.add(POPM(email="rater@example.org", rating=196, count=1234567))
    t.add(PCNT(count=4294967297))
    t.add(RVA2(desc="track", channel=1, gain=-3.5, peak=0.5))
    t.add(MCDI(data=b"\x00\x01\x02\x03"))
    t.add(TIPL(encoding=Encoding.UTF8, people=[["producer", "P. Roducer"], ["mix", "M. Ixer"]]))
    t.add(TMCL(encoding=Encoding.UTF16, people=[["guitar", "G. Uitar"]]))
    t.add(CTOC(element_id="toc", flags=CTOCFlags.TOP_LEVEL | CTOCFlags.ORDERED, child_element_ids=["ch1", "ch2"],
               sub_frames=[TIT2(encoding=Encoding.LATIN1, text=["Contents"])]))
    t.add(CHAP(element_id="ch1", start_time=0, end_time=5000, start_offset=0xFFFFFFFF, end_offset=0xFFFFFFFF,
               sub_frames=[TIT2(encoding=Encoding.UTF8, text=["Intro"]),
                           APIC(encoding=Encoding.LATIN1, mime="image/png", type=3, desc="cover",
                                data=b"\x89PNG\r\n\x1a\n")]))
    t.add(CHAP(element_id="ch2", start_time=5000, end_time=9000, start_offset=0xFFFFFFFF, end_offset=0xFFFFFFFF,
               sub_frames=[TIT2(encoding=Encoding.UTF16, text=["Outro"])]))
    return t


def save(t, out, name):
    """`t` as OUT/mutagen-v24-NAME.id3 and OUT/mutagen-v23-NAME.id3, each a
    fresh file written by mutagen with 16 bytes of padding."""
    for version in (4, 3):
        path = os.path.join(out, "mutagen-v2%d-%s.id3" % (version, name))
        if os.path.exists(path):
            os.remove(path)
        t.save(path, v2_version=version, padding=lambda info: 16)


def main(out):
    save(tag(), out, "kinds")


if __name__ == "__main__":
    main(sys.argv[1])
