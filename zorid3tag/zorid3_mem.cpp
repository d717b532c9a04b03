// Release of frames and fields.
#include "zorid3_private.h"

using namespace zorid3;

extern "C" {

ZORID3_API void id3_field_free(id3_field *field) { release_fields(field, ZORID3_UNIT, __LINE__); }

ZORID3_API void id3_frame_free(id3_frame *frame) { release_frame(frame, ZORID3_UNIT, __LINE__); }

}  // extern "C"
