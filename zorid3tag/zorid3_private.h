// Internals shared by the library's source units: the platform interfaces,
// the assertion and allocation macros, frame identifiers and byte readers.
// Nothing here is exported.
#ifndef ZORID3_PRIVATE_H
#define ZORID3_PRIVATE_H

#include "zorid3tag.h"
#include "zorid3/tables.hpp"
#include "zorid3/genres.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string.h>
#include <type_traits>

// ---- Platform interfaces ---------------------------------------------------
// Supplied by the platform's support libraries (on the host: the slab
// stand-in and the C library).  Declared here rather than taken from a
// platform header so that the library builds against any of them.
extern "C" {
void *slab_dmalloc(size_t size, const char *unit, int line);
void *slab_dcalloc(size_t count, size_t size, const char *unit, int line);
void slab_cbcontext_free(void *ptr, const char *unit, int line);
[[noreturn]] void __assert_fail(const char *assertion, const char *file, unsigned int line,
                                const char *function) noexcept;
}

namespace zorid3 {
namespace {

// The bare file name of a source path, for the allocator's bookkeeping and
// the assertion text ("zorid3_v1.cpp", never a build path).
consteval const char *unit_name(const char *path) {
    const char *base = path;
    for (const char *p = path; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') base = p + 1;
    }
    return base;
}

}  // namespace
}  // namespace zorid3

#define ZORID3_UNIT (::zorid3::unit_name(__FILE__))

// Preconditions of the exported low-level steps.  Always on: the message names
// the expression as written, the unit, the line and the bare function name.
#define ZORID3_ASSERT(expr) \
    ((expr) ? static_cast<void>(0) : __assert_fail(#expr, ZORID3_UNIT, __LINE__, __func__))

// Every allocator call names the calling unit and line.
#define ZORID3_MALLOC(size) slab_dmalloc((size), ZORID3_UNIT, __LINE__)
#define ZORID3_CALLOC(count, size) slab_dcalloc((count), (size), ZORID3_UNIT, __LINE__)
#define ZORID3_FREE(ptr) slab_cbcontext_free((ptr), ZORID3_UNIT, __LINE__)

namespace zorid3 {
namespace {

using bytes = std::span<const uint8_t>;

inline bytes view(const unsigned char *p, size_t n) { return bytes(p, n); }

// ---- Frame identifiers -------------------------------------------------------

// frame_id("TIT2") -> 0x54495432, frame_id("TT2") -> 0x545432: the packing of
// zorid3/tables.hpp.
template <size_t N>
consteval uint32_t frame_id(const char (&s)[N]) {
    return tables::id(s);
}

// ---- Byte readers ------------------------------------------------------------
// Each takes the view and an offset; the caller has checked that the bytes
// read lie inside the view (a build with _GLIBCXX_ASSERTIONS checks again).

inline uint32_t be16(bytes b, size_t at) { return (uint32_t(b[at]) << 8) | b[at + 1]; }

inline uint32_t be24(bytes b, size_t at) {
    return (uint32_t(b[at]) << 16) | (uint32_t(b[at + 1]) << 8) | b[at + 2];
}

inline uint32_t be32(bytes b, size_t at) {
    return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) |
           b[at + 3];
}

// Synchsafe: four bytes of which the low seven bits count, most significant first.
inline uint32_t synchsafe32(bytes b, size_t at) {
    return (uint32_t(b[at] & 0x7F) << 21) | (uint32_t(b[at + 1] & 0x7F) << 14) |
           (uint32_t(b[at + 2] & 0x7F) << 7) | uint32_t(b[at + 3] & 0x7F);
}

// ---- Records -----------------------------------------------------------------

// The payload of a string or blob field starts right behind its header.
inline unsigned char *payload_of(id3_field *field) {
    return reinterpret_cast<unsigned char *>(field) + sizeof(id3_field);
}

inline void link_frame(zorid3_tag *tag, id3_frame *frame) {
    frame->next = tag->frames;
    tag->frames = frame;
}

// ---- Release -------------------------------------------------------------------
// A chain of fields and one frame with its fields, released as id3_field_free
// and id3_frame_free document it.  Those two and zorid3_tag_free make it
// inline, the last once per frame rather than through the exported calls.
// `unit` and `line` are the caller's, for the allocator.

inline void release_fields(id3_field *field, const char *unit, int line) {
    while (field != nullptr) {
        id3_field *next = nullptr;
        switch (field->type) {
            case ID3_FIELD_STRING:
                next = field->next;
                field->string.data = nullptr;  // the payload goes with the record
                break;
            case ID3_FIELD_BLOB:
                next = field->next;
                field->blob.data = nullptr;
                break;
            case ID3_FIELD_UINT:
                next = field->next;
                break;
            default:
                // Not a field the readers build: release it, but do not trust
                // its link.
                break;
        }
        slab_cbcontext_free(field, unit, line);
        field = next;
    }
}

inline void release_frame(id3_frame *frame, const char *unit, int line) {
    if (frame == nullptr) return;
    if (frame->fields != nullptr) {
        release_fields(frame->fields, unit, line);
        frame->fields = nullptr;
    }
    slab_cbcontext_free(frame, unit, line);
}

// ---- Constant tables -----------------------------------------------------------

// The checks and searches of sorted tables are zorid3/tables.hpp's.
using tables::find_by_id;
using tables::sorted_by_id;

// A direct table for lookups on the frame walk's path: the rows of a sorted
// table, an empty row behind them (id 0, which no identifier that passed the
// character check can be), and 2^Bits one-byte slots, each holding the index
// of the row whose id a multiplicative hash sends there, or of the empty row.
// A lookup is one multiply, two loads and one compare.  The multiplier is
// searched at compile time until every row has a slot of its own.
template <typename Row, size_t N, unsigned Bits>
struct DirectTable {
    static_assert(N < 255, "a slot holds a row index in one byte");
    bool ok = false;  // a multiplier was found
    uint32_t mult = 0;
    std::array<Row, N + 1> rows{};
    std::array<uint8_t, (size_t(1) << Bits)> slots{};

    constexpr size_t slot(uint32_t id) const { return (id * mult) >> (32 - Bits); }
    // Exact-match lookup; null when there is no row.
    constexpr const Row *find(uint32_t id) const {
        const Row &r = rows[slots[slot(id)]];
        return r.id == id ? &r : nullptr;
    }
};

template <unsigned Bits, typename Row, size_t N>
consteval DirectTable<Row, N, Bits> direct_table(const std::array<Row, N> &rows) {
    DirectTable<Row, N, Bits> t;
    for (size_t i = 0; i < N; ++i) t.rows[i] = rows[i];
    uint64_t seed = 0x9E3779B97F4A7C15u;
    for (int attempt = 0; attempt < 20000 && !t.ok; ++attempt) {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        t.mult = uint32_t(seed >> 32) | 1u;
        t.slots.fill(uint8_t(N));
        t.ok = true;
        for (size_t i = 0; i < N; ++i) {
            uint8_t &s = t.slots[t.slot(rows[i].id)];
            if (s != N) {
                t.ok = false;
                break;
            }
            s = uint8_t(i);
        }
    }
    return t;
}

}  // namespace
}  // namespace zorid3

#endif  // ZORID3_PRIVATE_H
