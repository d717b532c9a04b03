"""Read the ID3 tags of audio files: every frame of every ID3v2.0 to ID3v2.4
tag, the ID3v1 block, and the properties players show.

    import zorid3tag
    f = zorid3tag.read("song.mp3")
    print(f.title, f.artist, f.track.number)
    for frame in f.getall("TXXX"):
        print(frame.description, frame.text)

A source is a path (str or os.PathLike), a file object (read through its
descriptor, else through read()), or a bytes-like object
holding the whole file: bytes are always a file's contents, never a path.
Reading releases the GIL, so scan() reads many files on native threads at
once.

Errors: OSError (with errno and the file name) for what the system refuses.
A file without a tag is no error: it gives a File with no tags.  Nor is an
ID3v2 tag that cannot be read at all (a compressed ID3v2.2 tag, an unknown
version, a damaged header): it gives a File whose tags hold that tag with
no frames and a finding that says why, with the ID3v1 block, the tags
behind it and the audio.  TagError is no longer raised; it stays for code
that catches it.
"""
from __future__ import annotations

import base64
import errno
import json
import os
from typing import (Any, Dict, FrozenSet, Iterable, Iterator, List, NamedTuple, Optional,
                    Sequence, Tuple, Union)

from . import _zorid3tag

__all__ = ["read", "scan", "File", "Frame", "Tag", "Picture", "Chapter", "NumberPair", "Date",
           "ReplayGain", "Rating", "AudioInfo", "TagError", "DEFAULT_MAX_TAG_SIZE", "features", "__version__"]

__version__: str = _zorid3tag.version

#: Read no more than this many bytes of ID3v2 tags unless told otherwise
#: (64 MiB); compressed frames inflate within the same budget.
DEFAULT_MAX_TAG_SIZE: int = _zorid3tag.default_max_tag_size

#: What this build can do: "zlib" when compressed frames are inflated (a
#: build without zlib keeps them as stored, with packing "compressed").
features: FrozenSet[str] = _zorid3tag.features


class TagError(ValueError):
    """Not raised by read() or scan() (an unreadable tag gives a File, its
    Tag with a finding); kept for code that catches it.  It described an
    ID3v2 tag that cannot be read at all: an unknown version, a
    compressed ID3v2.2 tag.  errno is ENOTSUP, strerror says why in
    zorid3-dump's words ("a compressed ID3v2.2 tag, which no reader can
    read"), filename is the path or the file object's name (None for
    bytes); str() is the tool's line without its program name."""

    def __init__(self, errno: int, strerror: str, filename: Optional[str] = None) -> None:
        super().__init__(errno, strerror, filename)
        self.errno = errno
        self.strerror = strerror
        self.filename = filename

    def __str__(self) -> str:
        what = "unreadable ID3v2 tag: " + self.strerror
        return what if self.filename is None else f"{self.filename}: {what}"


_zorid3tag.TagError = TagError  # the compiled half's name for it

Source = Union[str, "os.PathLike[str]", "os.PathLike[bytes]", bytes, bytearray, memoryview, Any]


class NumberPair(NamedTuple):
    """A track or disc number as TRCK or TPOS (TRACKNUMBER, DISCNUMBER) hold
    it: "3/12" is number 3 of total 12, "3" has no total; either is None
    where it is missing or not a number."""
    number: Optional[int]
    total: Optional[int]


class Date(NamedTuple):
    """The parts of DATE (TDRC, or ID3v2.3's TYER with TDAT, or the ID3v1
    year): "2004-12-25T12:30" gives 2004, 12, 25.  Month and day are None
    where the date stops or is not a valid month or day."""
    year: int
    month: Optional[int]
    day: Optional[int]


class ReplayGain(NamedTuple):
    """Replay gain from the REPLAYGAIN_* TXXX frames, else from RVA2
    "track" and "album": gains in dB, peaks as a fraction of full scale;
    None where there is none."""
    track_gain: Optional[float]
    track_peak: Optional[float]
    album_gain: Optional[float]
    album_peak: Optional[float]


class Rating(NamedTuple):
    """The first POPM frame: its rating byte (0-255, 0 for unrated), whose
    rating it is (an email address), and 0-5 stars as Windows reads the byte
    (1-31 one star, 32-95 two, 96-159 three, 160-223 four, 224-255 five)."""
    value: int
    email: str
    stars: int


class Picture(NamedTuple):
    """A picture: MIME type, picture type (3 is the front cover), description,
    bytes, and an ID3v2.2 picture's three-letter format as stored ("" for
    APIC; its MIME type is image/jpeg for JPG and image/png for PNG)."""
    mime: str
    type: int
    description: str
    data: bytes
    format: str = ""


class Chapter(NamedTuple):
    """A CHAP frame: element id, start and end in milliseconds, its title,
    and what the reader met in it (["over the inflation budget"]: its title
    was not given, being past the file's budget, max_tag_size; ["over the
    per-frame inflation cap"]: its compressed title inflates past the cap on
    one frame)."""
    element_id: str
    start: int
    end: int
    title: str
    findings: List[str]


class AudioInfo:
    """The MPEG audio's facts, named as mutagen's info names them where it
    has the name: length (seconds), bitrate (bits a second, the average for
    VBR), sample_rate (Hz), channels, version (1, 2 or 2.5), layer; and
    channel_mode ("stereo", "joint stereo", "dual channel", "mono"),
    bitrate_mode ("CBR", "VBR", "ABR", "unknown"), samples, frames, audio_offset and
    audio_bytes (where the audio lies), vbr_header ("Xing", "Info", "VBRI" or
    None), encoder (the LAME tag's, or None), encoder_delay,
    encoder_padding, replay_gain (the LAME tag's), estimated (the length is
    estimated from the bytes, not counted) and findings.  to_dict() is
    zorid3-dump --json's "audio" object."""

    __slots__ = ("length", "bitrate", "sample_rate", "channels", "version", "layer", "channel_mode",
                 "bitrate_mode", "samples", "frames", "audio_offset", "audio_bytes", "vbr_header", "encoder",
                 "encoder_delay", "encoder_padding", "replay_gain", "estimated", "findings", "_d")

    def __init__(self, d: Dict[str, Any]) -> None:
        self._d = d
        self.length: float = d["length_seconds"]
        self.bitrate: int = d["bitrate"]
        self.sample_rate: int = d["sample_rate"]
        self.channels: int = d["channels"]
        self.version: float = float(d["version"])
        self.layer: int = d["layer"]
        self.channel_mode: str = d["channel_mode"]
        self.bitrate_mode: str = d["bitrate_mode"]
        self.samples: int = d["samples"]
        self.frames: int = d["frames"]
        self.audio_offset: int = d["audio_offset"]
        self.audio_bytes: int = d["audio_bytes"]
        self.vbr_header: Optional[str] = d["vbr_header"]
        self.encoder: Optional[str] = d["encoder"]
        self.encoder_delay: int = d["encoder_delay"]
        self.encoder_padding: int = d["encoder_padding"]
        self.replay_gain: ReplayGain = ReplayGain(**d["replay_gain"])
        self.estimated: bool = d["estimated"]
        self.findings: List[str] = list(d["findings"])

    def to_dict(self) -> Dict[str, Any]:
        """zorid3-dump --json's "audio" object, after json.loads (a new dict)."""
        return json.loads(json.dumps(self._d))

    def __getitem__(self, key: str) -> Any:
        """The JSON object's members by name (f.audio["length_seconds"]), as
        File.audio, a plain dict before 2.1.0, gave them."""
        return self.to_dict()[key]

    def __eq__(self, other: object) -> bool:
        return isinstance(other, AudioInfo) and self._d == other._d

    __hash__ = None  # type: ignore[assignment]

    def __repr__(self) -> str:
        return (f"<zorid3tag.AudioInfo MPEG-{self._d['version']} layer {self.layer}, {self.sample_rate} Hz, "
                f"{self.channels} ch, {self.bitrate} b/s {self.bitrate_mode}, {self.length:.2f} s>")


#: The key of a picture's bytes in a frame's object (no JSON member has it).
_PICTURE = _zorid3tag.picture_key


def _jsonable(value: Any) -> Any:
    """A frame object as the JSON writer writes it: bytes in base64."""
    if isinstance(value, bytes):
        return base64.b64encode(value).decode("ascii")
    if isinstance(value, dict):
        return {k: _jsonable(v) for k, v in value.items() if k != _PICTURE}
    if isinstance(value, list):
        return [_jsonable(v) for v in value]
    return value


# Embedded frames (CHAP, CTOC) come as objects alone.
_EMBEDDED_KIND = "embedded"


class Frame:
    """One frame as stored: its identifier (ID3v2.3/2.4 form), the stored one,
    its flags, its kind, and each field as an attribute named as zorid3-dump's
    JSON names it (description, lang, text, url, owner, email, rating,
    count, ...; data as bytes, a picture's too; counts as int of any size).
    to_dict() is that JSON object, but for counts above 2**53, which it
    keeps as int where the JSON writes a string."""

    __slots__ = ("_d", "_kind", "_picture", "tag")

    def __init__(self, d: Dict[str, Any], kind: str, tag: int = 0) -> None:
        self._d = d
        self._kind = kind
        self._picture: Optional[bytes] = d.get(_PICTURE)
        #: Which tag of the file's row of ID3v2 tags it came from (0: the first).
        self.tag = tag

    @property
    def id(self) -> str:
        """The identifier in its ID3v2.3/2.4 form ("TIT2" for an ID3v2.2 "TT2")."""
        return self._d["id"]

    @property
    def stored_id(self) -> str:
        """The identifier as stored."""
        return self._d.get("stored_id", self._d["id"])

    @property
    def flags(self) -> int:
        return self._d.get("flags", 0)

    @property
    def kind(self) -> str:
        """The frame kind's name ("text", "comment", "picture", ...)."""
        return self._kind

    @property
    def data(self) -> bytes:
        """The data field's bytes (a picture's too); AttributeError where the frame has none."""
        if self._picture is not None:
            return self._picture
        try:
            return self._d["data"]
        except KeyError:
            raise AttributeError(f"{self.id} frame has no field 'data'") from None

    @property
    def damaged(self) -> bool:
        return bool(self._d.get("damaged", False))

    @property
    def findings(self) -> List[str]:
        return list(self._d.get("findings", ()))

    def __getattr__(self, name: str) -> Any:
        try:
            if name == _PICTURE:
                raise KeyError(name)
            value = self._d[name]
        except KeyError:
            raise AttributeError(f"{self.id} frame has no field {name!r}") from None
        if name == "frames" and isinstance(value, list):
            return [Frame(f, _EMBEDDED_KIND, self.tag) for f in value]
        return value

    def to_dict(self) -> Dict[str, Any]:
        """The frame's object as zorid3-dump --json writes it, after json.loads
        (a new dict: bytes in base64)."""
        return _jsonable(self._d)

    def __repr__(self) -> str:
        return f"<zorid3tag.Frame {self.id} {self.kind}>"


class Tag:
    """One ID3v2 tag of the file's row: version ("2.4.0"), length in bytes,
    the header's flags, and its frames."""

    __slots__ = ("version", "length", "flags", "truncated", "findings", "frames", "_d")

    def __init__(self, d: Dict[str, Any], frames: List[Frame]) -> None:
        self._d = d
        self.version: str = d["version"]
        self.length: int = d["length"]
        self.flags: int = d["flags"]
        self.truncated: bool = d.get("truncated", False)
        self.findings: List[str] = list(d.get("findings", ()))
        self.frames: List[Frame] = frames

    @property
    def size(self) -> int:
        """The bytes the tag occupies (its length: the header, the frames,
        the padding and any footer)."""
        return self.length

    def __getattr__(self, name: str) -> Any:
        try:
            return self._d[name]
        except KeyError:
            raise AttributeError(name) from None

    def __repr__(self) -> str:
        return f"<zorid3tag.Tag ID3v{self.version} {len(self.frames)} frames>"


class File:
    """The tags of one file.  `properties` maps TagLib's keys to their values
    (as zorid3-dump -p --json gives them); the typed attributes read them;
    `frames` and `tags` give every frame of every ID3v2 tag as stored."""

    __slots__ = ("path", "_n", "_props", "_tags", "_info")

    def __init__(self, native: Any, path: Optional[str]) -> None:
        #: The path read (a file object's name), or None for bytes.
        self.path = path
        self._n = native
        self._props: Optional[Dict[str, List[str]]] = None
        self._tags: Optional[List[Tag]] = None
        self._info: Optional[Tuple[Optional[AudioInfo]]] = None  # made on first use

    @property
    def properties(self) -> Dict[str, List[str]]:
        """Every key with its values, sorted by key (a new dict each time it is built)."""
        if self._props is None:
            self._props = self._n.properties
        return self._props

    title = property(lambda self: self._n.title, doc="TITLE, or None.")
    artist = property(lambda self: self._n.artist, doc="ARTIST, or None.")
    album = property(lambda self: self._n.album, doc="ALBUM, or None.")
    album_artist = property(lambda self: self._n.album_artist, doc="ALBUMARTIST, or None.")
    comment = property(lambda self: self._n.comment, doc="COMMENT, or None.")
    lyrics = property(lambda self: self._n.lyrics, doc="LYRICS, or None.")
    compilation = property(lambda self: self._n.compilation, doc="Whether COMPILATION is a number other than 0.")
    genres = property(lambda self: self._n.genres, doc="GENRE's values, names resolved.")

    @property
    def track(self) -> NumberPair:
        """TRACKNUMBER (TRCK, or the ID3v1.1 track byte) as number and total:
        "3/12" is NumberPair(3, 12); NumberPair(None, None) without one."""
        return NumberPair(*self._n.track)

    @property
    def disc(self) -> NumberPair:
        """DISCNUMBER (TPOS) as number and total, as track is read."""
        return NumberPair(*self._n.disc)

    @property
    def date(self) -> Optional[Date]:
        """DATE's year, month and day ("2004-12-25" is Date(2004, 12, 25),
        "2004" is Date(2004, None, None)), or None where DATE does not start
        with a four-digit year."""
        d = self._n.date
        return Date(*d) if d is not None else None

    @property
    def replay_gain(self) -> ReplayGain:
        """Track and album gain (dB) and peak from the tags' REPLAYGAIN_*
        values (TXXX, else RVA2), each one they lack from the audio's LAME
        tag (info.replay_gain) when the audio was read; else None."""
        return ReplayGain(*self._n.replay_gain)

    @property
    def rating(self) -> Optional[Rating]:
        """The first POPM frame's rating byte, email and stars (RATING is the
        byte in decimal), or None without a POPM frame."""
        r = self._n.rating
        return Rating(*r) if r is not None else None

    @property
    def cover(self) -> Optional[Picture]:
        """The front cover, else the first picture, or None."""
        c = self._n.cover
        return Picture(*c) if c is not None else None

    @property
    def pictures(self) -> List[Picture]:
        """Every picture of the tags (APIC and PIC frames), in file order."""
        out = []
        for f in self.frames:
            if f._picture is not None and not f.damaged:
                out.append(Picture(f._d.get("mime", ""), f._d.get("picture_type", 0),
                                   f._d.get("description", ""), f._picture, f._d.get("image_format", "")))
        return out

    @property
    def chapters(self) -> List[Chapter]:
        """CHAP frames in time order, each with its title."""
        return [Chapter(*c) for c in self._n.chapters]

    @property
    def cut_short(self) -> bool:
        """Whether the end of the file cuts a tag short: its cut frame gives
        no property, no typed value and no cover (frames still shows it)."""
        return self._n.cut_short

    @property
    def capped(self) -> bool:
        """Whether the tags announce more than max_tag_size, and were read to it."""
        return self._n.capped

    @property
    def unreadable(self) -> Optional[str]:
        """Why the ID3v2 tag that starts the file cannot be read at all, in
        zorid3-dump's words ("a compressed ID3v2.2 tag, which no reader can
        read", "unknown version 2.5.0"); None when it can, or there is none.
        Its Tag has no frames and a finding; the rest of the file is read."""
        return self._n.unreadable

    @property
    def tags(self) -> List[Tag]:
        """Each ID3v2 tag of the row at the start of the file, with its frames."""
        if self._tags is None:
            tags = []
            for index, (members, frames) in enumerate(self._n.tags()):
                tags.append(Tag(members, [Frame(d, kind, index) for d, kind in frames]))
            self._tags = tags
        return self._tags

    @property
    def frames(self) -> List[Frame]:
        """Every frame of every ID3v2 tag, in file order."""
        return [f for t in self.tags for f in t.frames]

    @property
    def findings(self) -> List[str]:
        """What the reader met in the tags as a whole, and in the ID3v1 block
        ("text is UTF-8, read as ISO-8859-1")."""
        out: List[str] = []
        for t in self.tags:
            out.extend(x for x in t.findings if x not in out)
        out.extend(x for x in self._n.id3v1_findings if x not in out)
        return out

    @property
    def info(self) -> Optional[AudioInfo]:
        """The MPEG audio's facts (f.info.length, f.info.bitrate,
        f.info.sample_rate, f.info.channels, ...), or None for a file with no
        audio found (or read with audio=False)."""
        if self._info is None:
            d = self._n.audio()
            self._info = (AudioInfo(d) if d is not None else None,)
        return self._info[0]

    @property
    def audio(self) -> Optional[AudioInfo]:
        """The same object as info."""
        return self.info

    def getall(self, frame_id: str) -> List[Frame]:
        """Every frame with this identifier (ID3v2.3/2.4 form), in file order."""
        return [f for f in self.frames if f.id == frame_id]

    def __getitem__(self, frame_id: str) -> Frame:
        """The first frame with this identifier; KeyError when there is none."""
        for f in self.frames:
            if f.id == frame_id:
                return f
        raise KeyError(frame_id)

    def __contains__(self, frame_id: object) -> bool:
        return any(f.id == frame_id for f in self.frames)

    def __repr__(self) -> str:
        return f"<zorid3tag.File {self.path!r}>"


def read(source: Source, *, max_tag_size: int = DEFAULT_MAX_TAG_SIZE,
         frames: Optional[Iterable[str]] = None, audio: bool = True, exact_length: bool = False) -> File:
    """Reads the tags of `source`: a path (str or os.PathLike); a file object
    (read from its descriptor at offsets, the position kept; one without a
    descriptor, as io.BytesIO, is read whole through read(), from its start
    when it can seek, the position kept); or a bytes-like
    object holding the whole file (bytes are always contents, never a path;
    a strided memoryview is copied first).

    max_tag_size: read no more than this many bytes of ID3v2 tags; compressed
    frames inflate within the same budget.  frames: keep only frames with
    these identifiers (ID3v2.3/2.4 form, any case) in the properties and
    the frames.  audio: read the audio's facts as well (a few bounded reads
    behind the tags); exact_length: count every frame of a variable-bitrate
    file that has no frame count, in place of the estimate.
    """
    if max_tag_size < 10:
        raise ValueError("max_tag_size must be at least 10")
    keep = list(frames) if frames is not None else None
    mode = (2 if exact_length else 1) if audio else 0
    if isinstance(source, (str, os.PathLike)):
        path = os.fspath(source)
        return File(_zorid3tag.read_path(os.fsencode(path), os.fsdecode(path), max_tag_size, keep, mode),
                    os.fsdecode(path))
    name = getattr(source, "name", None)
    shown = os.fsdecode(name) if isinstance(name, (str, bytes)) else None
    fd = _descriptor(source)
    if fd is not None:
        return File(_zorid3tag.read_fd(fd, shown, max_tag_size, keep, mode), shown)
    try:
        view = memoryview(source)
    except TypeError:
        if not hasattr(source, "read"):
            raise TypeError("read() takes a path (str or os.PathLike), a file object or a bytes-like object, "
                            "not " + type(source).__name__) from None
        return File(_zorid3tag.read_buffer(_contents(source), max_tag_size, keep, mode, shown), shown)
    with view:
        if not view.c_contiguous:
            view = memoryview(view.tobytes())  # the bytes in the view's order
        return File(_zorid3tag.read_buffer(view, max_tag_size, keep, mode), None)


def _descriptor(fh: Any) -> Optional[int]:
    """The file object's descriptor, or None when it has none."""
    fileno = getattr(fh, "fileno", None)
    if fileno is None:
        return None
    try:
        return int(fileno())
    except OSError:  # io.UnsupportedOperation among them
        return None


def _contents(fh: Any) -> bytes:
    """What a file object without a descriptor holds, through read(): from
    its start when it can seek (the position put back), else from where it
    stands."""
    seekable = getattr(fh, "seekable", None)
    at = fh.tell() if seekable is not None and seekable() else None
    try:
        if at is not None:
            fh.seek(0)
        data = fh.read()
    finally:
        if at is not None:
            fh.seek(at)
    if data is None:  # a non-blocking stream with nothing ready
        raise BlockingIOError(errno.EAGAIN, "the file object has no bytes ready")
    if not isinstance(data, (bytes, bytearray)):
        raise TypeError("read() needs a file object in binary mode, whose read() gives bytes")
    return data


def _is_path(p: Any) -> bool:
    return isinstance(p, (str, os.PathLike))


class _Unlisted(NamedTuple):
    """A folder the walk could not list, and why: scan() yields the two."""
    path: str
    error: OSError


def _audio_files(folder: str, every: bool) -> Iterator[Union[str, _Unlisted]]:
    """The files below a folder as zorid3-dump walks them: sorted by name,
    folders walked where they sort, links to files taken, links to folders
    not followed; only names with an audio ending unless `every`."""
    try:
        with os.scandir(folder) as it:
            entries = sorted(it, key=lambda e: os.fsencode(e.name))
    except OSError as e:
        yield _Unlisted(folder, e)
        return
    for e in entries:
        try:
            if e.is_dir(follow_symlinks=False):
                yield from _audio_files(e.path, every)
            elif e.is_file() and (every or _zorid3tag.audio_name(os.fsencode(e.name))):
                yield e.path
        except OSError:
            continue


def _walk(paths: Iterable[Source], recursive: bool, every: bool) -> Iterator[Any]:
    for p in paths:
        if recursive and _is_path(p) and os.path.isdir(p):
            yield from _audio_files(os.fsdecode(os.fspath(p)), every)
        else:
            yield p


def scan(paths: Iterable[Source], *, recursive: bool = True, all: bool = False, jobs: Optional[int] = None,
         max_tag_size: int = DEFAULT_MAX_TAG_SIZE, frames: Optional[Sequence[str]] = None,
         audio: bool = True, exact_length: bool = False) -> Iterator[Tuple[Any, Union[File, BaseException]]]:
    """Reads many files at once, yielding (path, File or exception) in input
    order.  Folders are walked when `recursive`, as zorid3-dump walks them:
    sorted by name, links to folders not followed, and only files with an
    audio ending (.mp3, .mp2, .aac, .flac, .wav, .aiff, .ogg, .id3, ...)
    unless all=True.  jobs=None means os.cpu_count(); reading runs on
    native threads with the GIL released, and no more than a few files per
    job are read ahead of the one yielded, so memory follows the jobs, not
    the list.  A folder that cannot be listed is yielded with its OSError,
    in its place.  The threads start when scan() is called: when the system
    cannot give one (EAGAIN), those that started stop before reading
    anything and scan() raises OSError; ask for fewer jobs.  An exception
    in one file does not stop the others.  Sources that are not
    paths (file objects, bytes) are read on the calling thread, in their
    turn.  The other arguments are read()'s."""
    n = jobs if jobs is not None else (os.cpu_count() or 1)
    if n < 1:
        raise ValueError("jobs must be at least 1")
    if max_tag_size < 10:
        raise ValueError("max_tag_size must be at least 10")
    keep = list(frames) if frames is not None else None
    items = list(_walk(paths, recursive, all))
    by_path = [i for i, p in enumerate(items) if _is_path(p)]
    mode = (2 if exact_length else 1) if audio else 0
    native = _zorid3tag.scan_paths([os.fsencode(items[i]) for i in by_path], n, max_tag_size, keep, mode)
    return _scanned(items, by_path, native, max_tag_size, keep, audio, exact_length)


def _scanned(items: List[Any], by_path: List[int], native: Any, max_tag_size: int, keep: Optional[List[str]],
             audio: bool, exact_length: bool) -> Iterator[Tuple[Any, Union[File, BaseException]]]:
    done = 0
    for index, nf, err, _ in native:
        i = by_path[index]
        while done < i:  # sources that are not paths, before this one
            yield _shown(items[done]), _read_or_error(items[done], max_tag_size, keep, audio, exact_length)
            done += 1
        p = items[i]
        name = os.fsdecode(os.fspath(p))
        if nf is not None:
            got: Union[File, BaseException] = File(nf, name)
        else:
            got = OSError(err, os.strerror(err), name)
        yield p, got
        done = i + 1
    while done < len(items):
        yield _shown(items[done]), _read_or_error(items[done], max_tag_size, keep, audio, exact_length)
        done += 1


def _shown(item: Any) -> Any:
    return item.path if isinstance(item, _Unlisted) else item


def _read_or_error(source: Any, max_tag_size: int, keep: Optional[List[str]], audio: bool,
                   exact_length: bool) -> Union[File, BaseException]:
    if isinstance(source, _Unlisted):
        return source.error
    try:
        return read(source, max_tag_size=max_tag_size, frames=keep, audio=audio, exact_length=exact_length)
    except Exception as e:  # handed to the caller with its source
        return e
