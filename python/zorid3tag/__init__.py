"""Read the ID3 tags of audio files: every frame of every ID3v2.0 to ID3v2.4
tag, the ID3v1 block, and the properties players show.

    import zorid3tag
    f = zorid3tag.read("song.mp3")
    print(f.title, f.artist, f.track.number)
    for frame in f.getall("TXXX"):
        print(frame.description, frame.text)

A source is a path (str, bytes or os.PathLike), a file object with fileno(),
or a bytes-like object holding the whole file.  bytes holding a zero byte
are a file's contents (no path holds one, and every tag does); other bytes
are a path.  Reading releases the GIL, so
scan() reads many files on native threads at once.

Errors: OSError (with errno and the file name) for what the system refuses,
TagError for an ID3v2 tag that cannot be read at all.  A file without a tag
is no error: it gives a File with no tags.
"""
from __future__ import annotations

import base64
import json
import os
from typing import (Any, Dict, Iterable, Iterator, List, NamedTuple, Optional,
                    Sequence, Tuple, Union)

from . import _zorid3tag

__all__ = ["read", "scan", "File", "Frame", "Tag", "Picture", "Chapter", "NumberPair", "Date",
           "ReplayGain", "Rating", "TagError", "DEFAULT_MAX_TAG_SIZE", "__version__"]

__version__: str = _zorid3tag.version

#: Read no more than this many bytes of ID3v2 tags unless told otherwise
#: (64 MiB); compressed frames inflate within the same budget.
DEFAULT_MAX_TAG_SIZE: int = _zorid3tag.default_max_tag_size

TagError = _zorid3tag.TagError
TagError.__doc__ = ("An ID3v2 tag that cannot be read at all (an unknown version, a compressed "
                    "ID3v2.2 tag).  errno and strerror say which.")

Source = Union[str, bytes, "os.PathLike[Any]", Any]


class NumberPair(NamedTuple):
    """A track or disc: "3/12" is number 3 of total 12; either may be None."""
    number: Optional[int]
    total: Optional[int]


class Date(NamedTuple):
    """The date's parts; month and day are None where the date stops."""
    year: int
    month: Optional[int]
    day: Optional[int]


class ReplayGain(NamedTuple):
    """Gains in dB, peaks as a fraction of full scale; None where the tags have none."""
    track_gain: Optional[float]
    track_peak: Optional[float]
    album_gain: Optional[float]
    album_peak: Optional[float]


class Rating(NamedTuple):
    """The first POPM frame: its rating byte (0-255), whose it is, and 0-5 stars."""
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
    """A CHAP frame: element id, start and end in milliseconds, and its title."""
    element_id: str
    start: int
    end: int
    title: str


def _jsonable(value: Any) -> Any:
    """A frame object as the JSON writer writes it: bytes in base64."""
    if isinstance(value, bytes):
        return base64.b64encode(value).decode("ascii")
    if isinstance(value, dict):
        return {k: _jsonable(v) for k, v in value.items()}
    if isinstance(value, list):
        return [_jsonable(v) for v in value]
    return value


# Embedded frames (CHAP, CTOC) come as objects alone.
_EMBEDDED_KIND = "embedded"


class Frame:
    """One frame as stored: its identifier (ID3v2.3/2.4 form), the stored one,
    its flags, its kind, and each field as an attribute named as zorid3-dump's
    JSON names it (description, lang, text, url, owner, email, rating,
    count, ...; data as bytes).  to_dict() is that JSON object."""

    __slots__ = ("_d", "_kind", "_picture", "tag")

    def __init__(self, d: Dict[str, Any], kind: str, tag: int = 0, picture: Optional[bytes] = None) -> None:
        self._d = d
        self._kind = kind
        self._picture = picture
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

    __slots__ = ("path", "_n", "_props", "_tags")

    def __init__(self, native: Any, path: Optional[str]) -> None:
        #: The path read, or None for a file object or bytes.
        self.path = path
        self._n = native
        self._props: Optional[Dict[str, List[str]]] = None
        self._tags: Optional[List[Tag]] = None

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
        return NumberPair(*self._n.track)

    @property
    def disc(self) -> NumberPair:
        return NumberPair(*self._n.disc)

    @property
    def date(self) -> Optional[Date]:
        d = self._n.date
        return Date(*d) if d is not None else None

    @property
    def replay_gain(self) -> ReplayGain:
        return ReplayGain(*self._n.replay_gain)

    @property
    def rating(self) -> Optional[Rating]:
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
    def tags(self) -> List[Tag]:
        """Each ID3v2 tag of the row at the start of the file, with its frames."""
        if self._tags is None:
            tags = []
            for index, (members, frames) in enumerate(self._n.tags()):
                tags.append(Tag(members, [Frame(d, kind, index, p) for d, kind, p in frames]))
            self._tags = tags
        return self._tags

    @property
    def frames(self) -> List[Frame]:
        """Every frame of every ID3v2 tag, in file order."""
        return [f for t in self.tags for f in t.frames]

    @property
    def findings(self) -> List[str]:
        """What the reader met in the tags as a whole."""
        out: List[str] = []
        for t in self.tags:
            out.extend(x for x in t.findings if x not in out)
        return out

    @property
    def audio(self) -> Optional[Dict[str, Any]]:
        """The MPEG audio's facts, named as zorid3-dump's JSON "audio" object
        names them (version, layer, sample_rate, channels, bitrate,
        bitrate_mode, samples, length_seconds, vbr_header, encoder, ...), or
        None for a file with no audio (or read with audio=False)."""
        return self._n.audio()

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
    """Reads the tags of `source`: a path (str, bytes or os.PathLike), a file
    object with fileno() (read from its descriptor, which stays open), or a
    bytes-like object holding the whole file (bytes with a zero byte in them
    are contents, other bytes a path).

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
    if isinstance(source, (str, os.PathLike)) or (isinstance(source, bytes) and b"\0" not in source):
        path = os.fspath(source)
        raw = os.fsencode(path)
        return File(_zorid3tag.read_path(raw, path, max_tag_size, keep, mode), os.fsdecode(path))
    fileno = getattr(source, "fileno", None)
    if fileno is not None:
        name = getattr(source, "name", None)
        return File(_zorid3tag.read_fd(fileno(), name, max_tag_size, keep, mode),
                    os.fsdecode(name) if isinstance(name, (str, bytes)) else None)
    try:
        view = memoryview(source)
    except TypeError:
        raise TypeError("read() takes a path, a file object with fileno() or a bytes-like object, not "
                        + type(source).__name__) from None
    with view:
        return File(_zorid3tag.read_buffer(view.cast("B") if view.ndim != 1 or view.format != "B" else view,
                                           max_tag_size, keep, mode), None)


def _is_path(p: Any) -> bool:
    return isinstance(p, (str, os.PathLike)) or (isinstance(p, bytes) and b"\0" not in p)


def _walk(paths: Iterable[Source], recursive: bool) -> Iterator[Any]:
    for p in paths:
        if recursive and _is_path(p) and os.path.isdir(p):
            for folder, dirs, files in os.walk(p):
                dirs.sort()
                for name in sorted(files):
                    yield os.path.join(folder, name)
        else:
            yield p


def scan(paths: Iterable[Source], *, recursive: bool = True, jobs: Optional[int] = None,
         max_tag_size: int = DEFAULT_MAX_TAG_SIZE, frames: Optional[Sequence[str]] = None,
         audio: bool = True, exact_length: bool = False) -> Iterator[Tuple[Any, Union[File, BaseException]]]:
    """Reads many files at once, yielding (path, File or exception) in input
    order.  Folders are walked (sorted) when `recursive`.  jobs=None means
    os.cpu_count(); reading runs on native threads with the GIL released, and
    no more than a few files per job are read ahead of the one yielded, so
    memory follows the jobs, not the list.  An exception in one file does
    not stop the others.  Sources that are not paths (file objects, bytes)
    are read on the calling thread, in their turn.  The other arguments are
    read()'s."""
    n = jobs if jobs is not None else (os.cpu_count() or 1)
    if n < 1:
        raise ValueError("jobs must be at least 1")
    if max_tag_size < 10:
        raise ValueError("max_tag_size must be at least 10")
    keep = list(frames) if frames is not None else None
    items = list(_walk(paths, recursive))
    by_path = [i for i, p in enumerate(items) if _is_path(p)]
    mode = (2 if exact_length else 1) if audio else 0
    native = _zorid3tag.scan_paths([os.fsencode(items[i]) for i in by_path], n, max_tag_size, keep, mode)
    done = 0
    for k, (index, nf, err, tag_error) in enumerate(native):
        i = by_path[index]
        while done < i:  # sources that are not paths, before this one
            yield items[done], _read_or_error(items[done], max_tag_size, keep, audio, exact_length)
            done += 1
        p = items[i]
        name = os.fsdecode(os.fspath(p))
        if nf is not None:
            got: Union[File, BaseException] = File(nf, name)
        elif tag_error is not None:
            got = TagError(err, tag_error)
            got.errno, got.strerror = err, tag_error
        else:
            got = OSError(err, os.strerror(err), os.fspath(p))
        yield p, got
        done = i + 1
    while done < len(items):
        yield items[done], _read_or_error(items[done], max_tag_size, keep, audio, exact_length)
        done += 1


def _read_or_error(source: Any, max_tag_size: int, keep: Optional[List[str]], audio: bool,
                   exact_length: bool) -> Union[File, BaseException]:
    try:
        return read(source, max_tag_size=max_tag_size, frames=keep, audio=audio, exact_length=exact_length)
    except Exception as e:  # handed to the caller with its source
        return e
