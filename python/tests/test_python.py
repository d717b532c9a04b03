"""The Python package against zorid3-dump, on real files, and its sources,
errors, scan and memory."""
import errno
import gc
import io
import os
import pathlib
import resource
import stat
import subprocess
import sys
import tempfile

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
        "chapters": [c._asdict() for c in f.chapters],
        "cut_short": f.cut_short,
    }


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
            assert zorid3tag.read(path, exact_length=exact).audio == want[path]["audio"], (path, exact)
    assert any(want[p]["audio"] for p in files)
    assert zorid3tag.read(files[0], audio=False).audio is None


def test_main_prints_what_the_tool_prints_with_p(corpus, tool):
    env = dict(os.environ)
    proc = subprocess.run([sys.executable, "-m", "zorid3tag", *corpus], capture_output=True, env=env, timeout=300)
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.decode("utf-8") == tool("-p", "-q", *corpus).stdout.decode("utf-8")


# ---- Sources ---------------------------------------------------------------------------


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
        "str": path, "bytes path": os.fsencode(path), "PathLike": pathlib.Path(path),
        "bytes": data, "bytearray": bytearray(data), "memoryview": memoryview(data),
    }
    for name, source in sources.items():
        f = zorid3tag.read(source)
        assert f.properties == want, name
        assert f.path == (path if name in ("str", "bytes path", "PathLike") else None), name
    assert by_file.properties == want and by_file.path == path
    # A file object without a descriptor is read as what it holds, when it is bytes-like.
    with pytest.raises(TypeError):
        zorid3tag.read(io.BytesIO(data).getbuffer().tolist())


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


def test_an_unreadable_tag_raises_and_no_tag_is_no_error(tmp_path):
    unknown = tmp_path / "v25.mp3"
    unknown.write_bytes(b"ID3\x05\x00\x00\x00\x00\x00\x10" + bytes(16) + AUDIO)
    with pytest.raises(zorid3tag.TagError) as e:
        zorid3tag.read(unknown)
    assert e.value.errno == errno.ENOTSUP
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


# ---- Hostile files -----------------------------------------------------------------------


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
