// The audio reader (zorid3/audio.hpp, zorid3/mpeg.hpp): the encoder-made
// files of tests/data/audio against the samples ffmpeg decodes from them, a
// long headerless VBR stream built here, the reads it costs, and hostile
// streams.
#include <zorid3tag.hpp>

#include "builder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

const fs::path audio_dir = fs::path(ZORID3_TEST_DATA) / "audio";

Bytes slurp(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

zorid3::byte_view view(const Bytes &b) { return zorid3::byte_view(b.data(), b.size()); }

// The audio of a file on disk, as a scan reads it: read_tags, then the audio.
std::optional<zorid3::audio_properties> audio_of(const fs::path &p, zorid3::audio_options options = {}) {
    std::error_code ec;
    std::vector<unsigned char> scratch, buf;
    const zorid3::file_tags tags = zorid3::read_tags(p.c_str(), scratch, ec);
    EXPECT_FALSE(ec) << p;
    const int fd = ::open(p.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    auto a = zorid3::read_audio(fd, tags, buf, ec, options);
    ::close(fd);
    EXPECT_FALSE(ec) << p;
    return a;
}

std::vector<std::string> phrases(const zorid3::finding_set &f) {
    std::vector<std::string> out;
    f.each([&](zorid3::finding x) { out.emplace_back(zorid3::finding_name(x)); });
    return out;
}

// What each file is about, beyond its decoded length.  `samples` departs
// from ffmpeg's count where the reader is right and ffmpeg is not, or where
// the header is not trusted (and says so).
struct expectation {
    const char *header;    // vbr_header_name
    const char *mode;      // bitrate_mode_name
    uint32_t bitrate;      // 0: the average, not checked here
    std::vector<std::string> findings;
    int64_t samples = -1;  // -1: ffmpeg's decoded count
};

const std::string zero_frames = "header counts 0 frames, not trusted";
const std::string past_end = "header's byte count passes the end of the audio, not trusted";
const std::string out_of_range = "header's counts give a bitrate outside the format's range, not trusted";
const std::string bad_crc = "LAME tag CRC does not match";

const std::map<std::string, expectation> &expectations() {
    static const std::map<std::string, expectation> e = {
        {"abr96.mp3", {"Xing", "ABR", 0, {}}},
        {"cbr128-info.mp3", {"Info", "CBR", 128000, {}}},
        {"cbr128-noinfo.mp3", {"none", "CBR", 128000, {}}},
        // A CBR stream whose header says Xing and has no LAME extension.
        {"cbr320-xing.mp3", {"Xing", "CBR", 320000, {}}},
        {"ffmpeg-cbr128.mp3", {"Info", "CBR", 128000, {}}},
        {"ffmpeg-vbr.mp3", {"Xing", "VBR", 0, {}}},
        {"hostile-lame-crc.mp3", {"Xing", "VBR", 0, {bad_crc}}},
        // The untrusted headers: every frame counted, no delay taken off
        // (ffmpeg trusts the LAME extension's delay all the same).
        {"hostile-xing-bytes-past-end.mp3", {"Xing", "VBR", 0, {past_end}, 135 * 1152}},
        {"hostile-xing-frames-huge.mp3", {"Xing", "VBR", 0, {out_of_range}, 135 * 1152}},
        {"hostile-xing-garbage.mp3", {"Xing", "VBR", 0, {bad_crc, past_end}, 135 * 1152}},
        {"hostile-xing-zero-frames.mp3", {"Xing", "VBR", 0, {zero_frames}, 135 * 1152}},
        // ffmpeg decodes a frame out of the junk and never sees the Info
        // header behind it; the stream is cbr128-info.mp3's.
        {"junk-before.mp3", {"Info", "CBR", 128000, {"junk before the first frame"}, 154350}},
        {"layer1-128.mp3", {"none", "CBR", 128000, {}}},
        {"layer2-128.mp3", {"none", "CBR", 128000, {}}},
        {"mono-cbr64.mp3", {"Info", "CBR", 64000, {}}},
        {"mpeg2-cbr48-noinfo.mp3", {"none", "CBR", 48000, {}}},
        {"mpeg2-mono-vbr.mp3", {"Xing", "VBR", 0, {}}},
        {"mpeg25-mono-cbr16.mp3", {"none", "CBR", 16000, {}}},
        {"mpeg25-vbr-noxing.mp3", {"none", "VBR", 0, {}}},
        {"stereo-cbr96.mp3", {"Info", "CBR", 96000, {}}},
        {"tail-apev2-id3v1.mp3", {"none", "CBR", 128000, {}}},
        {"tail-apev2.mp3", {"none", "CBR", 128000, {}}},
        {"tail-id3v1.mp3", {"none", "CBR", 128000, {}}},
        {"tail-id3v24-footer.mp3", {"none", "CBR", 128000, {}}},
        {"tail-lyrics3-id3v1.mp3", {"none", "CBR", 128000, {}}},
        {"vbr-noxing.mp3", {"none", "VBR", 0, {}}},
        {"vbr-xing.mp3", {"Xing", "VBR", 0, {}}},
        {"vbri-32k.mp3", {"VBRI", "VBR", 0, {}}},
    };
    return e;
}

// Every file: the decoded length to the sample, the format as ffprobe
// reads it, the audio's bytes (the trailing tags left out), and the header,
// bitrate and findings the case is about.
TEST(Audio, EncodedFilesMatchTheDecodedLength) {
    unsigned checked = 0;
    for (const auto &entry : fs::directory_iterator(audio_dir)) {
        if (entry.path().extension() != ".mp3") continue;
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        const auto found = expectations().find(name);
        ASSERT_NE(found, expectations().end()) << "a file without an expectation";
        const expectation &x = found->second;
        std::ifstream tf(audio_dir / (name.substr(0, name.size() - 4) + ".truth.json"));
        const nlohmann::json truth = nlohmann::json::parse(tf);

        const auto a = audio_of(entry.path());
        ASSERT_TRUE(a.has_value());
        const int64_t want = x.samples >= 0 ? x.samples : truth["decoded_samples"].get<int64_t>();
        EXPECT_EQ(int64_t(a->samples), want);
        EXPECT_FALSE(a->estimated);
        EXPECT_EQ(a->sample_rate, truth["ffprobe"]["sample_rate"].get<uint32_t>());
        EXPECT_EQ(a->channels, truth["ffprobe"]["channels"].get<unsigned>());
        EXPECT_EQ(zorid3::vbr_header_name(a->vbr_header), x.header);
        EXPECT_EQ(zorid3::bitrate_mode_name(a->bitrate_mode), x.mode);
        if (x.bitrate != 0) {
            EXPECT_EQ(a->bitrate, x.bitrate);
        } else {
            EXPECT_TRUE(a->bitrate > 8000 && a->bitrate < 320000) << a->bitrate;
        }
        EXPECT_EQ(phrases(a->findings), x.findings);
        // The audio ends where the trailing tags begin: lame's stream bytes
        // (or, untagged, the file) are the audio's.
        if (name.rfind("tail-", 0) == 0) {
            EXPECT_EQ(a->audio_bytes, fs::file_size(audio_dir / "cbr128-noinfo.mp3"));
        }
        ++checked;
    }
    EXPECT_EQ(checked, expectations().size());
}

// The format facts of a few: versions, layers, modes, the LAME extension.
TEST(Audio, FormatFactsAndTheLameExtension) {
    const auto v = audio_of(audio_dir / "vbr-xing.mp3");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->version, zorid3::mpeg::version::mpeg1);
    EXPECT_EQ(v->layer, 3u);
    EXPECT_EQ(v->channel_mode, zorid3::mpeg::channel_mode::joint_stereo);
    EXPECT_EQ(v->encoder(), "LAME3.100");
    EXPECT_EQ(v->encoder_delay, 576u);
    EXPECT_EQ(v->encoder_padding, 594u);
    EXPECT_EQ(v->frames, 135u);
    ASSERT_TRUE(v->lame);
    EXPECT_TRUE(v->lame->crc_ok);
    EXPECT_EQ(v->lame->vbr_method, 4u);  // -V: the new VBR routine
    EXPECT_EQ(v->lame->source_sample_rate, 44100u);
    ASSERT_TRUE(v->xing && v->xing->toc && v->xing->bytes);
    EXPECT_EQ(*v->xing->bytes, v->audio_bytes);
    ASSERT_TRUE(v->gain.track_gain.has_value());  // lame's default analysis
    EXPECT_EQ(v->gain.track_gain, v->lame->track_gain);

    const auto m2 = audio_of(audio_dir / "mpeg2-mono-vbr.mp3");
    ASSERT_TRUE(m2);
    EXPECT_EQ(m2->version, zorid3::mpeg::version::mpeg2);
    EXPECT_EQ(m2->channel_mode, zorid3::mpeg::channel_mode::mono);
    EXPECT_EQ(m2->first.samples(), 576u);
    const auto m25 = audio_of(audio_dir / "mpeg25-mono-cbr16.mp3");
    ASSERT_TRUE(m25);
    EXPECT_EQ(m25->version, zorid3::mpeg::version::mpeg25);
    EXPECT_EQ(m25->sample_rate, 8000u);
    const auto st = audio_of(audio_dir / "stereo-cbr96.mp3");
    ASSERT_TRUE(st);
    EXPECT_EQ(st->channel_mode, zorid3::mpeg::channel_mode::stereo);
    const auto l2 = audio_of(audio_dir / "layer2-128.mp3");
    ASSERT_TRUE(l2);
    EXPECT_EQ(l2->layer, 2u);
    const auto l1 = audio_of(audio_dir / "layer1-128.mp3");
    ASSERT_TRUE(l1);
    EXPECT_EQ(l1->layer, 1u);
    EXPECT_EQ(l1->first.samples(), 384u);

    const auto vbri = audio_of(audio_dir / "vbri-32k.mp3");
    ASSERT_TRUE(vbri && vbri->vbri);
    EXPECT_EQ(vbri->first.bitrate, 32000u);
    EXPECT_EQ(vbri->vbri->version, 1u);
    EXPECT_EQ(vbri->vbri->delay, 576u);
    EXPECT_EQ(vbri->vbri->toc.size(), 10u);
    EXPECT_EQ(vbri->frames, vbri->vbri->frames);

    const auto junk = audio_of(audio_dir / "junk-before.mp3");
    ASSERT_TRUE(junk);
    EXPECT_EQ(junk->audio_bytes, fs::file_size(audio_dir / "cbr128-info.mp3"));
}

// A Xing header whose own figures agree (frames against bytes) but whose
// frame count is far below the file's: the bitrate the file's bytes give is
// outside the format's range, so the header is not trusted and the frames
// are counted; the bitrate given is the stream's, in range.
TEST(Audio, AHeaderThatUndercountsTheFileIsNotTrusted) {
    const Bytes file = slurp(audio_dir / "vbr-xing.mp3");
    const char xing[] = "Xing";
    const auto at = std::search(file.begin(), file.end(), xing, xing + 4) - file.begin();
    ASSERT_LT(size_t(at), file.size());
    const auto put32 = [](Bytes &b, size_t i, uint32_t v) {
        for (int k = 0; k < 4; ++k) b[i + k] = static_cast<unsigned char>(v >> (24 - 8 * k));
    };
    struct edit {
        uint32_t frames, bytes;
    };
    for (const edit e : {edit{10, 4000}, edit{1, 500}, edit{20, 10000}}) {
        SCOPED_TRACE(std::to_string(e.frames) + " frames, " + std::to_string(e.bytes) + " bytes");
        Bytes b = file;
        put32(b, size_t(at) + 8, e.frames);
        put32(b, size_t(at) + 12, e.bytes);
        for (bool exact : {false, true}) {
            std::error_code ec;
            const auto a = zorid3::read_audio(view(b), ec, {exact});
            ASSERT_TRUE(a);
            EXPECT_TRUE(a->findings.has(zorid3::finding::header_bitrate_out_of_range));
            EXPECT_EQ(a->frames, 135u);
            EXPECT_GE(a->bitrate, a->first.min_bitrate());
            EXPECT_LE(a->bitrate, a->first.max_bitrate());
        }
    }
}

// A trailing tag counts where its start is found where its size says: the
// lame stream of cbr128-noinfo.mp3 with a trailer whose size claims all of
// the file but 2,000 bytes keeps all of its audio, with a finding; one
// whose start is there (an APEv2 tag without its header, as some writers
// leave it: mutagen's with the header cut off) is not audio.
TEST(Audio, TrailingTagsCountWhereTheirStartIsFound) {
    const Bytes base = slurp(audio_dir / "cbr128-noinfo.mp3");
    std::error_code ec;
    const auto plain = zorid3::read_audio(view(base), ec);
    ASSERT_TRUE(plain);
    const uint32_t claim = uint32_t(base.size() - 2000);
    const auto le32 = [](uint32_t v) {
        return Bytes{static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                     static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    };
    const auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const auto text = [](const char *t) { return Bytes(t, t + std::strlen(t)); };
    // An APEv2 footer, with and without the flag of a header.
    const auto ape_footer = [&](uint32_t bytes, uint32_t items, uint32_t flags) {
        return cat({text("APETAGEX"), le32(2000), le32(bytes), le32(items), le32(flags), Bytes(8, 0)});
    };
    char lyrics_size[8];
    std::snprintf(lyrics_size, sizeof lyrics_size, "%06u", claim - 15);
    const uint32_t id3_size = claim - 20;
    const Bytes synchsafe = {static_cast<unsigned char>(id3_size >> 21 & 0x7F), static_cast<unsigned char>(id3_size >> 14 & 0x7F),
                             static_cast<unsigned char>(id3_size >> 7 & 0x7F), static_cast<unsigned char>(id3_size & 0x7F)};
    const Bytes tagged = slurp(audio_dir / "tail-apev2.mp3");
    const char ape[] = "APETAGEX";
    const size_t header_at = size_t(std::search(tagged.begin(), tagged.end(), ape, ape + 8) - tagged.begin());
    ASSERT_LT(header_at, tagged.size());
    Bytes headerless = base;
    headerless.insert(headerless.end(), tagged.begin() + std::ptrdiff_t(header_at + 32), tagged.end());
    headerless[headerless.size() - 12 + 3] &= 0x7F;  // the footer's flags: no header

    struct row {
        const char *name;
        Bytes trailer;
    };
    const std::vector<row> rows = {
        {"APEv2 footer", ape_footer(claim, 3, 0x80000000u)},
        {"APEv2 footer without a header", ape_footer(claim, 3, 0)},
        {"Lyrics3v2 size", cat({text(lyrics_size), text("LYRICS200")})},
        {"ID3v2.4 footer", cat({text("3DI"), Bytes{4, 0, 0x10}, synchsafe})},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        const Bytes file = cat({base, r.trailer});
        for (bool exact : {false, true}) {
            const auto a = zorid3::read_audio(view(file), ec, {exact});
            ASSERT_TRUE(a);
            EXPECT_EQ(a->frames, plain->frames);
            EXPECT_EQ(a->audio_bytes, file.size());
            EXPECT_TRUE(a->findings.has(zorid3::finding::trailing_tag_not_found));
        }
    }
    const auto a = zorid3::read_audio(view(headerless), ec);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->audio_bytes, base.size());
    EXPECT_TRUE(a->findings.empty());
}

// The audio starts where the row of ID3v2 tags ends by their headers,
// whatever of it was read: through a descriptor with a read cap below a
// tag (the cover's bytes are not read, the tags behind it neither), and
// past a tag of a version no reader knows or a compressed ID3v2.2 tag, as
// from memory.  No junk before the first frame.
TEST(Audio, TheAudioStartsWhereTheTagsEndByTheirHeaders) {
    const Bytes audio = slurp(audio_dir / "cbr128-noinfo.mp3");
    std::error_code ec;
    const auto plain = zorid3::read_audio(view(audio), ec);
    ASSERT_TRUE(plain);
    const zt::Bytes cover = zt::tag_v24()
                                .frame("APIC", zt::apic(0, "image/jpeg", 3, {0}, zt::Bytes(150000, 0xD8)))
                                .padding(1024)
                                .bytes();
    const zt::Bytes small = zt::tag_v23().frame("TIT2", zt::text(0, "behind")).bytes();
    zt::Bytes unknown = zt::str("ID3");
    unknown.insert(unknown.end(), {5, 0, 0});
    zt::put_synchsafe(unknown, 100);
    unknown.resize(unknown.size() + 100, 0xFF);  // frame syncs no one should take for audio
    const zt::Bytes compressed = zt::tag_v22().flags(0x40).frame("TT2", zt::text(0, "packed")).padding(300).bytes();
    struct row {
        const char *name;
        std::vector<zt::Bytes> tags;
        size_t cap;
    };
    const std::vector<row> rows = {
        {"a cover above the cap", {cover}, 4096},
        {"a cover above the cap, a tag behind it", {cover, small}, 4096},
        {"a tag behind the one the cap stops", {small, cover, small}, 160000},
        {"an unknown version", {unknown}, zorid3::default_tag_cap},
        {"an unknown version, a tag behind it", {unknown, small}, zorid3::default_tag_cap},
        {"a compressed ID3v2.2 tag", {compressed}, zorid3::default_tag_cap},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        Bytes file;
        for (const zt::Bytes &t : r.tags) file.insert(file.end(), t.begin(), t.end());
        const uint64_t tags_end = file.size();
        file.insert(file.end(), audio.begin(), audio.end());
        const fs::path path = fs::temp_directory_path() / ("zorid3-audio-" + std::to_string(getpid()) + ".mp3");
        {
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char *>(file.data()), std::streamsize(file.size()));
        }
        std::vector<unsigned char> scratch, buf;
        const zorid3::tag_bytes tags = zorid3::read_tag_bytes(path.c_str(), scratch, ec, r.cap);
        ASSERT_FALSE(ec);
        EXPECT_EQ(tags.id3v2_end, tags_end);
        const int fd = ::open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        const auto from_fd = zorid3::read_audio(fd, tags, buf, ec);
        ::close(fd);
        fs::remove(path);
        const auto from_memory = zorid3::read_audio(view(file), ec);
        for (const auto &a : {from_fd, from_memory}) {
            ASSERT_TRUE(a);
            EXPECT_EQ(a->audio_offset, tags_end);
            EXPECT_EQ(a->frames, plain->frames);
            EXPECT_TRUE(a->findings.empty()) << phrases(a->findings).front();
        }
    }
}

// One or two frames make a file's audio when they end exactly where the
// audio does (short/: lame's and ffmpeg's shortest encodes, one with an
// ID3v1 block behind); the same frames with a byte behind them are no
// stream, four frames in a row not being there to confirm it.
TEST(Audio, OneOrTwoFramesThatEndTheAudio) {
    struct row {
        const char *name;
        uint64_t frames;
    };
    for (const row r : {row{"ffmpeg-one-frame.mp3", 1}, row{"lame-two-frames.mp3", 2}, row{"lame-two-frames-id3v1.mp3", 2}}) {
        SCOPED_TRACE(r.name);
        const fs::path path = audio_dir / "short" / r.name;
        const Bytes file = slurp(path);
        std::error_code ec;
        for (const auto &a : {audio_of(path), zorid3::read_audio(view(file), ec)}) {
            ASSERT_TRUE(a);
            EXPECT_EQ(a->frames, r.frames);
            EXPECT_EQ(a->samples, r.frames * 1152);
            EXPECT_EQ(a->bitrate, 128000u);
            EXPECT_TRUE(a->findings.empty());
        }
        Bytes more = file;
        more.insert(more.end() - (std::string(r.name).find("id3v1") != std::string::npos ? 128 : 0), 0);
        EXPECT_FALSE(zorid3::read_audio(view(more), ec));
    }
}

// ---- Streams built here -------------------------------------------------------------

// MPEG-1 layer III frames at 44.1 kHz, joint stereo, each of the bitrate
// index given, padded as encoders pad them; the data is zeros.
struct stream_builder {
    Bytes out;
    uint64_t rest = 0;
    void frame(unsigned index) {
        static const unsigned kbps[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
        const uint64_t num = 144ull * kbps[index] * 1000;
        rest += num % 44100;
        const bool pad = rest >= 44100;
        if (pad) rest -= 44100;
        const size_t n = size_t(num / 44100 + (pad ? 1 : 0));
        const size_t at = out.size();
        out.resize(at + n, 0);
        out[at] = 0xFF;
        out[at + 1] = 0xFB;
        out[at + 2] = static_cast<unsigned char>(index << 4 | (pad ? 2 : 0));
        out[at + 3] = 0x44;
    }
};

// A source that counts what is read of it.
struct counting_source {
    zorid3::byte_view bytes;
    unsigned reads = 0;
    uint64_t read_bytes = 0;
    size_t largest = 0;
    int read(uint64_t at, unsigned char *out, size_t n) {
        ++reads;
        read_bytes += n;
        largest = std::max(largest, n);
        if (at > bytes.size() || n > bytes.size() - at) return EIO;
        std::copy(bytes.data() + at, bytes.data() + at + n, out);
        return 0;
    }
};

// Reads the audio as a scan does, with the last 128 bytes that read_tags
// read in hand.
std::optional<zorid3::audio_properties> read_counted(counting_source &src, zorid3::audio_options options = {}) {
    zorid3::audio_place place;
    place.size = src.bytes.size();
    place.tail_at = place.size - std::min<uint64_t>(place.size, 128);
    place.tail = src.bytes.subview(size_t(place.tail_at));
    std::vector<unsigned char> buf;
    std::error_code ec;
    auto a = zorid3::read_audio(src, place, buf, ec, options);
    EXPECT_FALSE(ec);
    return a;
}

// Ninety seconds without a header, the bitrate changing every two
// seconds and jittering from frame to frame: the default estimate is
// within 2 % from three reads of 64 KB, never the whole file; the exact mode
// counts every frame.
TEST(Audio, LongHeaderlessVbrIsEstimatedFromThreeWindows) {
    stream_builder b;
    std::mt19937 rng(29);
    const unsigned sections[] = {9, 11, 7, 13, 10, 8, 12, 9};
    const unsigned frames = unsigned(90 * 44100 / 1152);
    for (unsigned i = 0; i < frames; ++i) {
        const unsigned base = sections[(i / 77) % 8];
        b.frame(base - 1 + unsigned(rng() % 3));
    }
    ASSERT_GT(b.out.size(), 1u << 20);

    counting_source est{view(b.out)};
    const auto a = read_counted(est);
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->estimated);
    EXPECT_EQ(a->bitrate_mode, zorid3::bitrate_mode::vbr);
    EXPECT_NEAR(double(a->frames), double(frames), 0.02 * frames);
    EXPECT_LE(est.reads, 3u);
    EXPECT_LE(est.largest, size_t(64) << 10);
    EXPECT_LT(est.read_bytes, b.out.size() / 4);

    counting_source exact{view(b.out)};
    const auto e = read_counted(exact, {true});
    ASSERT_TRUE(e);
    EXPECT_FALSE(e->estimated);
    EXPECT_EQ(e->frames, frames);
    EXPECT_EQ(e->samples, uint64_t(frames) * 1152);
    EXPECT_GE(exact.read_bytes, b.out.size());
    EXPECT_LE(exact.largest, size_t(64) << 10);
}

// A frame count header costs the head of the audio alone, whatever the
// file's length: one read.
TEST(Audio, AFrameCountCostsOneRead) {
    Bytes file = slurp(audio_dir / "vbr-xing.mp3");
    // Lengthened past a window by its frames again, the header's counts
    // made the file's: they are trusted.
    const Bytes once = file;
    const auto h = zorid3::mpeg::parse_header(view(once), 0);
    ASSERT_TRUE(h);
    uint32_t frames = 135;
    while (file.size() < (size_t(1) << 20)) {
        file.insert(file.end(), once.begin() + h->length(), once.end());
        frames += 135;
    }
    const char xing[] = "Xing";
    const size_t at = size_t(std::search(file.begin(), file.end(), xing, xing + 4) - file.begin());
    ASSERT_LT(at, file.size());
    for (int k = 0; k < 4; ++k) {
        file[at + 8 + k] = static_cast<unsigned char>(frames >> (24 - 8 * k));
        file[at + 12 + k] = static_cast<unsigned char>(uint32_t(file.size()) >> (24 - 8 * k));
    }
    counting_source src{view(file)};
    const auto a = read_counted(src);
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->findings.has(zorid3::finding::header_bitrate_out_of_range));  // (the LAME CRC no longer matches)
    EXPECT_EQ(a->frames, frames);
    EXPECT_EQ(src.reads, 1u);
    EXPECT_LE(src.read_bytes, size_t(64) << 10);
}

// Files without audio give none, and no error: a tag alone, zeros, random
// bytes, a run of JPEG markers (which read as frame headers), and a stream
// that stops after one frame header.
TEST(Audio, NoAudioIsNoError) {
    std::mt19937 rng(7);
    Bytes random(200000);
    for (auto &c : random) c = static_cast<unsigned char>(rng());
    Bytes markers;
    for (int i = 0; i < 4000; ++i) markers.insert(markers.end(), {0xFF, 0xE0, 0x00, 0x10, 0xFF, 0xE1});
    stream_builder one;
    one.frame(9);
    one.out.resize(100);  // cut inside its first frame, and nothing follows
    const Bytes tag_alone = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 10, 'T', 'I', 'T', '2', 0, 0, 0, 0, 0, 0};
    const std::vector<std::pair<const char *, Bytes>> cases = {
        {"empty", {}}, {"tag alone", tag_alone}, {"zeros", Bytes(100000, 0)}, {"random", random},
        {"JPEG markers", markers}, {"one cut frame", one.out},
    };
    for (const auto &[name, bytes] : cases) {
        std::error_code ec;
        EXPECT_FALSE(zorid3::read_audio(view(bytes), ec).has_value()) << name;
        EXPECT_FALSE(ec) << name;
    }
}

// Hostile streams: each gives an answer in bounded time, inside the file.
TEST(Audio, HostileStreams) {
    stream_builder b;
    for (int i = 0; i < 40; ++i) b.frame(9);
    const Bytes good = b.out;
    struct hostile {
        const char *name;
        Bytes bytes;
        uint64_t frames;  // what the reader should count
    };
    std::vector<hostile> cases;
    // The last frame cut by the end of the file: the whole ones are counted.
    Bytes cut = good;
    cut.resize(cut.size() - 200);
    cases.push_back({"last frame cut", cut, 40});
    // An APEv2 footer announcing more bytes than the file holds: not a tag.
    Bytes ape = good;
    const unsigned char footer[32] = {'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X', 0xD0, 7, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F,
                                      0, 0, 0, 0, 0, 0, 0, 0x80};
    ape.insert(ape.end(), footer, footer + 32);
    cases.push_back({"APEv2 past the start", ape, 40});
    // A Lyrics3v2 end with a size that is not digits.
    Bytes lyr = good;
    const char end[] = "12x456LYRICS200";
    lyr.insert(lyr.end(), end, end + 15);
    cases.push_back({"Lyrics3 size not digits", lyr, 40});
    // A footer of an ID3v2.4 tag larger than the file.
    Bytes foot = good;
    const unsigned char f3di[10] = {'3', 'D', 'I', 4, 0, 0x10, 0x7F, 0x7F, 0x7F, 0x7F};
    foot.insert(foot.end(), f3di, f3di + 10);
    cases.push_back({"ID3v2 footer past the start", foot, 40});
    // Junk in the middle: the frames on either side are counted.
    Bytes mid = good;
    mid.insert(mid.begin() + 417 * 20, 333, 0xFF);
    cases.push_back({"FF bytes mid-stream", mid, 40});
    for (const auto &c : cases) {
        std::error_code ec;
        const auto a = zorid3::read_audio(view(c.bytes), ec, {true});
        ASSERT_TRUE(a) << c.name;
        EXPECT_FALSE(ec) << c.name;
        EXPECT_NEAR(double(a->frames), double(c.frames), 1.0) << c.name;
        EXPECT_LE(a->audio_offset + a->audio_bytes, c.bytes.size()) << c.name;
    }
}

// Inputs the fuzz target found (tests/data/audio/hostile): an answer inside
// the file, in both modes, with no more frames than the bytes can hold at
// the format's lowest rate.
TEST(Audio, FuzzFindings) {
    unsigned n = 0;
    for (const auto &entry : fs::directory_iterator(audio_dir / "hostile")) {
        SCOPED_TRACE(entry.path().filename().string());
        const Bytes bytes = slurp(entry.path());
        for (bool exact : {false, true}) {
            std::error_code ec;
            const auto a = zorid3::read_audio(view(bytes), ec, {exact});
            EXPECT_FALSE(ec);
            if (!a) continue;
            EXPECT_LE(a->audio_offset + a->audio_bytes, bytes.size());
            zorid3::mpeg::frame_header slowest = a->first;
            slowest.bitrate_index = 1;
            slowest.bitrate = slowest.min_bitrate();
            slowest.padding = false;
            const uint64_t shortest = slowest.length() - slowest.slot();
            EXPECT_LE(a->frames * shortest, a->audio_bytes + shortest);
        }
        ++n;
    }
    EXPECT_GT(n, 0u);
}

// The corpus files with real audio (a quarter second of tone from each
// tagging tool, and other projects' test files): the length against the
// samples ffmpeg decodes (corpus-decoded.json, made by make.py), within one
// frame: ffmpeg decodes a last frame cut short, or a header frame it does
// not trust, and takes 529 samples of decoder delay off files with an Info
// header whatever it says.
TEST(Audio, SharedCorpusLengths) {
    const fs::path dir = ZORID3_SHARED_CORPUS;
    if (!fs::is_directory(dir)) GTEST_SKIP() << "no shared corpus";
    std::ifstream tf(audio_dir / "corpus-decoded.json");
    const nlohmann::json decoded = nlohmann::json::parse(tf);
    unsigned with_audio = 0;
    for (const auto &[name, samples] : decoded.items()) {
        SCOPED_TRACE(name);
        const auto a = audio_of(dir / name);
        if (samples.get<int64_t>() == 0) {
            EXPECT_FALSE(a.has_value());
            continue;
        }
        ASSERT_TRUE(a.has_value());
        ++with_audio;
        EXPECT_LE(std::llabs(int64_t(a->samples) - samples.get<int64_t>()), int64_t(a->first.samples()))
            << a->samples << " against " << samples;
    }
    EXPECT_GT(with_audio, 30u);
}

}  // namespace
