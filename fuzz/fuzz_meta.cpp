// libFuzzer target: libzorid3meta through its C interface (meta/zorid3meta.h)
// on any bytes, read from memory.  Control byte 0 picks the options: bit 0
// a read cap of 64 bytes per unit of byte 1 (so that tags are cut at it),
// bit 1 a frame filter of TIT2, APIC and CHAP, bits 2-3 the parts (0: both).
// The rest is the file's bytes, copied to a heap buffer of exactly their
// size (so AddressSanitizer sees any read past them).
//
// Checked: every string the accessors give is NUL-terminated at its length
// and well-formed UTF-8; keys are sorted and once each, and find() and get()
// agree with them; every frame and field, embedded ones included, is walked
// (texts, numbers, channels, bytes, frames), and an out-of-range index gives
// the empty answer; pictures' and frames' bytes are readable; the state adds
// up (damaged frames no more than frames, the tags' frames their sum); and,
// with the filter and the cap off, the properties equal the C++ layer's
// make_properties of the same bytes.  With
// the filter off, the cap off and both parts, a read of the properties alone
// gives the same keys and values.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "check.h"
#include "flat.h"
#include "zorid3meta.h"
#include "zorid3/properties.hpp"
#if ZORID3_HAVE_ZLIB
#include "zorid3/zlib.hpp"
#endif

namespace {

volatile unsigned char sink;

void touch(const unsigned char *p, size_t n) {
    if (n == 0) return;
    FZ_CHECK(p != nullptr);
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
        FZ_CHECK(fi.type >= ZORID3_META_VALUE_NUMBER && fi.type <= ZORID3_META_VALUE_COUNTER);
        for (size_t t = 0; t < fi.text_count; ++t) check_string(zorid3_meta_field_text(field, t));
        FZ_CHECK(zorid3_meta_field_text(field, fi.text_count).size == 0);
        for (size_t n = 0; n < fi.number_count; ++n) sink = uint8_t(zorid3_meta_field_number(field, n));
        for (size_t c = 0; c < fi.channel_count; ++c) {
            zorid3_meta_channel ch{};
            ch.size = sizeof ch;
            FZ_CHECK(zorid3_meta_field_channel(field, c, &ch) == 1);
        }
        touch(fi.bytes, fi.bytes_size);
        if (fi.type == ZORID3_META_VALUE_PEOPLE) FZ_CHECK(fi.text_count % 2 == 0);
        if (fi.type == ZORID3_META_VALUE_LINES) FZ_CHECK(fi.text_count == fi.number_count);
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

void check(const zorid3_meta *m, const zorid3_meta_options &o, const unsigned char *bytes, size_t size) {
    // Properties.
    std::string last;
    const size_t keys = zorid3_meta_property_count(m);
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
    if (zorid3_meta_cover(m, &p) == 1) {
        check_string(p.mime);
        check_string(p.description);
        touch(p.data, p.data_size);
        FZ_CHECK(p.data_size <= size);
    }
    for (size_t i = 0; i < zorid3_meta_picture_count(m); ++i) {
        FZ_CHECK(zorid3_meta_picture_at(m, i, &p) == 1);
        check_string(p.mime);
        touch(p.data, p.data_size);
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
        // A tag of a later version than 4 (or a damaged header's byte) is one no reader read.
        FZ_CHECK(ti.major >= 2 && (ti.major <= 4 || (ti.frames == 0 && ti.finding_count == 1)));
        for (size_t k = 0; k < ti.finding_count; ++k) FZ_CHECK(!check_string(zorid3_meta_tag_finding(m, t, k)).empty());
        frames += ti.frames;
    }
    FZ_CHECK(frames == st.frames);

    // Frames.
    const size_t top = zorid3_meta_frame_count(m);
    FZ_CHECK(o.frames != nullptr || o.parts == ZORID3_META_PROPERTIES || top == st.frames);
    for (size_t i = 0; i < top; ++i) walk_frame(zorid3_meta_frame_at(m, i), 0);
    FZ_CHECK(zorid3_meta_frame_at(m, top) == nullptr);

    // The C++ layer's properties of the same bytes.
    if (o.frames == nullptr && o.read_cap == 0 && o.parts != ZORID3_META_FRAMES) {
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
    const size_t n = size - 2;
    std::unique_ptr<unsigned char[]> bytes(new unsigned char[n ? n : 1]);
    std::memcpy(bytes.get(), data + 2, n);

    zorid3_meta *m = nullptr;
    const int r = zorid3_meta_read_memory(bytes.get(), n, &o, &m);
    FZ_CHECK(r == 0 || r == -EBADMSG || r == -ENOTSUP);
    FZ_CHECK((r == 0) == (m != nullptr));
    if (m == nullptr) return 0;
    check(m, o, bytes.get(), n);
    if ((data[0] & 15) == 0) {
        zorid3_meta_options props_only = o;
        props_only.parts = ZORID3_META_PROPERTIES;
        zorid3_meta *p = nullptr;
        FZ_CHECK(zorid3_meta_read_memory(bytes.get(), n, &props_only, &p) == 0);
        FZ_CHECK(flat(p) == flat(m));
        zorid3_meta_free(p);
    }
    zorid3_meta_free(m);
    return 0;
}
