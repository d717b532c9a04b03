# The package's API as type checkers see it; zorid3tag/__init__.py is the
# code and its docstrings.
import os
from typing import (Any, Dict, FrozenSet, Iterable, Iterator, List, NamedTuple, Optional, Sequence, Tuple,
                    Union)

__all__ = ["read", "scan", "File", "Frame", "Tag", "Picture", "Chapter", "NumberPair", "Date",
           "ReplayGain", "Rating", "AudioInfo", "TagError", "DEFAULT_MAX_TAG_SIZE", "features", "__version__"]

__version__: str
DEFAULT_MAX_TAG_SIZE: int
features: FrozenSet[str]

# A path, a file object or the whole file's bytes (bytes are contents).
Source = Union[str, "os.PathLike[str]", "os.PathLike[bytes]", bytes, bytearray, memoryview, Any]

class TagError(ValueError):
    errno: int
    strerror: str
    filename: Optional[str]
    def __init__(self, errno: int, strerror: str, filename: Optional[str] = ...) -> None: ...

class NumberPair(NamedTuple):
    number: Optional[int]
    total: Optional[int]

class Date(NamedTuple):
    year: int
    month: Optional[int]
    day: Optional[int]

class ReplayGain(NamedTuple):
    track_gain: Optional[float]
    track_peak: Optional[float]
    album_gain: Optional[float]
    album_peak: Optional[float]

class Rating(NamedTuple):
    value: int
    email: str
    stars: int

class Picture(NamedTuple):
    mime: str
    type: int
    description: str
    data: bytes
    format: str = ...

class Chapter(NamedTuple):
    element_id: str
    start: int
    end: int
    title: str
    findings: List[str]

class AudioInfo:
    length: float
    bitrate: int
    sample_rate: int
    channels: int
    version: float
    layer: int
    channel_mode: str
    bitrate_mode: str
    samples: int
    frames: int
    audio_offset: int
    audio_bytes: int
    vbr_header: Optional[str]
    encoder: Optional[str]
    encoder_delay: int
    encoder_padding: int
    replay_gain: ReplayGain
    estimated: bool
    findings: List[str]
    def __init__(self, d: Dict[str, Any]) -> None: ...
    def to_dict(self) -> Dict[str, Any]: ...
    def __getitem__(self, key: str) -> Any: ...
    def __eq__(self, other: object) -> bool: ...

class Frame:
    tag: int
    def __init__(self, d: Dict[str, Any], kind: str, tag: int = ...) -> None: ...
    @property
    def id(self) -> str: ...
    @property
    def stored_id(self) -> str: ...
    @property
    def flags(self) -> int: ...
    @property
    def kind(self) -> str: ...
    @property
    def data(self) -> bytes: ...
    @property
    def damaged(self) -> bool: ...
    @property
    def findings(self) -> List[str]: ...
    # The fields, named as zorid3-dump's JSON names them (text, description, frames, ...).
    def __getattr__(self, name: str) -> Any: ...
    def to_dict(self) -> Dict[str, Any]: ...

class Tag:
    version: str
    length: int
    flags: int
    truncated: bool
    findings: List[str]
    frames: List[Frame]
    def __init__(self, d: Dict[str, Any], frames: List[Frame]) -> None: ...
    @property
    def size(self) -> int: ...
    def __getattr__(self, name: str) -> Any: ...

class File:
    path: Optional[str]
    def __init__(self, native: Any, path: Optional[str]) -> None: ...
    @property
    def properties(self) -> Dict[str, List[str]]: ...
    @property
    def title(self) -> Optional[str]: ...
    @property
    def artist(self) -> Optional[str]: ...
    @property
    def album(self) -> Optional[str]: ...
    @property
    def album_artist(self) -> Optional[str]: ...
    @property
    def comment(self) -> Optional[str]: ...
    @property
    def lyrics(self) -> Optional[str]: ...
    @property
    def compilation(self) -> bool: ...
    @property
    def genres(self) -> List[str]: ...
    @property
    def track(self) -> NumberPair: ...
    @property
    def disc(self) -> NumberPair: ...
    @property
    def date(self) -> Optional[Date]: ...
    @property
    def replay_gain(self) -> ReplayGain: ...
    @property
    def rating(self) -> Optional[Rating]: ...
    @property
    def cover(self) -> Optional[Picture]: ...
    @property
    def pictures(self) -> List[Picture]: ...
    @property
    def chapters(self) -> List[Chapter]: ...
    @property
    def cut_short(self) -> bool: ...
    @property
    def capped(self) -> bool: ...
    @property
    def unreadable(self) -> Optional[str]: ...
    @property
    def tags(self) -> List[Tag]: ...
    @property
    def frames(self) -> List[Frame]: ...
    @property
    def findings(self) -> List[str]: ...
    @property
    def info(self) -> Optional[AudioInfo]: ...
    @property
    def audio(self) -> Optional[AudioInfo]: ...
    def getall(self, frame_id: str) -> List[Frame]: ...
    def __getitem__(self, frame_id: str) -> Frame: ...
    def __contains__(self, frame_id: object) -> bool: ...

def read(source: Source, *, max_tag_size: int = ..., frames: Optional[Iterable[str]] = ..., audio: bool = ...,
         exact_length: bool = ...) -> File: ...
def scan(paths: Iterable[Source], *, recursive: bool = ..., all: bool = ..., jobs: Optional[int] = ...,
         max_tag_size: int = ..., frames: Optional[Sequence[str]] = ..., audio: bool = ...,
         exact_length: bool = ...) -> Iterator[Tuple[Any, Union[File, BaseException]]]: ...
