// A readable dump of a parsed tag, records and links as they are.
#include "zorid3_private.h"

namespace zorid3 {
namespace {

const char *encoding_name(uint32_t encoding) {
    switch (encoding) {
        case ID3_ENC_ISO8859: return "iso-8859";
        case ID3_ENC_UTF16: return "utf16";
        case ID3_ENC_UTF16BE: return "utf16be";
        case ID3_ENC_UTF8: return "utf8";
        default: return "UNKNOWN";
    }
}

// Word `k` of a blob, read little-endian, or 0 when the blob does not hold
// all four of its bytes.
uint32_t blob_word(const id3_field *field, size_t k) {
    // A word cut short by the end of the blob counts as absent: with k = 1, a length of 7 gives 0
    // and a length of 8 reads bytes 4 to 7. The check must precede subspan, which needs the range
    // to exist.
    if (field->blob.length < 4 * (k + 1)) return 0;
    const bytes b = view(field->blob.data, field->blob.length).subspan(4 * k, 4);
    return b[0] | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

// The type decides which member is read, so it must match what the field holds.
void id3_field_print(FILE *stream, const id3_field *field) {
    switch (field->type) {
        case ID3_FIELD_STRING:
            // %s stops at the first zero byte, whatever the length says: UTF-16BE "A" (00 41)
            // shows as empty.
            fprintf(stream, "field: %s string[%05d], next %p: -*-%s-*-\n",
                    encoding_name(field->string.encoding), int(field->string.length),
                    static_cast<const void *>(field->next), field->string.data);
            break;
        case ID3_FIELD_BLOB:
            fprintf(stream, "field: blob[%05d], next %p: %08x %08x %08x ...\n",
                    int(field->blob.length), static_cast<const void *>(field->next),
                    blob_word(field, 0), blob_word(field, 1), blob_word(field, 2));
            break;
        case ID3_FIELD_UINT:
            fprintf(stream, "field: uint, next %p: %08x\n", static_cast<const void *>(field->next),
                    field->number.value);
            break;
        // The assertion is always on, so an unknown type ends the process mid-dump, whereas
        // release_fields accepts one.
        default: ZORID3_ASSERT(0);
    }
}

}  // namespace
}  // namespace zorid3

using namespace zorid3;

extern "C" {

ZORID3_API void zorid3_tag_print(FILE *stream, const zorid3_tag *tag) {
    if (stream == nullptr || tag == nullptr) return;
    // One byte per version part: 0x020400 prints as 2.4.0.
    fprintf(stream, "TAG version %u.%u.%u, length %05d, flags %08x\n", (tag->version >> 16) & 0xFF,
            (tag->version >> 8) & 0xFF, tag->version & 0xFF, int(tag->length), tag->flags);
    // link_frame adds at the head, so frames linked through it print last linked first.
    for (const id3_frame *frame = tag->frames; frame != nullptr; frame = frame->next) {
        // The top byte comes first: 0x54495432 prints TIT2, while 0x545432 puts out a zero byte
        // before TT2.
        fprintf(stream, "frame: %c%c%c%c[%05d], flags %08x, next %p\n", int((frame->id >> 24) & 0xFF),
                int((frame->id >> 16) & 0xFF), int((frame->id >> 8) & 0xFF), int(frame->id & 0xFF),
                int(frame->size), frame->flags, static_cast<const void *>(frame->next));
        for (const id3_field *field = frame->fields; field != nullptr; field = field->next) {
            fputc('\t', stream);
            id3_field_print(stream, field);
        }
    }
}

}  // extern "C"
