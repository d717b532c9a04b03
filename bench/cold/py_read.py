"""The Python readers of the cold-cache benchmark: each path on standard
input (one a line) read as a scanner reads it, one line printed a file.

  py_read.py zorid3tag < paths     zorid3tag.read(path): properties and info
  py_read.py mutagen < paths       mutagen.File(path, easy=True): every key, and .info
"""
import sys


def main():
    which = sys.argv[1]
    out = []
    if which == "zorid3tag":
        import zorid3tag
        for line in sys.stdin:
            p = line.rstrip("\n")
            if not p:
                continue
            try:
                f = zorid3tag.read(p)
                props = f.properties
                info = f.info
            except Exception as e:  # one error line a file, as a scanner keeps going
                out.append(f"{p}\terror: {type(e).__name__}\n")
                continue
            out.append(f"{p}\t{props.get('TITLE', [''])[0]}\t{len(props)}\t"
                       f"{int(info.length * 1000) if info else -1}\n")
    elif which == "mutagen":
        import mutagen
        for line in sys.stdin:
            p = line.rstrip("\n")
            if not p:
                continue
            try:
                f = mutagen.File(p, easy=True)
                if f is None:
                    out.append(f"{p}\terror: not read\n")
                    continue
                props = {k: f[k] for k in f.keys()} if f.tags is not None else {}
            except Exception as e:
                out.append(f"{p}\terror: {type(e).__name__}\n")
                continue
            out.append(f"{p}\t{props.get('title', [''])[0]}\t{len(props)}\t{int(f.info.length * 1000)}\n")
    else:
        sys.exit(f"py_read.py: unknown reader {which}")
    sys.stdout.write("".join(out))


main()
