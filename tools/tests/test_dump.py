#!/usr/bin/env python3
"""Tests of the built zorid3-dump tool.

Run by ctest:  test_dump.py --tool PATH --corpus DIR [--shared DIR] [--man FILE] [--sanitize=LIST]
                            [--emulator=COMMAND]

The corpus files' JSON is compared with the truth files that an independent
reader wrote beside them: the texts must be exactly the truth's, allowing
only for what the library passes over, for unsynchronised tags (read as
stored) and for the C++ layer's named departures.  The shared corpus (pub-*
files) is used only when its folder exists.
"""
import argparse
import base64
import functools
import json
import os
import pty
import re
import resource
import select
import shlex
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

ARGS = None

TEXT_IDS = set(
    "TALB TBPM TCOM TCON TDAT TDRC TENC TEXT TIPL TIT1 TIT2 TIT3 TLEN TMCL TMOO TOAL TOLY TOPE "
    "TORY TPE1 TPE2 TPE3 TPE4 TPOS TPRO TPUB TRCK TRDA TRSN TRSO TSRC TSST TXXX TYER".split())

# ID3v2.2 identifiers of the frames that are kept, in their ID3v2.3 form.
V22_IDS = {
    "TAL": "TALB", "TBP": "TBPM", "TCM": "TCOM", "TCO": "TCON", "TDA": "TDAT", "TEN": "TENC",
    "TXT": "TEXT", "TT1": "TIT1", "TT2": "TIT2", "TT3": "TIT3", "TLE": "TLEN", "TOT": "TOAL",
    "TOL": "TOLY", "TOA": "TOPE", "TOR": "TORY", "TP1": "TPE1", "TP2": "TPE2", "TP3": "TPE3",
    "TP4": "TPE4", "TPA": "TPOS", "TPB": "TPUB", "TRK": "TRCK", "TRD": "TRDA", "TRC": "TSRC",
    "TXX": "TXXX", "TYE": "TYER",
}

# ID3v2.3 frame flags: compressed, encrypted, grouped.
COMPRESSED, ENCRYPTED, GROUPED = 0x0080, 0x0040, 0x0020


def tool():
    """The command that runs the tool (through the emulator in a cross build)."""
    return [*shlex.split(ARGS.emulator or ""), ARGS.tool]


def run(*args):
    return subprocess.run([*tool(), *args], capture_output=True, timeout=300)


def records(*args):
    """The tool's records view: the library's records, as the tool showed
    them before the complete reader."""
    return run("--records", *args)


def json_lines(proc):
    return [json.loads(line) for line in proc.stdout.decode("utf-8").splitlines()]


@functools.lru_cache(maxsize=None)
def code_page_known(name):
    """Whether the tool's iconv knows the character set NAME.  A native build
    must know what the test names; under an emulator the target tree may lack
    iconv's modules, and the tool then refuses the option."""
    proc = run("--v1-encoding=" + name, "-q", os.devnull)
    return not (proc.returncode == 2 and b"iconv knows no" in proc.stderr)


def needs_code_page(test, name):
    """Skips TEST (or its current subtest) where the emulated target's iconv
    does not know NAME; a native build never skips."""
    if ARGS.emulator and not code_page_known(name):
        test.skipTest(f"the emulator's target tree lacks iconv's {name} module")


def inflates():
    """Whether this build of the tool inflates compressed frames (has zlib)."""
    return b"without zlib" not in run("--version").stdout


def got_texts(frame):
    """A frame's texts as the truth files hold them: a user text's description first."""
    return ([frame["description"]] if "description" in frame else []) + frame.get("texts", [])


def shown(texts, fid):
    """A frame's texts as the listing shows them."""
    if fid == "TXXX":
        return texts[0] + " = " + " | ".join(texts[1:])
    return " | ".join(texts)


def encoded(fr):
    """The data of a text frame as a tool would store it, 0xFF when it cannot be."""
    codec, term = {0: ("latin-1", b"\0"), 1: ("utf-16", b"\0\0"), 2: ("utf-16-be", b"\0\0"),
                   3: ("utf-8", b"\0")}[fr.get("encoding", 0)]
    try:
        return bytes([fr.get("encoding", 0)]) + term.join(t.encode(codec) for t in fr.get("texts", []))
    except UnicodeEncodeError:
        return b"\xff"


def picture_facts(data):
    """MIME type, picture type and data length of APIC frame data, read the
    way the library reads it (the description ends at a zero byte, or at an
    aligned 00 00 pair when it is UTF-16); None when it drops the frame."""
    n = len(data)
    i = data.find(b"\0", 1)
    if i < 0 or i + 2 >= n:
        return None
    desc = i + 2
    if data[0] in (1, 2):
        j = next((k for k in range(desc, n - 1, 2) if data[k] == 0 and data[k + 1] == 0), -1)
        end = j + 2 if j >= 0 else n
    else:
        j = data.find(b"\0", desc)
        end = j + 1 if j >= 0 else n
    if end >= n:
        return None
    return data[1:i].decode("latin-1"), data[i + 1], n - end


def corpus_files():
    names = []
    for folder, shared in ((ARGS.corpus, False), (ARGS.shared, True)):
        if not folder or not os.path.isdir(folder):
            continue
        for name in sorted(os.listdir(folder)):
            if name.endswith((".mp3", ".id3")) and name.startswith("pub-") == shared:
                names.append(os.path.join(folder, name))
    return names


def truth_of(path):
    with open(path.rsplit(".", 1)[0] + ".truth.json", encoding="utf-8") as f:
        return json.load(f)


def kept_frames(truth, raw):
    """The frames of the truth's ID3v2 tag the library keeps, in file order,
    as (identifier, truth frame, picture facts), and the parse error that ends
    the walk, if any."""
    major = truth["version"][1]
    expected = []
    for fr in truth["frames"] if truth["extended_header"] == 0 else []:
        fid = V22_IDS.get(fr["id"], fr["id"]) if major <= 2 else fr["id"]
        if major == 4 and fr["flags"] & 0x000E:
            continue  # compressed, encrypted or unsynchronised frame: passed over
        if fr["size"] == 0 or fr["size"] > 524288:
            return expected, -34
        if fid in TEXT_IDS and (fr["kind"] != "text" or fr["encoding"] <= 3):
            expected.append((fid, fr, None))
        elif fid == "APIC":
            h = 6 if major <= 2 else 10
            facts = picture_facts(raw[fr["offset"] + h:fr["offset"] + h + fr["size"]])
            if facts is not None or truth["unsynchronised"]:
                expected.append((fid, fr, facts))
    return expected, None


def non_latin(texts):
    return any(ord(ch) > 0xFF for t in texts for ch in t)


class Corpus(unittest.TestCase):
    """JSON and listings of every corpus file against its truth file."""

    def test_json_gives_the_truth_texts(self):
        paths = corpus_files()
        self.assertGreater(len(paths), 20)
        proc = records("--json", "-q", *paths)
        lines = json_lines(proc)
        self.assertEqual([line["path"] for line in lines], paths)
        inflating = inflates()
        failed = False
        for path, got in zip(paths, lines):
            truth = truth_of(path)
            with open(path, "rb") as f:
                raw = f.read()
            with self.subTest(file=os.path.basename(path)):
                self.assertEqual(got["size"], truth["size"])
                ok2 = self.check_v2(got["id3v2"], truth["id3v2"], raw, truth["size"], inflating)
                self.check_v1(got["id3v1"], truth["id3v1"], len(raw))
                file_ok = ok2 and (got["id3v2"]["result"] > 0 or (got["id3v1"] or {}).get("result", 0) > 0)
                self.assertEqual(got["error"] is None, file_ok)
                failed |= not file_ok
        self.assertEqual(proc.returncode, 1 if failed else 0, proc.stderr)

    def check_v2(self, got, truth, raw, size, inflating):
        """Returns False when the tool should report the tag as damaged."""
        if truth is None:
            self.assertEqual(got["result"], -74)
            return True
        major = truth["version"][1]
        expected, error = kept_frames(truth, raw)
        if error is not None:
            self.assertEqual(got, {"result": error, "errno": "ERANGE"})
            return False
        self.assertGreater(got["result"], 0)
        self.assertEqual(got["version"], f"2.{major}.0")
        self.assertEqual(got["length"], truth["tag_size"])
        self.assertEqual(got["flags"], truth["flags"])
        self.assertEqual(got["truncated"], truth["tag_size"] > size)
        frames = got["frames"]
        # Unsynchronised tags are read as stored: frames after the first one
        # that holds a 0xFF byte may be misread, and a cut-short tag may end early.
        if not (truth["unsynchronised"] or truth["truncated"]):
            self.assertEqual([f["id"] for f in frames], [e[0] for e in expected])
        for g, (fid, fr, facts) in zip(frames, expected):
            self.assertEqual(g["id"], fid)
            if truth["unsynchronised"] and (fid == "APIC" or b"\xff" in encoded(fr)):
                if fid == "APIC" and facts is not None:
                    # Read as stored: compare with the frame's own bytes.
                    self.assertEqual((g.get("mime"), g.get("picture_type")), facts[:2])
                break
            packed = fr["flags"] & (COMPRESSED | ENCRYPTED) if major == 3 else 0
            if packed & ENCRYPTED:
                self.assertEqual(g["packing"], "encrypted")
                continue
            if packed and not inflating:
                self.assertEqual(g["packing"], "compressed")
                continue
            if packed:
                self.assertEqual(g["packing"], "inflated")
            if fid == "APIC":
                # UTF-16 descriptions end at an aligned 00 00, so the picture
                # data is exactly what an independent reader finds.
                self.assertEqual((g["mime"], g["picture_type"], g["picture_length"]),
                                 (fr["mime"], fr["type"], fr["length"]))
            elif fr["kind"] == "text":
                self.assertEqual(g["encoding"], fr["encoding"], fid)
                self.assertEqual(got_texts(g), fr["texts"], fid)
        return True

    def check_v1(self, got, truth, size):
        if size < 128:
            self.assertIsNone(got)
            return
        if truth is None:
            self.assertEqual(got["result"], -74)
            return
        self.assertEqual((got["result"], got["version"], got["length"]), (128, "1.0.0", 128))
        frames = {f["id"]: f for f in got["frames"]}
        self.assertEqual([f["id"] for f in got["frames"]][:5], ["TIT2", "TPE1", "TALB", "TDRC", "COMM"])
        for fid, key in (("TIT2", "title"), ("TPE1", "artist"), ("TALB", "album"), ("TDRC", "year"),
                         ("COMM", "comment")):
            self.assertEqual(frames[fid]["texts"], [truth[key]], fid)
        self.assertEqual(frames.get("TRCK", {}).get("number"), truth["track"])
        if truth["genre"] <= 125:
            self.assertEqual(frames["TCON"]["number"], truth["genre"])
            self.assertEqual(len(frames["TCON"]["texts"]), 1)
        else:
            self.assertNotIn("TCON", frames)

    def test_listing_shows_non_latin_text_as_it_is(self):
        seen = 0
        for path in corpus_files():
            truth = truth_of(path)["id3v2"]
            if truth is None or truth["unsynchronised"]:
                continue
            with open(path, "rb") as f:
                expected, _ = kept_frames(truth, f.read())
            wanted = [(fid, fr) for fid, fr, _ in expected if fr["kind"] == "text" and non_latin(fr["texts"])]
            if not wanted:
                continue
            seen += 1
            lines = records(path).stdout.decode("utf-8").splitlines()
            for fid, fr in wanted:
                with self.subTest(file=os.path.basename(path), frame=fid):
                    value = shown(fr["texts"], fid)
                    self.assertTrue(any(line.startswith(f"    {fid} ") and line.endswith(": " + value)
                                        for line in lines), (value, lines))
        self.assertGreater(seen, 3)


# ---- the complete reader (the default output) ------------------------------------

# mutagen's field names, as the tool's JSON names them.
MUTAGEN_NAMES = {"desc": "description", "type": "picture_type", "child_element_ids": "child_ids",
                 "sub_frames": "frames", "group": "group_symbol", "S": "start", "L": "length", "N": "points",
                 "b": "bits", "Fi": "fractions"}
# mutagen's names that mean something else in one kind, as the tool's JSON
# names them there.
MUTAGEN_NAMES_OF = {("SYLT", "type"): "content_type", ("COMR", "format"): "received_as",
                    ("EQU2", "method"): "interpolation", ("RBUF", "size"): "buffer_size",
                    ("MLLT", "frames"): "frames_between"}
# Frames whose text mutagen reads as a timestamp and writes back with a space
# where the tag holds a "T".
TIMESTAMPS = {"TDRC", "TDOR", "TDRL", "TDEN", "TDTG"}
# Frames mutagen merges when their key repeats: text frames (comments too)
# gather their values, any other frame replaces the earlier one in its place.
MERGED_TEXTS = {"COMM"}


def frames_truth(path):
    """mutagen's reading of every frame of a corpus file (NAME.frames.json
    beside it, or beside its copy in the shared corpus), or None."""
    base = os.path.basename(path).rsplit(".", 1)[0] + ".frames.json"
    for folder in (os.path.dirname(path), ARGS.shared):
        if folder and os.path.isfile(os.path.join(folder, base)):
            with open(os.path.join(folder, base), encoding="utf-8") as f:
                return json.load(f)
    return None


def mutagen_key(fr):
    """The key under which mutagen keeps a frame (its HashKey)."""
    fid = fr["id"]
    desc = fr.get("description", "")
    if fid in ("COMM", "USLT", "SYLT"):
        return f"{fid}:{desc}:{fr.get('lang', '')}"
    if fid in ("TXXX", "WXXX", "APIC", "GEOB", "RVA2"):
        return f"{fid}:{desc}"
    if fid == "PRIV":
        return f"{fid}:{fr.get('owner')}:{fr.get('data')}"
    if fid in ("UFID",):
        return f"{fid}:{fr.get('owner')}"
    if fid == "POPM":
        return f"{fid}:{fr.get('email')}"
    if fid in ("CHAP", "CTOC"):
        return f"{fid}:{fr.get('element_id')}"
    if fid.startswith("W") and "url" in fr:
        return f"{fid}:{fr['url']}"
    return fid


def as_mutagen_keeps(frames):
    """The tool's frames as mutagen keeps them: same-key frames merged (its
    named departure), in the order of their first appearance."""
    kept = {}
    for fr in frames:
        fr = dict(fr)
        key = mutagen_key(fr)
        while fr["id"] == "APIC" and key in kept:
            fr["description"] += " "  # mutagen's way to keep both pictures
            key = mutagen_key(fr)
        old = kept.get(key)
        if old is not None and isinstance(old.get("text"), list) and isinstance(fr.get("text"), list) and (
                fr["id"][0] == "T" or fr["id"] in MERGED_TEXTS):
            for v in fr["text"]:
                if v not in old["text"]:
                    old["text"].append(v)
                    old["encoding"] = max(old["encoding"], fr["encoding"])
        elif old is not None:
            kept[key] = fr  # replaced, in the earlier one's place
        else:
            kept[key] = fr
    return list(kept.values())


def truth_value(name, value):
    """A mutagen field's value as the tool's JSON gives it."""
    if isinstance(value, dict) and "base64" in value:
        return value["base64"]
    return value


class Complete(unittest.TestCase):
    """The default output: every frame of every tag from the complete reader."""

    def compare_frame(self, got, truth, where):
        """One frame against mutagen's, with the departures the C++ layer's
        frame tests name too (tests/test_frames_truth.cpp)."""
        fid = truth["id"]
        self.assertEqual(got["id"], fid, where)
        if "group" in got:
            return  # mutagen reads the group byte as the encoding byte: the identifier is all it gets right
        if got.get("packing") == "compressed":
            return  # a build without zlib gives a compressed frame as stored
        if fid == "WFED" and "text" in got:
            self.assertEqual(truth.get("url"), "", where)  # mutagen reads an iTunes WFED as an empty URL
            return
        for name, value in truth.items():
            if name == "id":
                continue
            value = truth_value(name, value)
            if name == "text":
                if "lines" in got:
                    self.assertEqual([[x["text"], x["time"]] for x in got["lines"]], value, where)
                else:
                    texts = got.get("text")
                    if fid in TIMESTAMPS:
                        texts = [t.replace("T", " ") for t in texts]
                    self.assertEqual(texts, value, (where, fid))
            elif name == "data" and "picture_length" in got:
                self.assertEqual(got["picture_length"], len(base64.b64decode(value)), where)
            elif name in ("channel", "gain", "peak"):
                # mutagen keeps the first channel only, and its peak as the
                # value left-aligned to 32 bits over 2^31 - 1.
                first = got["channels"][0]
                key = {"channel": "type"}.get(name, name)
                self.assertAlmostEqual(first[key], value, delta=1e-6, msg=where)
            elif name == "sub_frames":
                self.assertEqual(len(got["frames"]), len(value), where)
                for g, t in zip(got["frames"], value):
                    self.compare_frame(g, t, where)
            elif name == "flags" and fid == "CTOC":
                self.assertEqual((got["top_level"], got["ordered"]), (bool(value & 2), bool(value & 1)), where)
            elif name == "people":
                self.assertEqual(got["people"], value, where)
            elif name == "events":
                events = [[e["type"], e["time"]] for e in got["events"]]
                if os.path.basename(where) == "hand-v22-kinds.id3":
                    # mutagen reads an event type as a signed byte (0xFD as -3).
                    events = [[t - 256 if t > 127 else t, time] for t, time in events]
                self.assertEqual(events, value, where)
            elif name == "adjustments" and fid == "EQU2":
                self.assertEqual([[a["frequency"], a["gain"]] for a in got["adjustments"]], value, where)
            else:
                mine = MUTAGEN_NAMES_OF.get((fid, name), MUTAGEN_NAMES.get(name, name))
                self.assertEqual(got.get(mine), value, (where, fid, name))

    def test_json_gives_every_frame_mutagen_reads(self):
        # The corpus, and the tags mutagen wrote with a frame of each kind the
        # corpus lacks (tests/data/kinds).
        kinds = os.path.join(os.path.dirname(os.path.abspath(ARGS.corpus)), "kinds")
        paths = corpus_files() + sorted(os.path.join(kinds, n) for n in os.listdir(kinds) if n.endswith(".id3"))
        lines = json_lines(run("--json", "-q", *paths))
        self.assertEqual([line["path"] for line in lines], paths)
        compared = 0
        for path, got in zip(paths, lines):
            truth = frames_truth(path)
            if truth is None:
                continue
            compared += 1
            name = os.path.basename(path)
            with self.subTest(file=name):
                tag = got["id3v2"]
                self.assertIsNotNone(tag)
                self.assertEqual(tag["version"], truth["version"])
                self.assertEqual(tag["unsynchronised"], truth["unsynchronised"])
                self.assertEqual(tag["extended_header"] > 0, truth["extended_header"])
                # The ID3v2.2 frames mutagen decodes and then drops (CRM) are compared apart.
                dropped = [f for f in tag["frames"] if f["id"] == "CRM"]
                mine = as_mutagen_keeps([f for f in tag["frames"] if f["id"] != "CRM"])
                self.assertEqual([f["id"] for f in mine], [f["id"] for f in truth["frames"]], name)
                for g, t in zip(mine, truth["frames"]):
                    self.compare_frame(g, t, name)
                self.assertEqual(len(dropped), len(truth.get("dropped_frames", [])), name)
                for g, t in zip(dropped, truth.get("dropped_frames", [])):
                    self.compare_frame(g, t, name)
        self.assertGreater(compared, 25 if not (ARGS.shared and os.path.isdir(ARGS.shared)) else 30)

    def test_no_file_loses_a_frame(self):
        paths = corpus_files()
        lines = json_lines(run("--json", "-q", *paths))
        for path, got in zip(paths, lines):
            truth = truth_of(path)["id3v2"]
            if truth is None or truth["error"]:
                continue
            with self.subTest(file=os.path.basename(path)):
                mine = [f.get("stored_id", f["id"]) for f in got["id3v2"]["frames"]]
                wanted = [f["id"] for f in truth["frames"] if f["size"] > 0 and f["kind"] != "junk"]
                rest = iter(mine)
                self.assertTrue(all(fid in rest for fid in wanted), (wanted, mine))


def v23(*frames, flags=0, major=3):
    """An ID3v2.3 (or 2.4) tag of (identifier, data[, frame flags]) frames."""
    body = b""
    for fid, data, *fflags in frames:
        size = struct.pack(">I", len(data)) if major == 3 else bytes(
            (len(data) >> s) & 0x7F for s in (21, 14, 7, 0))
        body += fid.encode() + size + struct.pack(">H", fflags[0] if fflags else 0) + data
    n = len(body)
    return b"ID3" + bytes([major, 0, flags]) + bytes((n >> s) & 0x7F for s in (21, 14, 7, 0)) + body


def v1(title=b"T", artist=b"A", album=b"B", year=b"2001", comment=b"C", track=3, genre=17):
    pad = lambda b, w: b + b"\0" * (w - len(b))
    return b"TAG" + pad(title, 30) + pad(artist, 30) + pad(album, 30) + pad(year, 4) + \
        pad(comment, 28) + bytes([0, track, genre])


AUDIO = b"\xff\xfb\x90\x00" + b"\x11" * 400


class TempDir(unittest.TestCase):
    """Fixtures written into a folder of their own."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def put(self, name, data):
        path = os.path.join(self.dir, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path


class Files(TempDir):
    """The tool's records view on fixtures made here."""

    def bad_files(self):
        """Broken inputs: (name, contents or None for no such file or "dir", words of the stderr line)."""
        return [
            # A folder is walked (its line comes before the files' lines).
            ("folder", "dir", ["no audio files in this folder"]),
            ("missing.mp3", None, ["ENOENT"]),
            ("empty.mp3", b"", ["no ID3 tag", "EINVAL", "empty"]),
            ("five.mp3", b"ID3\x03\x00", ["no ID3 tag", "EINVAL"]),
            ("short.mp3", b"ID3\x03\x00\x00\x00\x00", ["no ID3 tag", "EINVAL"]),
            ("twelve.mp3", b"ID3\x03\x00\x00\x00\x00\x00\x20\x00\x00", ["ID3v2", "cut short"]),
            ("under128.mp3", b"\xff\xfb" * 50, ["no ID3 tag", "EBADMSG"]),
            ("notag.mp3", AUDIO, ["no ID3 tag", "EBADMSG"]),
            ("zerosize.mp3", v23(("TIT2", b"\0Title"), ("TPE1", b"")) + AUDIO, ["damaged ID3v2", "ERANGE"]),
            ("major5.mp3", b"ID3\x05\x00\x00\x00\x00\x01\x00" + AUDIO, ["damaged ID3v2", "EBADF"]),
        ]

    def make(self, cases):
        paths = []
        for name, data, _ in cases:
            path = os.path.join(self.dir, name)
            if data == "dir":
                os.mkdir(path)
            elif data is not None:
                self.put(name, data)
            paths.append(path)
        return paths

    def test_bad_inputs_each_get_one_line_and_the_run_goes_on(self):
        good = os.path.join(ARGS.corpus, "id3tool-v11.mp3")
        cases = self.bad_files()
        paths = [p for bad in self.make(cases) for p in (bad, good)]
        proc = records(*paths)
        self.assertEqual(proc.returncode, 1)
        err = proc.stderr.decode().splitlines()
        self.assertEqual(len(err), len(cases), err)
        for line, (name, _, words) in zip(err, cases):
            self.assertIn(os.path.join(self.dir, name) + ":", line)
            for w in words:
                self.assertIn(w, line)
        # Every good file after a bad one was still read.
        self.assertEqual(proc.stdout.decode().count(good + ":"), len(cases))
        # In JSON each bad file still gets its line, with the parse result.
        lines = json_lines(records("--json", *paths[::2]))
        self.assertEqual([line["path"] for line in lines], paths[2::2])  # the folder holds no file
        by_name = {os.path.basename(line["path"]): line for line in lines}
        self.assertEqual(by_name["missing.mp3"]["error"], "ENOENT")
        self.assertEqual(by_name["zerosize.mp3"]["id3v2"], {"result": -34, "errno": "ERANGE"})
        self.assertEqual(by_name["major5.mp3"]["id3v2"], {"result": -9, "errno": "EBADF"})
        self.assertEqual(by_name["empty.mp3"]["id3v2"], {"result": -22, "errno": "EINVAL"})
        self.assertIsNone(by_name["under128.mp3"]["id3v1"])
        self.assertEqual(records(good).returncode, 0)

    def test_jobs_change_nothing_but_the_time(self):
        # The whole corpus, the broken files, and enough copies for the
        # threads to go round their slots more than once.
        paths = corpus_files() + self.make(self.bad_files())
        for i, src in enumerate(corpus_files()[:12] * 40):
            with open(src, "rb") as f:
                self.put(f"many/{i:03}-{os.path.basename(src)}", f.read())
        self.put("many/broken.mp3", b"ID3\x05\x00\x00\x00\x00\x01\x00" + AUDIO)
        for mode in ([], ["--json"], ["--frames=TIT2,TPE1"], ["--records"], ["--records", "--json"],
                     ["--records", "--frames=TIT2,TPE1"]):
            for args in (paths, ["-r", os.path.join(self.dir, "many"), os.path.join(self.dir, "folder")]):
                one = run("--jobs=1", *mode, *args)
                self.assertEqual(one.returncode, 1)
                self.assertNotEqual(one.stderr, b"")
                for jobs in ("--jobs=8", "--jobs=0", "--jobs=2"):
                    with self.subTest(mode=mode, jobs=jobs, recursive=args[0] == "-r"):
                        many = run(jobs, *mode, *args)
                        self.assertEqual((many.returncode, many.stdout, many.stderr),
                                         (one.returncode, one.stdout, one.stderr))

    def test_human_output_of_both_tags(self):
        path = self.put("both.mp3", v23(
            ("TIT2", b"\x00Fa\xe7ade"),
            ("TXXX", b"\x03MOOD\x00calm\x00"),
            ("TPE1", b"\x01\xff\xfeA\x00\xe9\x00\x00\x00B\x00"),  # two UTF-16 values, one mark
            ("TALB", b"\x02\x04\x1a\x04\x38\x04\x3d\x04\x3e"),  # UTF-16BE Cyrillic
            ("COMM", b"\x00engxx\x00hidden"),
            ("APIC", b"\x00image/png\x00\x03cover\x00" + b"\x89PNG" + b"\0" * 8),
            ("TRCK", b"\x0312/15"), major=4) + b"\xff\xfb" * 100 + v1(title=b"Caf\xe9", genre=17, track=7))
        proc = records(path)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stderr, b"")
        out = proc.stdout.decode("utf-8").splitlines()
        self.assertEqual(out[:9], [
            path + ":",
            "  ID3v2.4.0, " + out[1].split(", ")[1],
            "    TIT2 Title/songname/content description: Fa\u00e7ade",
            "    TXXX User defined text information frame: MOOD = calm",
            "    TPE1 Lead performer(s)/Soloist(s): A\u00e9 | B",
            "    TALB Album/Movie/Show title: \u041a\u0438\u043d\u043e",
            "    APIC Attached picture: image/png, type 3 (Cover (front)), 12 bytes",
            "    TRCK Track number/Position in set: 12/15",
            "  ID3v1.1, 128 bytes"])
        self.assertEqual(out[9], "    TIT2 Title/songname/content description: Caf\u00e9")
        self.assertEqual(out[14], "    TRCK Track number/Position in set: 7")
        self.assertEqual(out[15], "    TCON Content type: Rock (17)")
        frames = json_lines(records("--json", path))[0]["id3v2"]["frames"]
        self.assertEqual([(f["id"], got_texts(f)) for f in frames if f["id"] != "APIC"], [
            ("TIT2", ["Fa\u00e7ade"]), ("TXXX", ["MOOD", "calm"]), ("TPE1", ["A\u00e9", "B"]),
            ("TALB", ["\u041a\u0438\u043d\u043e"]), ("TRCK", ["12/15"])])
        # The frame filter reaches both tags.
        out = records("--frames", "TRCK,TIT2", path).stdout.decode().splitlines()
        self.assertEqual([line.split()[0] for line in out if line.startswith("    ")],
                         ["TIT2", "TRCK", "TIT2", "TRCK"])
        # The library's own dump, as zorid3_tag_print writes it.
        dump = records("--dump", path).stdout.decode("latin-1")
        self.assertTrue(dump.startswith(f"==> {path} <==\nTAG version 2.4.0, length"), dump)
        self.assertIn("TAG version 1.0.0, length 00128, flags 00000000", dump)
        self.assertIn("\tfield: utf16be string[00008], next (nil): -*-\x04", dump)

    def test_control_characters_are_escaped(self):
        title = b'a"b\\c\x01\x1b[31m\x7f\x9b\xe9\nz'
        path = self.put('we"ird\x01.mp3', v23(("TIT2", b"\x00" + title)))
        line = records("--json", path).stdout.decode("utf-8")
        self.assertEqual(line.count("\n"), 1)
        for raw in ("\x1b", "\x01", "\x7f", "\x9b"):
            self.assertNotIn(raw, line)
        got = json.loads(line)
        self.assertEqual(got["path"], path)
        self.assertEqual(got["id3v2"]["frames"][0]["texts"], [title.decode("latin-1")])
        # The terminal gets no raw control characters either.
        human = records(path).stdout.decode("utf-8")
        self.assertIn("we\"ird\\x01.mp3:", human)
        self.assertIn(': a"b\\c\\x01\\x1b[31m\\x7f\\u009b\u00e9\\x0az\n', human)

    def test_file_names_are_bytes(self):
        cases = [
            # name, JSON key, the listing's first line (after the folder)
            (b"caf\xe9-\xff.mp3", "path_bytes", "caf\\xe9-\\xff.mp3:"),
            ("東京-café.mp3".encode(), "path", "東京-café.mp3:"),
        ]
        for name, key, listed in cases:
            with self.subTest(name=name):
                path = os.fsencode(self.dir) + b"/" + name
                with open(path, "wb") as f:
                    f.write(v23(("TIT2", b"\x00x")))
                got = json.loads(records("--json", path).stdout)
                self.assertEqual([k for k in ("path", "path_bytes") if k in got], [key])
                value = got[key]
                self.assertEqual(base64.b64decode(value) if key == "path_bytes" else value.encode(), path)
                self.assertEqual(records(path).stdout.decode("utf-8").splitlines()[0], self.dir + "/" + listed)

    def test_v1_encoding(self):
        russian = v1(title="Группа крови".encode("cp1251"), artist="Кино".encode("cp1251"),
                     comment="Ёж ".encode("cp1251"))
        # ffmpeg writes UTF-8 into ID3v1 and cuts it at the field's width.
        cut = "Ünïcödé Ünïcödé Ünïcödé".encode()[:28]
        utf8 = v1(title=cut, artist="Ωmega".encode())
        cases = [
            # block, option, expected title, artist, comment
            (russian, [], "Группа крови".encode("cp1251").decode("latin-1"),
             "Кино".encode("cp1251").decode("latin-1"), "Ёж".encode("cp1251").decode("latin-1")),
            (russian, ["--v1-encoding=CP1251"], "Группа крови", "Кино", "Ёж"),
            (russian, ["--v1-encoding=ISO-8859-5"], "Группа крови".encode("cp1251").decode("iso-8859-5"),
             "Кино".encode("cp1251").decode("iso-8859-5"), "Ёж".encode("cp1251").decode("iso-8859-5")),
            (utf8, ["--v1-encoding=UTF-8"], cut.decode("utf-8", "replace"), "Ωmega", "C"),
        ]
        for block, option, title, artist, comment in cases:
            with self.subTest(option=option, title=title):
                for o in option:
                    needs_code_page(self, o.partition("=")[2])
                path = self.put("v1.mp3", AUDIO + block)
                proc = records("--json", *option, path)
                self.assertEqual(proc.returncode, 0, proc.stderr)
                frames = {f["id"]: f for f in json_lines(proc)[0]["id3v1"]["frames"]}
                self.assertEqual([frames[i]["texts"] for i in ("TIT2", "TPE1", "COMM", "TCON")],
                                 [[title], [artist], [comment], ["Rock"]])
                listing = records(*option, path).stdout.decode("utf-8")
                self.assertIn(f"    TIT2 Title/songname/content description: {title}\n", listing)

    def test_compressed_frames(self):
        text = "Сжатый заголовок, compressed title".encode("utf-8")
        data = b"\x03" + text
        size = struct.pack(">I", len(data))
        stream = zlib.compress(data)
        bomb_stream = zlib_bomb()
        cases = [
            # name, frame flags, frame data, packing, texts
            ("inflates", COMPRESSED, size + stream, "inflated", [text.decode()]),
            ("grouped too", COMPRESSED | GROUPED, size + b"\x07" + stream, "inflated", [text.decode()]),
            ("ends before its announced size", COMPRESSED, struct.pack(">I", 1000) + stream, "inflated",
             [text.decode()]),
            ("not a zlib stream", COMPRESSED, size + b"\x78\x9c\xff\xff\xff\xff garbage", "damaged", None),
            ("cut short", COMPRESSED, size + stream[:len(stream) // 2], "damaged", None),
            ("encrypted", COMPRESSED | ENCRYPTED, size + b"\x80" + stream, "encrypted", None),
            ("bomb announcing 40 MiB", COMPRESSED, struct.pack(">I", 40 << 20) + bomb_stream, "too_large", None),
            # Judged as the complete reader judges them: by what the stream
            # holds, within the size it announces and the cap.
            ("bomb announcing 1000 bytes", COMPRESSED, struct.pack(">I", 1000) + bomb_stream, "too_large", None),
            ("announces 40 MiB, holds a title", COMPRESSED, struct.pack(">I", 40 << 20) + stream, "inflated",
             [text.decode()]),
        ]
        inflating = inflates()
        for name, flags, frame, packing, texts in cases:
            with self.subTest(case=name):
                path = self.put("packed.mp3", v23(("TALB", b"\x00plain"), ("TIT2", frame, flags)))
                got = json_lines(records("--json", path))[0]["id3v2"]["frames"]
                self.assertEqual(got[0]["texts"], ["plain"])
                tit2 = got[1]
                self.assertEqual((tit2["id"], tit2["flags"], tit2["size"]), ("TIT2", flags, len(frame)))
                if not inflating and packing != "encrypted":
                    packing, texts = "compressed", None
                self.assertEqual(tit2["packing"], packing)
                self.assertEqual(tit2.get("texts"), texts)
                listing = records(path).stdout.decode("utf-8")
                if texts:
                    self.assertIn(f": {texts[0]}\n", listing)
                else:
                    self.assertIn(f"{len(frame)} bytes", listing.splitlines()[3])
                kib = max_rss_kib("--records", "--json", path, succeeds=True)
                if "thread" not in ARGS.sanitize:
                    self.assertLess(kib, BOMB_RSS_LIMIT_KIB)

    def test_compressed_frames_share_the_files_budget(self):
        # A tag of many small zlib bombs (about 1 KB each, inflating to
        # 1 MiB): at --max-tag-size=4M the records view, like the complete
        # reader, inflates four of them and keeps the rest as stored, so
        # the work and what it shows stay within the budget, not 256 MiB.
        if not inflates():
            self.skipTest("a build without zlib inflates nothing")
        n, size = 256, 1 << 20
        bomb = struct.pack(">I", size) + zlib.compress(b"\x00" + b"A" * (size - 1), 9)
        path = self.put("bombs.mp3", v23(*[("TIT2", bomb, COMPRESSED)] * n, ("TPE1", b"\x00after")) + AUDIO)
        got = json_lines(records("--json", "--max-tag-size=4M", path))[0]["id3v2"]["frames"]
        self.assertEqual([f.get("packing") for f in got], ["inflated"] * 4 + ["over_budget"] * (n - 4) + [None])
        self.assertEqual(got[-1]["texts"], ["after"])
        proc = records("--max-tag-size=4M", path)
        self.assertEqual(proc.returncode, 0)
        self.assertLess(len(proc.stdout), 5 << 20)
        lines = proc.stdout.decode("utf-8").splitlines()
        over = f"[compressed, {len(bomb)} bytes, over the inflation budget]"
        self.assertEqual([line.endswith(over) for line in lines[2:2 + n]], [False] * 4 + [True] * (n - 4))
        self.assertEqual(json_lines(run("--json", "--max-tag-size=4M", path))[0]["id3v2"]["frames"][4]["packing"],
                         "over_budget")
        if "thread" not in ARGS.sanitize:
            self.assertLess(max_rss_kib("--records", "--json", "--max-tag-size=4M", path, succeeds=True),
                            BOMB_RSS_LIMIT_KIB)

    def test_compressed_frame_cap_follows_max_tag_size(self):
        # Both views cap a frame as the complete reader does: 16 MiB, or a
        # quarter of a smaller --max-tag-size (a frame of 2 MiB passes the
        # 1 MiB cap of --max-tag-size=4M, and inflates at 8M).
        if not inflates():
            self.skipTest("a build without zlib inflates nothing")
        size = 2 << 20
        data = b"\x00" + b"a" * (size - 1)
        path = self.put("big.mp3", v23(("TIT2", struct.pack(">I", size) + zlib.compress(data, 9), COMPRESSED)))
        cases = [
            # --max-tag-size, packing, what the listing says of the frame
            ("4M", "too_large", "above the 1 MiB cap"),
            ("5M", "too_large", "above the 1310720-byte cap"),
            ("8M", "inflated", ": " + "a" * 64),
        ]
        for cap, packing, said in cases:
            for view in (run, records):
                with self.subTest(max_tag_size=cap, view=view.__name__):
                    option = f"--max-tag-size={cap}"
                    got = json_lines(view("--json", "--no-audio", option, path))[0]["id3v2"]["frames"]
                    self.assertEqual(got[0]["packing"], packing)
                    if view is records:
                        self.assertIn(said, records(option, path).stdout.decode("utf-8"))

    def test_recursive_walk(self):
        self.put("a/one.mp3", v1())
        self.put("a/b/two.MP3", v1())
        self.put("a/b/notes.txt", v1())
        self.put("a/c/three.id3", v23(("TIT2", b"\x00x")))
        self.put("a/d.mp3/four.flac", v1())  # a folder with an audio ending is walked
        os.symlink(os.path.join(self.dir, "a"), os.path.join(self.dir, "a/b/loop"))
        os.symlink(os.path.join(self.dir, "a/one.mp3"), os.path.join(self.dir, "a/c/link.mp3"))
        os.symlink(os.path.join(self.dir, "a/one.mp3"), os.path.join(self.dir, "a/c/link.txt"))
        top = os.path.join(self.dir, "a")
        # -r changes nothing: a folder is walked with or without it.
        for recursive in (["-r"], []):
            with self.subTest(recursive=recursive):
                walked = [line["path"] for line in json_lines(records("--json", *recursive, top))]
                self.assertEqual(walked, [os.path.join(top, p) for p in
                                          ("b/two.MP3", "c/link.mp3", "c/three.id3", "d.mp3/four.flac", "one.mp3")])
                every = [line["path"] for line in json_lines(records("--json", *recursive, "--all", top))]
                self.assertEqual(len(every), 7)
                self.assertIn(os.path.join(top, "b/notes.txt"), every)
                self.assertEqual(run(*recursive, top).stdout.decode().count(":\n"), 5)

    def test_folder_without_audio(self):
        self.put("docs/readme.txt", b"hello")
        self.put("docs/sub/cover.jpg", b"\xff\xd8")
        proc = records("-r", os.path.join(self.dir, "docs"))
        self.assertEqual(proc.returncode, 1)
        self.assertEqual(proc.stdout, b"")
        self.assertEqual(len(proc.stderr.decode().splitlines()), 1)
        self.assertIn("no audio files", proc.stderr.decode())

    def test_file_beyond_4_gib_reads_its_id3v1_block(self):
        path = os.path.join(self.dir, "big.mp3")
        with open(path, "wb") as f:
            f.write(v23(("TIT2", b"\x00Big")))
            f.seek((5 << 30) - 128)
            f.write(v1(title=b"Far away"))
        got = json_lines(records("--json", path))[0]
        self.assertEqual(got["size"], 5 << 30)
        self.assertEqual(got["id3v2"]["frames"][0]["texts"], ["Big"])
        self.assertEqual(got["id3v1"]["frames"][0]["texts"], ["Far away"])

    def test_progress_line_only_on_a_terminal(self):
        for i in range(60):
            self.put(f"many/{i:03}.mp3", v1())
        folder = os.path.join(self.dir, "many")
        # stderr not a terminal: nothing but errors there
        proc = records("-r", folder)
        self.assertEqual((proc.returncode, proc.stderr), (0, b""))
        for extra in ([], ["-q"], ["--jobs=4"]):
            master, slave = pty.openpty()
            p = subprocess.Popen([*tool(), "-r", folder, *extra], stdout=subprocess.DEVNULL, stderr=slave)
            os.close(slave)
            seen = b""
            while True:
                r, _, _ = select.select([master], [], [], 10)
                if not r:
                    break
                try:
                    chunk = os.read(master, 4096)
                except OSError:
                    break
                if not chunk:
                    break
                seen += chunk
            os.close(master)
            self.assertEqual(p.wait(timeout=30), 0)
            if extra == ["-q"]:
                self.assertEqual(seen, b"")
            else:
                self.assertIn(b"60/60 files", seen)
                self.assertIn(b"files/s", seen)


def v24_frame(fid, data, flags=0):
    """One ID3v2.4 frame (synchsafe size), for embedding."""
    return fid.encode() + bytes((len(data) >> s) & 0x7F for s in (21, 14, 7, 0)) + struct.pack(">H", flags) + data


def zlib_bomb():
    """A zlib stream of an encoding byte and 256 MiB of text, some 250 KB long."""
    bomb = zlib.compressobj(9)
    chunk = b"A" * (1 << 20)
    return bomb.compress(b"\x00") + b"".join(bomb.compress(chunk) for _ in range(256)) + bomb.flush()


# The tool's peak on a zlib bomb that holds 256 MiB: it inflates no frame
# past the layer's 16 MiB cap, so the peak is that frame and the program
# (about 20 MB in a plain build, 80 MB under AddressSanitizer, whose
# quarantine keeps what is freed); a reader that inflated the bomb whole
# would pass 256 MiB.  ThreadSanitizer's shadow memory (several times what
# the program touches) makes the figure meaningless: under it the limit is
# not checked.
BOMB_RSS_LIMIT_KIB = 128 << 10


def max_rss_kib(*args, succeeds=False):
    """The tool's peak memory on these arguments, in KiB; with `succeeds`,
    the run must exit 0 as well."""
    probe = ("import resource, subprocess, sys\n"
             f"subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, check={succeeds})\n"
             "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)")
    return int(subprocess.run([sys.executable, "-c", probe, *tool(), *args], capture_output=True,
                              check=True).stdout)


class CompleteFiles(TempDir):
    """The default output on fixtures made here."""

    def test_id3v1_text_in_utf8_is_found_and_the_note_names_the_encoding(self):
        ffmpeg = os.path.join(ARGS.corpus, "ffmpeg-v24-v1.mp3")  # ffmpeg writes UTF-8 into ID3v1
        latin1 = os.path.join(ARGS.corpus, "id3v2-latin1.mp3")   # id3v2 writes ISO-8859-1 ("Grüße")
        finding = "text is UTF-8, read as ISO-8859-1"
        note = (f"zorid3-dump: {ffmpeg}: the ID3v1 text is UTF-8, shown as ISO-8859-1 as the format says: "
                "try --v1-encoding=UTF-8")
        for args in ([], ["-p"], ["-j"], ["-p", "-j"]):
            with self.subTest(args=args):
                proc = run(*args, ffmpeg, latin1)
                self.assertEqual(proc.returncode, 0)
                self.assertEqual(proc.stderr.decode().splitlines(), [note])
                self.assertEqual(run("-q", *args, ffmpeg).stderr, b"")
        listing = run(ffmpeg, latin1).stdout.decode()
        self.assertEqual(listing.count(finding), 1)
        self.assertIn("  ID3v1.1, 128 bytes; " + finding + "\n    TIT2 Title/songname/content description: Fa\u00c3\u00a7ade",
                      listing)
        got = json_lines(run("-j", ffmpeg, latin1))
        self.assertEqual(got[0]["id3v1"]["findings"], [finding])
        self.assertNotIn("findings", got[1]["id3v1"])
        # Read in the encoding named, the text is right and nothing is found.
        proc = run("--v1-encoding=UTF-8", "-j", ffmpeg)
        self.assertEqual(proc.stderr, b"")
        self.assertNotIn("findings", json_lines(proc)[0]["id3v1"])
        self.assertNotIn(finding, run("--v1-encoding=UTF-8", ffmpeg).stdout.decode())

    def test_every_kind_in_the_listing_and_in_json(self):
        kinds = [
            ("TIT2", b"\x03Kinds"),
            ("COMM", b"\x03engdesc\x00first\x00second"),
            ("USLT", b"\x03deu\x00la la la la\nla la la la\x7fla la la"),  # controls amid long text
            ("WOAR", b"http://example.org/a"),
            ("WXXX", b"\x00home\x00http://example.org/"),
            ("POPM", b"a@b.c\x00" + bytes([196]) + (2**70).to_bytes(9, "big")),
            ("POPM", b"x@y\x00\x01"),
            ("PCNT", (2**53 + 1).to_bytes(8, "big")),
            ("PCNT", (2**53).to_bytes(7, "big")),
            ("UFID", b"http://musicbrainz.org\x00abc-123"),
            ("PRIV", b"owner\x00\x00\x01\x02"),
            ("RVA2", b"track\x00" + bytes([1]) + struct.pack(">h", -1024) + bytes([16]) + struct.pack(">H", 0x4000)
             + bytes([2]) + struct.pack(">h", 256) + bytes([0])),
            ("SYLT", b"\x03eng\x02\x01words\x00one\x00" + struct.pack(">I", 1000) + b"two\x00" + struct.pack(">I", 2000)),
            ("CHAP", b"ch1\x00" + struct.pack(">IIII", 0, 5000, 0xFFFFFFFF, 0xFFFFFFFF) + v24_frame("TIT2", b"\x03Intro")),
            ("CTOC", b"toc\x00" + bytes([0x03, 1]) + b"ch1\x00" + v24_frame("TIT2", b"\x03Contents")),
            ("GEOB", b"\x00application/x-thing\x00file.bin\x00an object\x00\x00\x01\x02"),
            ("TIPL", b"\x03producer\x00P. Roducer\x00mix\x00M. Ixer"),
            ("ETCO", b"\x02\x01" + struct.pack(">I", 0) + b"\xfd" + struct.pack(">I", 90000)),
            ("EQU2", b"\x01eq\x00" + struct.pack(">Hh", 2000, -256)),
            ("ASPI", struct.pack(">IIHB", 0, 1000, 2, 8) + b"\x10\x20"),
            ("LINK", b"TIT2http://l/\x00x"),
            ("RBUF", (512).to_bytes(3, "big")),
            ("XYZW", b"\x01\x02\x03"),
            ("Tdat", b"\x00odd"),  # an invalid identifier: stepped over, shown, the walk goes on
            ("TPE2", b""),  # a frame of size 0: dropped, the walk goes on
            ("TALB", b"\x00after"),
        ]
        path = self.put("kinds.mp3", v23(*kinds, major=4) + AUDIO)
        proc = run(path)
        self.assertEqual((proc.returncode, proc.stderr), (0, b""))
        self.assertEqual(proc.stdout.decode("utf-8").splitlines()[2:], [
            "    TIT2 Title/songname/content description: Kinds",
            "    COMM Comments: [eng] desc = first | second",
            # Further lines of a value indented under the frame's line.
            "    USLT Unsynchronised lyric/text transcription: [deu] la la la la",
            "        la la la la\\x7fla la la",
            "    WOAR Official artist/performer webpage: http://example.org/a",
            "    WXXX User defined URL link frame: home = http://example.org/",
            "    POPM Popularimeter: a@b.c, rating 196/255, count 1180591620717411303424",
            "    POPM Popularimeter: x@y, rating 1/255",
            "    PCNT Play counter: count 9007199254740993",
            "    PCNT Play counter: count 9007199254740992",
            "    UFID Unique file identifier: http://musicbrainz.org = abc-123",
            "    PRIV Private frame: owner, 3 bytes",
            "    RVA2 Relative volume adjustment (2): track, channel 1: -2.00 dB, peak 0.5, channel 2: +0.50 dB, peak 0",
            "    SYLT Synchronised lyric/text: [eng] time format 2, content type 1, words, 2 lines",
            "      [1000] one",
            "      [2000] two",
            "    CHAP Chapter: ch1, from 0 ms, to 5000 ms",
            "      TIT2 Title/songname/content description: Intro",
            "    CTOC Table of contents: toc, top-level, ordered, children ch1",
            "      TIT2 Title/songname/content description: Contents",
            "    GEOB General encapsulated object: application/x-thing, file.bin, an object, 3 bytes",
            "    TIPL Involved people list: producer = P. Roducer | mix = M. Ixer",
            "    ETCO Event timing codes: time format 2, 2 events",
            "      [0] event type 1",
            "      [90000] event type 253",
            "    EQU2 Equalisation (2): interpolation 1, eq, 1000 Hz: -0.50 dB",
            "    ASPI Audio seek point index: start 0, length 1000, points 2, bits 8, 2 fractions",
            "    LINK Linked information: TIT2, http://l/, 1 bytes",
            "    RBUF Recommended buffer size: buffer_size 512",
            "    XYZW: 3 bytes",
            "    Tdat: 4 bytes",
            "    TALB Album/Movie/Show title: after",
            ""])
        frames = json_lines(run("--json", path))[0]["id3v2"]["frames"]
        fields = lambda f: {k: v for k, v in f.items() if k not in ("flags", "size")}
        self.assertEqual([fields(f) for f in frames], [
            {"id": "TIT2", "encoding": 3, "text": ["Kinds"]},
            {"id": "COMM", "encoding": 3, "lang": "eng", "description": "desc", "text": ["first", "second"]},
            {"id": "USLT", "encoding": 3, "lang": "deu", "description": "", "text": "la la la la\nla la la la\x7fla la la"},
            {"id": "WOAR", "url": "http://example.org/a"},
            {"id": "WXXX", "encoding": 0, "description": "home", "url": "http://example.org/"},
            {"id": "POPM", "email": "a@b.c", "rating": 196, "count": str(2**70)},
            {"id": "POPM", "email": "x@y", "rating": 1},
            {"id": "PCNT", "count": str(2**53 + 1)},
            {"id": "PCNT", "count": 2**53},
            {"id": "UFID", "owner": "http://musicbrainz.org", "data": base64.b64encode(b"abc-123").decode()},
            {"id": "PRIV", "owner": "owner", "data": "AAEC"},
            {"id": "RVA2", "description": "track", "channels": [{"type": 1, "gain": -2.0, "peak": 0.5},
                                                               {"type": 2, "gain": 0.5, "peak": 0}]},
            {"id": "SYLT", "encoding": 3, "lang": "eng", "format": 2, "content_type": 1, "description": "words",
             "lines": [{"text": "one", "time": 1000}, {"text": "two", "time": 2000}]},
            {"id": "CHAP", "element_id": "ch1", "start_time": 0, "end_time": 5000, "start_offset": 0xFFFFFFFF,
             "end_offset": 0xFFFFFFFF, "frames": [{"id": "TIT2", "flags": 0, "size": 6, "encoding": 3,
                                                   "text": ["Intro"]}]},
            {"id": "CTOC", "element_id": "toc", "top_level": True, "ordered": True, "child_ids": ["ch1"],
             "frames": [{"id": "TIT2", "flags": 0, "size": 9, "encoding": 3, "text": ["Contents"]}]},
            {"id": "GEOB", "encoding": 0, "mime": "application/x-thing", "filename": "file.bin",
             "description": "an object", "data": "AAEC"},
            {"id": "TIPL", "encoding": 3, "people": [["producer", "P. Roducer"], ["mix", "M. Ixer"]]},
            {"id": "ETCO", "format": 2, "events": [{"type": 1, "time": 0}, {"type": 253, "time": 90000}]},
            {"id": "EQU2", "interpolation": 1, "description": "eq", "adjustments": [{"frequency": 1000, "gain": -0.5}]},
            {"id": "ASPI", "start": 0, "length": 1000, "points": 2, "bits": 8, "fractions": [16, 32]},
            {"id": "LINK", "frameid": "TIT2", "url": "http://l/", "data": "eA=="},
            {"id": "RBUF", "buffer_size": 512},
            {"id": "XYZW", "data": "AQID"},
            {"id": "Tdat", "data": base64.b64encode(b"\x00odd").decode()},
            {"id": "TALB", "encoding": 0, "text": ["after"]},
        ])
        # --frames keeps what it names, embedded frames with their chapter.
        out = run("--frames=COMM,CHAP,TALB", path).stdout.decode().splitlines()
        self.assertEqual([line.split(":")[0].strip() for line in out[2:-1]],
                         ["COMM Comments", "CHAP Chapter", "TIT2 Title/songname/content description",
                          "TALB Album/Movie/Show title"])
        self.assertEqual(run("--frames=comm,Chap,talb", path).stdout.decode().splitlines(), out)

    def test_listing_shows_lines_genres_and_identifiers_for_people(self):
        # mutagen wrote lyrics and a comment of several lines, a genre by
        # reference, a MusicBrainz identifier and a binary one.
        path = os.path.join(os.path.dirname(os.path.abspath(ARGS.corpus)), "listing", "mutagen-v23-listing.id3")
        lines = run(path).stdout.decode("utf-8").splitlines()
        self.assertEqual(lines[2:], [
            "    TIT2 Title/songname/content description: Lines",
            "    TCON Content type: Dance [(3)Dance]",
            "    COMM Comments: [eng] notes = one",
            "        two",
            "    UFID Unique file identifier: http://example.org/binary, 4 bytes",
            "    TXXX User defined text information frame: CREDITS = Words: A",
            "        Music: B",
            "    UFID Unique file identifier: http://musicbrainz.org = 0e4e0c6e-7a2b-4c1d-9f3e-5a6b7c8d9e0f",
            "    USLT Unsynchronised lyric/text transcription: [eng] First line",
            "        Second line",
            "        ",  # an empty line of the lyrics: no blank line inside a file's block
            "        After an empty line",
            "        Last, after CR LF",
            ""])
        self.assertEqual(run("-p", path).stdout.decode("utf-8").splitlines()[1:], [
            "  COMMENT:NOTES=one",
            "      two",
            "  CREDITS=Words: A",
            "      Music: B",
            "  GENRE=Dance",
            "  LYRICS=First line",
            "      Second line",
            "      ",
            "      After an empty line",
            "      Last, after CR LF",
            "  MUSICBRAINZ_TRACKID=0e4e0c6e-7a2b-4c1d-9f3e-5a6b7c8d9e0f",
            "  TITLE=Lines",
            ""])
        frames = json_lines(run("--json", path))[0]["id3v2"]["frames"]
        self.assertEqual([f["text"] for f in frames if f["id"] == "USLT"],
                         ["First line\nSecond line\n\nAfter an empty line\r\nLast, after CR LF"])
        cases = [
            # frame, data, the listing's value
            ("TCON", b"\x00(17)", "Rock [(17)]"),
            ("TCON", b"\x00(4)(5)Metal", "Disco, Funk, Metal [(4)(5)Metal]"),
            ("TCON", b"\x0017", "Rock [17]"),
            ("TCON", b"\x00(147)", "Synthpop [(147)]"),
            ("TCON", b"\x00Rock", "Rock"),
            ("TCON", b"\x00(200)", "(200)"),  # no such genre: as stored
            ("TCON", b"\x00((drum) [and] bass", "(drum) [and] bass [((drum) [and] bass]"),
            ("TCON", b"\x0317\x00Pop\x00(RX)", "Rock, Pop, Remix [17 | Pop | (RX)]", 4),
            ("TCON", b"\x03Rock\x00Pop", "Rock | Pop", 4),
            ("UFID", b"owner\x00id with spaces", "owner = id with spaces"),
            ("UFID", b"owner\x00line\nbreak", "owner, 10 bytes"),
            ("UFID", b"owner\x00caf\xc3\xa9", "owner, 5 bytes"),
            ("UFID", b"owner\x00", "owner, 0 bytes"),
            ("UFID", b"\x00bare", "bare"),
            # Breaks of every kind, and text after them that looks like a frame.
            ("TIT2", b"\x00a\rb\r\n\r\nc\n", "a\n        b\n        \n        c\n        "),
            ("TIT2", b"\x00x\n    TPE1 Lead performer(s)/Soloist(s): forged",
             "x\n" + " " * 12 + "TPE1 Lead performer(s)/Soloist(s): forged"),
        ]
        for fid, data, shown, *major in cases:
            with self.subTest(frame=fid, data=data):
                path = self.put("one.mp3", v23((fid, data), major=major[0] if major else 3) + AUDIO)
                out = run(path).stdout.decode("utf-8")
                value = out.split("\n", 2)[2].split(": ", 1)[1]
                self.assertEqual(value, shown + "\n\n")
                self.assertNotIn("\n\n", out[:-2])  # only the blank line that ends the file's block

    def test_verdicts_and_exit_status(self):
        zero = v23(("TIT2", b"\0Title"), ("TPE1", b""), ("TALB", b"\0Album"))
        cases = [
            # name, contents (None: no such file), exit status, words of its one stderr line (None: no line),
            # JSON error
            # The note says in words why no tag was found.
            ("notag.mp3", AUDIO, 0, ["no ID3 tag: neither an ID3v2 tag at its start nor an ID3v1 block at its end"],
             None),
            ("empty.mp3", b"", 0, ["no ID3 tag: the file is empty"], None),
            ("short.mp3", b"ID3\x03\x00", 0, ["no ID3 tag: the file ends inside an ID3v2 header"], None),
            ("badsize.mp3", b"ID3\x03\x00\x00\x00\x00\x80\x10" + AUDIO, 0,
             ["no ID3 tag: the ID3v2 header at its start is damaged"], None),
            ("v1only.mp3", AUDIO + v1(), 0, None, None),
            ("zerosize.mp3", zero + AUDIO, 0, None, None),
            ("twelve.mp3", b"ID3\x03\x00\x00\x00\x00\x00\x20\x00\x00", 0,
             ["cut short by the end of the file: 12 of 42 bytes"], None),
            ("major5.mp3", b"ID3\x05\x00\x00\x00\x00\x01\x00" + AUDIO, 1, ["unreadable ID3v2", "2.5.0"],
             "unreadable ID3v2 tag"),
            ("v22-compressed.mp3", b"ID3\x02\x00\x40\x00\x00\x00\x10" + b"\x00" * 16 + AUDIO, 1,
             ["unreadable ID3v2", "compressed"], "unreadable ID3v2 tag"),
            ("missing.mp3", None, 1, ["ENOENT"], "ENOENT"),
        ]
        for name, data, status, words, error in cases:
            with self.subTest(file=name):
                path = self.put(name, data) if data is not None else os.path.join(self.dir, name)
                proc = run(path)
                self.assertEqual(proc.returncode, status, proc.stderr)
                err = proc.stderr.decode().splitlines()
                self.assertEqual(len(err), 0 if words is None else 1, err)
                for w in words or []:
                    self.assertIn(w, err[0])
                # -q silences the notes (no tag, cut short), not the errors.
                quiet = run("-q", path)
                self.assertEqual(quiet.returncode, status)
                self.assertEqual(quiet.stderr.decode().splitlines(), [] if status == 0 else err)
                got = json_lines(run("--json", path))[0]
                self.assertEqual(got["error"], error)
        # A zero-size frame fails the library's parse, not the file: the
        # frames around it show, and the parse's result is given.
        got = json_lines(run("--json", os.path.join(self.dir, "zerosize.mp3")))[0]
        self.assertEqual([f["text"] for f in got["id3v2"]["frames"]], [["Title"], ["Album"]])
        self.assertEqual(got["records"], {"result": -34, "errno": "ERANGE"})
        # A scan of untagged and tagged files together succeeds.
        proc = run(*(os.path.join(self.dir, n) for n in ("notag.mp3", "empty.mp3", "v1only.mp3", "zerosize.mp3")))
        self.assertEqual(proc.returncode, 0)

    def test_the_row_goes_on_past_an_unknown_version(self):
        # A tag of a version no reader knows states its size: mutagen's tag
        # behind it is read in every output, the audio starts behind both,
        # and the status still says the first tag could not be read.
        path = os.path.join(ARGS.corpus, os.pardir, "meta", "unknown-version-row.mp3")
        proc = run("--json", "-p", path)
        self.assertEqual(proc.returncode, 1)
        got = json_lines(proc)[0]
        self.assertEqual((got["id3v2"]["findings"], got["id3v2"]["frames"]),
                         (["version no reader knows, not read"], []))
        title = "Café crème à la française, Motörhead"
        self.assertEqual([(t["version"], t["frames"][0]["text"]) for t in got["id3v2_following"]],
                         [("2.4.0", [title])])
        self.assertEqual(got["properties"]["TITLE"], [title])
        self.assertEqual((got["audio"]["audio_offset"], got["audio"]["findings"]), (1197, []))
        listing = run(path).stdout.decode()
        self.assertIn("ID3v2.4.0, 1167 bytes\n    TIT2 Title/songname/content description: " + title, listing)
        self.assertIn("TITLE=" + title, run("-p", path).stdout.decode())

    def test_a_tag_that_shows_no_frames_says_why_in_the_listing(self):
        # A tag no reader can read, behind the first one, shows its finding
        # on its line as in JSON, and the tags around it their frames.
        first = v23(("TIT2", b"\x00first"))
        last = v23(("TALB", b"\x00last"), major=4)
        cases = [
            ("compressed ID3v2.2", b"ID3\x02\x00\x40\x00\x00\x00\x0c" + b"TT2\x00\x00\x06\x00secnd",
             "2.2.0", "compressed ID3v2.2 tag, which no reader can read"),
            ("unknown version", b"ID3\x05\x00\x00\x00\x00\x00\x04" + b"\x00" * 4,
             "2.5.0", "version no reader knows, not read"),
        ]
        for name, unreadable, version, finding in cases:
            with self.subTest(case=name):
                path = self.put("row.mp3", first + unreadable + last + AUDIO)
                got = json_lines(run("--json", path))[0]
                following = got["id3v2_following"]
                self.assertEqual([(t["version"], t.get("findings")) for t in following],
                                 [(version, [finding]), ("2.4.0", None)])
                self.assertEqual(following[1]["frames"][0]["text"], ["last"])
                lines = run(path).stdout.decode().splitlines()
                self.assertEqual(lines[3], f"  ID3v{version}, {len(unreadable)} bytes; {finding}")
                self.assertEqual([lines[2], lines[5]], ["    TIT2 Title/songname/content description: first",
                                                        "    TALB Album/Movie/Show title: last"])
                # First in the file, the tag says so on its line as well as
                # in the error line.
                path = self.put("first.mp3", unreadable + last + AUDIO)
                self.assertEqual(run(path).stdout.decode().splitlines()[1],
                                 f"  ID3v{version}, {len(unreadable)} bytes; {finding}")

    def test_inflation_budget(self):
        # Six compressed frames of 200 KiB: at --max-tag-size=1M five fit the
        # file's budget and the sixth is kept as stored.
        if not inflates():
            self.skipTest("built without zlib")
        frames = []
        for i in range(6):
            data = b"\x00" + b"d%d\x00" % i + b"a" * (200 << 10)
            frames.append(("TXXX", struct.pack(">I", len(data)) + zlib.compress(data), COMPRESSED))
        path = self.put("budget.mp3", v23(*frames, ("TPE1", b"\x00after")) + AUDIO)
        got = json_lines(run("--json", "-p", "--max-tag-size=1M", path))[0]
        tag = got["id3v2"]["frames"]
        self.assertEqual([f.get("packing") for f in tag], ["inflated"] * 5 + ["over_budget", None])
        over = tag[5]
        self.assertEqual((over["damaged"], over["findings"]), (True, ["over the inflation budget"]))
        self.assertEqual(base64.b64decode(over["data"]), frames[5][1][4:])  # as stored, behind the inflated size
        self.assertEqual(tag[6]["text"], ["after"])
        # The properties keep the values of three: with the next frame being
        # inflated (a quarter of the budget at most) and its values, a fourth
        # would pass the budget.
        self.assertEqual(sorted(got["properties"]), ["ARTIST", "D0", "D1", "D2"])
        listing = run("--max-tag-size=1M", path).stdout.decode().splitlines()
        self.assertTrue(listing[7].endswith("[compressed, over the inflation budget]"), listing[7])
        # The default budget, 64 MiB, takes them all.
        whole = json_lines(run("--json", path))[0]["id3v2"]["frames"]
        self.assertEqual([f.get("packing") for f in whole], ["inflated"] * 6 + [None])

    def test_large_output_is_written_as_it_goes(self):
        # Output of more than the tool holds before it writes (a long text,
        # many values, a chapter's frames behind its line) reads the same
        # written as it goes (--jobs=1) and held for its turn (--jobs=2).
        chapter = b"ch\x00" + bytes(16) + v24_frame("TIT2", b"\x03" + "é".encode() * 200000) + \
            v24_frame("TIT3", b"\x03sub")
        path = self.put("long.mp3", v23(("TIT2", b"\x03" + "ü\n".encode() * 300000), ("TPE1", b"\x03" + b"x\x00" * 200000),
                                        ("CHAP", chapter), ("TALB", b"\x03" + b"\x01" * 300000), major=4) + AUDIO)
        other = self.put("other.mp3", v23(("TIT2", b"\x00short")) + AUDIO)
        for args in ([], ["--json"], ["-p"], ["-p", "--json"]):
            with self.subTest(args=args):
                serial = run(*args, path, other)
                self.assertEqual(serial.returncode, 0)
                self.assertGreater(len(serial.stdout), 1 << 20)
                self.assertEqual(serial.stdout, run("--jobs=2", *args, path, other).stdout)
                if "--json" in args:
                    self.assertEqual(len(json_lines(serial)), 2)

    def test_packed_frames(self):
        text = "Сжатый заголовок".encode("utf-8")
        data = b"\x03" + text
        size = struct.pack(">I", len(data))
        stream = zlib.compress(data)
        bomb_stream = zlib_bomb()
        # Sync-flushed and left there, as a writer met in other projects' test data does.
        c = zlib.compressobj()
        unended = c.compress(data) + c.flush(zlib.Z_SYNC_FLUSH)
        cases = [
            # name, frame flags, frame data, what JSON gives beside the frame's id, the listing's value
            ("inflates", COMPRESSED, size + stream, {"packing": "inflated", "text": [text.decode()]},
             text.decode()),
            ("grouped", COMPRESSED | GROUPED, size + b"\x07" + stream,
             {"packing": "inflated", "group": 7, "text": [text.decode()]}, text.decode()),
            # Plain text under the compressed flag: its first four bytes announce 1.4 GB.
            ("plain text flagged compressed", COMPRESSED, b"\x00Title that is not zlib", {"packing": "damaged"},
             "[damaged compressed frame]"),
            ("cut short", COMPRESSED, size + stream[:len(stream) // 2], {"packing": "damaged"},
             "[damaged compressed frame]"),
            ("unended at its announced length", COMPRESSED, size + unended,
             {"packing": "inflated", "text": [text.decode()], "findings": ["zlib stream ends at its announced length"]},
             text.decode()),
            ("unended short of its announced length", COMPRESSED, struct.pack(">I", len(data) + 1) + unended,
             {"packing": "damaged"}, "[damaged compressed frame]"),
            ("encrypted", COMPRESSED | ENCRYPTED, size + b"\x80" + stream,
             {"packing": "encrypted", "encryption_method": 0x80}, "[encrypted, method 128]"),
            ("bomb announcing 40 MiB", COMPRESSED, struct.pack(">I", 40 << 20) + bomb_stream,
             {"packing": "too_large"}, "MiB cap]"),
            ("bomb announcing 1000 bytes", COMPRESSED, struct.pack(">I", 1000) + bomb_stream,
             {"packing": "too_large"}, "1000 bytes it announces]"),
        ]
        inflating = inflates()
        for name, flags, frame, expected, shown_as in cases:
            with self.subTest(case=name):
                path = self.put("packed.mp3", v23(("TALB", b"\x00plain"), ("TIT2", frame, flags), ("TPE1", b"\x00next")))
                proc = run("--json", path)
                self.assertEqual(proc.returncode, 0)
                frames = json_lines(proc)[0]["id3v2"]["frames"]
                self.assertEqual([f["id"] for f in frames], ["TALB", "TIT2", "TPE1"])
                tit2 = frames[1]
                if not inflating and "encryption_method" not in expected:
                    expected, shown_as = {"packing": "compressed"}, "[compressed, not inflated]"
                self.assertEqual({k: tit2[k] for k in expected}, expected)
                self.assertEqual(tit2["flags"], flags)
                listing = run(path).stdout.decode("utf-8").splitlines()
                self.assertTrue(listing[3].endswith(shown_as), listing[3])
                if "thread" not in ARGS.sanitize:
                    self.assertLess(max_rss_kib("--json", path), BOMB_RSS_LIMIT_KIB)

    def test_listing_of_real_samples(self):
        # The example in docs/zorid3-dump.md: comments, lyrics, URLs, a file identifier.
        samples = [os.path.join(ARGS.corpus, n) for n in ("eyed3-v24-frames.mp3", "mid3v2-frames.mp3")]
        proc = run(*samples)
        self.assertEqual((proc.returncode, proc.stderr), (0, b""))
        self.assertEqual(proc.stdout.decode("utf-8").splitlines(), [
            samples[0] + ":",
            "  ID3v2.4.0, 545 bytes",
            "    COMM Comments: [eng] first comment",
            "    COMM Comments: [deu] desc2 = second",
            "    TBPM BPM (beats per minute): 133",
            "    TIT2 Title/songname/content description: Many frames",
            "    TMOO Mood: Calm",
            "    TOPE Original artist(s)/performer(s): Original",
            "    TPE2 Band/orchestra/accompaniment: Band",
            "    TPUB Publisher: Pub Ltd",
            "    TXXX User defined text information frame: DESC1 = first value",
            "    TXXX User defined text information frame: \u03a9mega = \u03b4\u03b5\u03cd\u03c4\u03b5\u03c1\u03b7",
            "    UFID Unique file identifier: http = //example.org:abc",  # as mid3v2 and eyeD3 show it
            "    WOAR Official artist/performer webpage: http://example.org/a",
            "  MPEG-2 Layer III, 22.05 kHz, mono, 32 kb/s CBR, 0:00.313",
            "",
            samples[1] + ":",
            "  ID3v2.4.0, 1278 bytes",
            "    TIT2 Title/songname/content description: Frames",
            "    TPOS Part of a set: 1/2",
            "    TBPM BPM (beats per minute): 120",
            "    TIT1 Content group description: Grouping",
            "    TSSE Software/Hardware and settings used for encoding: settings",
            "    TXXX User defined text information frame: \u03a9mega = \u03a8",
            "    TCOP Copyright message: 2004 Nobody",
            "    TSRC ISRC (international standard recording code): USRC17607839",
            "    USLT Unsynchronised lyric/text transcription: [eng] la la la",
            "    WOAR Official artist/performer webpage: http://example.org/",
            "    TXXX User defined text information frame: CATALOGNUMBER = ABC-123",
            "  MPEG-2 Layer III, 22.05 kHz, mono, 32 kb/s CBR, 0:00.313",
            ""])
        # Tags read as the tools wrote them: unsynchronised, compressed, ID3v2.2.
        cases = [
            ("jaudiotagger-v23-utf16-unsync.mp3", 1, "  ID3v2.3.0, 325 bytes, unsynchronised"),
            ("jaudiotagger-v23-utf16-unsync.mp3", 2,
             "    TIT2 Title/songname/content description: \u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac \u00ff"),
            ("mp3tag-v23-apic-unsync.mp3", 4, "    APIC Attached picture: image/jpeg, type 3 (Cover (front)), cover, 1925 bytes"),
            ("eyed3-v24-compressed.mp3", 4,
             "    TIT2 Title/songname/content description: Compressed title, compressed title, compressed title"),
            ("jaudiotagger-v22-latin1.mp3", 10, "    COMM Comments: [eng] jaudiotagger comment"),
        ]
        if not inflates():
            # A build without zlib shows the compressed frame as stored.
            cases[3] = ("eyed3-v24-compressed.mp3", 4,
                        "    TIT2 Title/songname/content description: 30 bytes [compressed, not inflated]")
        for name, line, text in cases:
            with self.subTest(file=name, line=line):
                self.assertEqual(run(os.path.join(ARGS.corpus, name)).stdout.decode("utf-8").splitlines()[line], text)
        # Every kind as mutagen's writer wrote it.
        kinds = os.path.join(os.path.dirname(os.path.abspath(ARGS.corpus)), "kinds", "mutagen-v24-kinds.id3")
        lines = run(kinds).stdout.decode("utf-8").splitlines()
        for line in [
                "    RVA2 Relative volume adjustment (2): track, channel 1: -3.50 dB, peak 0.5",
                "    POPM Popularimeter: rater@example.org, rating 196/255, count 1234567",
                "    COMM Comments: [eng] note = \u65e5\u672c",
                "    CTOC Table of contents: toc, top-level, ordered, children ch1 | ch2",
                "      TIT2 Title/songname/content description: Contents",
                "    GEOB General encapsulated object: text/plain, notes.txt, notes, 8 bytes",
                "    SYLT Synchronised lyric/text: [eng] time format 2, content type 1, sync, 2 lines",
                "      [2500] \u4e8c",
                "    CHAP Chapter: ch1, from 0 ms, to 5000 ms",
                "      APIC Attached picture: image/png, type 3 (Cover (front)), cover, 8 bytes"]:
            self.assertIn(line, lines)
        v22 = json_lines(run("--json", os.path.join(ARGS.corpus, "jaudiotagger-v22-latin1.mp3")))[0]["id3v2"]
        self.assertEqual([(f["id"], f["stored_id"]) for f in v22["frames"][:3]],
                         [("TIT2", "TT2"), ("TPE1", "TP1"), ("TALB", "TAL")])

    def test_tags_in_a_row(self):
        # An old ID3v2.3 tag left in front of a newer ID3v2.4 one, and an
        # empty one (padding alone) between them.
        empty = b"ID3\x03\x00\x00\x00\x00\x00\x14" + b"\0" * 20
        row = v23(("TIT2", b"\x00Old")) + empty + v23(("TIT2", b"\x03New"), ("TPE1", b"\x03Artist"), major=4)
        path = self.put("row.mp3", row + AUDIO + v1())
        self.assertEqual(run(path).stdout.decode().splitlines()[1:8], [
            "  ID3v2.3.0, 24 bytes",
            "    TIT2 Title/songname/content description: Old",
            "  ID3v2.3.0, 30 bytes",
            "  ID3v2.4.0, 41 bytes",
            "    TIT2 Title/songname/content description: New",
            "    TPE1 Lead performer(s)/Soloist(s): Artist",
            "  ID3v1.1, 128 bytes"])
        got = json_lines(run("--json", path))[0]
        tags = [got["id3v2"], *got["id3v2_following"]]
        self.assertEqual([(t["version"], t["length"], [f["text"] for f in t["frames"]]) for t in tags],
                         [("2.3.0", 24, [["Old"]]), ("2.3.0", 30, []), ("2.4.0", 41, [["New"], ["Artist"]])])
        self.assertEqual(got["records"], {"result": 24})  # the library reads the first
        # The records view shows the first tag only, as it always has.
        self.assertNotIn("New", records(path).stdout.decode())
        # The footer flag counts in ID3v2.4 alone: set on the ID3v2.3 tag, it
        # hides nothing of the tag behind it.
        footed = v23(("TIT2", b"\x00Old"), flags=0x10) + row[24 + len(empty):]
        path = self.put("footer.mp3", footed + AUDIO * 10)
        self.assertEqual(run(path).stdout.decode().splitlines()[1:6], [
            "  ID3v2.3.0, 24 bytes",
            "    TIT2 Title/songname/content description: Old",
            "  ID3v2.4.0, 41 bytes",
            "    TIT2 Title/songname/content description: New",
            "    TPE1 Lead performer(s)/Soloist(s): Artist"])

    def test_id3v1_block_from_the_layer(self):
        # The default listing reads the block with the layer's reader: a genre
        # byte above 125 is named from the table of 192, which the library's
        # records (and so --records) leave out.  JSON's ID3v1 object is the
        # library's record, with "v1_1" when the block holds a track number.
        whole_comment = v1()[:97] + b"a comment of all thirty bytes." + bytes([147])
        cases = [
            # block, listing lines of the block, v1_1, the records view's TCON line
            (v1(genre=147, track=5), ["  ID3v1.1, 128 bytes", "    TIT2 Title/songname/content description: T",
                                      "    TPE1 Lead performer(s)/Soloist(s): A", "    TALB Album/Movie/Show title: B",
                                      "    TDRC Recording time: 2001", "    COMM Comments: C",
                                      "    TRCK Track number/Position in set: 5",
                                      "    TCON Content type: Synthpop (147)"], True, None),
            (whole_comment, ["  ID3v1, 128 bytes", "    TIT2 Title/songname/content description: T",
                             "    TPE1 Lead performer(s)/Soloist(s): A", "    TALB Album/Movie/Show title: B",
                             "    TDRC Recording time: 2001", "    COMM Comments: a comment of all thirty bytes.",
                             "    TCON Content type: Synthpop (147)"], False, None),
            (v1(genre=17, track=0), ["  ID3v1, 128 bytes", "    TIT2 Title/songname/content description: T",
                                     "    TPE1 Lead performer(s)/Soloist(s): A", "    TALB Album/Movie/Show title: B",
                                     "    TDRC Recording time: 2001", "    COMM Comments: C",
                                     "    TCON Content type: Rock (17)"], False, "    TCON Content type: Rock (17)"),
            (v1(genre=255), ["  ID3v1.1, 128 bytes", "    TIT2 Title/songname/content description: T",
                             "    TPE1 Lead performer(s)/Soloist(s): A", "    TALB Album/Movie/Show title: B",
                             "    TDRC Recording time: 2001", "    COMM Comments: C",
                             "    TRCK Track number/Position in set: 3"], True, None),
        ]
        for block, lines, v1_1, records_tcon in cases:
            with self.subTest(lines=lines[-1]):
                path = self.put("v1.mp3", AUDIO + block)
                proc = run(path)
                self.assertEqual((proc.returncode, proc.stderr), (0, b""))
                self.assertEqual(proc.stdout.decode().splitlines()[1:], lines + [""])
                listed = records(path).stdout.decode().splitlines()
                self.assertEqual(listed[1], lines[0])
                self.assertEqual([l for l in listed if "TCON" in l], [records_tcon] if records_tcon else [])
                for view in (run, records):
                    got = json_lines(view("--json", path))[0]["id3v1"]
                    self.assertEqual(got["version"], "1.0.0")
                    self.assertEqual(got.get("v1_1"), True if v1_1 else None)
                genre = json_lines(run("-p", "--json", path))[0]["properties"].get("GENRE")
                self.assertEqual(genre, [lines[-1].split(": ")[1].split(" (")[0]] if "TCON" in lines[-1] else None)
        # --frames and --v1-encoding reach the block.
        needs_code_page(self, "CP1251")
        path = self.put("v1.mp3", AUDIO + v1(title="Кино".encode("cp1251"), genre=147))
        out = run("--frames=TIT2,TCON", "--v1-encoding=CP1251", path).stdout.decode().splitlines()
        self.assertEqual(out[2:4], ["    TIT2 Title/songname/content description: Кино",
                                    "    TCON Content type: Synthpop (147)"])

    def test_max_tag_size_bounds_what_is_read(self):
        picture = b"\x00image/png\x00\x03\x00" + b"\x89PNG" + b"\x00" * (2 << 20)
        path = self.put("big.mp3", v23(("TIT2", b"\x00Capped"), ("APIC", picture), ("TPE1", b"\x00Beyond"),
                                       major=4) + AUDIO)
        whole = json_lines(run("--json", path))[0]["id3v2"]
        self.assertEqual(([f["id"] for f in whole["frames"]], whole["capped"]), (["TIT2", "APIC", "TPE1"], False))
        proc = run("--json", "--max-tag-size=1M", path)
        self.assertEqual(proc.returncode, 0)
        tag = json_lines(proc)[0]["id3v2"]
        self.assertEqual(([f["id"] for f in tag["frames"]], tag["capped"]), (["TIT2", "APIC"], True))
        self.assertTrue(tag["frames"][1]["cut_short"])
        self.assertEqual(run("--max-tag-size=1M", path).stdout.decode().splitlines()[-2],
                         "    [the rest of the tag is not read: above --max-tag-size]")
        # A stray header announcing 256 MB in a large file costs the cap, not what it announces.
        sparse = os.path.join(self.dir, "sparse.wav")
        with open(sparse, "wb") as f:
            f.write(b"ID3\x04\x00\x00\x7f\x7f\x7f\x7f" + v23(("TIT2", b"\x00x"))[10:])
            f.seek(300 << 20)
            f.write(AUDIO)
        small, default = max_rss_kib("--max-tag-size=1M", sparse), max_rss_kib(sparse)
        whole = max_rss_kib("--max-tag-size=300M", sparse)
        self.assertGreater(default - small, 48 << 10)  # the 64 MiB default is read, the 1 MiB cap is not
        # nor the 256 MB the header announces, which a cap above it lets in:
        # compared with that, so that a sanitizer's own memory scales both.
        self.assertLess(default - small, (whole - small) // 2)
        self.assertEqual(json_lines(run("--json", sparse))[0]["id3v2"]["frames"][0]["text"], ["x"])

    def test_chapter_titles_past_the_budget_are_said_not_given(self):
        # Sixteen chapters of a compressed 6,000-byte title at a 64 KB read
        # cap: the titles that fit are given, and of the others -p --json says
        # so (at the chapter, and for the properties as a whole).
        if not inflates():
            self.skipTest("a build without zlib inflates no title")
        title = b"\x00" + b"A" * 5999
        packed = struct.pack(">I", len(title)) + zlib.compress(title)
        sub = b"TIT2" + struct.pack(">I", len(packed)) + b"\x00\x80" + packed
        chapters = [("CHAP", b"ch%d\x00" % i + struct.pack(">IIII", i, i + 1, 0xFFFFFFFF, 0xFFFFFFFF) + sub)
                    for i in range(16)]
        path = self.put("chapters.mp3", v23(*chapters) + AUDIO)
        typed = json_lines(run("-p", "--json", "--max-tag-size=64K", path))[0]["typed"]
        titled = [c for c in typed["chapters"] if c["title"]]
        self.assertGreaterEqual(len(titled), 7)
        self.assertLessEqual(len(titled) * 6000, 64 * 1024)
        for c in typed["chapters"]:
            self.assertEqual(c.get("findings"), None if c["title"] else ["over the inflation budget"], c)
        self.assertEqual(typed["findings"], ["over the inflation budget"])
        # Within the budget, all of them, and no word of it.
        typed = json_lines(run("-p", "--json", path))[0]["typed"]
        self.assertEqual([c["title"] for c in typed["chapters"]], ["A" * 5999] * 16)
        self.assertNotIn("findings", typed)

    def test_a_chapter_of_many_frames_costs_what_a_tag_of_them_costs(self):
        # 200,000 TIT2 frames of 12 bytes in one CHAP, and the same at the top
        # of a tag: a chapter's frames were decoded all at once (some 1.2 KB a
        # frame through the tool), and the listing held their lines until the
        # chapter's own was written.
        count = 200_000
        title = b"TIT2" + struct.pack(">I", 2) + b"\x00\x00" + b"\x00A"
        head = b"ch\x00" + struct.pack(">IIII", 0, 1000, 0xFFFFFFFF, 0xFFFFFFFF)
        chap = self.put("chap.mp3", v23(("CHAP", head + title * count)) + AUDIO)
        top = self.put("top.mp3", v23(*[("TIT2", b"\x00A")] * count) + AUDIO)
        lines = run(chap).stdout.decode().splitlines()
        self.assertEqual(lines[2], "    CHAP Chapter: ch, from 0 ms, to 1000 ms")
        self.assertEqual(lines[3:].count("      TIT2 Title/songname/content description: A"), count)
        if "thread" in ARGS.sanitize:
            return
        for args in ([], ["--json"], ["-p"]):
            with self.subTest(args=args):
                self.assertLess(max_rss_kib(*args, chap, succeeds=True),
                                max_rss_kib(*args, top, succeeds=True) + (16 << 10))

    def test_a_700_kb_cover_lists_its_title_and_its_picture(self):
        cover = b"\xff\xd8\xff\xe0" + os.urandom(700 * 1024)
        path = self.put("cover.mp3", v23(("TIT2", b"\x00Big cover"),
                                         ("APIC", b"\x00image/jpeg\x00\x03\x00" + cover),
                                         ("TPE1", b"\x00After"), major=4) + AUDIO)
        proc = run(path)
        self.assertEqual((proc.returncode, proc.stderr), (0, b""))
        self.assertEqual(proc.stdout.decode().splitlines()[2:5], [
            "    TIT2 Title/songname/content description: Big cover",
            f"    APIC Attached picture: image/jpeg, type 3 (Cover (front)), {len(cover)} bytes",
            "    TPE1 Lead performer(s)/Soloist(s): After"])
        got = json_lines(run("--json", path))[0]
        apic = got["id3v2"]["frames"][1]
        self.assertEqual((apic["mime"], apic["picture_type"], apic["description"], apic["picture_length"]),
                         ("image/jpeg", 3, "", len(cover)))
        self.assertNotIn("data", apic)
        self.assertEqual(got["records"]["errno"], "ERANGE")  # the library's limit of 512 KiB a frame


class Usage(unittest.TestCase):
    def test_wrong_usage_exits_2(self):
        good = os.path.join(ARGS.corpus, "id3tool-v11.mp3")
        cases = [
            # arguments, a word the message must hold
            ([], "PATH"),
            (["--bogus", good], "bogus"),
            (["--frames", "TIT", good], "TIT"),
            (["--frames", "TIT2,,TALB", good], "TIT2,,TALB"),
            (["-x", good], "'x'"),
            (["--json", "--dump", good], "--dump"),
            (["--frames"], "frames"),
            (["--v1-encoding=NO-SUCH-CHARSET", good], "NO-SUCH-CHARSET"),
            (["--jobs=many", good], "many"),
            (["--jobs=-1", good], "-1"),
            (["--max-tag-size=9", good], "9"),
            (["--max-tag-size=12X", good], "12X"),
            (["--max-tag-size=", good], "max-tag-size"),
        ]
        for args, word in cases:
            with self.subTest(args=args):
                proc = run(*args)
                self.assertEqual(proc.returncode, 2)
                self.assertEqual(proc.stdout, b"")
                self.assertIn(word, proc.stderr.decode())
                # The tool's name begins the message, getopt's own included,
                # not the path it was started by.
                self.assertTrue(proc.stderr.decode().startswith("zorid3-dump: "), proc.stderr)

    def test_help_and_man_page_describe_every_option(self):
        proc = run("--help")
        self.assertEqual(proc.returncode, 0)
        help_text = proc.stdout.decode()
        man = ""
        if ARGS.man:
            with open(ARGS.man, encoding="utf-8") as f:
                source = f.read()
            man = source.replace("\\-", "-")
            # A source line that begins with "." or "'" is a request: text
            # there (".mp3, .mp2") would be lost.
            requests = {"TH", "SH", "B", "BR", "TP", "PP", "nf", "fi"}
            for line in source.splitlines():
                if line[:1] in (".", "'"):
                    self.assertIn(line[1:].split(" ")[0], requests, line)
        for opt in ("-r", "--recursive", "-a", "--all", "-j", "--json", "-d", "--dump", "-f", "--frames",
                    "--v1-encoding", "--jobs", "-q", "--quiet", "-h", "--help", "-V", "--version", "--records",
                    "--max-tag-size"):
            self.assertIn(opt, help_text)
            if ARGS.man:
                self.assertIn(opt, man)
        # Every option --help lists has its own entry under OPTIONS in the man
        # page, and the man page describes no option --help leaves out.
        listed = set()
        for line in help_text.splitlines():
            if re.match(r"  {1,5}-", line):
                listed.update(re.findall(r"(?<![\w-])(--?[A-Za-z0-9][\w-]*)", re.split(r"\s{2,}", line.strip())[0]))
        self.assertTrue({"-r", "--recursive", "--extract-cover", "--max-tag-size"} <= listed, listed)
        if ARGS.man:
            options = source.split(".SH OPTIONS", 1)[1].split("\n.SH ", 1)[0].splitlines()
            entries = set()
            for tag_line, entry in zip(options, options[1:]):
                if tag_line == ".TP":
                    entries.update(re.findall(r"(?<![\w-])(--?[A-Za-z0-9][\w-]*)", entry.replace("\\-", "-")))
            self.assertEqual(entries, listed)


# ---- --properties and --extract-cover --------------------------------------------------

def listing_properties(text):
    """The KEY=value lines of a -p listing, by file: {path: {key: [values]}}."""
    files, current, values = {}, None, None
    for line in text.splitlines():
        if line.startswith("      ") and values:
            values[-1] += "\n" + line[6:]  # a further line of a value (a line break shows as LF)
        elif line.startswith("  ") and current is not None:
            key, _, value = line[2:].partition("=")
            values = files[current].setdefault(key, [])
            values.append(value)
        elif line.endswith(":"):
            current = line[:-1]
            files[current] = {}
    return files


class Properties(unittest.TestCase):
    def test_listing_and_json_give_the_same_properties(self):
        paths = [p for p in corpus_files() if not os.path.basename(p).startswith("pub-")]
        paths.append(os.path.join(os.path.dirname(os.path.abspath(ARGS.corpus)), "listing", "mutagen-v23-listing.id3"))
        with tempfile.TemporaryDirectory() as d:
            # Files without properties are listed too, by their name line.
            for name, data in (("notag.mp3", AUDIO), ("empty.mp3", b"")):
                paths.append(os.path.join(d, name))
                with open(paths[-1], "wb") as f:
                    f.write(data)
            listed = listing_properties(run("-p", "-q", *paths).stdout.decode("utf-8"))
            lines = json_lines(run("-p", "-j", "-q", *paths))
        self.assertEqual(len(lines), len(paths))
        self.assertEqual(list(listed), paths)
        for got in lines:
            with self.subTest(file=os.path.basename(got["path"])):
                # A key with no value lists as "KEY=" (one empty value).
                want = {k: [x.replace("\r\n", "\n") for x in v] or [""] for k, v in got["properties"].items()}
                self.assertEqual(listed[got["path"]], want)
                self.assertIn("typed", got)
        self.assertEqual(listed[paths[-1]], {})

    def test_json_typed_values_of_a_real_sample(self):
        path = os.path.join(ARGS.corpus, "mutagen-v24-allframes.mp3")
        got = json_lines(run("-p", "-j", path))[0]
        self.assertEqual(got["properties"]["DATE"], ["2001-02-03T04:05:06"])
        self.assertEqual(got["properties"]["PERFORMER:GUITAR"], ["G. Uitar"])
        typed = got["typed"]
        self.assertEqual(typed["track"], {"number": 4, "total": 10})
        self.assertEqual(typed["disc"], {"number": 2, "total": 3})
        self.assertEqual(typed["date"], {"year": 2001, "month": 2, "day": 3})
        self.assertEqual(typed["genres"], ["Other"])
        self.assertEqual(typed["lyrics"], "la la la")
        self.assertIsNone(typed["cover"])
        # The frames are there as without -p.
        self.assertEqual(got["id3v2"], json_lines(run("-j", path))[0]["id3v2"])

    def test_built_tag_gives_genre_gain_rating_and_the_id3v1_fill(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "built.mp3")
            rva2 = b"album\0\x01" + struct.pack(">hB", -1792, 16) + b"\x40\x00"
            with open(path, "wb") as f:
                f.write(v23(("TCON", b"\0(4)(5)Metal"), ("TIT2", b"\0Built"), ("RVA2", rva2, 0),
                            ("POPM", b"me@x\0\xc4"), major=4) + AUDIO + v1(album=b"From v1", genre=140))
            proc = run("-p", "-j", path)
            self.assertEqual(proc.returncode, 0, proc.stderr)
            got = json_lines(proc)[0]
            self.assertEqual(got["typed"]["genres"], ["Disco", "Funk", "Metal"])
            self.assertEqual(got["properties"]["REPLAYGAIN_ALBUM_GAIN"], ["-3.50 dB"])
            self.assertEqual(got["properties"]["ALBUM"], ["From v1"])
            self.assertEqual(got["properties"]["TITLE"], ["Built"])  # ID3v2 first
            self.assertEqual(got["typed"]["rating"], {"value": 196, "email": "me@x", "stars": 4})
            self.assertEqual(got["typed"]["replay_gain"]["album_gain"], -3.5)
            self.assertEqual(got["typed"]["replay_gain"]["album_peak"], 0.5)
            self.assertEqual(got["typed"]["genres"], ["Disco", "Funk", "Metal"])
            # ID3v1 text in the code page --v1-encoding names, as in the listing.
            needs_code_page(self, "CP1251")
            with open(path, "wb") as f:
                f.write(AUDIO + v1(album="Фото".encode("cp1251"), genre=255))
            props = json_lines(run("-p", "-j", "--v1-encoding=CP1251", path))[0]["properties"]
            self.assertEqual(props["ALBUM"], ["Фото"])
            self.assertNotIn("GENRE", props)

    def test_extract_cover_names_covers_after_their_files_and_never_overwrites(self):
        with tempfile.TemporaryDirectory() as d:
            src, out = os.path.join(d, "music"), os.path.join(d, "covers")
            os.makedirs(os.path.join(src, "a", "b"))
            names = {"kid3-v24-taglib-utf16.mp3": "jpg", "kid3-v23-id3lib-latin1.mp3": "png",
                     "lame-default.mp3": None}
            for name in names:
                with open(os.path.join(ARGS.corpus, name), "rb") as f, \
                        open(os.path.join(src, "a", "b", name), "wb") as g:
                    g.write(f.read())
            # A picture with no MIME type: named by its first bytes.
            with open(os.path.join(src, "bare.mp3"), "wb") as f:
                f.write(v23(("APIC", b"\0\0\x03\0" + b"GIF89a-picture")) + AUDIO)
            proc = run("-r", "-q", "-p", "--extract-cover=" + out, src)
            self.assertEqual(proc.returncode, 0, proc.stderr)
            for name, ext in names.items():
                stem = os.path.join(out, "a", "b", name[:-4])
                if ext is None:
                    self.assertFalse(any(os.path.exists(stem + "." + e) for e in ("jpg", "png", "bin")))
                    self.assertIn(("music/a/b/" + name + ": no cover").encode(), proc.stderr)
                    continue
                with open(stem + "." + ext, "rb") as f:
                    data = f.read()
                want = [fr for fr in truth_of(os.path.join(ARGS.corpus, name))["id3v2"]["frames"]
                        if fr["id"] == "APIC"][0]
                self.assertEqual(len(data), want["length"])
            with open(os.path.join(out, "bare.gif"), "rb") as f:
                self.assertEqual(f.read(), b"GIF89a-picture")
            # Again: every cover is there already, and stays as it was.
            before = os.path.getmtime(os.path.join(out, "bare.gif"))
            again = run("-r", "-q", "--extract-cover=" + out, src)
            self.assertEqual(again.returncode, 0)
            self.assertEqual(again.stderr.count(b"is there already"), 3, again.stderr)
            self.assertEqual(os.path.getmtime(os.path.join(out, "bare.gif")), before)
            # A file named itself keeps its path, without the parts that climb out.
            named = run("-q", "--extract-cover=" + out, os.path.join(src, "a", "..", "a", "b", "kid3-v24-taglib-utf16.mp3"))
            self.assertEqual(named.returncode, 0)
            rel = os.path.relpath(src, "/").replace("\\", "/")
            self.assertTrue(os.path.exists(os.path.join(out, rel, "a", "a", "b", "kid3-v24-taglib-utf16.jpg")))

    def test_extract_cover_exits_1_when_a_cover_is_not_written(self):
        png = b"\x89PNG\r\n\x1a\n" + b"\x01" * 8
        with tempfile.TemporaryDirectory() as d:
            os.chmod(d, 0o755)  # the unprivileged run below reads the songs
            def song(name, picture):
                with open(os.path.join(d, name), "wb") as f:
                    f.write(v23(("APIC", b"\0image/png\0\x03\0" + picture)) + AUDIO)
            song("song.mp3", png)
            song("other.mp3", png[:-1] + b"\x02")
            with open(os.path.join(d, "plain"), "wb") as f:
                f.write(b"x")
            os.symlink(os.path.join(d, "nowhere", "covers"), os.path.join(d, "dangling"))
            os.makedirs(os.path.join(d, "taken"))
            with open(os.path.join(d, "taken", "song.png"), "wb") as f:
                f.write(b"another picture")
            os.mkdir(os.path.join(d, "readonly"), 0o555)
            os.makedirs(os.path.join(d, "both", "song.png"))  # a folder where the first cover goes

            def extract(out, *songs, user=None):
                # Songs named relative to d, so that their covers go right below DIR.
                return subprocess.run([*tool(), "-q", "--extract-cover=" + out, *songs], cwd=d,
                                      capture_output=True, timeout=300, user=user)
            cases = [
                # DIR, what the line says, the user to run as (None: this one)
                ("plain", "ENOTDIR", None),
                ("dangling", "ENOENT", None),
                ("taken", "covers/song.png is there already, and is not this cover", None),
                ("both", "covers/song.png is there already, and is not this cover", None),
                # Root writes anywhere: the run drops to an unprivileged user.
                ("readonly", "EACCES", "nobody" if os.geteuid() == 0 else None),
            ]
            for out, words, user in cases:
                with self.subTest(dir=out):
                    try:
                        proc = extract(out, "song.mp3", "other.mp3", user=user)
                    except (PermissionError, KeyError) as e:
                        self.skipTest(f"cannot run the tool as {user}: {e}")
                    if user is not None and proc.returncode not in (0, 1):
                        self.skipTest(f"the tool does not run as {user}: {proc.stderr!r}")
                    self.assertEqual(proc.returncode, 1, proc.stderr)
                    lines = proc.stderr.decode().splitlines()
                    self.assertTrue(lines and lines[0].startswith("zorid3-dump: song.mp3: cover not written"), lines)
                    self.assertIn(words.replace("covers", out), lines[0])
            self.assertEqual(os.listdir(os.path.join(d, "readonly")), [])
            with open(os.path.join(d, "taken", "song.png"), "rb") as f:
                self.assertEqual(f.read(), b"another picture")
            # The cover that could be written beside the one that could not.
            for out in ("taken", "both"):
                with open(os.path.join(d, out, "other.png"), "rb") as f:
                    self.assertEqual(f.read(), png[:-1] + b"\x02")
            # The same cover there already is no failure.
            for _ in range(2):
                proc = extract("good", "song.mp3")
                self.assertEqual(proc.returncode, 0, proc.stderr)

    def test_cut_short_files_say_so_and_give_nothing_of_the_cut_frame(self):
        with tempfile.TemporaryDirectory() as d:
            def cut(name, n):
                with open(os.path.join(ARGS.corpus, name), "rb") as f:
                    data = f.read()[:n]
                path = os.path.join(d, name)
                with open(path, "wb") as f:
                    f.write(data)
                return path
            title = cut("ffmpeg-v24-v1.mp3", 25)
            note = "zorid3-dump: " + title + ": cut short by the end of the file: 25 of 266 bytes"
            for args in (["-p"], [], ["-j"], ["-p", "-j"]):
                with self.subTest(args=args):
                    proc = run(*args, title)
                    self.assertEqual(proc.returncode, 0)
                    self.assertEqual(proc.stderr.decode().splitlines(), [note])
                    self.assertEqual(run("-q", *args, title).stderr, b"")
            self.assertEqual(run("-p", title).stdout, (title + ":\n\n").encode())  # no TITLE=Faç
            got = json_lines(run("-p", "-j", title))[0]
            self.assertEqual(got["properties"], {})
            self.assertIsNone(got["typed"]["title"])
            self.assertTrue(got["typed"]["cut_short"])
            # The frames as stored, the cut one damaged and saying why.
            self.assertEqual(got["id3v2"]["findings"], ["cut short by the end of the file"])
            frame = got["id3v2"]["frames"][0]
            self.assertEqual({k: frame[k] for k in ("cut_short", "damaged", "findings", "text")},
                             {"cut_short": True, "damaged": True, "findings": ["cut short by the end of the file"],
                              "text": ["Fa\u00e7"]})
            self.assertEqual(run(title).stdout.decode().splitlines()[2],
                             "    TIT2 Title/songname/content description: Fa\u00e7 [cut short]")
            whole = json_lines(run("-p", "-j", os.path.join(ARGS.corpus, "ffmpeg-v24-v1.mp3")))[0]
            self.assertFalse(whole["typed"]["cut_short"])
            self.assertNotIn("findings", whole["id3v2"])

            # A cut picture and an empty one: no cover written, a note, exit 0.
            picture = cut("eyed3-v23-bigimage.mp3", 100000)
            empty = os.path.join(d, "empty.mp3")
            with open(empty, "wb") as f:
                f.write(v23(("APIC", b"\0image/jpeg\0\x03\0"), ("TIT2", b"\0t")) + AUDIO)
            out = os.path.join(d, "covers")
            for path, words in ((picture, "no cover to extract (the tag is cut short by the end of the file)"),
                                (empty, "cover not written: the picture is empty")):
                with self.subTest(file=os.path.basename(path)):
                    proc = run("-q", "--extract-cover=" + out, path)
                    self.assertEqual(proc.returncode, 0)
                    self.assertIn(words, proc.stderr.decode())
                    self.assertFalse(os.path.exists(out) and any(files for _, _, files in os.walk(out)))
            self.assertIn(": cut short by the end of the file: 100000 of 191821 bytes",
                          run("--extract-cover=" + out, picture).stderr.decode())

    def test_v22_picture_gives_the_mime_type_of_its_format(self):
        with tempfile.TemporaryDirectory() as d:
            pic = b"\0JPG\x03\0" + b"\xff\xd8\xff\xe0"
            body = b"PIC" + struct.pack(">I", len(pic))[1:] + pic
            path = os.path.join(d, "v22.mp3")
            with open(path, "wb") as f:
                f.write(b"ID3\x02\x00\x00" + bytes((len(body) >> s) & 0x7F for s in (21, 14, 7, 0)) + body + AUDIO)
            got = json_lines(run("-p", "-j", path))[0]
            frame = got["id3v2"]["frames"][0]
            self.assertEqual((frame["image_format"], frame["mime"]), ("JPG", "image/jpeg"))
            self.assertEqual({k: got["typed"]["cover"][k] for k in ("mime", "format", "size")},
                             {"mime": "image/jpeg", "format": "JPG", "size": 4})

    def test_help_and_man_page_describe_the_options(self):
        help_text = run("--help").stdout.decode("utf-8")
        man = None
        if ARGS.man:
            with open(ARGS.man, encoding="utf-8") as f:
                man = f.read().replace("\\-", "-")
        for opt in ("-p", "--properties", "--extract-cover"):
            self.assertIn(opt, help_text)
            if man is not None:
                self.assertIn(opt, man)
        self.assertEqual(run("-p", "--records", ARGS.corpus).returncode, 2)


def main():
    global ARGS
    p = argparse.ArgumentParser()
    p.add_argument("--tool", required=True)
    p.add_argument("--corpus", required=True)
    p.add_argument("--shared")
    p.add_argument("--man")
    p.add_argument("--emulator", help="command line that runs target programs, for cross builds")
    p.add_argument("--sanitize", default="", help="the sanitizers the tool is built with (ZORID3_SANITIZE)")
    ARGS, rest = p.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
