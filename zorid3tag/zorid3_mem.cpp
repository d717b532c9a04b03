// Release of frames and fields.
#include "zorid3_private.h"

extern "C" {

ZORID3_API void id3_field_free(id3_field *field) {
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
        ZORID3_FREE(field);
        field = next;
    }
}

ZORID3_API void id3_frame_free(id3_frame *frame) {
    if (frame == nullptr) return;
    if (frame->fields != nullptr) {
        id3_field_free(frame->fields);
        frame->fields = nullptr;
    }
    ZORID3_FREE(frame);
}

}  // extern "C"
