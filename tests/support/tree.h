// Helpers for reading a parsed tree in tests.
#ifndef ZORID3_TEST_TREE_H
#define ZORID3_TEST_TREE_H

#include <zorid3tag.h>

#include <memory>
#include <string>
#include <vector>

#include "builder.h"

namespace zt {

struct TagDeleter {
    // unique_ptr skips the deleter for a null pointer, so a TagPtr built from a failed parse's
    // null result frees nothing.
    void operator()(zorid3_tag *t) const { zorid3_tag_free(t); }
};
using TagPtr = std::unique_ptr<zorid3_tag, TagDeleter>;

// Frame identifiers in list order, as text ("TCON", "TRCK", ...).
inline std::vector<std::string> frame_ids(const zorid3_tag *tag) {
    std::vector<std::string> ids;
    for (const id3_frame *f = tag->frames; f != nullptr; f = f->next) {
        std::string s;
        for (int i = 3; i >= 0; --i) {
            const char c = static_cast<char>((f->id >> (8 * i)) & 0xFF);
            // Skips zero bytes only before the first character. An id of 0x00434F4D gives "COM",
            // while 0x54495432 gives all four letters, "TIT2".
            if (c != 0 || !s.empty()) s.push_back(c);
        }
        ids.push_back(s);
    }
    return ids;
}

// Returns the first match in list order, so later frames with the same identifier are not reached,
// or null if there is none. The tag still owns the frame.
inline const id3_frame *find_frame(const zorid3_tag *tag, std::string_view fid) {
    for (const id3_frame *f = tag->frames; f != nullptr; f = f->next) {
        if (f->id == id(fid)) return f;
    }
    return nullptr;
}

// The pointers are borrowed from the tag and dangle once it is freed. The frame itself must not be
// null.
inline std::vector<const id3_field *> fields_of(const id3_frame *frame) {
    std::vector<const id3_field *> out;
    for (const id3_field *d = frame->fields; d != nullptr; d = d->next) out.push_back(d);
    return out;
}

// A string field's payload, all `length` bytes.
inline Bytes payload(const id3_field *d) {
    if (d->type == ID3_FIELD_STRING) {
        const auto *p = reinterpret_cast<const uint8_t *>(d->string.data);
        return Bytes(p, p + d->string.length);
    }
    // Any type other than ID3_FIELD_STRING is read through blob, so the caller must pass a field
    // that holds one.
    return Bytes(d->blob.data, d->blob.data + d->blob.length);
}

struct Census {
    size_t frames = 0;
    size_t fields = 0;
};

inline Census count(const zorid3_tag *tag) {
    Census c;
    for (const id3_frame *f = tag->frames; f != nullptr; f = f->next) {
        ++c.frames;
        for (const id3_field *d = f->fields; d != nullptr; d = d->next) ++c.fields;
    }
    return c;
}

}  // namespace zt

#endif
