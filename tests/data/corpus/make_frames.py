#!/usr/bin/python3
"""Writes NAME.frames.json beside each media file given: every ID3v2 frame
mutagen reads, in mutagen's order, each field under mutagen's own name, as
the shared corpus's frames files hold them (its README describes the
format).  mutagen makes the truth; the tests do not need it.

    /usr/bin/python3 tests/data/corpus/make_frames.py tests/data/corpus/*.mp3

A file without an ID3v2 tag mutagen can read gets no frames file.  The
ID3v2.2 frames mutagen decodes and then drops, having no later identifier
to give them (CRM), are kept in `dropped_frames` when there are any.
"""
import base64
import enum
import json
import os
import sys

import mutagen
from mutagen.id3 import ID3, Frame
from mutagen.id3._tags import ID3Tags


def value(v):
    if isinstance(v, bytes):
        return {"base64": base64.b64encode(v).decode("ascii")}
    if isinstance(v, Frame):
        return frame(v)
    if isinstance(v, ID3Tags):
        # CHAP's and CTOC's embedded frames, in mutagen's order.
        return [frame(f) for f in v.values()]
    if isinstance(v, (list, tuple)):
        return [value(x) for x in v]
    if isinstance(v, bool) or v is None:
        return v
    if isinstance(v, enum.Enum) or isinstance(v, int):
        return int(v)
    if isinstance(v, float):
        return v
    return str(v)


def frame(f):
    out = {"id": f.FrameID}
    for fs in list(f._framespec) + list(getattr(f, "_optionalspec", [])):
        if hasattr(f, fs.name):
            out[fs.name] = value(getattr(f, fs.name))
    return out


# The frames mutagen's loading drops, recorded as it drops them.
dropped = []
_add = ID3Tags._add


def _add_noting_dropped(self, f, strict):
    if f._upgrade_frame() is None:
        dropped.append(f)
    return _add(self, f, strict)


ID3Tags._add = _add_noting_dropped


def main(paths):
    for path in paths:
        dropped.clear()
        try:
            tags = ID3(path, translate=False, load_v1=False)
        except mutagen.MutagenError:
            continue
        doc = {
            "file": os.path.basename(path),
            "version": "%d.%d.%d" % tuple(tags.version),
            "unsynchronised": bool(tags.f_unsynch),
            "extended_header": bool(tags.f_extended),
            "unknown_frames": len(tags.unknown_frames),
            "frames": [frame(f) for f in tags.values()],
        }
        if dropped:
            doc["dropped_frames"] = [frame(f) for f in dropped]
        with open(os.path.splitext(path)[0] + ".frames.json", "w", encoding="utf-8") as out:
            json.dump(doc, out, indent=1, sort_keys=True, ensure_ascii=False)
            out.write("\n")


if __name__ == "__main__":
    main(sys.argv[1:])
