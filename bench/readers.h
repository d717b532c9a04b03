// The readers every bench program runs, and the checks made before any
// figure is taken:
//   zorid3  zorid3_tag_parse + zorid3_tag_free
//   walk    the C++ layer's complete frame reader (zorid3/reader.hpp): every
//           frame of an ID3v2 workload with the iterating form, no text
//           decoded; it must cost no more than the parse
//   floor   the checked walk, the work no parse into these records can skip:
//           for every frame header it reads the identifier and tests its
//           characters, reads the size and tests it against the bytes left,
//           and steps on; it makes one allocation per record, of the same
//           size through the same heap (the same slab_* calls, bound by the
//           dynamic linker as the library's are), one copy of each kept
//           byte, and releases it all.  Which frames it keeps it takes from
//           the workload's plan: the flags test, the filter and the decoder
//           lookup are the library's own cost.
#ifndef ZORID3_BENCH_READERS_H
#define ZORID3_BENCH_READERS_H

#include <zorid3slab.h>
#include <zorid3tag.h>
#include <zorid3tag.hpp>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "heap.h"
#include "workloads.h"

namespace zb {

namespace floor_detail {

inline uint32_t be24(const uint8_t *p) { return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]; }
inline uint32_t be32(const uint8_t *p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
inline uint32_t synchsafe32(const uint8_t *p) {
    return (uint32_t(p[0] & 0x7F) << 21) | (uint32_t(p[1] & 0x7F) << 14) | (uint32_t(p[2] & 0x7F) << 7) |
           uint32_t(p[3] & 0x7F);
}

// Identifier characters: upper-case letters and digits.
inline constexpr std::array<uint8_t, 256> id_chars = [] {
    std::array<uint8_t, 256> t{};
    for (int c = 'A'; c <= 'Z'; ++c) t[size_t(c)] = 1;
    for (int c = '0'; c <= '9'; ++c) t[size_t(c)] = 1;
    return t;
}();

template <typename T>
T *take(size_t n) {
    void *p = slab_dmalloc(n, "zorid3_bench", __LINE__);
    if (p == nullptr) std::abort();
    return static_cast<T *>(p);
}

inline zorid3_tag *new_tag(uint32_t version, int32_t length, uint32_t header_size) {
    auto *tag = take<zorid3_tag>(sizeof(zorid3_tag));
    tag->version = version;
    tag->flags = 0;
    tag->length = length;
    tag->header_size = header_size;
    tag->frames = nullptr;
    return tag;
}

// One kept frame: its record and its fields, copied from `d` (the frame
// data), or from `text` for a field whose source is not in the buffer.
inline void keep(zorid3_tag *tag, const FramePlan &k, const FieldPlan *fields, const uint8_t *d, uint32_t size,
                 const char *text = nullptr) {
    auto *frame = take<id3_frame>(sizeof(id3_frame));
    frame->id = k.id;
    frame->flags = k.flags;
    frame->size = size;
    id3_field **tail = &frame->fields;
    for (const FieldPlan *f = fields + k.first_field, *end = f + k.fields; f != end; ++f) {
        auto *field = take<id3_field>(f->alloc);
        auto *payload = reinterpret_cast<unsigned char *>(field) + sizeof(id3_field);
        const uint8_t *src = f->src == from_genre ? reinterpret_cast<const uint8_t *>(text) : d + f->src;
        field->type = f->type;
        switch (f->type) {
            case ID3_FIELD_STRING:
                field->string.data = reinterpret_cast<char *>(payload);
                field->string.encoding = f->encoding;
                field->string.length = f->len;
                std::memcpy(payload, src, f->len);
                payload[f->len] = 0;
                break;
            case ID3_FIELD_BLOB:
                field->blob.data = payload;
                field->blob.length = f->len;
                std::memcpy(payload, src, f->len);
                break;
            default: field->number.value = *src; break;
        }
        *tail = field;
        tail = &field->next;
    }
    *tail = nullptr;
    frame->next = tag->frames;
    tag->frames = frame;
}

}  // namespace floor_detail

// The floor's records, and where its walk ended (the offset behind the last
// frame, as the parse returns it).
struct FloorResult {
    zorid3_tag *tag;
    size_t end;
};

template <int Major>
[[gnu::noinline]] FloorResult floor_v2(const Workload &w) {
    using namespace floor_detail;
    constexpr size_t h = Major == 2 ? 6 : 10;
    const uint8_t *b = w.bytes.data();
    const size_t len = w.bytes.size();
    zorid3_tag *tag = new_tag(0x00020000u | (Major << 8), int32_t(len), 10);
    const FramePlan *k = w.kept.data();
    const FramePlan *kend = k + w.kept.size();
    size_t pos = 10;
    for (uint32_t i = 0; len - pos >= h; ++i) {
        const uint8_t *p = b + pos;
        const bool id_ok = Major == 2 ? (id_chars[p[0]] & id_chars[p[1]] & id_chars[p[2]]) != 0
                                      : (id_chars[p[0]] & id_chars[p[1]] & id_chars[p[2]] & id_chars[p[3]]) != 0;
        if (!id_ok) break;
        const uint32_t size = Major == 2 ? be24(p + 3) : Major == 3 ? be32(p + 4) : synchsafe32(p + 4);
        if (size > len - pos - h) break;
        if (k != kend && k->index == i) {
            keep(tag, *k, w.fields.data(), p + h, size);
            ++k;
        }
        pos += h + size;
    }
    return {tag, pos};
}

[[gnu::noinline]] inline FloorResult floor_v1(const Workload &w) {
    using namespace floor_detail;
    zorid3_tag *tag = new_tag(0x00010000u, 128, 3);
    for (const FramePlan &k : w.kept) keep(tag, k, w.fields.data(), w.bytes.data(), k.size, w.genre_name);
    return {tag, w.bytes.size()};
}

[[gnu::noinline]] inline void floor_free(zorid3_tag *tag) {
    for (id3_frame *frame = tag->frames; frame != nullptr;) {
        id3_frame *next = frame->next;
        for (id3_field *field = frame->fields; field != nullptr;) {
            id3_field *after = field->next;
            slab_cbcontext_free(field, "zorid3_bench", __LINE__);
            field = after;
        }
        slab_cbcontext_free(frame, "zorid3_bench", __LINE__);
        frame = next;
    }
    slab_cbcontext_free(tag, "zorid3_bench", __LINE__);
}

using FloorFn = FloorResult (*)(const Workload &);

inline FloorFn floor_for(const Workload &w) {
    switch (w.major) {
        case 1: return floor_v1;
        case 2: return floor_v2<2>;
        case 3: return floor_v2<3>;
        default: return floor_v2<4>;
    }
}

// One parse and free by each reader.
inline void parse_and_free_zorid3(const Workload &w) {
    zorid3_tag *tag = nullptr;
    const int n = zorid3_tag_parse(w.bytes.data(), w.bytes.size(), &tag, w.filter_ptr());
    asm volatile("" : : "r"(n), "r"(tag) : "memory");
    zorid3_tag_free(tag);
}

inline void parse_and_free_floor(const Workload &w, FloorFn floor) {
    const FloorResult r = floor(w);
    asm volatile("" : : "r"(r.tag), "r"(r.end) : "memory");
    floor_free(r.tag);
}

// Every frame of `w` by the complete frame reader's iterating form, its
// data touched but not decoded; the frames given.  The scratch is kept from
// call to call, as a scan of many files keeps it (these workloads need none).
[[gnu::noinline]] inline size_t walk_frames(const Workload &w) {
    static zorid3::reader_scratch scratch;
    zorid3::frame_walk walk(zorid3::byte_view(w.bytes.data(), w.bytes.size()), scratch);
    zorid3::raw_frame f;
    size_t n = 0;
    while (walk.next(f)) {
        // The whole frame is the caller's, as for any caller that reads it:
        // no store the walk makes into it is dead.
        asm volatile("" : : "r"(&f) : "memory");
        ++n;
    }
    return n;
}

// ---- Checks ----------------------------------------------------------------------

inline bool same_tree(const zorid3_tag *a, const zorid3_tag *b) {
    const id3_frame *fa = a->frames;
    const id3_frame *fb = b->frames;
    for (; fa != nullptr && fb != nullptr; fa = fa->next, fb = fb->next) {
        if (fa->id != fb->id || fa->size != fb->size || fa->flags != fb->flags) return false;
        const id3_field *da = fa->fields;
        const id3_field *db = fb->fields;
        for (; da != nullptr && db != nullptr; da = da->next, db = db->next) {
            if (da->type != db->type) return false;
            if (da->type == ID3_FIELD_UINT) {
                if (da->number.value != db->number.value) return false;
            } else if (da->type == ID3_FIELD_STRING) {
                if (da->string.length != db->string.length || da->string.encoding != db->string.encoding ||
                    std::memcmp(da->string.data, db->string.data, da->string.length + 1) != 0)
                    return false;
            } else if (da->blob.length != db->blob.length ||
                       std::memcmp(da->blob.data, db->blob.data, da->blob.length) != 0) {
                return false;
            }
        }
        if (da != nullptr || db != nullptr) return false;
    }
    return fa == nullptr && fb == nullptr;
}

// On `heap`: the library's parse returns what the plan says and builds the
// same tree as the floor, and the floor walks every frame header.  On the
// stand-in also: the parse leaves exactly the planned records live, block
// for block and byte for byte.  Empty when all holds.
inline std::string check(const Workload &w, zb_heap heap) {
    zb_heap_use(heap);
    const size_t blocks = slab_live_blocks();
    const size_t bytes = slab_live_bytes();
    zorid3_tag *tag = nullptr;
    const int n = zorid3_tag_parse(w.bytes.data(), w.bytes.size(), &tag, w.filter_ptr());
    std::string problem;
    if (n != int(w.parsed)) {
        problem = "parse returned " + std::to_string(n);
    } else if (heap == zb_heap_standin &&
               (slab_live_blocks() - blocks != w.records() || slab_live_bytes() - bytes != w.record_bytes())) {
        problem = "the parse's records differ from the plan";
    } else {
        const FloorResult floor = floor_for(w)(w);
        if (!same_tree(tag, floor.tag)) problem = "the floor builds another tree than the library";
        else if (floor.end != w.parsed) problem = "the floor's walk ends at " + std::to_string(floor.end);
        else if (w.major != 1 && walk_frames(w) != w.frames)
            problem = "the frame reader gives " + std::to_string(walk_frames(w)) + " frames";
        floor_free(floor.tag);
    }
    if (tag != nullptr) zorid3_tag_free(tag);
    if (heap == zb_heap_standin && problem.empty() && slab_live_blocks() != blocks)
        problem = "blocks left live";
    zb_heap_use(zb_heap_standin);
    return problem.empty() ? problem : w.name + " on " + zb_heap_name(heap) + ": " + problem;
}

}  // namespace zb

#endif
