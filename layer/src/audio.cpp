// Where a file's audio lies and how long it plays (zorid3/audio.hpp): the
// frame walk, with the MPEG header reads it makes for every frame.
#include "file_io.hpp"
#include "mpeg_frames.hpp"
#include "zorid3/audio.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace zorid3 {

// ---- MPEG frame headers, read for every frame of the walk ----------------------------

namespace mpeg {

std::optional<frame_header> parse_header(byte_view v, size_t at) noexcept {
    std::optional<frame_header> out;
    if (!fits(v, at, 4)) return out;
    const uint32_t w = be_at(v, at, 4);
    if ((w & detail::sync_mask) != detail::sync_mask) return out;
    const unsigned ver = (w >> 19) & 3u, layer = (w >> 17) & 3u, rate = (w >> 12) & 15u, sr = (w >> 10) & 3u,
                   emph = w & 3u;
    if (ver == 1 || layer == 0 || rate == 15 || sr == 3 || emph == 2) return out;
    frame_header &h = out.emplace();
    h.version = ver == 3 ? version::mpeg1 : ver == 2 ? version::mpeg2 : version::mpeg25;
    h.layer = uint8_t(4 - layer);
    h.crc = ((w >> 16) & 1u) == 0;
    h.bitrate_index = uint8_t(rate);
    h.bitrate = uint32_t(tables::bitrates[h.row()][rate]) * 1000;
    h.sample_rate = tables::sample_rates[size_t(h.version)][sr];
    h.padding = ((w >> 9) & 1u) != 0;
    h.private_bit = ((w >> 8) & 1u) != 0;
    h.channel_mode = channel_mode((w >> 6) & 3u);
    h.mode_extension = uint8_t((w >> 4) & 3u);
    h.copyright = ((w >> 3) & 1u) != 0;
    h.original = ((w >> 2) & 1u) != 0;
    h.emphasis = mpeg::emphasis(emph);
    return out;
}

bool same_stream(const frame_header &a, const frame_header &b) noexcept {
    return a.version == b.version && a.layer == b.layer && a.sample_rate == b.sample_rate &&
           a.free_format() == b.free_format();
}

}  // namespace mpeg

std::string_view bitrate_mode_name(bitrate_mode m) noexcept {
    switch (m) {
    case bitrate_mode::cbr: return "CBR";
    case bitrate_mode::vbr: return "VBR";
    case bitrate_mode::abr: return "ABR";
    case bitrate_mode::unknown: break;
    }
    return "unknown";
}
std::string_view vbr_header_name(vbr_header h) noexcept {
    switch (h) {
    case vbr_header::xing: return "Xing";
    case vbr_header::info: return "Info";
    case vbr_header::vbri: return "VBRI";
    case vbr_header::none: break;
    }
    return "none";
}

namespace detail {

constexpr size_t audio_window = size_t(64) << 10;  // bytes of one read, and of the first frame's search
constexpr unsigned frames_in_a_row = 4;
constexpr uint32_t free_format_max = 640000;        // b/s: the fastest free-format stream looked for
constexpr size_t max_trailing_tags = 8;

static_assert(frames_in_a_row * 2881 < audio_window, "a window holds four frames of any stream");

// The big-endian word at `p` (four bytes there, checked by the caller), in
// one load.
inline uint32_t frame_word(const unsigned char *p) noexcept {
    uint32_t w;
    std::memcpy(&w, p, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    w = __builtin_bswap32(w);
#endif
    return w;
}

// The length of a frame of the stream, 0 when it cannot be told.
uint32_t frame_length(const mpeg::frame_header &h, uint32_t free_rate) noexcept {
    if (h.free_format() && free_rate == 0) return 0;
    const uint32_t n = h.length(free_rate);
    return n >= 4 ? n : 0;
}

// A free-format stream's bitrate, from the distance between the frame at
// `at` and the next header of the same stream; 0 when none follows.
inline uint32_t free_bitrate(byte_view buf, size_t at, const mpeg::frame_header &h) noexcept {
    const uint32_t k = h.samples() / 8 / h.slot();
    const size_t pad = h.padding ? h.slot() : 0;
    const size_t longest = size_t(k) * free_format_max / h.sample_rate * h.slot() + pad;
    const size_t shortest = size_t(k) * h.min_bitrate() / h.sample_rate * h.slot();
    for (size_t d = shortest; d <= longest && fits(buf, at + d, 4); ++d) {
        if (buf[at + d] != 0xFF) continue;
        const std::optional<mpeg::frame_header> n = mpeg::parse_header(buf, at + d);
        if (!n || !mpeg::same_stream(h, *n) || !n->free_format()) continue;
        const size_t base = (d - pad) / h.slot();
        return uint32_t((base * h.sample_rate + k - 1) / k);
    }
    return 0;
}

struct stream_at {
    size_t offset = 0;          // of its first frame, in the buffer
    mpeg::frame_header header;
    uint32_t free_rate = 0;
    size_t chain_end = 0;       // where the frames that confirmed it end
    unsigned chain_frames = 0;
    bool chain_varies = false;  // their bitrates differ
};

// A stream's frames told from their four header bytes alone, as
// mpeg::parse_header and mpeg::same_stream would tell them: the bits that
// stay the same within a stream (sync, version, layer, sample rate), no
// reserved bitrate or emphasis, and the length of each bitrate index.

stream_shape::stream_shape(const mpeg::frame_header &h, uint32_t free_rate) noexcept
    : slot_(h.slot()), free_rate_(free_rate), row_(h.row()) {
    const uint32_t ver = h.version == mpeg::version::mpeg1 ? 3u : h.version == mpeg::version::mpeg2 ? 2u : 0u;
    uint32_t sr = 0;
    while (sr < 2 && mpeg::tables::sample_rates[size_t(h.version)][sr] != h.sample_rate) ++sr;
    key_ = mpeg::detail::sync_mask | ver << 19 | uint32_t(4 - h.layer) << 17 | sr << 10;
    if (h.free_format()) {
        mpeg::frame_header f = h;
        f.padding = false;
        const uint32_t n = f.length(free_rate);
        free_len_ = n >= 4 ? n : 0;
    } else {
        lens_ = &mpeg::tables::frame_bytes[size_t(h.version)][size_t(h.layer - 1)][sr];
    }
}

uint32_t stream_shape::length(uint32_t w) const noexcept {
    if ((w & mask) != key_ || (w & 3u) == 2) return 0;
    const uint32_t i = (w >> 12) & 15u;
    const uint32_t base = lens_ != nullptr ? (*lens_)[i] : i == 0 ? free_len_ : 0;
    return base == 0 ? 0 : base + (((w >> 9) & 1u) ? slot_ : 0);
}


// The first place in `buf` from `from` on where a stream starts: four
// frames in a row, or frames that run to the end of a buffer that ends the
// audio.  `like`: only frames of that stream count.
std::optional<stream_at> find_stream(byte_view buf, size_t from, bool ends_audio,
                                            const mpeg::frame_header *like = nullptr,
                                            uint32_t like_free_rate = 0) noexcept {
    std::optional<stream_at> out;
    size_t pos = from;
    while (fits(buf, pos, 4)) {
        const void *sync = std::memchr(buf.data() + pos, 0xFF, buf.size() - 3 - pos);
        if (sync == nullptr) break;
        pos = size_t(static_cast<const unsigned char *>(sync) - buf.data());
        const std::optional<mpeg::frame_header> h = mpeg::parse_header(buf, pos);
        if (!h || (like != nullptr && !mpeg::same_stream(*like, *h))) {
            ++pos;
            continue;
        }
        const uint32_t rate = !h->free_format() ? 0 : like != nullptr ? like_free_rate : free_bitrate(buf, pos, *h);
        const stream_shape shape(*h, rate);
        unsigned n = 0;
        size_t p = pos;
        bool cut = false;  // the chain stopped at a frame that runs past the buffer
        bool varies = false;
        while (n < frames_in_a_row) {
            const uint32_t w = fits(buf, p, 4) ? be_at(buf, p, 4) : 0;
            const uint32_t len = shape.length(w);
            if (len == 0) break;
            if (!fits(buf, p, len)) {
                cut = true;
                break;
            }
            varies |= ((w >> 12) & 15u) != h->bitrate_index;
            p += len;
            ++n;
        }
        const bool to_end = ends_audio && n >= 1 && (p == buf.size() || (cut && n >= 2));
        if (n >= frames_in_a_row || to_end) {
            stream_at &s = out.emplace();
            s.offset = pos;
            s.header = *h;
            s.free_rate = rate;
            s.chain_end = p;
            s.chain_frames = n;
            s.chain_varies = varies;
            return out;
        }
        ++pos;
    }
    return out;
}

// What a walk over whole frames of one stream saw.
struct frame_tally {
    uint64_t frames = 0;
    uint64_t bytes = 0;
    uint32_t first_bitrate = 0;
    bool varies = false;        // not every frame had first_bitrate
    void add(uint32_t bitrate, uint32_t len) noexcept {
        if (frames == 0) first_bitrate = bitrate;
        else if (bitrate != first_bitrate) varies = true;
        ++frames;
        bytes += len;
    }
    void add(const frame_tally &o) noexcept {
        if (o.frames == 0) return;
        if (frames == 0) first_bitrate = o.first_bitrate;
        else if (o.first_bitrate != first_bitrate) varies = true;
        varies = varies || o.varies;
        frames += o.frames;
        bytes += o.bytes;
    }
};

// Walks the whole frames of the stream from `at`, resynchronising where a
// frame is lost; returns where the last whole frame ends.
inline size_t walk_frames(byte_view buf, size_t at, bool ends_audio, const mpeg::frame_header &like,
                          uint32_t free_rate, frame_tally &tally) noexcept {
    const stream_shape shape(like, free_rate);
    size_t p = at, done = at;
    // The counts stay in locals while the frames go by, the bitrate as its
    // index.
    uint64_t frames = 0, bytes = 0;
    uint32_t first_index = 16, first_word = 0;
    bool varies = false;
    const unsigned char *const d = buf.data();
    const size_t size = buf.size();
    for (;;) {
        while (p <= size && size - p >= 4) {
            const uint32_t w = frame_word(d + p);
            const uint32_t len = shape.length(w);
            if (len == 0 || len > size - p) break;
            const uint32_t index = (w >> 12) & 15u;
            if (first_index == 16) {
                first_index = index;
                first_word = w;
            }
            varies |= index != first_index;
            ++frames;
            bytes += len;
            p += len;
        }
        if (frames != 0) done = p;
        if (!fits(buf, p, 4)) break;
        const uint32_t len = shape.length(be_at(buf, p, 4));
        if (len != 0) break;  // cut by the buffer's end
        const std::optional<stream_at> next = find_stream(buf, p + 1, ends_audio, &like, free_rate);
        if (!next) break;
        p = next->offset;
    }
    if (frames != 0) {
        const uint32_t rate = shape.bitrate(first_word);
        if (tally.frames == 0) tally.first_bitrate = rate;
        else if (rate != tally.first_bitrate) varies = true;
        tally.varies = tally.varies || varies;
        tally.frames += frames;
        tally.bytes += bytes;
    }
    return done;
}

struct memory_source {
    byte_view bytes;
    int read(uint64_t at, unsigned char *out, size_t n) const noexcept {
        if (at > bytes.size() || n > bytes.size() - at) return EIO;
        if (n != 0) std::memcpy(out, bytes.data() + at, n);
        return 0;
    }
};

struct fd_source {
    int fd;
    int read(uint64_t at, unsigned char *out, size_t n) const noexcept { return read_exact(fd, out, n, at); }
};

// Reads [at, at + n) of the file into `buf`, through the bytes already in
// hand where they hold it.
template <class Source>
int read_span(Source &src, uint64_t at, size_t n, std::vector<unsigned char> &buf) {
    if (buf.size() < n) buf.resize(n);
    return src.read(at, buf.data(), n);
}

// Bytes of the file before `end` that some earlier read holds: the head of
// the audio or the file's last bytes.
struct held {
    uint64_t at = 0;
    byte_view bytes;
    bool holds(uint64_t from, uint64_t to) const noexcept {
        return from >= at && to <= at + bytes.size() && from <= to;
    }
    byte_view get(uint64_t from, uint64_t to) const noexcept {
        return bytes.subview(size_t(from - at), size_t(to - from));
    }
};

// Where the audio ends: before the trailing tags, looked for back from the
// end of the file.  `start` is the audio's start, which no tag passes.  A
// tag found by its end (an APEv2 footer, a Lyrics3v2 size, an ID3v2.4
// footer) counts only where its start is found at the place its size gives
// ("APETAGEX", the first item of an APEv2 tag without a header,
// "LYRICSBEGIN", the header that matches the footer); else the audio ends
// there, with a finding.  The bytes read to see the start come with those
// before it, which the next step looks at: one read per tag.
template <class Source>
int audio_end(Source &src, uint64_t size, uint64_t start, const held *known, size_t known_count, uint64_t &end,
              finding_set &findings) {
    constexpr size_t ahead = 64;  // bytes of a tag's start looked at
    std::array<unsigned char, id3v1_bytes> buf{};
    std::array<unsigned char, id3v1_bytes + ahead> near{};
    held last;  // the last read of a tag's start
    const auto find = [&](uint64_t from, uint64_t to) {
        byte_view w;
        for (size_t i = 0; i < known_count && w.empty(); ++i)
            if (known[i].holds(from, to)) w = known[i].get(from, to);
        if (w.empty() && last.holds(from, to)) w = last.get(from, to);
        return w;
    };
    end = size;
    for (size_t step = 0; step < max_trailing_tags && end > start; ++step) {
        const uint64_t from = end - std::min<uint64_t>(end - start, id3v1_bytes);
        byte_view w = find(from, end);
        if (w.empty() && from != end) {
            if (const int err = src.read(from, buf.data(), size_t(end - from))) return err;
            w = byte_view(buf.data(), size_t(end - from));
        }
        const size_t n = w.size();
        uint64_t tag = 0;  // bytes of the tag found at the end
        enum class other_end { none, ape_header, ape_item, lyrics, id3v2 } check = other_end::none;
        uint32_t footer = 0;  // an ID3v2.4 footer's size bytes, for its header
        if (n >= id3v1_bytes && spells(w, n - id3v1_bytes, "TAG")) {
            tag = id3v1_bytes;
        } else if (n >= 32 && spells(w, n - 32, "APETAGEX")) {
            const uint64_t bytes = le_at(w, n - 32 + 12, 4);
            const uint32_t items = le_at(w, n - 32 + 16, 4);
            const uint32_t flags = le_at(w, n - 32 + 20, 4);
            if (bytes < 32) break;
            const bool header = (flags & 0x80000000u) != 0;
            tag = bytes + (header ? 32 : 0);
            check = header ? other_end::ape_header : bytes > 32 || items != 0 ? other_end::ape_item : other_end::none;
        } else if (n >= 15 && spells(w, n - 9, "LYRICS200")) {
            uint64_t bytes = 0;
            bool digits = true;
            for (size_t i = n - 15; i < n - 9; ++i) {
                digits = digits && w[i] >= '0' && w[i] <= '9';
                bytes = bytes * 10 + uint64_t(w[i] - '0');
            }
            if (!digits || bytes < 11) break;  // "LYRICSBEGIN" at least
            tag = bytes + 15;
            check = other_end::lyrics;
        } else if (n >= 10 && spells(w, n - 10, "3DI") && w[n - 7] == 4) {
            footer = be_at(w, n - 4, 4);
            if (footer & 0x80808080u) break;
            const uint32_t s = footer;
            tag = 20 + ((s >> 3 & 0xFE00000u) | (s >> 2 & 0x1FC000u) | (s >> 1 & 0x3F80u) | (s & 0x7Fu));
            check = other_end::id3v2;
        } else {
            break;
        }
        if (tag > end - start) break;  // a tag that would reach into the audio's start is not one
        const uint64_t at = end - tag;
        if (check != other_end::none) {
            const uint64_t to = std::min<uint64_t>(end, at + ahead);
            byte_view s = find(at, to);
            if (s.empty()) {
                const uint64_t lo = at - std::min<uint64_t>(at - start, id3v1_bytes);
                if (const int err = src.read(lo, near.data(), size_t(to - lo))) return err;
                last.at = lo;
                last.bytes = byte_view(near.data(), size_t(to - lo));
                s = last.get(at, to);
            }
            bool found = false;
            switch (check) {
            case other_end::ape_header: found = spells(s, 0, "APETAGEX"); break;
            case other_end::lyrics: found = spells(s, 0, "LYRICSBEGIN"); break;
            case other_end::id3v2:
                found = s.size() >= 10 && spells(s, 0, "ID3") && s[3] == 4 && be_at(s, 6, 4) == footer;
                break;
            case other_end::ape_item: {
                // An item: its value's size and flags, then a key of 2 to
                // 255 printable ASCII characters and its NUL, the value
                // within the tag.
                if (s.size() < 11) break;
                const uint64_t value = le_at(s, 0, 4);
                size_t k = 8;
                while (k < s.size() && s[k] >= 0x20 && s[k] <= 0x7E) ++k;
                const size_t key = k - 8;
                const bool ended = k < s.size() ? s[k] == 0 : s.size() == ahead;
                const uint64_t room = tag - 32;  // the items' bytes
                found = ended && key >= 2 && key <= 255 && 8 + key + 1 <= room && value <= room - 8 - key - 1;
                break;
            }
            case other_end::none: break;
            }
            if (!found) {
                findings.add(finding::trailing_tag_not_found);
                break;
            }
        }
        end = at;
    }
    return 0;
}

inline bitrate_mode mode_of_lame(const mpeg::lame_tag &t) noexcept {
    switch (t.vbr_method) {
    case 1: case 8: return bitrate_mode::cbr;
    case 2: case 9: return bitrate_mode::abr;
    case 3: case 4: case 5: case 6: return bitrate_mode::vbr;
    default: return bitrate_mode::unknown;
    }
}

// Whether an average of `rate` b/s can be that of `h`'s stream: within the
// format's range, 5 % either side, up to free_format_max for free format.
inline bool plausible_bitrate(uint64_t rate, const mpeg::frame_header &h) noexcept {
    const uint64_t low = h.min_bitrate(), high = h.free_format() ? free_format_max : h.max_bitrate();
    return rate >= low - low / 20 && rate <= high + high / 20;
}

// A bitrate as the properties hold it, saturated rather than wrapped.
inline uint32_t rate_of(uint64_t rate) noexcept { return rate < UINT32_MAX ? uint32_t(rate) : UINT32_MAX; }

// Average b/s of `bytes` over `frames` frames of `h`'s stream, rounded.
inline uint64_t average_bitrate(uint64_t bytes, uint64_t frames, const mpeg::frame_header &h) noexcept {
    const uint64_t samples = frames * h.samples();
    if (samples == 0) return 0;
    // bytes * 8 * rate / samples, without overflow for any file below 2^40 bytes
    const uint64_t whole = bytes / samples, rest = bytes % samples;
    return whole * 8 * h.sample_rate + (rest * 8 * h.sample_rate + samples / 2) / samples;
}

// Frames of constant bitrate in `bytes`: each frame holds bitrate x
// samples / 8 / sample rate bytes on average, its padding slots included.
inline uint64_t cbr_frames(uint64_t bytes, const mpeg::frame_header &h, uint32_t bitrate) noexcept {
    const uint64_t num = uint64_t(bitrate) * h.samples();     // bytes per frame = num / den
    const uint64_t den = uint64_t(8) * h.sample_rate;
    if (num == 0) return 0;
    const uint64_t whole = bytes / num, rest = bytes % num;
    return whole * den + (rest * den + num / 2) / num;
}

// Reads a window of the audio and tallies its whole frames.
template <class Source>
int sample_window(Source &src, uint64_t from, uint64_t to, uint64_t audio_end_at, const stream_at &s,
                  std::vector<unsigned char> &buf, frame_tally &tally) {
    const size_t n = size_t(to - from);
    if (const int err = read_span(src, from, n, buf)) return err;
    const byte_view w(buf.data(), n);
    const bool ends = to == audio_end_at;
    const std::optional<stream_at> at = find_stream(w, 0, ends, &s.header, s.free_rate);
    if (at) walk_frames(w, at->offset, ends, s.header, s.free_rate, tally);
    return 0;
}

// Counts every frame from `from` to `to`, a window at a time.
template <class Source>
int count_frames(Source &src, uint64_t from, uint64_t to, const stream_at &s, std::vector<unsigned char> &buf,
                 frame_tally &tally) {
    uint64_t p = from;
    while (p < to) {
        const size_t n = size_t(std::min<uint64_t>(to - p, audio_window));
        if (const int err = read_span(src, p, n, buf)) return err;
        const byte_view w(buf.data(), n);
        const bool ends = p + n == to;
        const size_t done = walk_frames(w, 0, ends, s.header, s.free_rate, tally);
        if (ends) break;
        // Go on from the last whole frame; where the window held none, past
        // all of it but what four frames could straddle.
        const size_t keep = frames_in_a_row * 2881;
        p += done != 0 ? done : (n > keep ? n - keep : n);
    }
    return 0;
}

}  // namespace detail

namespace detail {

// The erased source as the walk's helpers read it.
struct erased_source {
    const audio_source &s;
    int read(uint64_t at, unsigned char *out, size_t n) const { return s.read(s.context, at, out, n); }
};

}  // namespace detail

// The audio of a file read through `src` (a type with
// `int read(uint64_t at, unsigned char *out, size_t n)` that reads exactly n
// bytes or returns an errno).  None, with ec clear, when no MPEG audio
// stream starts within 64 KB of the tags' end; ec is the source's error.
// `buf` is scratch, only ever grown to 64 KB.
void read_audio(const audio_source &source, const audio_place &place, std::vector<unsigned char> &buf, std::error_code &ec,
                const audio_options &options, std::optional<audio_properties> &out) {
    using namespace detail;
    detail::erased_source src{source};
    out.reset();
    ec.clear();
    if (place.start >= place.size) return;
    const auto fail = [&](int err) {
        ec = std::error_code(err, std::generic_category());
        out.reset();
    };

    // The head: the first frames (and the search for them), and, in a
    // small file, the trailing tags too.
    const size_t head_n = size_t(std::min<uint64_t>(place.size - place.start, audio_window));
    if (const int err = read_span(src, place.start, head_n, buf)) return fail(err);
    const byte_view head(buf.data(), head_n);

    held known[2];
    known[0].at = place.start;
    known[0].bytes = head;
    known[1].at = place.tail_at;
    known[1].bytes = place.tail;
    uint64_t end = place.size;
    finding_set end_findings;
    if (const int err = audio_end(src, place.size, place.start, known, 2, end, end_findings)) return fail(err);
    if (end <= place.start) return;

    const uint64_t span = end - place.start;
    const byte_view head_audio = head.subview(0, size_t(std::min<uint64_t>(span, head_n)));
    const bool head_ends = span <= head_n;
    const std::optional<stream_at> s = find_stream(head_audio, 0, head_ends);
    if (!s) return;

    audio_properties &a = out.emplace();
    const mpeg::frame_header &h = s->header;
    a.first = h;
    a.version = h.version;
    a.layer = h.layer;
    a.sample_rate = h.sample_rate;
    a.channels = h.channels();
    a.channel_mode = h.channel_mode;
    a.audio_offset = place.start + s->offset;
    a.audio_bytes = end - a.audio_offset;
    if (s->offset != 0) a.findings.add(finding::junk_before_audio);
    a.findings |= end_findings;

    // The first frame, and whether it is a header rather than audio.
    const uint32_t first_len = frame_length(h, s->free_rate);
    const byte_view first = head_audio.subview(s->offset, first_len);
    if (first.size() == first_len) {
        a.xing = mpeg::parse_xing(first, h);
        if (a.xing) a.lame = mpeg::parse_lame(first, *a.xing);
        else if (spells(first, mpeg::detail::vbri_offset, "VBRI")) a.vbri = mpeg::parse_vbri(first);
    }
    a.vbr_header = a.xing ? (a.xing->info ? vbr_header::info : vbr_header::xing)
                          : a.vbri ? vbr_header::vbri : vbr_header::none;
    const bool header_frame = a.vbr_header != vbr_header::none;
    const uint64_t stream_bytes = header_frame ? a.audio_bytes - std::min<uint64_t>(first_len, a.audio_bytes) : a.audio_bytes;
    const size_t after_header = s->offset + (header_frame ? first_len : 0);
    if (a.lame) {
        if (!a.lame->crc_ok) a.findings.add(finding::lame_crc_mismatch);
        a.gain.track_gain = a.lame->track_gain;
        a.gain.album_gain = a.lame->album_gain;
        if (a.lame->peak) {
            a.gain.track_peak = a.lame->peak;
        }
    }

    // The header's frame count, when the file agrees with it.
    uint64_t counted = 0;  // 0: no frame count to trust
    uint64_t stated_bytes = 0;
    if (a.xing && a.xing->frames) counted = *a.xing->frames;
    if (a.xing && a.xing->bytes) stated_bytes = *a.xing->bytes;
    if (a.vbri) {
        counted = a.vbri->frames;
        stated_bytes = a.vbri->bytes;
    }
    if ((a.xing && a.xing->frames) || a.vbri) {
        if (counted == 0) {
            a.findings.add(finding::header_no_frames);
        } else if (stated_bytes > a.audio_bytes) {
            a.findings.add(finding::header_bytes_past_end);
            counted = 0;
        } else {
            // Both the header's bytes and the file's over its frames: the
            // second is the bitrate given.
            const uint64_t bytes = stated_bytes > first_len ? stated_bytes - first_len : stream_bytes;
            if (!plausible_bitrate(average_bitrate(bytes, counted, h), h) ||
                !plausible_bitrate(average_bitrate(stream_bytes, counted, h), h)) {
                a.findings.add(finding::header_bitrate_out_of_range);
                counted = 0;
            }
        }
    }

    if (counted != 0) {
        // The first frame behind the header gives the nominal bitrate.
        const std::optional<mpeg::frame_header> second = mpeg::parse_header(head_audio, after_header);
        const uint32_t nominal = h.free_format() ? s->free_rate
                                 : second && mpeg::same_stream(h, *second) ? second->bitrate : h.bitrate;
        a.frames = counted;
        a.samples = a.frames * h.samples();
        if (a.lame && uint64_t(a.lame->delay) + a.lame->padding < a.samples) {
            a.encoder_delay = a.lame->delay;
            a.encoder_padding = a.lame->padding;
            a.samples -= a.encoder_delay + a.encoder_padding;
        }
        const uint64_t avg = average_bitrate(stream_bytes, a.frames, h);
        a.bitrate_mode = a.lame ? mode_of_lame(*a.lame) : bitrate_mode::unknown;
        if (a.bitrate_mode == bitrate_mode::unknown && a.vbr_header == vbr_header::info) a.bitrate_mode = bitrate_mode::cbr;
        if (a.bitrate_mode == bitrate_mode::unknown) {
            // A Xing header on a stream of one bitrate: constant, when the
            // frames in the head and the header's average agree on it.
            frame_tally seen;
            walk_frames(head_audio, after_header, head_ends, h, s->free_rate, seen);
            const bool one_rate = !seen.varies && seen.frames != 0 && avg * 100 >= uint64_t(nominal) * 99 &&
                                  avg * 100 <= uint64_t(nominal) * 101;
            a.bitrate_mode = one_rate ? bitrate_mode::cbr : bitrate_mode::vbr;
        }
        a.bitrate = a.bitrate_mode == bitrate_mode::cbr ? nominal : rate_of(avg);
        return;
    }

    // No frame count: every frame of the head, and, unless it holds the
    // whole audio, a window in the middle of each further third of the
    // stream or, in the exact mode, every frame of the audio.
    const uint64_t stream_from = place.start + after_header;
    frame_tally thirds[3];
    bool whole = head_ends;
    if (!head_ends && options.exact_length) {
        if (const int err = count_frames(src, stream_from, end, *s, buf, thirds[0])) return fail(err);
        whole = true;
    } else {
        // The frames that confirmed the stream are counted already, unless
        // the first was a header's.
        size_t walk_from = after_header;
        if (!header_frame) {
            thirds[0].frames = s->chain_frames;
            thirds[0].bytes = s->chain_end - s->offset;
            thirds[0].first_bitrate = h.free_format() ? s->free_rate : h.bitrate;
            thirds[0].varies = s->chain_varies;
            walk_from = s->chain_end;
        }
        walk_frames(head_audio, walk_from, head_ends, h, s->free_rate, thirds[0]);
        const uint64_t w = audio_window;
        uint64_t done = place.start + head_n;  // no window reads the same bytes twice
        for (unsigned i = 1; i < 3 && !head_ends; ++i) {
            const uint64_t centre = stream_from + stream_bytes / 6 * (2 * i + 1);
            const uint64_t from = std::max<uint64_t>(done, centre > w / 2 ? centre - w / 2 : 0);
            const uint64_t to = std::min<uint64_t>(end, from + w);
            if (from >= to) break;
            if (const int err = sample_window(src, from, to, end, *s, buf, thirds[i])) return fail(err);
            done = to;
        }
    }
    frame_tally all;
    for (const frame_tally &t : thirds) all.add(t);

    const bool constant = !all.varies && all.frames != 0;
    if (whole) {
        a.frames = all.frames;
    } else if (constant) {
        a.frames = cbr_frames(stream_bytes, h, all.first_bitrate);
    } else if (all.frames != 0) {
        // Each third of the stream holds as many frames as its window's
        // mean frame size gives (the pooled mean where a window saw none).
        const uint64_t third = stream_bytes / 3;
        double frames = 0;
        for (unsigned i = 0; i < 3; ++i) {
            const frame_tally &t = thirds[i].frames != 0 ? thirds[i] : all;
            const uint64_t bytes = i < 2 ? third : stream_bytes - 2 * third;
            frames += double(bytes) * double(t.frames) / double(t.bytes);
        }
        a.frames = uint64_t(frames + 0.5);
        a.estimated = true;
    }
    a.samples = a.frames * h.samples();
    const bitrate_mode stated = a.lame ? mode_of_lame(*a.lame) : bitrate_mode::unknown;
    a.bitrate_mode = stated != bitrate_mode::unknown ? stated
                     : all.frames < 2                ? bitrate_mode::unknown
                     : constant                      ? bitrate_mode::cbr
                                                     : bitrate_mode::vbr;
    a.bitrate = constant ? all.first_bitrate
                : whole  ? rate_of(average_bitrate(all.bytes, all.frames, h))
                         : rate_of(average_bitrate(stream_bytes, a.frames, h));
    return;
}

std::optional<audio_properties> read_audio(const audio_source &src, const audio_place &place,
                                           std::vector<unsigned char> &buf, std::error_code &ec,
                                           const audio_options &options) {
    std::optional<audio_properties> out;
    read_audio(src, place, buf, ec, options, out);
    return out;
}

void read_audio(int fd, const tag_bytes &tags, std::vector<unsigned char> &buf, std::error_code &ec,
                       const audio_options &options, std::optional<audio_properties> &out) {
    detail::fd_source fds{fd};
    const audio_source src{[](void *c, uint64_t at, unsigned char *p, size_t n) { return static_cast<detail::fd_source *>(c)->read(at, p, n); }, &fds};
    audio_place place;
    place.size = tags.size;
    place.start = tags.id3v2_end;
    if (tags.id3v1_read) {
        place.tail_at = tags.size - tags.id3v1_block.size();
        place.tail = byte_view(tags.id3v1_block.data(), tags.id3v1_block.size());
    }
    read_audio(src, place, buf, ec, options, out);
}

std::optional<audio_properties> read_audio(int fd, const tag_bytes &tags, std::vector<unsigned char> &buf,
                                                  std::error_code &ec, const audio_options &options) {
    std::optional<audio_properties> out;
    read_audio(fd, tags, buf, ec, options, out);
    return out;
}

// The audio of a whole file in memory, behind its row of ID3v2 tags.
std::optional<audio_properties> read_audio(byte_view file, std::error_code &ec,
                                                  const audio_options &options) {
    detail::memory_source mem{file};
    const audio_source src{[](void *c, uint64_t at, unsigned char *p, size_t n) { return static_cast<detail::memory_source *>(c)->read(at, p, n); }, &mem};
    audio_place place;
    place.size = file.size();
    // Behind every tag of the row, those of an unknown version included.
    while (place.start < file.size()) {
        const std::optional<id3v2_header> h = read_id3v2_header(file.subview(size_t(place.start)));
        if (!h) break;
        place.start += h->length;
    }
    std::vector<unsigned char> buf;
    return read_audio(src, place, buf, ec, options);
}

}  // namespace zorid3
