#!/usr/bin/env python3
"""Tests of the built zorid3-dump tool.

Run by ctest:  test_dump.py --tool PATH --corpus DIR [--shared DIR] [--man FILE]
                            [--emulator=COMMAND]

The corpus files' JSON is compared with the truth files that an independent
reader wrote beside them, allowing for what the library passes over and for
its 8-bit text conversion.  The shared corpus (pub-* files) is used only when
its folder exists.
"""
import argparse
import json
import os
import pty
import select
import shlex
import struct
import subprocess
import sys
import tempfile
import unittest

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

ERRNO = {"EINVAL": 22, "ENOMEM": 12, "EBADMSG": 74, "EBADF": 9, "ERANGE": 34}


def tool():
    """The command that runs the tool (through the emulator in a cross build)."""
    return [*shlex.split(ARGS.emulator or ""), ARGS.tool]


def run(*args):
    return subprocess.run([*tool(), *args], capture_output=True, timeout=120)


def json_lines(proc):
    return [json.loads(line) for line in proc.stdout.decode("utf-8").splitlines()]


def as_8bit(text, encoding):
    """What the library's conversion makes of a decoded text: None when it
    cannot convert it (UTF-8 with a character from U+0800 on)."""
    if encoding == 0:
        return text
    out = []
    for ch in text:
        c = ord(ch)
        if encoding in (1, 2):
            if c > 0xFFFF:
                continue  # a surrogate pair yields nothing
            out.append(ch if c <= 0xFF else "\u00b7")
        else:
            if c >= 0x800:
                return None
            out.append(ch if c <= 0xFF else "{")
    return "".join(out)


def encoded(texts, encoding):
    """The frame data of a text frame as a tool would store it."""
    codec, term = {0: ("latin-1", b"\0"), 1: ("utf-16", b"\0\0"), 2: ("utf-16-be", b"\0\0"),
                   3: ("utf-8", b"\0")}[encoding]
    try:
        return bytes([encoding]) + term.join(t.encode(codec) for t in texts)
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


class Corpus(unittest.TestCase):
    """JSON of every corpus file against its truth file."""

    def files(self):
        names = []
        for folder, shared in ((ARGS.corpus, False), (ARGS.shared, True)):
            if not folder or not os.path.isdir(folder):
                continue
            for name in sorted(os.listdir(folder)):
                if name.endswith((".mp3", ".id3")) and name.startswith("pub-") == shared:
                    names.append(os.path.join(folder, name))
        return names

    def test_corpus_against_truth(self):
        paths = self.files()
        self.assertGreater(len(paths), 20)
        proc = run("--json", "-q", *paths)
        lines = json_lines(proc)
        self.assertEqual([line["path"] for line in lines], paths)
        failed = False
        for path, got in zip(paths, lines):
            with open(path.rsplit(".", 1)[0] + ".truth.json", encoding="utf-8") as f:
                truth = json.load(f)
            with open(path, "rb") as f:
                raw = f.read()
            with self.subTest(file=os.path.basename(path)):
                self.assertEqual(got["size"], truth["size"])
                ok2 = self.check_v2(got["id3v2"], truth["id3v2"], raw, truth["size"])
                self.check_v1(got["id3v1"], truth["id3v1"], len(raw))
                file_ok = ok2 and (got["id3v2"]["result"] > 0 or (got["id3v1"] or {}).get("result", 0) > 0)
                self.assertEqual(got["error"] is None, file_ok)
                failed |= not file_ok
        self.assertEqual(proc.returncode, 1 if failed else 0, proc.stderr)

    def check_v2(self, got, truth, raw, size):
        """Returns False when the tool should report the tag as damaged."""
        if truth is None:
            self.assertEqual(got["result"], -74)
            return True
        major = truth["version"][1]
        self.assertEqual(got["version"] if got["result"] > 0 else None,
                         f"2.{major}.0" if got["result"] > 0 else None)
        # The kept frames, in file order, and how the walk ends.
        expected, error = [], None
        for fr in truth["frames"] if truth["extended_header"] == 0 else []:
            fid = V22_IDS.get(fr["id"], fr["id"]) if major <= 2 else fr["id"]
            if major == 4 and fr["flags"] & 0x000E:
                continue  # compressed, encrypted or unsynchronised frame: passed over
            if fr["size"] == 0 or fr["size"] > 524288:
                error = -34
                break
            if fid in TEXT_IDS and (fr["kind"] != "text" or fr["encoding"] <= 3):
                expected.append((fid, fr))
            elif fid == "APIC":
                h = 6 if major <= 2 else 10
                facts = picture_facts(raw[fr["offset"] + h:fr["offset"] + h + fr["size"]])
                if facts is not None or truth["unsynchronised"]:
                    expected.append((fid, fr, facts))
        if error is not None:
            self.assertEqual(got, {"result": error, "errno": "ERANGE"})
            return False
        self.assertGreater(got["result"], 0)
        self.assertEqual(got["length"], truth["tag_size"])
        self.assertEqual(got["flags"], truth["flags"])
        self.assertEqual(got["truncated"], truth["tag_size"] > size)
        frames = got["frames"]
        # Unsynchronised tags are read as stored: frames after the first one
        # that holds a 0xFF byte may be misread, and a cut-short tag may end early.
        lenient = truth["unsynchronised"] or truth["truncated"]
        if not lenient:
            self.assertEqual([f["id"] for f in frames], [e[0] for e in expected])
        for g, e in zip(frames, expected):
            fid, fr = e[0], e[1]
            self.assertEqual(g["id"], fid)
            if fid != "APIC":
                stored = encoded(fr.get("texts", []), fr.get("encoding", 0))
                if truth["unsynchronised"] and b"\xff" in stored:
                    break
                if fr["kind"] != "text" or (major == 3 and fr["flags"] & 0x00C0) or \
                        (major == 4 and fr["flags"] & 0x0001):
                    continue  # junk, or data the library does not unpack
                self.assertEqual(g["encoding"], fr["encoding"])
                self.assertEqual(g["texts"], [as_8bit(t, fr["encoding"]) for t in fr["texts"]], fid)
            else:
                facts = e[2]
                if facts is None:
                    break
                got_facts = (g["mime"], g["picture_type"], g["picture_length"])
                if truth["unsynchronised"]:
                    # Read as stored: compare with the frame's own bytes.
                    self.assertEqual(got_facts[:2], facts[:2])
                else:
                    # UTF-16 descriptions end at an aligned 00 00, so the
                    # picture data is exactly what an independent reader finds.
                    self.assertEqual(got_facts, (fr["mime"], fr["type"], fr["length"]))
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


def v23(*frames, flags=0, major=3):
    body = b""
    for fid, data in frames:
        size = struct.pack(">I", len(data)) if major == 3 else bytes(
            (len(data) >> s) & 0x7F for s in (21, 14, 7, 0))
        body += fid.encode() + size + b"\0\0" + data
    n = len(body)
    return b"ID3" + bytes([major, 0, flags]) + bytes((n >> s) & 0x7F for s in (21, 14, 7, 0)) + body


def v1(title=b"T", artist=b"A", album=b"B", year=b"2001", comment=b"C", track=3, genre=17):
    pad = lambda b, w: b + b"\0" * (w - len(b))
    return b"TAG" + pad(title, 30) + pad(artist, 30) + pad(album, 30) + pad(year, 4) + \
        pad(comment, 28) + bytes([0, track, genre])


class Files(unittest.TestCase):
    """The tool on fixtures made here."""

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

    def test_bad_inputs_each_get_one_line_and_the_run_goes_on(self):
        good = os.path.join(ARGS.corpus, "id3tool-v11.mp3")
        audio = b"\xff\xfb\x90\x00" + b"\x11" * 400
        cases = [
            # name, contents (None: no such file), words the stderr line must hold
            ("missing.mp3", None, ["ENOENT"]),
            ("empty.mp3", b"", ["no ID3 tag", "EINVAL", "empty"]),
            ("five.mp3", b"ID3\x03\x00", ["no ID3 tag", "EINVAL"]),
            ("short.mp3", b"ID3\x03\x00\x00\x00\x00", ["no ID3 tag", "EINVAL"]),
            ("twelve.mp3", b"ID3\x03\x00\x00\x00\x00\x00\x20\x00\x00", ["ID3v2", "cut short"]),
            ("under128.mp3", b"\xff\xfb" * 50, ["no ID3 tag", "EBADMSG"]),
            ("notag.mp3", audio, ["no ID3 tag", "EBADMSG"]),
            ("zerosize.mp3", v23(("TIT2", b"\0Title"), ("TPE1", b"")) + audio, ["damaged ID3v2", "ERANGE"]),
            ("major5.mp3", b"ID3\x05\x00\x00\x00\x00\x01\x00" + audio, ["damaged ID3v2", "EBADF"]),
            ("folder", "dir", ["is a folder", "-r"]),
        ]
        paths = []
        for name, data, _ in cases:
            path = os.path.join(self.dir, name)
            if data == "dir":
                os.mkdir(path)
            elif data is not None:
                self.put(name, data)
            paths += [path, good]
        proc = run(*paths)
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
        lines = json_lines(run("--json", *paths[::2]))
        self.assertEqual([line["path"] for line in lines], paths[::2])
        by_name = {os.path.basename(line["path"]): line for line in lines}
        self.assertEqual(by_name["missing.mp3"]["error"], "ENOENT")
        self.assertEqual(by_name["zerosize.mp3"]["id3v2"], {"result": -34, "errno": "ERANGE"})
        self.assertEqual(by_name["major5.mp3"]["id3v2"], {"result": -9, "errno": "EBADF"})
        self.assertEqual(by_name["empty.mp3"]["id3v2"], {"result": -22, "errno": "EINVAL"})
        self.assertIsNone(by_name["under128.mp3"]["id3v1"])
        self.assertEqual(run(good).returncode, 0)

    def test_human_output_of_both_tags(self):
        path = self.put("both.mp3", v23(
            ("TIT2", b"\x00Fa\xe7ade"),
            ("TXXX", b"\x03MOOD\x00calm\x00"),
            ("TPE1", b"\x01\xff\xfeA\x00\xe9\x00\x00\x00B\x00"),  # two UTF-16 values, one mark
            ("COMM", b"\x00engxx\x00hidden"),
            ("APIC", b"\x00image/png\x00\x03cover\x00" + b"\x89PNG" + b"\0" * 8),
            ("TRCK", b"\x0312/15"), major=4) + b"\xff\xfb" * 100 + v1(title=b"Caf\xe9", genre=17, track=7))
        proc = run(path)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stderr, b"")
        out = proc.stdout.decode("utf-8").splitlines()
        self.assertEqual(out[0], path + ":")
        self.assertEqual(out[1].split(",")[0].strip(), "ID3v2.4.0")
        self.assertEqual(out[2], "    TIT2 Title/songname/content description: Fa\u00e7ade")
        self.assertEqual(out[3], "    TXXX User defined text information frame: MOOD = calm")
        self.assertEqual(out[4], "    TPE1 Lead performer(s)/Soloist(s): A\u00e9 | B")
        self.assertEqual(out[5], "    APIC Attached picture: image/png, type 3 (front cover), 12 bytes")
        self.assertEqual(out[6], "    TRCK Track number/Position in set: 12/15")
        self.assertEqual(out[7], "  ID3v1.1, 128 bytes")
        self.assertEqual(out[8], "    TIT2 Title/songname/content description: Caf\u00e9")
        self.assertEqual(out[13], "    TRCK Track number/Position in set: 7")
        self.assertEqual(out[14], "    TCON Content type: Rock (17)")
        # The frame filter reaches both tags.
        out = run("--frames", "TRCK,TIT2", path).stdout.decode().splitlines()
        self.assertEqual([line.split()[0] for line in out if line.startswith("    ")],
                         ["TIT2", "TRCK", "TIT2", "TRCK"])
        # The library's own dump.
        dump = run("--dump", path).stdout.decode("latin-1")
        self.assertIn("TAG version 2.4.0, length", dump)
        self.assertIn("TAG version 1.0.0, length 00128, flags 00000000", dump)

    def test_json_escapes_control_bytes_and_quotes(self):
        title = b'a"b\\c\x01\x1b[31m\x7f\xe9\nz'
        path = self.put('we"ird\x01.mp3', v23(("TIT2", b"\x00" + title)))
        proc = run("--json", path)
        line = proc.stdout.decode("utf-8")
        self.assertEqual(line.count("\n"), 1)
        self.assertNotIn("\x1b", line)
        self.assertNotIn("\x01", line)
        got = json.loads(line)
        self.assertEqual(got["path"], path)
        self.assertEqual(got["id3v2"]["frames"][0]["texts"], [title.decode("latin-1")])
        # The terminal gets no raw control bytes either.
        human = run(path).stdout.decode("utf-8")
        self.assertNotIn("\x1b", human)
        self.assertIn("\\x1b[31m", human)

    def test_recursive_walk(self):
        self.put("a/one.mp3", v1())
        self.put("a/b/two.MP3", v1())
        self.put("a/b/notes.txt", v1())
        self.put("a/c/three.id3", v23(("TIT2", b"\x00x")))
        os.symlink(os.path.join(self.dir, "a"), os.path.join(self.dir, "a/b/loop"))
        top = os.path.join(self.dir, "a")
        walked = [line["path"] for line in json_lines(run("--json", "-r", top))]
        self.assertEqual(walked, [os.path.join(top, p) for p in ("b/two.MP3", "c/three.id3", "one.mp3")])
        every = [line["path"] for line in json_lines(run("--json", "-r", "--all", top))]
        self.assertEqual(len(every), 4)
        self.assertIn(os.path.join(top, "b/notes.txt"), every)

    def test_folder_without_audio(self):
        self.put("docs/readme.txt", b"hello")
        self.put("docs/sub/cover.jpg", b"\xff\xd8")
        proc = run("-r", os.path.join(self.dir, "docs"))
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
        got = json_lines(run("--json", path))[0]
        self.assertEqual(got["size"], 5 << 30)
        self.assertEqual(got["id3v2"]["frames"][0]["texts"], ["Big"])
        self.assertEqual(got["id3v1"]["frames"][0]["texts"], ["Far away"])

    def test_progress_line_only_on_a_terminal(self):
        for i in range(60):
            self.put(f"many/{i:03}.mp3", v1())
        folder = os.path.join(self.dir, "many")
        # stderr not a terminal: nothing but errors there
        proc = run("-r", folder)
        self.assertEqual((proc.returncode, proc.stderr), (0, b""))
        for quiet in (False, True):
            master, slave = pty.openpty()
            args = [*tool(), "-r", folder] + (["-q"] if quiet else [])
            p = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=slave)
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
            if quiet:
                self.assertEqual(seen, b"")
            else:
                self.assertIn(b"60/60 files", seen)
                self.assertIn(b"files/s", seen)


class Usage(unittest.TestCase):
    def test_wrong_usage_exits_2(self):
        good = os.path.join(ARGS.corpus, "id3tool-v11.mp3")
        for args in ([], ["--bogus", good], ["--frames", "TIT", good], ["--frames", "TIT2,,TALB", good],
                     ["--frames", "tit2", good], ["--json", "--dump", good], ["--frames"]):
            with self.subTest(args=args):
                proc = run(*args)
                self.assertEqual(proc.returncode, 2)
                self.assertEqual(proc.stdout, b"")
                self.assertNotEqual(proc.stderr, b"")

    def test_help_and_man_page_describe_every_option(self):
        proc = run("--help")
        self.assertEqual(proc.returncode, 0)
        help_text = proc.stdout.decode()
        man = ""
        if ARGS.man:
            with open(ARGS.man, encoding="utf-8") as f:
                man = f.read().replace("\\-", "-")
        for opt in ("-r", "--recursive", "-a", "--all", "-j", "--json", "-d", "--dump", "-f", "--frames",
                    "-q", "--quiet", "-h", "--help", "-V", "--version"):
            self.assertIn(opt, help_text)
            if ARGS.man:
                self.assertIn(opt, man)


def main():
    global ARGS
    p = argparse.ArgumentParser()
    p.add_argument("--tool", required=True)
    p.add_argument("--corpus", required=True)
    p.add_argument("--shared")
    p.add_argument("--man")
    p.add_argument("--emulator", help="command line that runs target programs, for cross builds")
    ARGS, rest = p.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
