// libFuzzer target: the exported low-level steps, each called only with
// arguments that meet its preconditions (non-null pointers, at least 10 bytes
// for id3_match_v2x, 14 for id3_parse_v2x_header, 3 for the ID3v1 steps).
//
// Input: an options byte, a parameter byte, then the buffer.
//   options bits 0-2: the version the frame walk is run with (the five
//                     supported ones and three it must refuse)
//   options bit 3:    header_size 10, else 0
//   options bits 4-5: the tag length the walk stops at (param * 16 +
//                     header_size, a negative one, INT32_MAX, the buffer's)
//   options bit 6:    a frame filter
//   options bit 7:    allocation `param` of each step fails
// The frame walk and the ID3v1 body step are compared with the model; the
// converter runs on a field built by hand from the buffer with encoding
// `param`; the dump runs on every tree built.
#include <zorid3slab.h>
#include <zorid3tag.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "model.h"

namespace {

using namespace fz;

constexpr uint32_t versions[8] = {0x00020000, 0x00020100, 0x00020200, 0x00020300,
                                  0x00020400, 0x00020500, 0x00010000, 0x00020301};

// Release the frames linked into a tag record that lives on the stack.
void free_frames(zorid3_tag &tag) {
    id3_frame *f = tag.frames;
    while (f != nullptr) {
        id3_frame *next = f->next;
        id3_frame_free(f);
        f = next;
    }
    tag.frames = nullptr;
}

void check_header(const uint8_t *b, size_t n) {
    zorid3_tag tag;
    std::memset(&tag, 0xAB, sizeof tag);
    const unsigned long allocs = slab_allocations();
    const int r = id3_parse_v2x_header(b, n, &tag);
    FZ_CHECK(slab_allocations() == allocs);
    FZ_CHECK(tag.flags == b[5]);
    FZ_CHECK(tag.version == (0x00020000 | (uint32_t(b[3]) << 8) | b[4]));
    if (b[3] <= 4 && b[4] == 0) {
        FZ_CHECK(r == 10);
        FZ_CHECK(tag.header_size == 10);
        FZ_CHECK(tag.length == int32_t(10 + synchsafe(b + 6) + ((b[5] & 0x10) ? 10 : 0)));
    } else {
        FZ_CHECK(r == 0);
        FZ_CHECK(tag.header_size == 0xABABABABu);
    }
}

// A body step of the library against its model, with allocation number
// `fail_at` failing in both (0: none): the same result, the same frames
// (those linked before a failure stay in the tag), printable, and nothing
// left allocated once they are freed.  The step's result.
template <class Model, class Step>
int check_step(zorid3_tag &tag, unsigned long fail_at, Model model, Step step) {
    Expect e;
    e.version = tag.version;
    e.length = tag.length;
    e.header_size = tag.header_size;
    Allocs a{fail_at};
    e.rc = model(a, e.frames);

    const size_t live = slab_live_blocks();
    slab_fail_nth(fail_at);
    const int rc = step();
    slab_fail_nth(0);
    FZ_CHECK(rc == e.rc);
    check_tree(&tag, e);
    check_print(&tag);
    free_frames(tag);
    FZ_CHECK(slab_live_blocks() == live);
    return rc;
}

void check_walk(const uint8_t *b, size_t n, uint8_t options, uint8_t param) {
    static const uint32_t filter[] = {pack("TIT2"), pack("APIC"), pack("TPE1"), 0};
    zorid3_tag tag{};
    tag.version = versions[options & 7];
    tag.header_size = (options & 8) ? 10 : 0;
    switch ((options >> 4) & 3) {
        case 0: tag.length = int32_t(param * 16 + tag.header_size); break;
        case 1: tag.length = -1 - param; break;
        case 2: tag.length = INT32_MAX; break;
        default: tag.length = int32_t(n + tag.header_size); break;
    }
    const uint32_t *flt = (options & 0x40) ? filter : nullptr;
    const unsigned long fail_at = (options & 0x80) ? param : 0;

    const int rc = check_step(
        tag, fail_at,
        [&](Allocs &a, std::vector<ExpFrame> &frames) {
            return model_walk(b, n, tag.version, tag.length, tag.header_size, flt, a, frames);
        },
        [&] { return id3_parse_v2x_body(b, n, &tag, flt); });
    FZ_CHECK(rc < 0 || size_t(rc) <= n);
}

void check_v1(const uint8_t *b, size_t n, uint8_t options, uint8_t param) {
    zorid3_tag tag{};
    tag.frames = nullptr;
    FZ_CHECK(id3_parse_v1_header(b, n, &tag) == 3);
    FZ_CHECK(tag.version == 0x00010000 && tag.flags == 0 && tag.header_size == 3 &&
             tag.length == 128 && tag.frames == nullptr);

    const unsigned long fail_at = (options & 0x80) ? param : 0;
    check_step(
        tag, fail_at, [&](Allocs &a, std::vector<ExpFrame> &frames) { return model_v1_body(b, n, a, frames); },
        [&] { return id3_parse_v1_body(b, n, &tag); });
}

id3_field *new_field(uint32_t type, const uint8_t *b, size_t n) {
    auto *f = static_cast<id3_field *>(slab_dmalloc(sizeof(id3_field) + n + 1, "fuzz", __LINE__));
    FZ_CHECK(f != nullptr);
    std::memset(f, 0, sizeof *f);
    f->type = type;
    auto *p = reinterpret_cast<unsigned char *>(f) + sizeof *f;
    std::memcpy(p, b, n);
    p[n] = 0;
    if (type == ID3_FIELD_STRING) {
        f->string.data = reinterpret_cast<char *>(p);
        f->string.length = uint32_t(n);
    } else if (type == ID3_FIELD_BLOB) {
        f->blob.data = p;
        f->blob.length = uint32_t(n);
    }
    return f;
}

// The converter on a hand-made string field, a blob and a number; the dump
// of a tag holding them; the release of a chain that ends in a field of no
// known type.
void check_fields(const uint8_t *b, size_t n, uint8_t options, uint8_t param) {
    const size_t live = slab_live_blocks();
    id3_field *s = new_field(ID3_FIELD_STRING, b, n);
    s->string.encoding = param;
    check_convert(s, (options & 0x80) != 0);

    // A UTF-16 field without a payload converts to nothing.
    id3_field bare{};
    bare.type = ID3_FIELD_STRING;
    bare.string.encoding = ID3_ENC_UTF16;
    bare.string.length = uint32_t(n);
    FZ_CHECK(zorid3_field_to_iso8859(&bare) == nullptr);

    id3_field *blob = new_field(ID3_FIELD_BLOB, b, n);
    id3_field *num = new_field(ID3_FIELD_UINT, b, 0);
    num->number.value = param;
    FZ_CHECK(zorid3_field_to_iso8859(blob) == nullptr);
    FZ_CHECK(zorid3_field_to_iso8859(num) == nullptr);
    FZ_CHECK(zorid3_field_to_utf8(s) == nullptr);

    id3_frame frame{};
    frame.id = n >= 4 ? be(b, 4) : 0;
    frame.fields = s;
    s->next = blob;
    blob->next = num;
    zorid3_tag tag{};
    tag.version = n >= 4 ? be(b, 4) : param;
    tag.length = int32_t(n);
    tag.frames = &frame;
    check_print(&tag);

    // The blob's first three words, little-endian, 0 for a word it does not
    // hold whole.
    char *text = nullptr;
    size_t size = 0;
    FILE *mem = open_memstream(&text, &size);
    FZ_CHECK(mem != nullptr);
    frame.fields = blob;
    blob->next = nullptr;
    zorid3_tag_print(mem, &tag);
    std::fclose(mem);
    uint32_t w[3] = {0, 0, 0};
    for (size_t k = 0; k < 3; ++k) {
        if (n >= 4 * (k + 1)) {
            w[k] = b[4 * k] | (uint32_t(b[4 * k + 1]) << 8) | (uint32_t(b[4 * k + 2]) << 16) |
                   (uint32_t(b[4 * k + 3]) << 24);
        }
    }
    char words[40];
    std::snprintf(words, sizeof words, ": %08x %08x %08x ...\n", w[0], w[1], w[2]);
    const std::string out(text, size);
    std::free(text);
    FZ_CHECK(out.size() > std::strlen(words) &&
             out.compare(out.size() - std::strlen(words), std::strlen(words), words) == 0);

    // Release: the chain is followed through strings, blobs and numbers; a
    // field of another type is released and its link not followed.
    id3_field *odd = new_field(uint32_t(param) | 4u, b, 0);
    id3_field *beyond = new_field(ID3_FIELD_UINT, b, 0);
    odd->next = beyond;
    s->next = blob;
    blob->next = num;
    num->next = odd;
    id3_field_free(s);
    FZ_CHECK(slab_live_blocks() == live + 1);
    id3_field_free(beyond);
    FZ_CHECK(slab_live_blocks() == live);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const uint8_t options = data[0];
    const uint8_t param = data[1];
    const uint8_t *b = data + 2;
    const size_t n = size - 2;

    FZ_CHECK(zorid3_tag_query(nullptr, n) == -12);
    zorid3_tag *untouched = nullptr;
    FZ_CHECK(zorid3_tag_parse(b, n, nullptr, nullptr) == -22);
    FZ_CHECK(zorid3_tag_parse(nullptr, n, &untouched, nullptr) == -22);
    if (n < 10) FZ_CHECK(zorid3_tag_parse(b, n, &untouched, nullptr) == -22);
    FZ_CHECK(untouched == nullptr);
    FZ_CHECK(zorid3_tags_join(nullptr, nullptr) == -1);

    const char *genre = zorid3_genre_description(param);
    FZ_CHECK((genre != nullptr) == (param <= 125));
    if (genre != nullptr) FZ_CHECK(std::strlen(genre) > 0);
    if (n >= 4) {
        const char *name = zorid3_field_description(be(b, 4));
        if (name != nullptr) FZ_CHECK(std::strlen(name) > 0);
    }

    if (n >= 3) {
        FZ_CHECK(id3_match_v1(b, n) == (v1_sig(b, n) ? 1 : 0));
        check_v1(b, n, options, param);
    }
    if (n >= 10) FZ_CHECK(id3_match_v2x(b, n) == (v2_sig(b, n) ? 1 : 0));
    if (n >= 14) check_header(b, n);
    check_walk(b, n, options, param);
    check_fields(b, n, options, param);
    return 0;
}
