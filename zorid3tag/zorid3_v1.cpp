// ID3v1 and ID3v1.1: the 128-byte block "TAG" + 125-byte body, read into the
// same frame vocabulary as ID3v2.
#include "zorid3_private.h"

extern "C" {
ZORID3_API extern const uint32_t id3v1_tag_size = 128;
ZORID3_API extern const uint32_t id3v1_header_size = 3;
ZORID3_API extern const uint32_t id3v1_body_size = 125;
}

namespace zorid3 {
namespace {

// The block's layout is zorid3/tables.hpp's (offsets from the start of the
// block; the body starts behind "TAG").
namespace v1 = tables::id3v1;
constexpr size_t v1_track_marker = v1::track_marker - v1::header;  // 0 when byte 123 is an ID3v1.1 track number
constexpr size_t v1_track = v1::track - v1::header;
constexpr size_t v1_genre = v1::genre - v1::header;
constexpr uint32_t v1_genre_max = tables::id3v1_genres - 1;

static_assert(v1::size == 128 && v1::header == 3 && v1_genre == 124 && v1_genre_max == 125);

// A frame holding one field built from `width` source bytes: a string copy of
// them, or a number holding the first.  Null when either allocation fails
// (nothing stays allocated then).  Every byte of the field's block is
// written: the header zeroed and then filled, the payload copied and
// terminated (a number's payload zeroed).
id3_frame *id3_v1_frame_new(const unsigned char *src, uint32_t width, uint32_t id, uint32_t type) {
    auto *frame = static_cast<id3_frame *>(ZORID3_MALLOC(sizeof(id3_frame)));
    auto *field = static_cast<id3_field *>(ZORID3_CALLOC(sizeof(id3_field) + width + 1, 1));
    if (frame == nullptr || field == nullptr) {
        if (frame != nullptr) ZORID3_FREE(frame);
        if (field != nullptr) ZORID3_FREE(field);
        return nullptr;
    }
    frame->next = nullptr;
    frame->id = id;
    frame->flags = 0;
    frame->size = width;
    frame->fields = field;

    memset(field, 0, sizeof *field);
    field->type = type;
    unsigned char *payload = payload_of(field);
    if (type == ID3_FIELD_STRING) {
        field->string.data = reinterpret_cast<char *>(payload);
        field->string.encoding = ID3_ENC_ISO8859;
        field->string.length = width;
        memcpy(payload, src, width);
        payload[width] = '\0';
    } else {
        field->number.value = src[0];
        memset(payload, 0, width + 1);
    }
    return frame;
}

}  // namespace
}  // namespace zorid3

using namespace zorid3;

extern "C" {

ZORID3_API int id3_match_v1(const unsigned char *buf, size_t buf_len) {
    ZORID3_ASSERT(buf != NULL);
    ZORID3_ASSERT(buf_len >= 3);
    return (buf[0] == 'T' && buf[1] == 'A' && buf[2] == 'G') ? 1 : 0;
}

ZORID3_API int id3_parse_v1_header(const unsigned char *buf, size_t buf_len, zorid3_tag *tag) {
    ZORID3_ASSERT(tag != NULL);
    ZORID3_ASSERT(buf != NULL);
    ZORID3_ASSERT(buf_len >= id3v1_header_size);
    tag->version = 0x00010000;
    tag->flags = 0;
    tag->header_size = id3v1_header_size;
    tag->length = static_cast<int32_t>(id3v1_tag_size);
    return static_cast<int>(id3v1_header_size);
}

ZORID3_API int id3_parse_v1_body(const unsigned char *buf, size_t len, zorid3_tag *tag) {
    if (len < id3v1_body_size) return 0;
    const bytes body = view(buf, id3v1_body_size);

    // The comment's 30 bytes whole, the ID3v1.1 track bytes included.
    for (const v1::field &t : v1::texts) {
        const auto width = static_cast<uint32_t>(t.width);
        id3_frame *frame = id3_v1_frame_new(body.subspan(t.offset - v1::header, width).data(), width, t.id,
                                            ID3_FIELD_STRING);
        if (frame == nullptr) return -12;
        link_frame(tag, frame);
    }

    if (body[v1_track_marker] == 0 && body[v1_track] != 0) {
        id3_frame *frame =
            id3_v1_frame_new(body.subspan(v1_track, 1).data(), 1, frame_id("TRCK"), ID3_FIELD_UINT);
        if (frame == nullptr) return -12;
        link_frame(tag, frame);
    }

    const uint32_t genre = body[v1_genre];
    if (genre > v1_genre_max) return static_cast<int>(id3v1_body_size);

    const char *name = zorid3_genre_description(genre);
    id3_frame *frame = id3_v1_frame_new(reinterpret_cast<const unsigned char *>(name),
                                        static_cast<uint32_t>(strlen(name)), frame_id("TCON"),
                                        ID3_FIELD_STRING);
    if (frame == nullptr) return -12;
    link_frame(tag, frame);

    // The genre number goes in front of its name: TCON reads number, string.
    auto *number = static_cast<id3_field *>(ZORID3_MALLOC(sizeof(id3_field)));
    if (number == nullptr) return -12;
    number->type = ID3_FIELD_UINT;
    number->number.value = genre;
    number->next = frame->fields;
    frame->fields = number;
    return static_cast<int>(id3v1_body_size);
}

}  // extern "C"
