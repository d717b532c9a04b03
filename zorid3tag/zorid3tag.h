/*
 * zorid3tag: read ID3v1/ID3v1.1 and ID3v2.0 to ID3v2.4 tags from memory
 * into a tree of plain records.
 *
 * A parse builds one zorid3_tag, a singly linked list of id3_frame records
 * under it and, under each frame, a singly linked list of id3_field records.
 * Frames are named by packed four-character ID3v2 identifiers whatever the
 * kind of tag (ID3v1 fields and ID3v2.2 frames included), and the list runs
 * from the last frame read to the first.  Nothing in the tree points into the
 * caller's buffer: it may be discarded as soon as the parse returns.
 *
 * All memory comes from the platform's slab allocator (slab_dmalloc,
 * slab_dcalloc, slab_cbcontext_free); the library keeps no state of its own,
 * so different tags may be handled on different threads at once.
 *
 * Result codes are negated errno values:
 *   -22 EINVAL   bad arguments (null buffer or out pointer, fewer than 10 bytes)
 *   -12 ENOMEM   a tag, frame or ID3v1 record could not be allocated
 *   -74 EBADMSG  the buffer starts with neither "TAG" nor an ID3v2 header
 *    -9 EBADF    unsupported ID3v2 version, a frame that runs past the buffer,
 *                or a text field that could not be allocated (a picture whose
 *                fields cannot be allocated is dropped instead)
 *   -34 ERANGE   an ID3v2 frame of size 0 or above 524288 bytes
 *
 * The low-level steps (id3_*) check their preconditions with assertions that
 * stop the process through __assert_fail, naming the expression, unit, line
 * and function; zorid3_tag_parse and zorid3_tag_query check their own
 * arguments and return codes instead.  The converter and the dump assert on
 * the contents of the records they are given.
 */
#ifndef ZORID3TAG_H
#define ZORID3TAG_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "zorid3tag_version.h"

#if defined(_WIN32)
#define ZORID3_API
#else
#define ZORID3_API __attribute__((visibility("default")))
#endif

/* Anonymous unions are standard in C11 and C++; older C dialects get them as
 * a GNU extension. */
#if !defined(__cplusplus) && (!defined(__STDC_VERSION__) || __STDC_VERSION__ < 201112L) && \
    defined(__GNUC__)
#define ZORID3_ANONYMOUS __extension__
#else
#define ZORID3_ANONYMOUS
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Field types (id3_field.type). */
#define ID3_FIELD_STRING 1u
#define ID3_FIELD_BLOB 2u
#define ID3_FIELD_UINT 3u

/* Text encodings (id3_field.string.encoding), as the ID3v2.4 encoding byte. */
#define ID3_ENC_ISO8859 0u /* ISO-8859-1 */
#define ID3_ENC_UTF16 1u   /* UTF-16 with byte order mark */
#define ID3_ENC_UTF16BE 2u /* UTF-16 big-endian, no mark */
#define ID3_ENC_UTF8 3u    /* UTF-8 */

/*
 * One field of a frame.  The payload of a string or blob field lives in the
 * same allocation, directly behind this header:
 *     field->string.data == (char *)field + sizeof *field
 * A string payload holds `length` bytes as stored in the tag followed by one
 * zero byte, so it can always be used as a C string (which ends at its first
 * zero byte, possibly before `length`).  A blob payload has no terminator.
 */
/* Per-type views of a field, named for the member of id3_field that holds
 * them (field->string.data, field->blob.length, field->number.value). */
struct id3_field_string {
    char *data;        /* payload, zero-terminated at data[length] */
    uint32_t encoding; /* ID3_ENC_* */
    uint32_t length;   /* payload bytes, terminator not counted */
};
struct id3_field_blob {
    unsigned char *data; /* payload */
    uint32_t length;     /* payload bytes */
};
struct id3_field_number {
    uint32_t value; /* the number itself */
};

typedef struct id3_field {
    uint32_t type;          /* ID3_FIELD_STRING, ID3_FIELD_BLOB or ID3_FIELD_UINT */
    struct id3_field *next; /* next field of the same frame, or NULL */
    ZORID3_ANONYMOUS union {
        struct id3_field_string string;
        struct id3_field_blob blob;
        struct id3_field_number number;
    };
} id3_field;

/* One frame of a tag. */
typedef struct id3_frame {
    struct id3_frame *next; /* next frame of the same tag (read earlier), or NULL */
    uint32_t id;            /* four characters packed big-endian: "TIT2" = 0x54495432 */
    uint32_t flags;         /* ID3v2.3/2.4 frame flags (status << 8 | format), else 0 */
    uint32_t size;          /* data bytes the frame header announced */
    id3_field *fields;      /* first field, or NULL */
} id3_frame;

/* A parsed tag. */
typedef struct zorid3_tag {
    uint32_t version;     /* (family << 16) | (major << 8) | revision: 0x00010000 for ID3v1,
                             0x00020000 to 0x00020400 for ID3v2 */
    uint32_t flags;       /* ID3v2 header flags byte; 0 for ID3v1 */
    int32_t length;       /* bytes of the whole tag, header (and ID3v2 footer) included */
    uint32_t header_size; /* 3 for ID3v1 ("TAG"), 10 for ID3v2 */
    id3_frame *frames;    /* last frame read first, or NULL */
} zorid3_tag;

/* Format sizes. */
ZORID3_API extern const uint32_t id3v1_tag_size;       /* 128 */
ZORID3_API extern const uint32_t id3v1_header_size;    /* 3 */
ZORID3_API extern const uint32_t id3v1_body_size;      /* 125 */
ZORID3_API extern const uint32_t id3v2_header_size;    /* 10 */
ZORID3_API extern const uint32_t id3v2_extheader_size; /* 4 */

/* ---- Parsing ---------------------------------------------------------- */

/*
 * Parse the tag that starts `buf`: an ID3v1 block ("TAG", 128 bytes) or an
 * ID3v2 header followed by its frames.  `filter`, when not NULL, is a
 * zero-terminated array of frame identifiers: only those ID3v2 frames are
 * kept (ID3v1 blocks always yield all their frames; { 0 } keeps none).
 *
 * Returns the bytes the tag occupies (> 0) and stores the new tag in *out;
 * the caller releases it with zorid3_tag_free().  For an ID3v2 tag that is
 * the announced length when the frames read end before it and `len` is
 * larger than it, else the bytes actually walked (header + frames).
 *
 * Returns 0 when the tag is cut short: an ID3v1 block of fewer than 128
 * bytes, or an ID3v2 header in a buffer of 10 to 13 bytes.  Returns -22,
 * -12, -74, -9 or -34 on failure (see the top of this header).  On 0 and on
 * failure nothing stays allocated and *out is left as it was.
 *
 * Neither `buf` nor `filter` is kept: both may go as soon as the call
 * returns.  ID3v2 header flags are stored, not acted upon: an unsynchronised
 * tag is read as it stands, and a tag with an extended header comes back
 * with no frames.  Never stops the process.
 */
ZORID3_API int zorid3_tag_parse(const unsigned char *buf, size_t len, zorid3_tag **out,
                                const uint32_t *filter);

/*
 * Say whether a tag starts `buf` and how long it is, without allocating:
 * 128 for an ID3v1 block (3 bytes of "TAG" suffice), the ID3v2 tag's length
 * (10 + size, plus 10 with a footer) for an acceptable ID3v2 header in at
 * least 14 bytes, 0 otherwise (no tag, fewer bytes, unsupported version),
 * -12 when `buf` is NULL.  Never stops the process.
 */
ZORID3_API int zorid3_tag_query(const unsigned char *buf, size_t len);

/* Joining tags is not supported: always returns -1.  Arguments are ignored. */
ZORID3_API int zorid3_tags_join(zorid3_tag *dst, const zorid3_tag *src);

/* ---- Release ---------------------------------------------------------- */

/* Release a tag with all its frames and fields, every record through
 * slab_cbcontext_free().  NULL is ignored. */
ZORID3_API void zorid3_tag_free(zorid3_tag *tag);
/* Release one frame with its fields; `next` is not followed.  NULL is ignored. */
ZORID3_API void id3_frame_free(id3_frame *frame);
/* Release a chain of fields, following `next`; a field whose type is not one
 * of ID3_FIELD_* is released and ends the chain.  NULL is ignored. */
ZORID3_API void id3_field_free(id3_field *field);

/* ---- Low-level steps --------------------------------------------------- */
/* These assert their preconditions (the process stops when one fails). */

/* 1 when `buf` starts with a well-formed ID3v2 header, else 0.
 * Asserts buf != NULL and buf_len >= 10. */
ZORID3_API int id3_match_v2x(const unsigned char *buf, size_t buf_len);

/* Read the ID3v2 header into `tag` (version, flags, length, header_size).
 * Returns 10, or 0 for an unsupported version (flags and version are then
 * already stored).  Does not repeat the signature test: run id3_match_v2x
 * first.  Asserts tag != NULL, buf != NULL and buf_len >= 14. */
ZORID3_API int id3_parse_v2x_header(const unsigned char *buf, size_t buf_len, zorid3_tag *tag);

/* Walk the frames behind the ID3v2 header and link the decoded ones at the
 * head of `tag`'s list; `tag` must have been filled by id3_parse_v2x_header.
 * `filter` as for zorid3_tag_parse.  Returns the bytes of `inbuf` consumed,
 * or -12, -9 or -34; frames linked before a failure stay in the tag, which
 * the caller releases with zorid3_tag_free().
 * Asserts inbuf != NULL, tag != NULL. */
ZORID3_API int id3_parse_v2x_body(const unsigned char *inbuf, size_t inbuf_len, zorid3_tag *tag,
                                  const uint32_t *filter);

/* 1 when `buf` starts with "TAG", else 0.  Asserts buf != NULL, buf_len >= 3. */
ZORID3_API int id3_match_v1(const unsigned char *buf, size_t buf_len);

/* Fill `tag` for an ID3v1 block; reads no bytes.  Returns 3.
 * Asserts tag != NULL, buf != NULL and buf_len >= 3. */
ZORID3_API int id3_parse_v1_header(const unsigned char *buf, size_t buf_len, zorid3_tag *tag);

/* Read the 125-byte ID3v1 body (behind "TAG") into frames of `tag`.
 * Returns 125, 0 when `len` < 125 (nothing built), or -12; frames linked
 * before a failure stay in the tag.  Checks neither pointer. */
ZORID3_API int id3_parse_v1_body(const unsigned char *buf, size_t len, zorid3_tag *tag);

/* ---- Names ------------------------------------------------------------ */

/* Name of ID3v1 genre 0 to 125 ("Blues" ... "Dance Hall"), NULL above.
 * The text is constant: do not release it. */
ZORID3_API const char *zorid3_genre_description(unsigned int genre);

/* Readable description of an ID3v2.4 frame identifier (every one but WXXX),
 * or NULL for any other value, ID3v2.3-only identifiers such as TYER
 * included.  The text is constant: do not release it. */
ZORID3_API const char *zorid3_field_description(uint32_t id);

/* ---- Conversion and dump ----------------------------------------------- */

/*
 * Convert a UTF-8 or UTF-16 string field to a new zero-terminated 8-bit
 * string: U+0080 to U+00FF keep their byte, other characters become '{'
 * (UTF-8) or 0xB7 (UTF-16); UTF-8 with characters from U+0800 on, or
 * malformed, yields NULL.  UTF-16 (ID3_ENC_UTF16 or ID3_ENC_UTF16BE) is read
 * in the order of a byte order mark in its first two bytes, big-endian
 * without one; surrogate halves are dropped.  A zero unit or byte is copied
 * like any other, so the string ends there.  An ISO-8859-1 field, an unknown
 * encoding, a UTF-16 payload of fewer than 2 bytes or a NULL payload, a blob
 * or number field, NULL and an exhausted allocator yield NULL.  The result
 * comes from slab_dmalloc(); the caller releases it with
 * slab_cbcontext_free().  Asserts that a UTF-8 field's payload is not NULL.
 */
ZORID3_API char *zorid3_field_to_iso8859(const id3_field *field);

/* Not supported: always returns NULL, allocating nothing. */
ZORID3_API char *zorid3_field_to_utf8(const id3_field *field);

/* Write a readable dump of `tag` to `stream`: one line for the tag, one per
 * frame and one per field (tab-indented), link pointers included.  Nothing
 * is written when either is NULL; write errors are not examined.  Asserts
 * that every field's type is one of ID3_FIELD_*. */
ZORID3_API void zorid3_tag_print(FILE *stream, const zorid3_tag *tag);

#ifdef __cplusplus
}
#endif

#endif /* ZORID3TAG_H */
