// The parse driver, the query and the release of a whole tag.
#include "zorid3_private.h"

namespace zorid3 {
namespace {

constexpr size_t least_parse_len = 10;

// The ID3v2 header step reads 10 bytes but wants room for an extended
// header size behind them.
size_t least_v2_header_len() { return id3v2_header_size + id3v2_extheader_size; }

}  // namespace
}  // namespace zorid3

using namespace zorid3;

extern "C" {

ZORID3_API void zorid3_tag_free(zorid3_tag *tag) {
    if (tag == nullptr) return;
    id3_frame *frame = tag->frames;
    while (frame != nullptr) {
        id3_frame *next = frame->next;
        release_frame(frame, ZORID3_UNIT, __LINE__);
        frame = next;
    }
    tag->frames = nullptr;
    ZORID3_FREE(tag);
}

ZORID3_API int zorid3_tag_parse(const unsigned char *buf, size_t len, zorid3_tag **out,
                                const uint32_t *filter) {
    if (out == nullptr || len < least_parse_len || buf == nullptr) return -22;

    auto *tag = static_cast<zorid3_tag *>(ZORID3_MALLOC(sizeof(zorid3_tag)));
    if (tag == nullptr) return -12;
    tag->version = 0;
    tag->flags = 0;
    tag->length = 0;
    tag->header_size = 0;
    tag->frames = nullptr;

    int hdr = 0;
    int body = 0;
    int result = 0;
    bool ok = false;
    if (id3_match_v1(buf, len)) {
        hdr = id3_parse_v1_header(buf, len, tag);
        if (hdr <= 0) {
            result = -9;
        } else {
            body = id3_parse_v1_body(buf + hdr, len - size_t(hdr), tag);
            ok = body > 0;
            result = body;
        }
    } else if (id3_match_v2x(buf, len)) {
        if (len < least_v2_header_len()) {
            // A header with nothing behind it: cut short, like a short ID3v1
            // block.  The header step is not run on so few bytes.
            result = 0;
        } else {
            hdr = id3_parse_v2x_header(buf, len, tag);
            if (hdr <= 0) {
                result = -9;
            } else {
                body = id3_parse_v2x_body(buf + hdr, len - size_t(hdr), tag, filter);
                ok = body >= 0;
                result = body;
            }
        }
    } else {
        result = -74;
    }

    if (!ok) {
        zorid3_tag_free(tag);
        return result;
    }
    *out = tag;
    const int consumed = hdr + body;
    if (consumed < tag->length && size_t(uint32_t(tag->length)) < len) return tag->length;
    return consumed;
}

ZORID3_API int zorid3_tag_query(const unsigned char *buf, size_t len) {
    if (buf == nullptr) return -12;
    if (len <= 2) return 0;
    if (id3_match_v1(buf, len)) return static_cast<int>(id3v1_tag_size);
    if (len < least_v2_header_len()) return 0;
    if (!id3_match_v2x(buf, len)) return 0;
    zorid3_tag tag{};
    if (id3_parse_v2x_header(buf, len, &tag) <= 0) return 0;
    return tag.length;
}

}  // extern "C"
