// libFuzzer target: the public calls on arbitrary bytes.
//
// Input: an options byte, an allocation-failure byte, then the buffer.
//   options bits 0-1: frame filter (none, { 0 }, a fixed list, a list picked
//                     by bits 4-7)
//   options bit 2:    also make each conversion's allocation fail once
//   fail byte:        k > 0 makes allocation k of one more parse fail
//
// Every parse is compared with the model (fuzz/model.h): result code, tag
// record, every frame and field with its payload.  A parse that hands back
// no tag must leave *out alone and no block live; after zorid3_tag_free no
// block is live either.
#include <zorid3slab.h>
#include <zorid3tag.h>

#include <cstddef>
#include <cstdint>

#include "model.h"

namespace {

using namespace fz;

zorid3_tag *const untouched = reinterpret_cast<zorid3_tag *>(uintptr_t(0x5a5a5a5a));

const uint32_t *pick_filter(uint8_t options, uint32_t (&storage)[6]) {
    static const uint32_t none[] = {0};
    static const uint32_t fixed[] = {pack("TIT2"), pack("APIC"), pack("TALB"), pack("TXXX"), 0};
    static const uint32_t pool[] = {pack("TPE1"), pack("APIC"), pack("TCON"), pack("TIT2")};
    switch (options & 3) {
        case 0: return nullptr;
        case 1: return none;
        case 2: return fixed;
        default: {
            size_t n = 0;
            for (int b = 0; b < 4; ++b) {
                if (options & (0x10 << b)) storage[n++] = pool[b];
            }
            storage[n++] = pack("TYER");
            storage[n] = 0;
            return storage;
        }
    }
}

// One parse, checked against the model.  Returns the tag when one was
// handed back (the caller frees it), else null.
zorid3_tag *parse_checked(const uint8_t *buf, size_t len, const uint32_t *filter,
                          unsigned long fail_at) {
    const Expect e = model_parse(buf, len, filter, fail_at);
    const size_t live = slab_live_blocks();
    zorid3_tag *tag = untouched;
    slab_fail_nth(fail_at);
    const int rc = zorid3_tag_parse(buf, len, &tag, filter);
    slab_fail_nth(0);

    FZ_CHECK(rc == e.rc);
    if (!e.tag) {
        FZ_CHECK(rc <= 0);
        FZ_CHECK(tag == untouched);
        FZ_CHECK(slab_live_blocks() == live);
        return nullptr;
    }
    FZ_CHECK(rc > 0);
    FZ_CHECK(tag != untouched && tag != nullptr);
    // The result never reaches past the buffer: it is the bytes walked, or
    // the announced length when that is shorter than the buffer.
    FZ_CHECK(size_t(rc) <= len);
    check_tree(tag, e);
    return tag;
}

void release_checked(zorid3_tag *tag, size_t live) {
    zorid3_tag_free(tag);
    FZ_CHECK(slab_live_blocks() == live);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const uint8_t options = data[0];
    const unsigned long fail_at = data[1];
    const uint8_t *buf = data + 2;
    const size_t len = size - 2;
    uint32_t storage[6];
    const uint32_t *filter = pick_filter(options, storage);
    const size_t live = slab_live_blocks();

    FZ_CHECK(zorid3_tag_query(buf, len) == model_query(buf, len));

    // Without a filter: the whole tree, then everything a caller does with it.
    zorid3_tag *tag = parse_checked(buf, len, nullptr, 0);
    if (tag != nullptr) {
        if (tag->version != 0x00010000) FZ_CHECK(zorid3_tag_query(buf, len) == tag->length);
        for (const id3_frame *f = tag->frames; f != nullptr; f = f->next) {
            for (const id3_field *d = f->fields; d != nullptr; d = d->next) {
                if (d->type == ID3_FIELD_STRING) check_convert(d, (options & 4) != 0);
                else FZ_CHECK(zorid3_field_to_iso8859(d) == nullptr);
            }
        }
        check_print(tag);
        release_checked(tag, live);
    }

    // With the filter.
    if (filter != nullptr) {
        tag = parse_checked(buf, len, filter, 0);
        if (tag != nullptr) release_checked(tag, live);
    }

    // Under an allocation failure.
    if (fail_at != 0) {
        tag = parse_checked(buf, len, filter, fail_at);
        if (tag != nullptr) release_checked(tag, live);
    }
    FZ_CHECK(slab_live_blocks() == live);
    return 0;
}
