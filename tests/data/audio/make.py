#!/usr/bin/python3
"""Makes the audio fixtures of tests/data/audio and their truth files.

    tests/data/audio/make.py [--truth-only]

Needs lame, ffmpeg (Debian packages lame and ffmpeg), python3-mutagen and
libtag1-dev (for TagLib's figures, through taglib_props.cpp), and g++.  The
files are short (1.5 to 3.5 s) and made from one synthetic signal: silence,
then a tone, then the tone with noise, so that a VBR encoder changes its
bitrate.  The cases that no Debian encoder writes (VBRI, layer I) and the
hostile ones are built here by the format from encoder output.

Each NAME.mp3 gets NAME.truth.json: the samples ffmpeg decodes
(`decoded_samples`, the truth a gapless reader meets), what `expect` of the
format facts the case is about, and the figures of TagLib 1.13 (Fast and
Accurate) and mutagen 1.46, for comparison.  --truth-only keeps the audio
files and rewrites the truth.
"""
import hashlib
import json
import os
import random
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, "/usr/lib/python3/dist-packages")
import mutagen  # noqa: E402
import mutagen.apev2  # noqa: E402
import mutagen.id3  # noqa: E402
import mutagen.mp3  # noqa: E402


def run(*args, **kw):
    return subprocess.run(args, check=True, capture_output=True, **kw)


def crc16(data, crc=0):
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def source_wav(path, rate=44100, seconds=3.5):
    expr = ("0.3*sin(2*PI*440*t)*gt(t,0.4)+0.06*(random(0)-0.5)*gt(t,1.6)|"
            "0.3*sin(2*PI*660*t)*gt(t,0.4)+0.06*(random(1)-0.5)*gt(t,2.4)")
    run("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
        f"aevalsrc=exprs='{expr}':s={rate}:d={seconds}", "-c:a", "pcm_s16le", path)


def lame(wav, out, *opts):
    run("lame", "--quiet", *opts, wav, out)


def ffmpeg_enc(wav, out, *opts):
    run("ffmpeg", "-v", "error", "-y", "-i", wav, *opts, out)


def id3v2_tag(title):
    """A small ID3v2.4 tag with a title, as mutagen writes it."""
    with tempfile.NamedTemporaryFile(suffix=".mp3") as t:
        tag = mutagen.id3.ID3()
        tag.add(mutagen.id3.TIT2(encoding=3, text=[title]))
        tag.save(t.name, v2_version=4, padding=lambda info: 64)
        return open(t.name, "rb").read()


def strip_id3v2(data):
    if data[:3] != b"ID3":
        return data
    size = 0
    for b in data[6:10]:
        size = size << 7 | b
    return data[10 + size:]


def header_frame(data):
    """Offset of the first frame and of its Xing/Info field."""
    i = data.index(b"\xff")
    for tag in (b"Xing", b"Info"):
        j = data.find(tag, i, i + 64)
        if j >= 0:
            return i, j
    raise ValueError("no Xing/Info")


def fix_lame_crc(data, start, xing):
    """Rewrites the LAME extension's CRC after an edit of its frame."""
    lame_at = xing + 120
    if data[lame_at:lame_at + 4] in (b"LAME", b"Lavc", b"Lavf"):
        crc_at = lame_at + 34
        data[crc_at:crc_at + 2] = struct.pack(">H", crc16(data[start:crc_at]))


def frames_of(data):
    """Every frame of an MPEG-1 layer III stream, by its header."""
    rates = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320]
    out, i = [], 0
    while i + 4 <= len(data) and data[i] == 0xFF:
        br = rates[data[i + 2] >> 4] * 1000
        n = 144 * br // 44100 + ((data[i + 2] >> 1) & 1)
        out.append(bytes(data[i:i + n]))
        i += n
    return out


def make_vbri(headerless):
    """A VBRI frame (MPEG-1 layer III, 32 kb/s, as encoders of that header
    write it) in front of a headerless VBR stream."""
    frames = frames_of(headerless)
    frame = bytearray(104)
    frame[0:4] = b"\xff\xfb\x10\x44"
    entries, per = 10, max(1, len(frames) // 10)
    toc = [sum(len(f) for f in frames[k * per:(k + 1) * per]) for k in range(entries)]
    total = 104 + sum(len(f) for f in frames)
    hdr = b"VBRI" + struct.pack(">HHHIIHHHH", 1, 576, 75, total, len(frames), entries, 1, 2, per)
    hdr += b"".join(struct.pack(">H", t) for t in toc)
    frame[36:36 + len(hdr)] = hdr
    return bytes(frame) + b"".join(frames)


def make_layer1(seconds=1.5):
    """MPEG-1 layer I at 128 kb/s, 44.1 kHz stereo: frames of silence (every
    allocation 0), padded to keep the rate as encoders pad them."""
    count = int(seconds * 44100 / 384)
    out, rest = bytearray(), 0
    for _ in range(count):
        rest += 12 * 128000 % 44100
        pad = rest >= 44100
        if pad:
            rest -= 44100
        n = (12 * 128000 // 44100 + pad) * 4
        frame = bytearray(n)
        frame[0:4] = bytes([0xFF, 0xFF, 0x40 | (pad << 1), 0x00])
        out += frame
    return bytes(out)


def ape_tag(path):
    tag = mutagen.apev2.APEv2()
    tag["Title"] = "a title in APEv2"
    tag["Artist"] = "an artist"
    tag.save(path)


def id3v1_append(path):
    with open(path, "ab") as f:
        f.write(b"TAG" + b"v1 title".ljust(30, b"\0") + b"v1 artist".ljust(30, b"\0") + b"\0" * 30 +
                b"2026" + b"\0" * 28 + b"\0\x05" + b"\x11")


def lyrics3v2_append(path):
    body = b"LYRICSBEGIN" + b"IND00003110" + b"LYR00011[00:01]la la"
    with open(path, "ab") as f:
        f.write(body + b"%06d" % len(body) + b"LYRICS200")


def id3v24_footer_append(path):
    frame_body = b"\x03" + b"appended tag"
    frame = b"TIT2" + bytes([0, 0, 0, len(frame_body)]) + b"\0\0" + frame_body
    size = len(frame)
    ss = bytes([(size >> 21) & 0x7F, (size >> 14) & 0x7F, (size >> 7) & 0x7F, size & 0x7F])
    with open(path, "ab") as f:
        f.write(b"ID3\x04\x00\x10" + ss + frame + b"3DI\x04\x00\x10" + ss)


def make_all(tmp):
    wav = os.path.join(tmp, "src.wav")
    source_wav(wav)
    wav22 = os.path.join(tmp, "src22.wav")
    source_wav(wav22, 22050)
    wav_short = os.path.join(tmp, "src-short.wav")
    source_wav(wav_short, 44100, 1.5)
    wav8 = os.path.join(tmp, "src8.wav")
    source_wav(wav8, 8000)
    out = lambda name: os.path.join(HERE, name)  # noqa: E731

    lame(wav, out("vbr-xing.mp3"), "-V5")
    lame(wav, out("vbr-noxing.mp3"), "-V5", "-t")
    lame(wav, out("cbr128-info.mp3"), "-b128")
    lame(wav, out("cbr128-noinfo.mp3"), "-b128", "-t")
    lame(wav, out("abr96.mp3"), "--abr", "96")
    lame(wav, out("mono-cbr64.mp3"), "-m", "m", "-b64")
    lame(wav, out("stereo-cbr96.mp3"), "-m", "s", "-b96")
    lame(wav22, out("mpeg2-mono-vbr.mp3"), "-m", "m", "-V7")
    lame(wav22, out("mpeg2-cbr48-noinfo.mp3"), "-b48", "-t")
    lame(wav8, out("mpeg25-mono-cbr16.mp3"), "-m", "m", "-b16")
    lame(wav8, out("mpeg25-vbr-noxing.mp3"), "-V6", "-t")
    ffmpeg_enc(wav, out("ffmpeg-cbr128.mp3"), "-c:a", "libmp3lame", "-b:a", "128k")
    ffmpeg_enc(wav, out("ffmpeg-vbr.mp3"), "-c:a", "libmp3lame", "-q:a", "5")
    ffmpeg_enc(wav, out("layer2-128.mp3"), "-c:a", "mp2", "-b:a", "128k", "-f", "mp2")

    # An ID3v2 tag in front, and junk (with a false sync) between it and the audio.
    audio = open(out("cbr128-info.mp3"), "rb").read()
    rnd = random.Random(29)
    junk = bytes(rnd.randrange(256) for _ in range(700)) + b"\xff\xfb\x90\x64" + bytes(300)
    open(out("junk-before.mp3"), "wb").write(id3v2_tag("junk follows") + junk + audio)

    # Trailing tags.
    base = open(out("cbr128-noinfo.mp3"), "rb").read()
    for name, steps in (("tail-id3v1.mp3", [id3v1_append]),
                        ("tail-apev2.mp3", [ape_tag]),
                        ("tail-apev2-id3v1.mp3", [id3v1_append, ape_tag]),
                        ("tail-lyrics3-id3v1.mp3", [lyrics3v2_append, id3v1_append]),
                        ("tail-id3v24-footer.mp3", [id3v24_footer_append])):
        open(out(name), "wb").write(id3v2_tag(name) + base)
        for step in steps:
            step(out(name))

    # Built by the format.
    open(out("vbri-32k.mp3"), "wb").write(make_vbri(open(out("vbr-noxing.mp3"), "rb").read()))
    open(out("layer1-128.mp3"), "wb").write(make_layer1())

    # Hostile headers, from the VBR file with Xing and LAME tag.
    vbr = open(out("vbr-xing.mp3"), "rb").read()
    start, x = header_frame(vbr)

    def edited(name, edit, fix_crc=True):
        d = bytearray(vbr)
        edit(d)
        if fix_crc:
            fix_lame_crc(d, start, x)
        open(out(name), "wb").write(d)

    edited("hostile-xing-zero-frames.mp3", lambda d: d.__setitem__(slice(x + 8, x + 12), b"\0\0\0\0"))
    edited("hostile-xing-frames-huge.mp3",
           lambda d: d.__setitem__(slice(x + 8, x + 12), struct.pack(">I", 0x00FFFFFF)))
    edited("hostile-xing-bytes-past-end.mp3",
           lambda d: d.__setitem__(slice(x + 12, x + 16), struct.pack(">I", 4 * len(vbr))))
    edited("hostile-xing-garbage.mp3",
           lambda d: d.__setitem__(slice(x + 4, x + 120), b"\0\0\0\x0f" + bytes(rnd.randrange(256) for _ in range(112))),
           fix_crc=False)
    edited("hostile-lame-crc.mp3", lambda d: d.__setitem__(x + 120 + 34, d[x + 120 + 34] ^ 0xFF), fix_crc=False)

    # A CBR file whose header says Xing, with no LAME extension.
    lame(wav_short, out("cbr320-xing.mp3"), "-b320")
    d = bytearray(open(out("cbr320-xing.mp3"), "rb").read())
    s, x = header_frame(d)
    d[x:x + 4] = b"Xing"
    d[x + 120:x + 156] = bytes(36)
    open(out("cbr320-xing.mp3"), "wb").write(d)


def make_short(tmp):
    """short/: streams of one and two frames, the whole file (lame -t, and
    ffmpeg with its ID3v2 tag and without a Xing frame), one with an ID3v1
    block behind it."""
    os.makedirs(os.path.join(HERE, "short"), exist_ok=True)
    out = lambda name: os.path.join(HERE, "short", name)  # noqa: E731
    wav = os.path.join(tmp, "src-5ms.wav")
    source_wav(wav, 44100, 0.005)
    lame(wav, out("lame-two-frames.mp3"), "-t", "-b128")
    run("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100",
        "-frames:a", "1", "-c:a", "libmp3lame", "-b:a", "128k", "-write_xing", "0", out("ffmpeg-one-frame.mp3"))
    data = open(out("lame-two-frames.mp3"), "rb").read()
    open(out("lame-two-frames-id3v1.mp3"), "wb").write(data)
    id3v1_append(out("lame-two-frames-id3v1.mp3"))


def decoded_samples(path):
    probe = json.loads(run("ffprobe", "-v", "error", "-show_streams", "-of", "json", path).stdout)
    st = probe["streams"][0]
    pcm = run("ffmpeg", "-v", "error", "-i", path, "-f", "s16le", "-c:a", "pcm_s16le", "-").stdout
    return len(pcm) // (2 * int(st["channels"])), st


def mutagen_info(path):
    try:
        i = mutagen.mp3.MP3(path).info
    except Exception as e:  # what mutagen says is the figure
        return {"error": str(e)}
    mode = {0: "unknown", 1: "CBR", 2: "VBR", 3: "ABR"}[int(i.bitrate_mode)]
    return {"length": round(i.length, 6), "bitrate": i.bitrate, "sample_rate": i.sample_rate,
            "channels": i.channels, "bitrate_mode": mode, "encoder_info": i.encoder_info,
            "track_gain": i.track_gain, "track_peak": i.track_peak, "album_gain": i.album_gain,
            "sketchy": i.sketchy, "version": i.version, "layer": i.layer}


def truth(names, taglib):
    lines = run(taglib, *[os.path.join(HERE, n) for n in names]).stdout.decode().splitlines()
    for name, tl in zip(names, lines):
        path = os.path.join(HERE, name)
        data = open(path, "rb").read()
        samples, st = decoded_samples(path)
        t = {"file": name, "size": len(data), "sha256": hashlib.sha256(data).hexdigest(),
             "decoded_samples": samples,
             "ffprobe": {"codec": st["codec_name"], "sample_rate": int(st["sample_rate"]),
                         "channels": int(st["channels"]), "channel_layout": st.get("channel_layout"),
                         "bit_rate": int(st["bit_rate"]) if "bit_rate" in st else None},
             "taglib": json.loads(tl), "mutagen": mutagen_info(path)}
        with open(os.path.join(HERE, name[:-4] + ".truth.json"), "w") as f:
            json.dump(t, f, indent=1, sort_keys=True)
            f.write("\n")


def corpus_decoded():
    """The samples ffmpeg decodes from each MP3 of ../shared/corpus (0 for
    none), when the corpus is there: corpus-decoded.json."""
    corpus = os.path.join(HERE, "..", "..", "..", "..", "shared", "corpus")
    if not os.path.isdir(corpus):
        return
    out = {}
    for name in sorted(n for n in os.listdir(corpus) if n.endswith(".mp3")):
        try:
            out[name] = decoded_samples(os.path.join(corpus, name))[0]
        except (subprocess.CalledProcessError, IndexError, KeyError):
            out[name] = 0
    with open(os.path.join(HERE, "corpus-decoded.json"), "w") as f:
        json.dump(out, f, indent=1, sort_keys=True)
        f.write("\n")


def main():
    with tempfile.TemporaryDirectory() as tmp:
        if "--truth-only" not in sys.argv:
            make_all(tmp)
            make_short(tmp)
        taglib = os.path.join(tmp, "taglib_props")
        flags = run("pkg-config", "--cflags", "--libs", "taglib").stdout.decode().split()
        run("g++", "-O1", "-o", taglib, os.path.join(HERE, "taglib_props.cpp"), *flags)
        names = sorted(n for n in os.listdir(HERE) if n.endswith(".mp3"))
        truth(names, taglib)
    corpus_decoded()


if __name__ == "__main__":
    main()
