// libFuzzer target: libzorid3meta through its C interface (meta/zorid3meta.h)
// on any bytes, read from memory.  Control byte 0 picks the options: bit 0
// a read cap of 64 bytes per unit of byte 1 (so that tags are cut at it),
// bit 1 a frame filter of TIT2, APIC and CHAP, bits 2-3 the parts (0: the
// default, 1: properties, 2: frames, 3: both), bits 4-5 the audio too (1:
// ZORID3_META_AUDIO, 2 and 3: ZORID3_META_EXACT_LENGTH; with parts 0, the
// audio alone).  The rest is the file's bytes, copied to a heap buffer of
// exactly their size (so AddressSanitizer sees any read past them), which is
// freed once read: the handle keeps none of the caller's bytes.
//
// Checked, as the header promises it: every string the accessors give is
// NUL-terminated at its length and well-formed UTF-8, and no string or run
// of bytes is NULL, those of an empty answer neither; keys are sorted and
// once each, and find() and get() agree with them; the parts not asked for
// are empty; every frame and field, embedded ones included, is walked, each
// field's values in the members its type names and none in the others
// (texts, numbers, event pairs, channels, adjustments, bytes, a counter's
// digits, frames), and an out-of-range index gives the empty answer;
// pictures' and frames' bytes are readable, and no more than the tags' bytes
// read plus the inflation budget (the read cap); the cover is one of the
// pictures, a front cover when one comes before it; the state adds up
// (damaged frames no more than frames, the tags' frames their sum); the
// audio's facts are the format's, within the file; and, with the filter and
// the cap off, the properties equal the C++ layer's make_properties of the
// same bytes, and a read of the properties alone gives the keys and values
// of a read of more parts (the audio among them).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "flat.h"
#include "zorid3meta.h"
#include "zorid3/properties.hpp"
#if ZORID3_HAVE_ZLIB
#include "zorid3/zlib.hpp"
#endif

namespace {

volatile unsigned char sink;

// A run of bytes: never NULL, even when empty.
void touch(const unsigned char *p, size_t n) {
    FZ_CHECK(p != nullptr);
    if (n == 0) return;
    sink = p[0];
    sink = p[n - 1];
}

std::string_view check_string(zorid3_meta_string s) {
    FZ_CHECK(s.s != nullptr);
    FZ_CHECK(s.s[s.size] == 0);
    const std::string_view v(s.s, s.size);
    FZ_CHECK(well_formed_utf8(v));
    return v;
}

// The members of zorid3_meta_field_info that each value type may fill, as
// the header's comments on the members name them.
enum : unsigned {
    m_number = 1, m_texts = 2, m_numbers = 4, m_channels = 8, m_frames = 16, m_bytes = 32, m_adjustments = 64
};
unsigned members_of(int type) {
    switch (type) {
    case ZORID3_META_VALUE_NUMBER: return m_number;
    case ZORID3_META_VALUE_TEXTS: return m_texts;
    case ZORID3_META_VALUE_BYTES: return m_bytes;
    case ZORID3_META_VALUE_PEOPLE: return m_texts;
    case ZORID3_META_VALUE_LINES: return m_texts | m_numbers;
    case ZORID3_META_VALUE_NUMBERS: return m_numbers;
    case ZORID3_META_VALUE_CHANNELS: return m_channels;
    case ZORID3_META_VALUE_FRAMES: return m_frames;
    case ZORID3_META_VALUE_COUNTER: return m_number | m_texts | m_bytes;
    case ZORID3_META_VALUE_EVENTS: return m_numbers;
    case ZORID3_META_VALUE_ADJUSTMENTS: return m_adjustments;
    }
    return 0;
}

// Latin-1 and identifier texts are UTF-8 too; only the names of fields and
// forms come from the library's tables.
size_t walk_frame(const zorid3_meta_frame *f, unsigned depth) {
    FZ_CHECK(f != nullptr && depth < 16);
    zorid3_meta_frame_info info{};
    info.size = sizeof info;
    FZ_CHECK(zorid3_meta_frame_info_of(f, &info) == 1);
    FZ_CHECK(std::strlen(info.id) <= 4 && std::strlen(info.stored_id) <= 4);
    check_string(info.kind);
    check_string(info.packing);
    touch(info.data, info.data_size);
    for (size_t i = 0; i < info.finding_count; ++i) FZ_CHECK(!check_string(zorid3_meta_frame_finding(f, i)).empty());
    FZ_CHECK(zorid3_meta_frame_finding(f, info.finding_count).size == 0);
    FZ_CHECK(zorid3_meta_frame_field(f, info.field_count) == nullptr);
    size_t frames = 1;
    for (size_t k = 0; k < info.field_count; ++k) {
        const zorid3_meta_field *field = zorid3_meta_frame_field(f, k);
        zorid3_meta_field_info fi{};
        fi.size = sizeof fi;
        FZ_CHECK(zorid3_meta_field_info_of(field, &fi) == 1);
        const std::string_view name = check_string(fi.name);
        FZ_CHECK(zorid3_meta_frame_field_named(f, std::string(name).c_str()) != nullptr);
        check_string(fi.form);
        FZ_CHECK(fi.type >= ZORID3_META_VALUE_NUMBER && fi.type <= ZORID3_META_VALUE_ADJUSTMENTS);
        const unsigned holds = members_of(fi.type);
        FZ_CHECK(fi.number == 0 || (holds & m_number));
        FZ_CHECK(fi.text_count == 0 || (holds & m_texts));
        FZ_CHECK(fi.number_count == 0 || (holds & m_numbers));
        FZ_CHECK(fi.channel_count == 0 || (holds & m_channels));
        FZ_CHECK(fi.frame_count == 0 || (holds & m_frames));
        FZ_CHECK(fi.bytes_size == 0 || (holds & m_bytes));
        FZ_CHECK(fi.adjustment_count == 0 || (holds & m_adjustments));
        for (size_t t = 0; t < fi.text_count; ++t) check_string(zorid3_meta_field_text(field, t));
        FZ_CHECK(zorid3_meta_field_text(field, fi.text_count).size == 0);
        for (size_t n = 0; n < fi.number_count; ++n) sink = uint8_t(zorid3_meta_field_number(field, n));
        FZ_CHECK(zorid3_meta_field_number(field, fi.number_count) == 0);
        zorid3_meta_channel ch{};
        ch.size = sizeof ch;
        for (size_t c = 0; c < fi.channel_count; ++c) {
            FZ_CHECK(zorid3_meta_field_channel(field, c, &ch) == 1);
            FZ_CHECK(ch.size == sizeof ch && std::isfinite(ch.gain) && std::isfinite(ch.peak) && ch.peak >= 0);
        }
        FZ_CHECK(zorid3_meta_field_channel(field, fi.channel_count, &ch) == 0 && ch.size == sizeof ch && ch.type == 0);
        // EQU2 stores a frequency in half hertz and a gain in 1/512 dB, each in 16 bits.
        zorid3_meta_adjustment adj{};
        adj.size = sizeof adj;
        for (size_t a = 0; a < fi.adjustment_count; ++a) {
            FZ_CHECK(zorid3_meta_field_adjustment(field, a, &adj) == 1);
            FZ_CHECK(adj.size == sizeof adj && adj.frequency >= 0 && adj.frequency <= 32767.5);
            FZ_CHECK(adj.gain >= -64 && adj.gain < 64);
        }
        FZ_CHECK(zorid3_meta_field_adjustment(field, fi.adjustment_count, &adj) == 0 && adj.frequency == 0);
        touch(fi.bytes, fi.bytes_size);
        if (fi.type == ZORID3_META_VALUE_PEOPLE) FZ_CHECK(fi.text_count % 2 == 0);
        if (fi.type == ZORID3_META_VALUE_LINES) FZ_CHECK(fi.text_count == fi.number_count);
        if (fi.type == ZORID3_META_VALUE_EVENTS) FZ_CHECK(fi.number_count % 2 == 0);
        if (fi.type == ZORID3_META_VALUE_COUNTER && fi.text_count != 0) {
            // Above 64 bits: the number saturates and the digits say it.
            FZ_CHECK(fi.text_count == 1 && fi.number == UINT64_MAX);
            const std::string_view digits = check_string(zorid3_meta_field_text(field, 0));
            FZ_CHECK(digits.size() >= 20 && digits[0] != '0' &&
                     digits.find_first_not_of("0123456789") == std::string_view::npos);
        }
        for (size_t e = 0; e < fi.frame_count; ++e) frames += walk_frame(zorid3_meta_field_frame(field, e), depth + 1);
        FZ_CHECK(zorid3_meta_field_frame(field, fi.frame_count) == nullptr);
    }
    return frames;
}

// The C properties as flat.h gives the C++ ones.
using ::flat;
std::string flat(const zorid3_meta *m) {
    std::string out;
    for (size_t k = 0; k < zorid3_meta_property_count(m); ++k) {
        out += zorid3_meta_property_key(m, k).s;
        for (size_t v = 0; v < zorid3_meta_value_count(m, k); ++v) {
            const zorid3_meta_string s = zorid3_meta_value(m, k, v);
            (out += '=').append(s.s, s.size);
        }
        out += '\n';
    }
    return out;
}

// Which parts a read made.
struct made {
    bool properties, frames, audio;
};
made parts_made(unsigned parts) {
    if (parts == 0) return {true, true, false};
    return {(parts & ZORID3_META_PROPERTIES) != 0, (parts & ZORID3_META_FRAMES) != 0,
            (parts & (ZORID3_META_AUDIO | ZORID3_META_EXACT_LENGTH)) != 0};
}

void check_picture(const zorid3_meta_picture &p) {
    FZ_CHECK(p.size == sizeof p);
    check_string(p.mime);
    check_string(p.description);
    touch(p.data, p.data_size);
}

bool same_picture(const zorid3_meta_picture &a, const zorid3_meta_picture &b) {
    return a.type == b.type && a.data_size == b.data_size &&
           (a.data_size == 0 || std::memcmp(a.data, b.data, a.data_size) == 0) &&
           std::string_view(a.mime.s, a.mime.size) == std::string_view(b.mime.s, b.mime.size) &&
           std::string_view(a.description.s, a.description.size) ==
               std::string_view(b.description.s, b.description.size);
}

// A const char * member: never NULL, "" when absent.
std::string_view check_chars(const char *s) {
    FZ_CHECK(s != nullptr);
    const std::string_view v(s);
    FZ_CHECK(well_formed_utf8(v));
    return v;
}

// `want`: the audio was asked for.
void check_audio(const zorid3_meta *m, size_t size, bool want) {
    zorid3_meta_audio a{};
    a.size = sizeof a;
    const int r = zorid3_meta_audio_of(m, &a);
    FZ_CHECK(r == 0 || (r == 1 && want));
    FZ_CHECK(a.size == sizeof a);
    const std::string_view version = check_chars(a.version);
    check_chars(a.channel_mode);
    check_chars(a.bitrate_mode);
    const std::string_view vbr = check_chars(a.vbr_header);
    check_string(a.encoder);
    if (r == 0) {
        FZ_CHECK(version.empty() && vbr.empty() && a.layer == 0 && a.finding_count == 0);
        FZ_CHECK(zorid3_meta_audio_finding(m, 0).size == 0);
        return;
    }
    FZ_CHECK(version == "1" || version == "2" || version == "2.5");
    FZ_CHECK(a.layer >= 1 && a.layer <= 3 && (a.channels == 1 || a.channels == 2));
    FZ_CHECK(a.sample_rate >= 8000 && a.sample_rate <= 48000);
    FZ_CHECK(std::isfinite(a.length_seconds) && a.length_seconds >= 0);
    FZ_CHECK(vbr.empty() || vbr == "Xing" || vbr == "Info" || vbr == "VBRI");
    FZ_CHECK(a.audio_offset <= size && a.audio_bytes <= size - a.audio_offset);
    for (size_t i = 0; i < a.finding_count; ++i) FZ_CHECK(!check_string(zorid3_meta_audio_finding(m, i)).empty());
    FZ_CHECK(zorid3_meta_audio_finding(m, a.finding_count).size == 0);
    zorid3_meta_gain g{};
    g.size = sizeof g;
    if (zorid3_meta_audio_gain(m, &g) == 1) {
        FZ_CHECK(std::isfinite(g.track_gain) && std::isfinite(g.track_peak));
        FZ_CHECK(std::isfinite(g.album_gain) && std::isfinite(g.album_peak));
    }
}

// `bytes`: the file's (the caller's copy, which the read was not given).
void check(const zorid3_meta *m, const zorid3_meta_options &o, const unsigned char *bytes, size_t size) {
    const made part = parts_made(o.parts);
    // The tags' bytes read, and the most their compressed frames inflate to.
    const size_t budget = o.read_cap != 0 ? o.read_cap : size_t(64) << 20;
    const size_t most = std::min(size, budget) + budget;

    // Properties.
    std::string last;
    const size_t keys = zorid3_meta_property_count(m);
    FZ_CHECK(part.properties || keys == 0);
    for (size_t k = 0; k < keys; ++k) {
        const std::string key(check_string(zorid3_meta_property_key(m, k)));
        FZ_CHECK(!key.empty() && (k == 0 || last < key));
        FZ_CHECK(zorid3_meta_find(m, key.c_str()) == long(k));
        for (size_t v = 0; v < zorid3_meta_value_count(m, k); ++v) check_string(zorid3_meta_value(m, k, v));
        FZ_CHECK(std::string_view(zorid3_meta_get(m, key.c_str()).s) ==
                 (zorid3_meta_value_count(m, k) > 0 ? zorid3_meta_value(m, k, 0).s : ""));
        last = key;
    }
    FZ_CHECK(zorid3_meta_property_key(m, keys).size == 0);
    zorid3_meta_picture p{};
    p.size = sizeof p;
    const size_t pictures = zorid3_meta_picture_count(m);
    FZ_CHECK(part.properties || pictures == 0);
    size_t picture_bytes = 0;
    std::vector<zorid3_meta_picture> all(pictures);
    for (size_t i = 0; i < pictures; ++i) {
        all[i].size = sizeof all[i];
        FZ_CHECK(zorid3_meta_picture_at(m, i, &all[i]) == 1);
        check_picture(all[i]);
        picture_bytes += all[i].data_size;
    }
    FZ_CHECK(picture_bytes <= most);
    FZ_CHECK(zorid3_meta_picture_at(m, pictures, &p) == 0);
    check_picture(p);
    FZ_CHECK(p.data_size == 0 && p.mime.size == 0);
    // The cover is one of the pictures: the first front cover, else the
    // first picture, of those the properties could read whole.
    if (zorid3_meta_cover(m, &p) == 1) {
        check_picture(p);
        const auto at = std::find_if(all.begin(), all.end(), [&](const zorid3_meta_picture &q) { return same_picture(p, q); });
        FZ_CHECK(at != all.end());
        FZ_CHECK(p.type == 3 || std::none_of(all.begin(), at, [](const zorid3_meta_picture &q) { return q.type == 3; }));
    }
    zorid3_meta_chapter c{};
    c.size = sizeof c;
    uint32_t start = 0;
    for (size_t i = 0; i < zorid3_meta_chapter_count(m); ++i) {
        FZ_CHECK(zorid3_meta_chapter_at(m, i, &c) == 1);
        check_string(c.element_id);
        check_string(c.title);
        FZ_CHECK(c.start_ms >= start);
        start = c.start_ms;
    }
    zorid3_meta_rating r{};
    r.size = sizeof r;
    if (zorid3_meta_rating_of(m, &r) == 1) FZ_CHECK(r.value <= 255 && r.stars <= 5);

    // The state.
    zorid3_meta_state st{};
    st.size = sizeof st;
    FZ_CHECK(zorid3_meta_state_of(m, &st) == 1);
    FZ_CHECK(st.damaged_frames <= st.frames);
    FZ_CHECK(st.id3v2_tags == zorid3_meta_tag_count(m));
    size_t frames = 0;
    for (size_t t = 0; t < st.id3v2_tags; ++t) {
        zorid3_meta_tag_info ti{};
        ti.size = sizeof ti;
        FZ_CHECK(zorid3_meta_tag_at(m, t, &ti) == 1);
        // A tag of a later version than 4 (or a damaged header's byte) is one no reader read, with a
        // finding that says so (and one more when the file ends inside it).
        FZ_CHECK(ti.major >= 2 && (ti.major <= 4 || (ti.frames == 0 && ti.finding_count >= 1)));
        for (size_t k = 0; k < ti.finding_count; ++k) FZ_CHECK(!check_string(zorid3_meta_tag_finding(m, t, k)).empty());
        frames += ti.frames;
    }
    FZ_CHECK(frames == st.frames);

    // Frames.
    const size_t top = zorid3_meta_frame_count(m);
    FZ_CHECK(part.frames ? o.frames != nullptr || top == st.frames : top == 0);
    size_t frame_bytes = 0;
    for (size_t i = 0; i < top; ++i) {
        const zorid3_meta_frame *f = zorid3_meta_frame_at(m, i);
        walk_frame(f, 0);
        zorid3_meta_frame_info info{};
        info.size = sizeof info;
        zorid3_meta_frame_info_of(f, &info);
        frame_bytes += info.data_size;
    }
    FZ_CHECK(frame_bytes <= most);
    FZ_CHECK(zorid3_meta_frame_at(m, top) == nullptr);

    check_audio(m, size, part.audio);

    // The C++ layer's properties of the same bytes.
    if (o.frames == nullptr && o.read_cap == 0 && part.properties) {
        // The library's options: its inflater when it has zlib, and the
        // layer's default cap on each frame.
        zorid3::read_options ro;
#if ZORID3_HAVE_ZLIB
        ro.inflate = zorid3::zlib_inflate;
#endif
        const zorid3::byte_view all(bytes, size);
        const zorid3::byte_view v1 = size >= 128 ? all.subview(size - 128) : zorid3::byte_view();
        FZ_CHECK(flat(m) == flat(zorid3::make_properties(all, v1, ro)));
    }
}

// A read of the file's bytes from a heap copy of exactly their size, freed
// once read.
int read_copy(const unsigned char *file, size_t n, const zorid3_meta_options &o, zorid3_meta **m) {
    std::unique_ptr<unsigned char[]> bytes(new unsigned char[n ? n : 1]);
    if (n != 0) std::memcpy(bytes.get(), file, n);
    return zorid3_meta_read_memory(bytes.get(), n, &o, m);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    static const uint32_t filter[] = {ZORID3_META_ID('T', 'I', 'T', '2'), ZORID3_META_ID('A', 'P', 'I', 'C'),
                                      ZORID3_META_ID('C', 'H', 'A', 'P'), 0};
    zorid3_meta_options o{};
    o.size = sizeof o;
    if (data[0] & 1) o.read_cap = size_t(data[1]) * 64 + 10;
    if (data[0] & 2) o.frames = filter;
    o.parts = (data[0] >> 2) & 3u;
    if (data[0] & 0x30) o.parts |= (data[0] & 0x20) ? ZORID3_META_EXACT_LENGTH : ZORID3_META_AUDIO;
    const unsigned char *file = data + 2;
    const size_t n = size - 2;

    zorid3_meta *m = nullptr;
    const int r = read_copy(file, n, o, &m);
    // Any bytes are a file's: a handle, whatever tags they hold.
    FZ_CHECK(r == 0 && m != nullptr);
    check(m, o, file, n);
    if ((data[0] & 3) == 0 && parts_made(o.parts).properties && o.parts != ZORID3_META_PROPERTIES) {
        zorid3_meta_options props_only = o;
        props_only.parts = ZORID3_META_PROPERTIES;
        zorid3_meta *p = nullptr;
        FZ_CHECK(read_copy(file, n, props_only, &p) == 0);
        FZ_CHECK(flat(p) == flat(m));
        zorid3_meta_free(p);
    }
    zorid3_meta_free(m);
    return 0;
}
