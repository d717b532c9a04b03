// Writes the fuzzers' seed inputs: builder-made tags of every version, the
// tags at the start and end of the files of the fixtures, a frame of each
// kind for the kinds' target, and the first MPEG frames of encoder-made files.
//
//   zorid3_fuzz_seeds OUTDIR [DATADIR [FRAMESDIR]]
//
// Each seed in OUTDIR is an options byte and a parameter byte (see the fuzz
// targets) followed by the file's bytes.  From DATADIR (tests/data):
// - of each corpus/*.mp3 the ID3v2 tag and 16 bytes behind it, cut at 4 KiB,
//   and the ID3v1 block of its last 128 bytes (files named pub-* are never
//   read);
// - each kinds/*.id3 whole (a frame of every kind);
// - the first 4 KiB of audio/vbr-xing.mp3 and audio/vbri-32k.mp3 (Xing,
//   VBRI, LAME), with the options byte asking libzorid3meta for the audio;
// and into FRAMESDIR, for zorid3_fuzz_kinds (kind_ids.h), a frame of each
// identifier and version that these tags hold (the last written with data:
// the kinds fixtures' before the corpus's before the builder's), its data
// behind its identifier's index and its version's bits.
#include <dirent.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "builder.h"
#include "kind_ids.h"

#if ZORID3_HAVE_ZLIB
#include <zlib.h>
#endif

namespace {

using namespace zt;
using namespace std::literals;

// The last frame data of each identifier (by kind_ids(): its own, else
// the first of its kind) and version: {index, major} -> data.
using Frames = std::map<std::pair<size_t, unsigned>, Bytes>;

void collect_frames(const Bytes &tag, Frames &out) {
    const std::vector<zorid3::frame_id> &ids = kind_ids();
    zorid3::reader_scratch scratch;
    zorid3::frame_walk walk(zorid3::byte_view(tag.data(), tag.size()), scratch);
    zorid3::raw_frame f;
    while (walk.next(f)) {
        if (f.data.empty() || f.cut_short || f.pack != zorid3::packing::none || f.encryption_method >= 0) continue;
        // By its identifier as stored, else in the ID3v2.3 form, else the first of its kind.
        auto find = [&](auto same) {
            return size_t(std::find_if(ids.begin(), ids.end(), same) - ids.begin());
        };
        size_t index = find([&](zorid3::frame_id id) { return id == f.stored_id; });
        if (index == ids.size()) index = find([&](zorid3::frame_id id) { return id == f.id; });
        if (index == ids.size()) {
            const auto kind = zorid3::kind_of(f.id).kind;
            index = find([&](zorid3::frame_id id) { return zorid3::kind_of(id).kind == kind; });
        }
        if (index == ids.size() || index > 255) continue;  // control byte 0 picks it
        out[{index, f.major}].assign(f.data.begin(), f.data.end());
    }
}

// Where the seeds go, and the frames of the tags among them.
struct Out {
    std::string dir;
    Frames frames;
};

void write_seed(Out &to, const std::string &name, uint8_t options, uint8_t param, const Bytes &tag) {
    collect_frames(tag, to.frames);
    Bytes out = cat({{options, param}, tag});
    const std::string path = to.dir + "/" + name;
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(out.data(), 1, out.size(), f) != out.size()) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
    std::fclose(f);
}

void builder_seeds(Out &dir) {
    const Bytes png = cat({str("\x89PNG"), bytes({0, 0, 0, 13}), str("IHDR")});
    const Bytes utf16 = bytes({0xFF, 0xFE, 'T', 0, 'i', 0, 0xE9, 0, 0x3D, 0xD8, 0x00, 0xDE});
    const Bytes utf16be = bytes({0x00, 'A', 0x01, 0x00, 0x00, 'B'});
    const Bytes utf8 = bytes({'c', 'a', 'f', 0xC3, 0xA9, 0xC4, 0x80, 0xE2, 0x82, 0xAC});

    for (uint8_t major : {0, 1, 2}) {
        Bytes pic = cat({{0}, str("PNG"), {3}, str("desc"), {0}, png});
        write_seed(dir, "v2" + std::to_string(major) + "-frames", 0x00, 4,
                   Tag(major)
                       .frame("TT2", text(0, "Title"))
                       .frame("TP1", text(1, utf16))
                       .frame("TYE", text(0, "1999"))
                       .frame("COM", text(0, "engxx\0comment"sv))
                       .frame("PIC", pic)
                       .frame("CRM", str("owner\0x"sv))
                       .frame("TXX", text(3, utf8))
                       .padding(16)
                       .bytes());
    }
    write_seed(dir, "v23-frames", 0x02, 5,
               tag_v23()
                   .frame("TIT2", text(0, "Title"))
                   .frame("TPE1", text(1, utf16))
                   .frame("COMM", text(0, "eng\0comment"sv))
                   .frame("APIC", apic(0, "image/png", 3, str("cover\0"sv), png))
                   .frame("TXXX", text(0, str("desc\0value"sv)))
                   .frame("PRIV", str("owner\0data"sv))
                   .frame("TALB", text(3, utf8), 0x0080)
                   .padding(20)
                   .bytes());
    write_seed(dir, "v24-frames", 0x33, 7,
               tag_v24()
                   .flags(0x10)
                   .frame("TIT2", text(3, utf8))
                   .frame("TPE1", text(2, utf16be))
                   .frame("APIC", apic(1, "image/jpeg", 4, bytes({0xFF, 0xFE, 'd', 0, 0, 0}), png))
                   .frame("TCON", text(0, str("Rock\0Pop"sv)))
                   .frame("TDRC", text(0, "2024"), 0x0002)
                   .frame("TYER", text(4, "2024"))
                   .padding(10)
                   .bytes());
    write_seed(dir, "v24-exthdr", 0x00, 1,
               tag_v24().flags(0x40).raw(bytes({0, 0, 0, 6, 1, 0})).frame("TIT2", text(0, "x")).bytes());
    write_seed(dir, "v23-zero-size", 0x00, 0,
               tag_v23().frame("TIT2", {}).frame("TPE1", text(0, "a")).bytes());
    write_seed(dir, "v23-past-end", 0x00, 0,
               tag_v23().frame("TIT2", text(0, "Title"), 0, 11).bytes());
    write_seed(dir, "v24-flagged-past-end", 0x00, 0,
               tag_v24().frame("TIT2", text(0, "Title"), 0x0008, 4000).bytes());
    write_seed(dir, "v23-size-in-announced", 0x01, 2,
               cat({tag_v23().size(60).frame("TIT2", text(0, "Title")).padding(5).bytes(),
                    bytes({0xFF, 0xFB, 0x90, 0x00}), Bytes(64, 0x55)}));
    write_seed(dir, "v25", 0x00, 0, Tag(5).frame("TIT2", text(0, "Title")).bytes());
    write_seed(dir, "v23-short", 0x00, 0, bytes({'I', 'D', '3', 3, 0, 0, 0, 0, 0, 10, 'T', 'I'}));

    V1 v11{"Title", "Artist", "Album", "1999", "Comment", 7, 17};
    write_seed(dir, "v11", 0x00, 9, v11.bytes());
    V1 v10{"Title", "Artist", "Album", "1999", std::string(30, 'c'), 0, 255, false};
    write_seed(dir, "v10", 0x80, 3, v10.bytes());
    Bytes cut = v11.bytes();
    cut.resize(100);
    write_seed(dir, "v1-short", 0x00, 0, cut);
}

// A file that cannot be opened gives an empty result, just like an empty file. The size tests in
// corpus_seeds then write no seed for it.
Bytes read_file(const std::string &path) {
    Bytes b;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return b;
    // An int, because EOF must stay distinct from the byte 0xFF, which is common in audio data.
    int c;
    while ((c = std::fgetc(f)) != EOF) b.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
    return b;
}

// The files of `dir` whose names end in `ending`, sorted; pub-* left out.
std::vector<std::string> files_in(const std::string &dir, std::string_view ending) {
    DIR *d = opendir(dir.c_str());
    if (d == nullptr) {
        std::fprintf(stderr, "cannot read %s\n", dir.c_str());
        std::exit(1);
    }
    std::vector<std::string> names;
    while (dirent *e = readdir(d)) {
        const std::string name = e->d_name;
        if (name.size() > ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0 &&
            name.compare(0, 4, "pub-") != 0)
            names.push_back(name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

void frame_seeds(const std::string &dir, const Frames &frames) {
    Out to{dir, {}};
    const std::vector<zorid3::frame_id> &ids = kind_ids();
    for (const auto &[key, data] : frames) {
        const auto [index, major] = key;
        const std::array<char, 5> id = ids[index].chars();
        // Byte 1, bits 0-1: the major version as the kinds' target reads it.
        const uint8_t version = major == 4 ? 0 : major == 3 ? 1 : 2;
        write_seed(to, std::string(id.data()) + "-v2" + std::to_string(major), uint8_t(index), version, data);
    }
}

void data_seeds(Out &dir, const std::string &data) {
    const std::string corpus = data + "/corpus";
    for (const std::string &name : files_in(corpus, ".mp3")) {
        const Bytes b = read_file(corpus + "/" + name);
        const std::string stem = name.substr(0, name.size() - 4);
        if (b.size() >= 10 && b[0] == 'I' && b[1] == 'D' && b[2] == '3') {
            const size_t size = (size_t(b[6] & 0x7F) << 21) | (size_t(b[7] & 0x7F) << 14) |
                                (size_t(b[8] & 0x7F) << 7) | size_t(b[9] & 0x7F);
            const size_t keep = std::min({b.size(), 10 + size + 16, size_t(4096)});
            write_seed(dir, stem + "-v2", 0x00, 0, Bytes(b.begin(), b.begin() + long(keep)));
        }
        if (b.size() >= 128 && b[b.size() - 128] == 'T' && b[b.size() - 127] == 'A' &&
            b[b.size() - 126] == 'G')
            write_seed(dir, stem + "-v1", 0x00, 0, Bytes(b.end() - 128, b.end()));
    }
    const std::string kinds = data + "/kinds";
    for (const std::string &name : files_in(kinds, ".id3")) {
        const Bytes tag = read_file(kinds + "/" + name);
        write_seed(dir, name.substr(0, name.size() - 4), 0x00, 0, tag);
    }
    // libzorid3meta's options byte: bit 4 the audio, bit 5 its exact length.
    const std::pair<const char *, uint8_t> audio[] = {{"vbr-xing", 0x10}, {"vbri-32k", 0x20}};
    for (const auto &[stem, options] : audio) {
        Bytes b = read_file(data + "/audio/" + stem + ".mp3");
        if (b.empty()) {
            std::fprintf(stderr, "cannot read %s/audio/%s.mp3\n", data.c_str(), stem);
            std::exit(1);
        }
        b.resize(std::min(b.size(), size_t(4096)));
        write_seed(dir, std::string("audio-") + stem, options, 0, b);
    }
}

#if ZORID3_HAVE_ZLIB
Bytes be32(uint32_t v) {
    Bytes b;
    put_be(b, v, 4);
    return b;
}
Bytes synchsafe32(uint32_t v) {
    Bytes b;
    put_synchsafe(b, v);
    return b;
}

// A zlib stream of `n` bytes of text (an encoding byte, then 'a's).
Bytes bomb_stream(size_t n) {
    // The first byte is overwritten with the encoding, so n must be at least 1.
    Bytes plain(n, 'a');
    plain[0] = 0;
    // compressBound gives the worst case for the buffer; compress2 then sets size to the bytes
    // really used, and the resize cuts the rest off.
    uLongf size = compressBound(uLong(n));
    Bytes out(size);
    if (compress2(out.data(), &size, plain.data(), uLong(n), 9) != Z_OK) std::exit(1);
    out.resize(size);
    return out;
}

// Compressed frames that inflate to far more than their bytes: many small
// bombs that pass the budget together, one frame past the cap, and a
// chapter whose frames are bombs too (they count against the same budget).
void bomb_seeds(Out &dir) {
    const Bytes small = bomb_stream(60 << 10);
    Tag many(3);
    for (int i = 0; i < 24; ++i) many.frame("TXXX", cat({be32(60 << 10), small}), 0x0080);
    write_seed(dir, "v23-bombs", 0x00, 0, many.bytes());
    const Bytes large = bomb_stream(2 << 20);
    write_seed(dir, "v24-bomb-past-the-cap", 0x00, 3,
               Tag(4).frame("TIT2", cat({synchsafe32(2 << 20), large}), 0x0009).frame("TPE1", text(0, "after")).bytes());
    Tag inner(3);
    for (int i = 0; i < 6; ++i) inner.frame("TIT2", cat({be32(60 << 10), small}), 0x0080);
    const Bytes frames = inner.bytes();
    Tag outer(3);
    outer.frame("TXXX", cat({be32(60 << 10), small}), 0x0080)
        .frame("CHAP", cat({str("ch"), {0}, Bytes(16, 0), Bytes(frames.begin() + 10, frames.end())}));
    write_seed(dir, "v23-chapter-bombs", 0x00, 2, outer.bytes());
}
#endif

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: %s OUTDIR [DATADIR [FRAMESDIR]]\n", argv[0]);
        return 2;
    }
    Out out{argv[1], {}};
    builder_seeds(out);
#if ZORID3_HAVE_ZLIB
    bomb_seeds(out);
#endif
    if (argc >= 3) data_seeds(out, argv[2]);
    if (argc == 4) frame_seeds(argv[3], out.frames);
    return 0;
}
