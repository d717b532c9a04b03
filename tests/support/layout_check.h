/* Record layouts as callers see them, for 32-bit (ILP32) and 64-bit (LP64)
 * targets.  Included from C and C++ tests so that both views agree. */
#ifndef ZORID3_TEST_LAYOUT_CHECK_H
#define ZORID3_TEST_LAYOUT_CHECK_H

#include <stddef.h>
#include <stdint.h>

#include "zorid3tag.h"

#ifdef __cplusplus
/* C++ has static_assert as a keyword, while C11 spells it _Static_assert. Passing #cond as the
   message puts the failed comparison into the build error, which either language reports at
   compile time. */
#define ZORID3_LAYOUT(cond) static_assert(cond, #cond)
#else
#define ZORID3_LAYOUT(cond) _Static_assert(cond, #cond)
#endif

#if UINTPTR_MAX == 0xFFFFFFFFu
/* Both expected values sit side by side, and the width of uintptr_t picks one, so a line without
   this macro claims the same offset on both targets. */
#define ZORID3_W(ilp32, lp64) (ilp32)
#else
#define ZORID3_W(ilp32, lp64) (lp64)
#endif

ZORID3_LAYOUT(offsetof(zorid3_tag, version) == 0);
ZORID3_LAYOUT(offsetof(zorid3_tag, flags) == 4);
ZORID3_LAYOUT(offsetof(zorid3_tag, length) == 8);
ZORID3_LAYOUT(offsetof(zorid3_tag, header_size) == 12);
ZORID3_LAYOUT(offsetof(zorid3_tag, frames) == 16);
ZORID3_LAYOUT(sizeof(zorid3_tag) == ZORID3_W(20, 24));

ZORID3_LAYOUT(offsetof(id3_frame, next) == 0);
ZORID3_LAYOUT(offsetof(id3_frame, id) == ZORID3_W(4, 8));
ZORID3_LAYOUT(offsetof(id3_frame, flags) == ZORID3_W(8, 12));
ZORID3_LAYOUT(offsetof(id3_frame, size) == ZORID3_W(12, 16));
/* On LP64 size ends at byte 20, and the pointer needs 8-byte alignment, so four bytes of padding
   put fields at 24. */
ZORID3_LAYOUT(offsetof(id3_frame, fields) == ZORID3_W(16, 24));
ZORID3_LAYOUT(sizeof(id3_frame) == ZORID3_W(20, 32));

ZORID3_LAYOUT(offsetof(id3_field, type) == 0);
ZORID3_LAYOUT(offsetof(id3_field, next) == ZORID3_W(4, 8));
ZORID3_LAYOUT(offsetof(id3_field, string.data) == ZORID3_W(8, 16));
ZORID3_LAYOUT(offsetof(id3_field, string.encoding) == ZORID3_W(12, 24));
ZORID3_LAYOUT(offsetof(id3_field, string.length) == ZORID3_W(16, 28));
ZORID3_LAYOUT(offsetof(id3_field, blob.data) == ZORID3_W(8, 16));
/* Shares its offset with string.encoding, because the payload variants overlap. Only type tells
   which one is valid. */
ZORID3_LAYOUT(offsetof(id3_field, blob.length) == ZORID3_W(12, 24));
ZORID3_LAYOUT(offsetof(id3_field, number.value) == ZORID3_W(8, 16));
ZORID3_LAYOUT(sizeof(id3_field) == ZORID3_W(20, 32));

#endif
