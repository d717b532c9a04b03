"""What the hostile-input benchmarks share (bench/hostile_tag.py,
bench/hostile_text.py): the ID3v2 size field, writing the files, and one
timed run of a reader."""
import os
import re
import subprocess
import time


def synchsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def write(directory, files):
    """Each (name, tag bytes) of `files` as DIRECTORY/NAME.mp3, with some
    "audio" behind the tag: [(name, path, tag bytes)]."""
    os.makedirs(directory, exist_ok=True)
    out = []
    for name, data in files:
        path = os.path.join(directory, name + ".mp3")
        with open(path, "wb") as f:
            f.write(data + bytes(1024))
        out.append((name, path, len(data)))
    return out


def run(cmd, cap_mb):
    """(seconds, peak resident KiB, exit code) of one run of `cmd` under
    /usr/bin/time -v; with `cap_mb`, its address space is limited to that."""
    cmd = ["/usr/bin/time", "-v"] + cmd
    if cap_mb:
        cmd = ["prlimit", "--as=%d" % (cap_mb << 20), "--"] + cmd
    start = time.perf_counter()
    p = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    seconds = time.perf_counter() - start
    m = re.search(r"Maximum resident set size \(kbytes\): (\d+)", p.stderr)
    return seconds, int(m.group(1)) if m else 0, p.returncode
