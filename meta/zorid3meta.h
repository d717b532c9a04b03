/*
 * zorid3meta.h: the complete reader of ID3 tags for C callers.
 *
 * libzorid3meta reads the ID3v2 tags at the start of a file (every tag of a
 * row, every frame, with every encoding undone: unsynchronisation, extended
 * headers, compression, frames of any size) and the ID3v1 block at its end,
 * and gives:
 *   - the properties: keys and values as players show them (TITLE, ARTIST,
 *     TRACKNUMBER, ...), with typed helpers (track and disc with totals, the
 *     date in parts, the rating, replay gain), the front cover and every
 *     picture, the chapters, and the state of the tags;
 *   - the frames: every frame of every tag, each field by name with its
 *     values.
 *
 *   zorid3_meta *m = NULL;
 *   int r = zorid3_meta_read_path("song.mp3", NULL, &m);
 *   if (r < 0) {
 *       fprintf(stderr, "song.mp3: %s\n", zorid3_meta_strerror(r));
 *   } else {
 *       printf("%s\n", zorid3_meta_get(m, "TITLE").s);
 *       zorid3_meta_free(m);
 *   }
 *
 * Rules for every call:
 *   - Text is UTF-8, NUL-terminated, and comes with its length in bytes
 *     (zorid3_meta_string).  A string is never NULL: one that is absent is
 *     "" with length 0, and so is every string of a struct the library
 *     fills (its const char * members too), a struct of none included.
 *     Every run of bytes comes with its length, and its pointer is never
 *     NULL either (an empty run has size 0).
 *   - What an accessor gives lives as long as the handle, and no longer.
 *     Accessors never allocate and never fail on a valid handle; an index
 *     out of range gives the empty answer (0, "", a NULL frame or field).
 *   - Errors are negative errno values (see zorid3_meta_strerror).
 *   - The library keeps no global state: handles may be read and released
 *     on any thread, and one handle read from several threads at once.
 *   - The structs the library fills or reads begin with their size, which
 *     must be set: the struct's sizeof, before the call
 *     (`zorid3_meta_date d = {.size = sizeof d};`).  A later version of this
 *     header may add members at their end.  The library writes no byte past
 *     the caller's size: it fills the members both it and the caller know
 *     and zeroes the rest of the caller's struct, and of an options struct
 *     it reads only the caller's members (those it lacks keep their
 *     defaults).  A size too small for the struct's members of version 1.0,
 *     or above 16 times the library's own sizeof, is -EINVAL.
 */
#ifndef ZORID3META_H
#define ZORID3META_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZORID3_META_VERSION_MAJOR 1
#define ZORID3_META_VERSION_MINOR 1

/*
 * The bits of this interface, handed out here alone (the library checks
 * that no two overlap):
 *   zorid3_meta_options.parts   0x1 ZORID3_META_PROPERTIES   1.0
 *                               0x2 ZORID3_META_FRAMES       1.0
 *                               0x4 ZORID3_META_AUDIO        1.0
 *                               0x8 ZORID3_META_EXACT_LENGTH 1.0
 *   zorid3_meta_features()      0x1 ZORID3_META_FEATURE_ZLIB 1.1
 * The exports of each version are in the version node of the same name
 * (ZORID3META_1.0, ZORID3META_1.1).
 */

/* What this build of the library can do (zorid3_meta_features). */
#define ZORID3_META_FEATURE_ZLIB 0x1u /* compressed frames are inflated; else their packing is
                                         "compressed" and their data is as stored */

/* The handle: every tag of one file, read.  Release it with zorid3_meta_free. */
typedef struct zorid3_meta zorid3_meta;
/* A frame and a field of a frame, owned by their handle. */
typedef struct zorid3_meta_frame zorid3_meta_frame;
typedef struct zorid3_meta_field zorid3_meta_field;

/* UTF-8 text: s is never NULL and s[size] is 0. */
typedef struct zorid3_meta_string {
    const char *s;
    size_t size;
} zorid3_meta_string;

/* ---- Reading ------------------------------------------------------------- */

/* A frame identifier from its four characters: ZORID3_META_ID('T','I','T','2'). */
#define ZORID3_META_ID(a, b, c, d)                                                              \
    ((uint32_t)(unsigned char)(a) << 24 | (uint32_t)(unsigned char)(b) << 16 |                  \
     (uint32_t)(unsigned char)(c) << 8 | (uint32_t)(unsigned char)(d))

/* What a read makes (zorid3_meta_options.parts).  parts is the whole set:
 * each bit gives what it names and nothing else, so name every part you
 * want (ZORID3_META_PROPERTIES | ZORID3_META_AUDIO: the properties and the
 * audio; ZORID3_META_AUDIO alone: the audio, with no properties and no
 * frames).  0 alone is ZORID3_META_PROPERTIES | ZORID3_META_FRAMES. */
#define ZORID3_META_PROPERTIES 0x1u /* the properties, pictures, chapters */
#define ZORID3_META_FRAMES 0x2u     /* every frame, decoded by its kind */
#define ZORID3_META_AUDIO 0x4u      /* the MPEG audio: length, bitrate, format (one more read) */
#define ZORID3_META_EXACT_LENGTH 0x8u /* the audio, every frame of a VBR file without a frame
                                        count header counted (reads the whole audio) */

typedef struct zorid3_meta_options {
    size_t size; /* sizeof (zorid3_meta_options) */
    /* Bytes of ID3v2 tags read at most, which is also the most that the
     * compressed frames of a file inflate to; 0: 64 MiB.  A tag that goes
     * on past it is read up to it (zorid3_meta_tag_info.capped). */
    size_t read_cap;
    /* The ID3v2 frames kept, by identifier (ID3v2.3/2.4 form or as stored),
     * ending with 0; NULL keeps every frame.  Properties come from the kept
     * frames alone; the ID3v1 block is read whole. */
    const uint32_t *frames;
    /* ZORID3_META_PROPERTIES, ZORID3_META_FRAMES, ZORID3_META_AUDIO (or
     * ZORID3_META_EXACT_LENGTH), any of them, each giving what it names
     * alone; 0: properties and frames. */
    unsigned parts;
} zorid3_meta_options;

/*
 * Read the tags of a file by its path, of an open file descriptor (which
 * stays open; the file is read at its offsets, the descriptor's position is
 * not used), or of a file's bytes in memory (which the handle does not keep).
 * options may be NULL for the defaults.
 *
 * 0: *out is a new handle; a file with no tag gives one with no tags and no
 * properties.  A file whose ID3v2 tag no reader can read (a compressed
 * ID3v2.2 tag, an unknown version, a damaged header) gives one too: that
 * tag is one of zorid3_meta_tag_at's, with no frames and a finding that
 * says why (zorid3_meta_tag_finding), and the ID3v1 block, the tags behind
 * it and the audio (behind the tag's stated end) are read as for any file.
 * Negative, only for what is not a file's bytes: *out is NULL and
 *   -ENOENT, -EACCES, ... as open or fstat give them; -EISDIR for a folder;
 *   -EINVAL for what is not a regular file, and for an invalid argument;
 *   -EIO when the file cannot be read or shrinks during the read;
 *   -ENOMEM when memory runs out.
 */
int zorid3_meta_read_path(const char *path, const zorid3_meta_options *options, zorid3_meta **out);
int zorid3_meta_read_fd(int fd, const zorid3_meta_options *options, zorid3_meta **out);
int zorid3_meta_read_memory(const void *data, size_t size, const zorid3_meta_options *options,
                            zorid3_meta **out);

/* Releases the handle and everything its accessors gave; NULL is ignored. */
void zorid3_meta_free(zorid3_meta *meta);

/* A short English phrase for a result (0 or a negative errno value); never NULL. */
const char *zorid3_meta_strerror(int code);

/* The ZORID3_META_FEATURE_* bits of the library that runs, which may be
 * another build than the one a program was built with (since 1.1):
 * zorid3_meta_features() & ZORID3_META_FEATURE_ZLIB when covers stored
 * compressed are to be had. */
unsigned zorid3_meta_features(void);

/* ---- Properties -------------------------------------------------------------
 * Keys sorted by their bytes, each with its values in file order (a key may
 * have none: an empty text frame, PCST).  Made when parts holds
 * ZORID3_META_PROPERTIES; else there are none. */

size_t zorid3_meta_property_count(const zorid3_meta *meta);
zorid3_meta_string zorid3_meta_property_key(const zorid3_meta *meta, size_t index);
size_t zorid3_meta_value_count(const zorid3_meta *meta, size_t index);
zorid3_meta_string zorid3_meta_value(const zorid3_meta *meta, size_t index, size_t value);
/* The index of a key, or -1 when the tags have no such key. */
long zorid3_meta_find(const zorid3_meta *meta, const char *key);
/* The first value of a key ("TITLE", "ARTIST", "ALBUM", ...); "" when none. */
zorid3_meta_string zorid3_meta_get(const zorid3_meta *meta, const char *key);

/* "3/12": number 3, total 12.  Each is -1 when absent or not a number. */
typedef struct zorid3_meta_pair {
    size_t size;
    int32_t number;
    int32_t total;
} zorid3_meta_pair;

/* The date's parts ("2004-12-25T12:30"); month and day 0 where the date stops. */
typedef struct zorid3_meta_date {
    size_t size;
    unsigned year;
    unsigned month;
    unsigned day;
} zorid3_meta_date;

/* The first POPM frame's rating. */
typedef struct zorid3_meta_rating {
    size_t size;
    unsigned value;           /* 0-255 as stored, 0: unrated */
    unsigned stars;           /* 0-5 */
    zorid3_meta_string email; /* whose rating it is */
} zorid3_meta_rating;

/* Replay gain: gains in dB, peaks as a fraction of full scale. */
typedef struct zorid3_meta_gain {
    size_t size;
    int has_track_gain;
    double track_gain;
    int has_track_peak;
    double track_peak;
    int has_album_gain;
    double album_gain;
    int has_album_peak;
    double album_peak;
} zorid3_meta_gain;

/* A picture (APIC, or PIC in ID3v2.2). */
typedef struct zorid3_meta_picture {
    size_t size;
    zorid3_meta_string mime;        /* MIME type, or the three-letter format of a PIC */
    unsigned type;                  /* picture type: 3 front cover */
    zorid3_meta_string description;
    const unsigned char *data;      /* the image's bytes */
    size_t data_size;
} zorid3_meta_picture;

/* A chapter (CHAP), with the title of its embedded TIT2. */
typedef struct zorid3_meta_chapter {
    size_t size;
    zorid3_meta_string element_id;
    uint32_t start_ms;
    uint32_t end_ms;
    zorid3_meta_string title;
    size_t finding_count;      /* 1.1: see zorid3_meta_chapter_finding */
} zorid3_meta_chapter;

/* Each fills *out and gives 1, or gives 0 when the tags hold none (*out
 * emptied: numbers 0, strings ""), or -EINVAL for a NULL struct or a size
 * out of bounds.  zorid3_meta_date_of gives 1 for any date stored, "0000"
 * too (year 0), and 0 for none. */
int zorid3_meta_track(const zorid3_meta *meta, zorid3_meta_pair *out);
int zorid3_meta_disc(const zorid3_meta *meta, zorid3_meta_pair *out);
int zorid3_meta_date_of(const zorid3_meta *meta, zorid3_meta_date *out);
int zorid3_meta_rating_of(const zorid3_meta *meta, zorid3_meta_rating *out);
int zorid3_meta_replay_gain(const zorid3_meta *meta, zorid3_meta_gain *out);
/* ---- Audio ------------------------------------------------------------------
 * The MPEG audio between the tags, read when parts holds ZORID3_META_AUDIO
 * or ZORID3_META_EXACT_LENGTH.  The length is in samples as a gapless
 * player plays them: a Xing, Info or VBRI frame count less the encoder's
 * delay and padding, else exact from the bytes at constant bitrate, else
 * estimated from three windows of 64 KB (estimated = 1) or, with
 * ZORID3_META_EXACT_LENGTH, counted. */
typedef struct zorid3_meta_audio {
    size_t size;                 /* sizeof (zorid3_meta_audio) */
    const char *version;         /* "1", "2", "2.5": MPEG-1, 2, 2.5 */
    unsigned layer;              /* 1-3 */
    uint32_t sample_rate;        /* Hz */
    unsigned channels;           /* 1 or 2 */
    const char *channel_mode;    /* "stereo", "joint stereo", "dual channel", "mono" */
    uint32_t bitrate;            /* b/s: nominal at constant bitrate, else the average */
    const char *bitrate_mode;    /* "CBR", "VBR", "ABR", "unknown" */
    uint64_t samples;            /* per channel */
    double length_seconds;
    uint64_t frames;             /* audio frames, a header's frame not counted */
    uint64_t audio_offset;       /* of the first frame */
    uint64_t audio_bytes;        /* from there to the trailing tags */
    const char *vbr_header;      /* "Xing", "Info", "VBRI", or "" for none */
    zorid3_meta_string encoder;  /* the LAME extension's ("LAME3.100"); empty for none */
    uint32_t encoder_delay;      /* samples taken off the start */
    uint32_t encoder_padding;    /* and off the end */
    int estimated;
    size_t finding_count;        /* zorid3_meta_audio_finding */
} zorid3_meta_audio;
/* 1 with *out filled, 0 when the file has no MPEG audio (or it was not
 * read), -EINVAL for a NULL struct or a size out of bounds. */
int zorid3_meta_audio_of(const zorid3_meta *meta, zorid3_meta_audio *out);
/* The LAME extension's replay gain, as zorid3_meta_replay_gain gives a
 * tag's (which falls back to it where the tags give none). */
int zorid3_meta_audio_gain(const zorid3_meta *meta, zorid3_meta_gain *out);
/* A finding about the audio ("junk before the first frame", a header not
 * trusted and why); "" past the count. */
zorid3_meta_string zorid3_meta_audio_finding(const zorid3_meta *meta, size_t index);

/* The front cover, else the first picture. */
int zorid3_meta_cover(const zorid3_meta *meta, zorid3_meta_picture *out);
/* Every picture of the kept frames, in file order. */
size_t zorid3_meta_picture_count(const zorid3_meta *meta);
int zorid3_meta_picture_at(const zorid3_meta *meta, size_t index, zorid3_meta_picture *out);
/* Chapters in time order. */
size_t zorid3_meta_chapter_count(const zorid3_meta *meta);
int zorid3_meta_chapter_at(const zorid3_meta *meta, size_t index, zorid3_meta_chapter *out);
/* What the reader met in a chapter, as fixed phrases ("over the inflation
   budget": its title was not given, being past the file's budget, the read
   cap); "" past the last.  Since 1.1. */
zorid3_meta_string zorid3_meta_chapter_finding(const zorid3_meta *meta, size_t index, size_t finding);

/* ---- The state of the tags ----------------------------------------------- */

typedef struct zorid3_meta_state {
    size_t size;
    unsigned id3v2_tags;     /* ID3v2 tags read, in a row at the start of the file */
    unsigned major;          /* of the first: 2, 3 or 4 (ID3v2.0 and 2.1 read as 2.2), a later one as
                                stored (not read); 0 for none */
    unsigned revision;
    int id3v1;               /* 0: no ID3v1 block; 1: ID3v1; 2: ID3v1.1 (with a track number) */
    int cut_short;           /* a tag or a frame is cut short by the end of the file */
    int capped;              /* the read cap stopped a tag */
    size_t frames;           /* ID3v2 frames read (those the filter drops included) */
    size_t damaged_frames;   /* of them, cut short or with data that could not be undone (a damaged
                                or encrypted compressed frame, or one past the inflation budget) */
    size_t id3v1_finding_count; /* 1.1: see zorid3_meta_id3v1_finding */
} zorid3_meta_state;

/* One ID3v2 tag of the row. */
typedef struct zorid3_meta_tag_info {
    size_t size;
    unsigned major;            /* 2, 3 or 4; a later version as stored, not read (a finding) */
    unsigned revision;
    unsigned stored_major;     /* the version byte as stored (0 and 1 for ID3v2.0 and 2.1) */
    unsigned flags;            /* the header's flags byte */
    size_t offset;             /* where it starts in the file */
    size_t length;             /* bytes it occupies: 10 + its size (+ 10 for a footer); a damaged
                                  header's 10 bytes alone */
    size_t extended_header;    /* bytes of extended header read over, 0 for none */
    int unsynchronised;        /* the tag-level unsynchronisation flag */
    int cut_short;             /* the file ends before the tag does */
    int capped;                /* the read cap stopped it */
    int compressed;            /* a compressed ID3v2.2 tag: no frame could be read */
    size_t frames;             /* frames read from it */
    size_t finding_count;      /* see zorid3_meta_tag_finding */
} zorid3_meta_tag_info;

int zorid3_meta_state_of(const zorid3_meta *meta, zorid3_meta_state *out);
/* What the reader met in the ID3v1 block, as fixed phrases ("text is UTF-8,
   read as ISO-8859-1": its text is all UTF-8, some of it beyond ASCII, and
   its properties read it as ISO-8859-1, as the format says); "" past the
   last.  Since 1.1. */
zorid3_meta_string zorid3_meta_id3v1_finding(const zorid3_meta *meta, size_t index);
size_t zorid3_meta_tag_count(const zorid3_meta *meta);
int zorid3_meta_tag_at(const zorid3_meta *meta, size_t index, zorid3_meta_tag_info *out);
/* What the reader met in a tag as a whole, as fixed phrases. */
zorid3_meta_string zorid3_meta_tag_finding(const zorid3_meta *meta, size_t index, size_t finding);

/* ---- Frames -------------------------------------------------------------------
 * Every kept frame of every tag, in file order; made when parts holds
 * ZORID3_META_FRAMES. */

/* How a field's values read (zorid3_meta_field_info.type). */
#define ZORID3_META_VALUE_NUMBER 1   /* number */
#define ZORID3_META_VALUE_TEXTS 2    /* texts: one or more */
#define ZORID3_META_VALUE_BYTES 3    /* bytes */
#define ZORID3_META_VALUE_PEOPLE 4   /* texts in pairs: role, name, role, name, ... */
#define ZORID3_META_VALUE_LINES 5    /* texts, each with the time of numbers[i] (SYLT) */
#define ZORID3_META_VALUE_NUMBERS 6  /* numbers */
#define ZORID3_META_VALUE_CHANNELS 7 /* channels (RVA2) */
#define ZORID3_META_VALUE_FRAMES 8   /* embedded frames (CHAP, CTOC) */
#define ZORID3_META_VALUE_COUNTER 9  /* number (UINT64_MAX when above 64 bits, texts[0] then holds its
                                        decimal digits), and the bytes as stored */
#define ZORID3_META_VALUE_EVENTS 10  /* numbers in pairs: event type, time (ETCO) */
#define ZORID3_META_VALUE_ADJUSTMENTS 11 /* adjustments (EQU2) */

typedef struct zorid3_meta_frame_info {
    size_t size;
    char id[5];                /* ID3v2.3/2.4 form ("TIT2"; an ID3v2.2 one without a counterpart as
                                  stored); a byte outside 0x20-0x7E shows as '?' */
    char stored_id[5];         /* as stored ("TT2" for ID3v2.2) */
    uint32_t id_value;         /* id packed as ZORID3_META_ID packs it */
    unsigned tag;              /* which tag of the row, 0: the first */
    unsigned major;            /* that tag's major version */
    unsigned flags;            /* the frame's flags as stored (0 for ID3v2.2) */
    size_t offset;             /* of the frame's header in the tags' bytes (an unsynchronised ID3v2.3
                                  tag: in its bytes once undone) */
    zorid3_meta_string kind;   /* "text", "user_text", "url", "comment", "picture", ..., "unknown" */
    int damaged;               /* cut short, not decodable, or its data ends inside a field */
    int cut_short;             /* the end of the tag cuts it */
    int valid_id;              /* the identifier is letters A-Z and digits alone */
    int unsynchronised;        /* unsynchronisation was undone for it */
    zorid3_meta_string packing; /* compressed data: "none", "inflated", "damaged", "compressed" (not
                                  inflated), "too_large", "encrypted", "over_budget" (past the file's
                                  inflation budget) */
    int group;                 /* the group byte, -1 for none */
    int encryption_method;     /* the encryption method byte, -1 for none (the data stays encrypted) */
    int64_t data_length;       /* the data length indicator, -1 for none */
    const unsigned char *data; /* the frame's content with every encoding undone */
    size_t data_size;
    size_t field_count;
    size_t finding_count;      /* see zorid3_meta_frame_finding */
} zorid3_meta_frame_info;

typedef struct zorid3_meta_field_info {
    size_t size;
    zorid3_meta_string name;   /* "encoding", "text", "description", "lang", "data", ... */
    zorid3_meta_string form;   /* how it is stored: "text_values", "latin1", "integer", ... */
    int type;                  /* ZORID3_META_VALUE_* */
    int present;               /* 0: the frame ended before it (its values are empty) */
    uint64_t number;           /* NUMBER and COUNTER */
    size_t text_count;         /* TEXTS, PEOPLE, LINES, COUNTER */
    size_t number_count;       /* NUMBERS, LINES, EVENTS */
    size_t channel_count;      /* CHANNELS */
    size_t frame_count;        /* FRAMES */
    const unsigned char *bytes; /* BYTES and COUNTER */
    size_t bytes_size;
    size_t adjustment_count;   /* ADJUSTMENTS */
} zorid3_meta_field_info;

/* An RVA2 channel. */
typedef struct zorid3_meta_channel {
    size_t size;
    unsigned type;      /* 1 master volume, 2 front right, ... */
    double gain;        /* dB */
    double peak;        /* fraction of full scale, 0 when none is stored */
    unsigned peak_bits;
} zorid3_meta_channel;

/* An EQU2 adjustment. */
typedef struct zorid3_meta_adjustment {
    size_t size;
    double frequency;   /* Hz */
    double gain;        /* dB */
} zorid3_meta_adjustment;

size_t zorid3_meta_frame_count(const zorid3_meta *meta);
/* The index-th frame of the tags, NULL past the end. */
const zorid3_meta_frame *zorid3_meta_frame_at(const zorid3_meta *meta, size_t index);
int zorid3_meta_frame_info_of(const zorid3_meta_frame *frame, zorid3_meta_frame_info *out);
zorid3_meta_string zorid3_meta_frame_finding(const zorid3_meta_frame *frame, size_t finding);
/* A field by its place, or by its name; NULL when there is none. */
const zorid3_meta_field *zorid3_meta_frame_field(const zorid3_meta_frame *frame, size_t index);
const zorid3_meta_field *zorid3_meta_frame_field_named(const zorid3_meta_frame *frame, const char *name);

int zorid3_meta_field_info_of(const zorid3_meta_field *field, zorid3_meta_field_info *out);
zorid3_meta_string zorid3_meta_field_text(const zorid3_meta_field *field, size_t index);
uint64_t zorid3_meta_field_number(const zorid3_meta_field *field, size_t index);
int zorid3_meta_field_channel(const zorid3_meta_field *field, size_t index, zorid3_meta_channel *out);
int zorid3_meta_field_adjustment(const zorid3_meta_field *field, size_t index, zorid3_meta_adjustment *out);
const zorid3_meta_frame *zorid3_meta_field_frame(const zorid3_meta_field *field, size_t index);

#ifdef __cplusplus
}
#endif

#endif /* ZORID3META_H */
