"""python3 -m zorid3tag FILE...: each file's properties, as zorid3-dump -p
prints them (KEY=value lines under the file's name), and one line on stderr
for each file that cannot be read.  Exit status: 0 when every file was read
(files without a tag included), 1 when some could not be, 2 for bad usage."""
import os
import sys

from . import read, scan


def _escaped(text: str) -> str:
    """Text as a terminal may show it: control characters (C0, DEL, C1) as
    \\xNN and \\u00NN escapes, the rest as it is."""
    out = []
    for ch in text:
        o = ord(ch)
        if o < 0x20 or o == 0x7F:
            out.append("\\x%02x" % o)
        elif 0x80 <= o < 0xA0:
            out.append("\\u%04x" % o)
        elif 0xDC80 <= o <= 0xDCFF:  # a byte of a path that is not UTF-8
            out.append("\\x%02x" % (o - 0xDC00))
        else:
            out.append(ch)
    return "".join(out)


def main(argv=None) -> int:
    args = sys.argv[1:] if argv is None else argv
    if not args or args[0] in ("-h", "--help"):
        print("usage: python3 -m zorid3tag FILE...\n"
              "Prints each file's properties as zorid3-dump -p does; folders are walked.",
              file=sys.stdout if args else sys.stderr)
        return 0 if args else 2
    out = sys.stdout
    status = 0
    for path, got in scan(args, jobs=1):
        name = _escaped(os.fsdecode(path))
        if isinstance(got, OSError):
            print(f"zorid3tag: {name}: cannot read: {got.strerror}", file=sys.stderr)
            status = 1
            continue
        if isinstance(got, BaseException):
            print(f"zorid3tag: {name}: {got}", file=sys.stderr)
            status = 1
            continue
        if got.unreadable is not None:  # as zorid3-dump: a line, status 1, and what the file holds
            print(f"zorid3tag: {name}: unreadable ID3v2 tag: {got.unreadable}", file=sys.stderr)
            status = 1
        props = got.properties
        if not props:
            continue
        lines = [name + ":"]
        for key, values in props.items():
            for v in values or [""]:
                lines.append(f"  {_escaped(key)}={_escaped(v)}")
        out.write("\n".join(lines) + "\n\n")
    return status


if __name__ == "__main__":
    sys.exit(main())
