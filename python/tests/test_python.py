"""The Python package against zorid3-dump, on real files, and its sources,
errors, scan and memory."""
import base64
import errno
import gc
import glob
import io
import json
import os
import pathlib
import random
import resource
import stat
import subprocess
import sys
import tempfile
import zlib

import pytest

import zorid3tag

AUDIO = b"\xff\xfb\x90\x00" + bytes(413)


def v23(*frames, major=3):
    body = b"".join(fid.encode() + len(data).to_bytes(4, "big") + b"\0\0" + data for fid, data in frames)
    n = len(body)
    size = bytes([(n >> 21) & 127, (n >> 14) & 127, (n >> 7) & 127, n & 127])
    return b"ID3" + bytes([major, 0, 0]) + size + body


# ---- Parity with the tool ------------------------------------------------------------


def typed_of(f):
    """A File's typed attributes in the form of the tool's "typed" JSON object."""
    pair = lambda p: {"number": p.number, "total": p.total}
    return {
        "title": f.title, "artist": f.artist, "album": f.album, "album_artist": f.album_artist,
        "track": pair(f.track), "disc": pair(f.disc),
        "date": f.date._asdict() if f.date else None,
        "genres": f.genres, "comment": f.comment, "lyrics": f.lyrics, "compilation": f.compilation,
        "replay_gain": f.replay_gain._asdict(),
        "rating": f.rating._asdict() if f.rating else None,
        "cover": dict({"mime": f.cover.mime, "type": f.cover.type, "description": f.cover.description,
                       "size": len(f.cover.data)}, **({"format": f.cover.format} if f.cover.format else {}))
        if f.cover else None,
        "chapters": [{k: v for k, v in c._asdict().items() if k != "findings" or v} for c in f.chapters],
        "cut_short": f.cut_short,
    }


def test_an_id3v1_block_in_utf8_is_a_finding(corpus):
    by_name = {os.path.basename(p): p for p in corpus}
    finding = "text is UTF-8, read as ISO-8859-1"
    assert finding in zorid3tag.read(by_name["ffmpeg-v24-v1.mp3"]).findings  # ffmpeg writes UTF-8 there
    assert finding not in zorid3tag.read(by_name["id3v2-latin1.mp3"]).findings  # "Grüße" in ISO-8859-1


def test_properties_and_typed_values_equal_the_tools_on_every_corpus_file(corpus, tool_json):
    want = tool_json(corpus)
    for path in corpus:
        got = zorid3tag.read(path)
        assert got.properties == want[path]["properties"], path
        typed = dict(want[path]["typed"])
        for extra in set(typed) - set(typed_of(got)):
            typed.pop(extra)  # typed facts this test does not map (the tool's newer ones)
        assert typed_of(got) == typed, path


def test_audio_equals_the_tools_on_the_corpus_and_the_audio_files(corpus, tool_json, examples):
    audio_dir = os.path.join(os.path.dirname(examples), "tests", "data", "audio")
    files = corpus + sorted(os.path.join(audio_dir, n) for n in os.listdir(audio_dir) if n.endswith(".mp3"))
    for extra, exact in (((), False), (("--exact-length",), True)):
        want = tool_json(files, *extra)
        for path in files:
            f = zorid3tag.read(path, exact_length=exact)
            assert f.audio is f.info
            assert (f.info.to_dict() if f.info else None) == want[path]["audio"], (path, exact)
            if f.audio:  # the members by their JSON names, as the dict of earlier releases gave them
                assert {k: f.audio[k] for k in want[path]["audio"]} == want[path]["audio"], path
            if f.info:  # the typed members are the JSON's values
                a = want[path]["audio"]
                assert (f.info.length, f.info.bitrate, f.info.sample_rate, f.info.channels, f.info.layer,
                        f.info.bitrate_mode, f.info.encoder, f.info.replay_gain._asdict(), f.info.findings) == (
                    a["length_seconds"], a["bitrate"], a["sample_rate"], a["channels"], a["layer"],
                    a["bitrate_mode"], a["encoder"], a["replay_gain"], a["findings"]), path
    assert any(want[p]["audio"] for p in files)
    assert zorid3tag.read(files[0], audio=False).info is None


def test_info_means_what_mutagens_info_means(examples):
    """The names mutagen's info has: its truth for each audio file."""
    truths = sorted(glob.glob(os.path.join(os.path.dirname(examples), "tests", "data", "audio", "*.truth.json")))
    checked = 0
    for t in truths:
        with open(t) as fh:
            m = json.load(fh).get("mutagen")
        if not m:
            continue
        info = zorid3tag.read(t[:-len(".truth.json")] + ".mp3").info
        assert (info.sample_rate, info.channels, info.layer, info.version) == (
            m["sample_rate"], m["channels"], m["layer"], m["version"]), t
        checked += 1
    assert checked


def test_main_prints_what_the_tool_prints_with_p(corpus, tool):
    env = dict(os.environ)
    proc = subprocess.run([sys.executable, "-m", "zorid3tag", *corpus], capture_output=True, env=env, timeout=300)
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.decode("utf-8") == tool("-p", "-q", *corpus).stdout.decode("utf-8")


# ---- Sources ---------------------------------------------------------------------------


class Fspath:
    def __init__(self, p):
        self.p = p

    def __fspath__(self):
        return self.p


def test_every_kind_of_source_reads_the_same(examples):
    path = os.path.join(examples, "lame-default.mp3")
    with open(path, "rb") as fh:
        data = fh.read()
    want = zorid3tag.read(path).properties
    assert want["TITLE"] == ["Lame title"]
    with open(path, "rb") as fh:
        by_file = zorid3tag.read(fh)
        assert fh.tell() == 0  # read at offsets: the file object's position stays
    sources = {
        "str": path, "PathLike": pathlib.Path(path), "bytes PathLike": Fspath(os.fsencode(path)),
        "bytes": data, "bytearray": bytearray(data), "memoryview": memoryview(data),
        "2-D memoryview": memoryview(data).cast("B", (1, len(data))),
    }
    for name, source in sources.items():
        f = zorid3tag.read(source)
        assert f.properties == want, name
        assert f.path == (path if "PathLike" in name or name == "str" else None), name
    assert by_file.properties == want and by_file.path == path
    # A file object without a descriptor is read through read(), from its
    # start, its position kept.
    stream = io.BytesIO(data)
    stream.seek(100)
    assert zorid3tag.read(stream).properties == want and stream.tell() == 100
    with pytest.raises(TypeError):
        zorid3tag.read(io.StringIO("ID3"))
    with pytest.raises(TypeError):
        zorid3tag.read(list(data))


def test_bytes_are_contents_never_a_path(examples):
    """500 random bytes without a zero were taken as a path (ENAMETOOLONG);
    bytes naming a real file are contents too; a path in bytes goes
    through os.PathLike."""
    path = os.path.join(examples, "lame-default.mp3")
    noise = bytes(random.Random(7).randrange(1, 256) for _ in range(500))
    for data in (noise, os.fsencode(path)):
        f = zorid3tag.read(data)
        assert f.path is None and f.properties == {} and f.tags == []
    got = dict(zorid3tag.scan([os.fsencode(path)], jobs=2))
    assert got[os.fsencode(path)].properties == {}


def with_title(title):
    """A small tagged file: a TIT2 frame, then a frame of audio."""
    return v23(("TIT2", b"\0" + title)) + AUDIO


def test_a_strided_view_reads_the_bytes_it_shows():
    """memoryview(data)[::2] read every other byte of the buffer's start, not
    the view's bytes: the file interleaved with noise reads as the file."""
    data = with_title(b"Strided")
    interleaved = bytes(b for pair in zip(data, b"\xaa" * len(data)) for b in pair)
    assert zorid3tag.read(memoryview(interleaved)[::2]).title == "Strided"
    assert zorid3tag.read(memoryview(data[::-1])[::-1]).title == "Strided"
    with pytest.raises(BufferError):  # the compiled half takes contiguous bytes alone
        zorid3tag._zorid3tag.read_buffer(memoryview(interleaved)[::2], 1 << 20)


def test_a_reversed_view_at_the_end_of_a_mapping_does_not_crash():
    """A negative stride's buffer starts at its last byte: read forward, it
    ran into the PROT_NONE page behind the mapping (SIGSEGV)."""
    script = (
        "import ctypes, mmap, sys, zorid3tag\n"
        "page = mmap.PAGESIZE\n"
        "mm = mmap.mmap(-1, 2 * page)\n"
        "data = bytes.fromhex(sys.argv[1])\n"
        "mm[page - len(data):page] = data[::-1]\n"
        "libc = ctypes.CDLL(None, use_errno=True)\n"
        "libc.mprotect.argtypes = (ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int)\n"
        "base = ctypes.addressof(ctypes.c_char.from_buffer(mm))\n"
        "assert libc.mprotect(base + page, page, 0) == 0  # PROT_NONE\n"
        "print(zorid3tag.read(memoryview(mm)[:page][::-1]).title)\n")
    proc = subprocess.run([sys.executable, "-c", script, with_title(b"Reversed").hex()], capture_output=True,
                          timeout=60)
    assert (proc.returncode, proc.stdout) == (0, b"Reversed\n"), proc.stderr


def test_memory_sources_keep_the_id3v1_block_and_the_cap(examples):
    with open(os.path.join(examples, "ffmpeg-v24-v1.mp3"), "rb") as fh:
        data = fh.read()
    assert zorid3tag.read(data[len(data) - 128:]).properties["TITLE"]  # ID3v1 alone
    capped = zorid3tag.read(data, max_tag_size=20)
    assert capped.capped


# ---- Errors ----------------------------------------------------------------------------


def test_errors_name_the_file_and_their_errno(tmp_path):
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    cases = [(tmp_path / "missing.mp3", errno.ENOENT), (tmp_path, errno.EISDIR), (fifo, errno.EINVAL)]
    for path, code in cases:
        with pytest.raises(OSError) as e:
            zorid3tag.read(path)
        assert e.value.errno == code and e.value.filename == str(path), path


UNREADABLE = [
    (b"ID3\x02\x00\x40\x00\x00\x00\x10", "a compressed ID3v2.2 tag, which no reader can read",
     "compressed ID3v2.2 tag, which no reader can read"),
    (b"ID3\x05\x00\x00\x00\x00\x00\x10", "unknown version 2.5.0", "version no reader knows, not read"),
]


@pytest.mark.parametrize("header, why, finding", UNREADABLE)
def test_an_unreadable_tag_loses_nothing_else_and_says_why_in_the_tools_words(tmp_path, tool, header, why, finding):
    # The tag (16 bytes behind its header), one MPEG frame, an ID3v1 block.
    path = tmp_path / "unreadable.mp3"
    path.write_bytes(header + b"TT2\x00\x00\x04\x00abc" + bytes(6) + AUDIO + b"TAG" + b"v1 title".ljust(125, b"\0"))
    dump = tool("-p", str(path))
    line = f"unreadable ID3v2 tag: {why}"
    assert (dump.returncode, dump.stderr.decode().strip()) == (1, f"zorid3-dump: {path}: {line}")
    with open(path, "rb") as fh:
        files = [zorid3tag.read(path), zorid3tag.read(fh), zorid3tag.read(path.read_bytes()),
                 next(zorid3tag.scan([path]))[1]]
    for f in files:
        assert isinstance(f, zorid3tag.File)
        assert f.unreadable == why
        assert [(len(t.frames), t.findings) for t in f.tags] == [(0, [finding])]
        assert f.title == "v1 title"
        assert (f.info.audio_offset, f.info.frames, f.info.findings) == (26, 1, [])
    # python3 -m zorid3tag as the tool: the line, status 1, the properties.
    proc = subprocess.run([sys.executable, "-m", "zorid3tag", str(path)], capture_output=True, timeout=60)
    assert (proc.returncode, proc.stderr.decode().strip()) == (1, f"zorid3tag: {path}: {line}")
    assert proc.stdout == dump.stdout


def test_a_chapter_without_its_title_says_so(examples, tool_json):
    # Eight chapters titled by compressed TIT2s of 6,001 bytes: at a budget
    # of 32 KiB the first titles are given, and each chapter left without
    # its title says so, as the tool's JSON does.  At 16 KiB no title is
    # given: the first pass the per-frame cap (a quarter of it), and what
    # inflating them spent leaves the budget short for the rest.
    path = os.path.join(os.path.dirname(examples), "tests", "data", "meta", "chapters-8x6000.mp3")
    if "zlib" not in zorid3tag.features:
        pytest.skip("built without zlib")
    for cap in (64 << 10, 32 << 10, 16 << 10):
        chapters = zorid3tag.read(path, max_tag_size=cap).chapters
        over = ["over the inflation budget"]
        if cap == 16 << 10:
            capped = ["over the per-frame inflation cap"]
            assert chapters[0].findings == capped
            assert all(not c.title and c.findings in (capped, over) for c in chapters)
        else:
            assert [(len(c.title), c.findings) for c in chapters] == [
                (5999, []) if c.title else (0, over) for c in chapters]
            given = sum(1 for c in chapters if c.title)
            assert given == 8 if cap == 64 << 10 else 0 < given < 8
        want = tool_json([path], f"--max-tag-size={cap}")[path]["typed"]["chapters"]
        assert [(c.title, c.findings) for c in chapters] == [(w["title"], w.get("findings", [])) for w in want]


def test_the_row_goes_on_past_an_unknown_version(examples):
    # mutagen's tag behind a tag of a version no reader knows, whose size is
    # stated: read, with the audio behind both.
    path = os.path.join(os.path.dirname(examples), "tests", "data", "meta", "unknown-version-row.mp3")
    with open(path, "rb") as fh:
        data = fh.read()
    for f in (zorid3tag.read(path), zorid3tag.read(data)):
        assert f.unreadable == "unknown version 2.5.0"
        assert [(t.version, len(t.frames), t.findings) for t in f.tags] == [
            ("2.5.0", 0, ["version no reader knows, not read"]), ("2.4.0", 5, [])]
        assert f.title == "Café crème à la française, Motörhead"
        assert (f.info.audio_offset, f.info.findings) == (1197, [])


def test_no_tag_is_no_error(tmp_path):
    for data in (b"", AUDIO, bytes(4096)):
        none = tmp_path / "none.mp3"
        none.write_bytes(data)
        f = zorid3tag.read(none)
        assert f.properties == {} and f.title is None and f.cover is None and not f.cut_short


# ---- scan ----------------------------------------------------------------------------------


def test_scan_gives_what_read_gives_in_input_order(corpus, tmp_path):
    missing = str(tmp_path / "missing.mp3")
    paths = corpus[:5] + [missing] + corpus[5:]
    one = list(zorid3tag.scan(paths, jobs=1))
    eight = list(zorid3tag.scan(paths, jobs=8))
    assert [p for p, _ in eight] == paths == [p for p, _ in one]
    for (p, a), (_, b) in zip(one, eight):
        if p == missing:
            assert isinstance(a, FileNotFoundError) and isinstance(b, FileNotFoundError)
        else:
            assert a.properties == b.properties == zorid3tag.read(p).properties
    # Folders are walked, sorted.
    folder = os.path.dirname(corpus[0])
    walked = [p for p, _ in zorid3tag.scan([folder], jobs=4)]
    assert [p for p in walked if p.endswith(".mp3") and "/pub-" not in p] == sorted(
        os.path.join(folder, n) for n in os.listdir(folder) if n.endswith(".mp3") and not n.startswith("pub-"))


def test_a_folder_is_walked_as_the_tool_walks_it(tmp_path, tool):
    """Audio endings only (any case), unless all=True; sorted by name, a
    folder where it sorts; links to files taken, to folders not followed."""
    for name in ("a.mp3", "B.MP3", "README.md", "notes.json", ".mp3", "x.mp3.part", "sub/c.flac", "Sub2/d.ogg",
                 "sub/e.txt"):
        (tmp_path / name).parent.mkdir(exist_ok=True)
        (tmp_path / name).write_bytes(with_title(name.encode()))
    (tmp_path / "linkdir").symlink_to(tmp_path / "sub")
    (tmp_path / "link.mp3").symlink_to(tmp_path / "a.mp3")
    (tmp_path / "dangling.mp3").symlink_to(tmp_path / "nowhere")
    os.mkfifo(tmp_path / "fifo.mp3")
    audio = ["B.MP3", "Sub2/d.ogg", "a.mp3", "link.mp3", "sub/c.flac"]
    every = [".mp3", "B.MP3", "README.md", "Sub2/d.ogg", "a.mp3", "link.mp3", "notes.json", "sub/c.flac",
             "sub/e.txt", "x.mp3.part"]
    for flags, all_files, names in (((), False, audio), (("--all",), True, every)):
        want = [json.loads(line)["path"] for line in tool("-j", "-q", *flags, str(tmp_path)).stdout.splitlines()]
        assert want == [str(tmp_path / n) for n in names]
        got = list(zorid3tag.scan([tmp_path], all=all_files, jobs=2))
        assert [p for p, _ in got] == want
        assert [f.title for _, f in got] == [n.replace("link", "a") for n in names]


def test_a_folder_that_cannot_be_listed_is_yielded_with_its_error(tmp_path, monkeypatch):
    """It was skipped without a word; the tool says "cannot open folder"."""
    for name in ("a.mp3", "locked/b.mp3", "z.mp3"):
        (tmp_path / name).parent.mkdir(exist_ok=True)
        (tmp_path / name).write_bytes(with_title(name.encode()))
    scandir = os.scandir

    def refusing(path):  # as the system refuses a folder of mode 000 to all but root
        if os.path.basename(path) == "locked":
            raise PermissionError(errno.EACCES, os.strerror(errno.EACCES), path)
        return scandir(path)
    monkeypatch.setattr(os, "scandir", refusing)
    got = [(os.path.relpath(p, tmp_path), g) for p, g in zorid3tag.scan([tmp_path], jobs=2)]
    assert [(p, type(g)) for p, g in got] == [("a.mp3", zorid3tag.File), ("locked", PermissionError),
                                             ("z.mp3", zorid3tag.File)]


@pytest.mark.parametrize("headroom", [2 << 20, 400 << 20])
def test_threads_the_system_cannot_give_raise_oserror(examples, headroom):
    """jobs=3000 in a bounded address space: a thread that cannot start
    escaped as std::system_error with threads running (abort); now OSError
    before any file is read, whether none or some had started, and the
    interpreter scans on with fewer jobs."""
    script = (
        "import errno, resource, sys, zorid3tag\n"
        "with open('/proc/self/status') as f:\n"
        "    vm = next(int(l.split()[1]) for l in f if l.startswith('VmSize:')) * 1024\n"
        "resource.setrlimit(resource.RLIMIT_AS, (vm + int(sys.argv[2]), resource.RLIM_INFINITY))\n"
        "try:\n"
        "    list(zorid3tag.scan([sys.argv[1]] * 3000, jobs=3000))\n"
        "except OSError as e:\n"
        "    print(errno.errorcode[e.errno])\n"
        "resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))\n"
        "print([f.title for _, f in zorid3tag.scan([sys.argv[1]] * 3, jobs=2)])\n")
    proc = subprocess.run([sys.executable, "-c", script, os.path.join(examples, "lame-default.mp3"), str(headroom)],
                          capture_output=True, timeout=120)
    assert (proc.returncode, proc.stdout.decode()) == (0, "EAGAIN\n['Lame title', 'Lame title', 'Lame title']\n"), \
        proc.stderr


# ---- Memory --------------------------------------------------------------------------------


def rss_kib():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") // 1024


def test_reading_again_and_again_leaks_nothing(corpus):
    def round_(frames):
        for p in corpus:
            f = zorid3tag.read(p)
            f.properties, f.title, f.cover, f.chapters, f.genres
            if frames:  # every tenth round: the frames cost ten times the properties
                [x.to_dict() for x in f.frames]
    for i in range(100):
        round_(i % 10 == 0)
    gc.collect()
    before = rss_kib()
    for i in range(900):
        round_(i % 10 == 0)
    gc.collect()
    assert rss_kib() - before < 1024
    f = zorid3tag.read(corpus[0])
    props = f.properties
    counts = [sys.getrefcount(props), sys.getrefcount(f)]
    for _ in range(1000):
        f.properties, f.title, f.track
    assert [sys.getrefcount(props), sys.getrefcount(f)] == counts


# ---- Frames ------------------------------------------------------------------------------


def test_frames_and_tags_equal_the_tools_json_on_every_corpus_file(corpus, tool_json):
    want = tool_json(corpus)
    for path in corpus:
        got = zorid3tag.read(path)
        tags = [t for t in [want[path]["id3v2"], *want[path]["id3v2_following"]] if t]
        assert len(got.tags) == len(tags), path
        for t, w in zip(got.tags, tags):
            assert (t.version, t.size, t.flags, t.truncated) == (w["version"], w["length"], w["flags"], w["truncated"])
            assert [f.to_dict() for f in t.frames] == w["frames"], path
        assert [f.to_dict() for f in got.frames] == [f for t in tags for f in t["frames"]], path


def test_frames_by_identifier_and_their_fields(examples, tmp_path):
    f = zorid3tag.read(os.path.join(examples, "kid3-v24-taglib-utf16.mp3"))
    assert f["TIT2"].text == ["東京の夜と雨"] and f["TIT2"].kind == "text"
    apic = f["APIC"]
    assert apic.kind == "picture" and apic.mime == "image/jpeg" and apic.picture_type == 3
    assert apic.data == f.cover.data and apic.data[:3] == b"\xff\xd8\xff"
    assert f.pictures == [f.cover]
    with pytest.raises(KeyError):
        f["TALB"]
    with pytest.raises(AttributeError):
        f["TIT2"].url
    path = tmp_path / "many.mp3"
    path.write_bytes(v23(("TXXX", b"\0one\0a"), ("PCNT", b"\x00\x00\x01\x00"), ("TXXX", b"\0two\0b"),
                         ("PRIV", b"me@x\0\x01\x02"), ("TT2X", b"")) + AUDIO)
    g = zorid3tag.read(path)
    assert [x.description for x in g.getall("TXXX")] == ["one", "two"]
    assert g["PCNT"].count == 256 and g["PRIV"].owner == "me@x" and g["PRIV"].data == b"\x01\x02"
    assert g["PRIV"].to_dict()["data"] == "AQI="  # base64, as the JSON writes it
    assert [x.id for x in g.frames] == ["TXXX", "PCNT", "TXXX", "PRIV"]
    assert zorid3tag.read(path, frames=["txxx"]).properties == {"ONE": ["a"], "TWO": ["b"]}
    assert [x.id for x in zorid3tag.read(path, frames=["PRIV"]).frames] == ["PRIV"]


@pytest.mark.parametrize("count", [2**53 + 1, 2**64 - 1, 2**72 + 3])
def test_counts_above_2_53_are_ints(tmp_path, count):
    """The JSON writes them as strings; Python has big ints."""
    stored = count.to_bytes(max(4, (count.bit_length() + 7) // 8), "big")
    path = tmp_path / "count.mp3"
    path.write_bytes(v23(("PCNT", stored), ("POPM", b"me@x\0\xc4" + stored)) + AUDIO)
    f = zorid3tag.read(path)
    assert (f["PCNT"].count, f["POPM"].count) == (count, count)
    assert f["PCNT"].to_dict()["count"] == count


def test_pictures_inside_chapters_have_their_bytes(corpus):
    """mutagen wrote an APIC into a CHAP; its truth holds the bytes."""
    kinds = os.path.join(os.path.dirname(corpus[0]), os.pardir, "kinds")
    for name in ("mutagen-v23-kinds", "mutagen-v24-kinds"):
        with open(os.path.join(kinds, name + ".frames.json")) as fh:
            truth = [f for f in json.load(fh)["frames"] if f["id"] == "CHAP"]
        f = zorid3tag.read(os.path.join(kinds, name + ".id3"))
        want = [(e["id"], base64.b64decode(e["data"]["base64"])) for c in truth for e in c["sub_frames"]
                if e["id"] == "APIC"]
        got = [(e.id, e.data) for c in f.getall("CHAP") for e in c.frames if e.id == "APIC"]
        assert got == want and want, name
        assert all("\x01picture" not in e.to_dict() for c in f.getall("CHAP") for e in c.frames)


def test_features_say_whether_compressed_frames_inflate(tmp_path):
    text = b"\0Inflated title"
    frame = b"TIT2" + (4 + len(zlib.compress(text))).to_bytes(4, "big") + b"\x00\x80" + len(text).to_bytes(4, "big") \
        + zlib.compress(text)
    path = tmp_path / "compressed.mp3"
    path.write_bytes(b"ID3\x03\x00\x00" + bytes([0, 0, 0, len(frame)]) + frame + AUDIO)
    f = zorid3tag.read(path)
    assert isinstance(zorid3tag.features, frozenset)
    if "zlib" in zorid3tag.features:
        assert f.title == "Inflated title"
    else:
        assert f.title is None and f["TIT2"].packing == "compressed"


def test_the_stubs_agree_with_the_package():
    """mypy's stubtest: every name, signature and member of the .pyi stubs
    against the imported package (pybind11's own members aside)."""
    pytest.importorskip("mypy")
    allow = os.path.join(os.path.dirname(__file__), "stubtest-allowlist.txt")
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(os.path.abspath(zorid3tag.__file__))))
    proc = subprocess.run([sys.executable, "-m", "mypy.stubtest", "zorid3tag", "--allowlist", allow],
                          capture_output=True, timeout=300, cwd=tempfile.gettempdir(), env=env)
    assert proc.returncode == 0, proc.stdout.decode() + proc.stderr.decode()


# ---- Hostile files -----------------------------------------------------------------------


@pytest.mark.skipif("zlib" not in zorid3tag.features, reason="a build without zlib inflates nothing")
def test_the_whole_file_inflation_budget_holds_through_python(tmp_path):
    """100 compressed TXXX frames of just under 4 MiB each inflate to 400 MiB;
    at max_tag_size=16M the budget is 16 MiB, and the read's peak stays
    within the bound the tool's readers keep: the budget, the stored bytes
    and 16 MB."""
    import zlib
    frames = []
    for i in range(100):
        payload = b"\x00" + f"K{i}".encode() + b"\x00" + bytes(4 * 1024 * 1024 - 64)
        frames.append(("TXXX", len(payload).to_bytes(4, "big") + zlib.compress(payload, 9), 0x0080))
    body = b"".join(fid.encode() + len(data).to_bytes(4, "big") + flags.to_bytes(2, "big") + data
                    for fid, data, flags in frames)
    n = len(body)
    path = tmp_path / "bomb.mp3"
    path.write_bytes(b"ID3\x03\x00\x00" + bytes([(n >> 21) & 127, (n >> 14) & 127, (n >> 7) & 127, n & 127]) + body
                     + AUDIO)
    stored = path.stat().st_size
    script = (
        "import resource, sys, time, zorid3tag\n"
        "before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss\n"
        "t = time.perf_counter()\n"
        "f = zorid3tag.read(sys.argv[1], max_tag_size=16 << 20)\n"
        "p = f.properties\n"
        "frames = f.frames\n"
        "took = time.perf_counter() - t\n"
        "over = sum(1 for x in frames if x.to_dict().get('packing') == 'over_budget')\n"
        "print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before, len(p), over, took)\n")
    out = subprocess.run([sys.executable, "-c", script, str(path)], capture_output=True, check=True,
                         timeout=120).stdout.split()
    grown_kib, keys, over, took = int(out[0]), int(out[1]), int(out[2]), float(out[3])
    assert grown_kib * 1024 <= (16 << 20) + stored + 16_000_000, grown_kib
    assert over > 0 and keys < 100  # past the budget: kept as stored, no values
    assert took < 5
