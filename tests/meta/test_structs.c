/* libzorid3meta's structs versioned by size, from C: every call that fills
 * or reads one, by a caller of version 1.0 of the struct, by a caller of a
 * later (longer) one, and with sizes out of bounds.  The library writes no
 * byte past the caller's size, zeroes what it does not know within it, and
 * leaves no pointer NULL, an answer of none included.
 *
 * Built twice: against the library (a 1.0 caller and a new-size one), and
 * against the same library built from a header whose every struct has one
 * member more (zorid3_meta_grown_structs: this header is then the older
 * one, as it will be for programs built today).
 *
 *   zorid3_meta_structs        exit status 1 when a check fails */
#include <errno.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zorid3meta.h"

/* ---- Version 1.0 of each struct, frozen --------------------------------------
 * As the header had them when libzorid3meta 1.0 was made; never edit one.  A
 * later header may add members behind these, and nothing else: the asserts
 * hold on every target (32-bit ARM and amd64 lay them out differently). */

struct options_1_0 {
    size_t size;
    size_t read_cap;
    const uint32_t *frames;
    unsigned parts;
};
struct pair_1_0 {
    size_t size;
    int32_t number;
    int32_t total;
};
struct date_1_0 {
    size_t size;
    unsigned year, month, day;
};
struct rating_1_0 {
    size_t size;
    unsigned value, stars;
    zorid3_meta_string email;
};
struct gain_1_0 {
    size_t size;
    int has_track_gain;
    double track_gain;
    int has_track_peak;
    double track_peak;
    int has_album_gain;
    double album_gain;
    int has_album_peak;
    double album_peak;
};
struct picture_1_0 {
    size_t size;
    zorid3_meta_string mime;
    unsigned type;
    zorid3_meta_string description;
    const unsigned char *data;
    size_t data_size;
};
struct chapter_1_0 {
    size_t size;
    zorid3_meta_string element_id;
    uint32_t start_ms, end_ms;
    zorid3_meta_string title;
};
struct audio_1_0 {
    size_t size;
    const char *version;
    unsigned layer;
    uint32_t sample_rate;
    unsigned channels;
    const char *channel_mode;
    uint32_t bitrate;
    const char *bitrate_mode;
    uint64_t samples;
    double length_seconds;
    uint64_t frames, audio_offset, audio_bytes;
    const char *vbr_header;
    zorid3_meta_string encoder;
    uint32_t encoder_delay, encoder_padding;
    int estimated;
    size_t finding_count;
};
struct state_1_0 {
    size_t size;
    unsigned id3v2_tags, major, revision;
    int id3v1, cut_short, capped;
    size_t frames, damaged_frames;
};
struct tag_info_1_0 {
    size_t size;
    unsigned major, revision, stored_major, flags;
    size_t offset, length, extended_header;
    int unsynchronised, cut_short, capped, compressed;
    size_t frames, finding_count;
};
struct frame_info_1_0 {
    size_t size;
    char id[5], stored_id[5];
    uint32_t id_value;
    unsigned tag, major, flags;
    size_t offset;
    zorid3_meta_string kind;
    int damaged, cut_short, valid_id, unsynchronised;
    zorid3_meta_string packing;
    int group, encryption_method;
    int64_t data_length;
    const unsigned char *data;
    size_t data_size, field_count, finding_count;
};
struct field_info_1_0 {
    size_t size;
    zorid3_meta_string name, form;
    int type, present;
    uint64_t number;
    size_t text_count, number_count, channel_count, frame_count;
    const unsigned char *bytes;
    size_t bytes_size, adjustment_count;
};
struct channel_1_0 {
    size_t size;
    unsigned type;
    double gain, peak;
    unsigned peak_bits;
};
struct adjustment_1_0 {
    size_t size;
    double frequency, gain;
};

/* A member where version 1.0 had it. */
#define SAME(now, old, m)                                                                          \
    _Static_assert(offsetof(now, m) == offsetof(struct old, m) &&                                  \
                       sizeof(((now *)0)->m) == sizeof(((struct old *)0)->m),                      \
                   #now "." #m " moved")
/* No shorter than version 1.0. */
#define NOT_SHORTER(now, old) _Static_assert(sizeof(now) >= sizeof(struct old), #now " shrank")

SAME(zorid3_meta_options, options_1_0, size); SAME(zorid3_meta_options, options_1_0, read_cap);
SAME(zorid3_meta_options, options_1_0, frames); SAME(zorid3_meta_options, options_1_0, parts);
NOT_SHORTER(zorid3_meta_options, options_1_0);
SAME(zorid3_meta_pair, pair_1_0, size); SAME(zorid3_meta_pair, pair_1_0, number);
SAME(zorid3_meta_pair, pair_1_0, total); NOT_SHORTER(zorid3_meta_pair, pair_1_0);
SAME(zorid3_meta_date, date_1_0, size); SAME(zorid3_meta_date, date_1_0, year);
SAME(zorid3_meta_date, date_1_0, month); SAME(zorid3_meta_date, date_1_0, day);
NOT_SHORTER(zorid3_meta_date, date_1_0);
SAME(zorid3_meta_rating, rating_1_0, size); SAME(zorid3_meta_rating, rating_1_0, value);
SAME(zorid3_meta_rating, rating_1_0, stars); SAME(zorid3_meta_rating, rating_1_0, email);
NOT_SHORTER(zorid3_meta_rating, rating_1_0);
SAME(zorid3_meta_gain, gain_1_0, size); SAME(zorid3_meta_gain, gain_1_0, has_track_gain);
SAME(zorid3_meta_gain, gain_1_0, track_gain); SAME(zorid3_meta_gain, gain_1_0, has_track_peak);
SAME(zorid3_meta_gain, gain_1_0, track_peak); SAME(zorid3_meta_gain, gain_1_0, has_album_gain);
SAME(zorid3_meta_gain, gain_1_0, album_gain); SAME(zorid3_meta_gain, gain_1_0, has_album_peak);
SAME(zorid3_meta_gain, gain_1_0, album_peak); NOT_SHORTER(zorid3_meta_gain, gain_1_0);
SAME(zorid3_meta_picture, picture_1_0, size); SAME(zorid3_meta_picture, picture_1_0, mime);
SAME(zorid3_meta_picture, picture_1_0, type); SAME(zorid3_meta_picture, picture_1_0, description);
SAME(zorid3_meta_picture, picture_1_0, data); SAME(zorid3_meta_picture, picture_1_0, data_size);
NOT_SHORTER(zorid3_meta_picture, picture_1_0);
SAME(zorid3_meta_chapter, chapter_1_0, size); SAME(zorid3_meta_chapter, chapter_1_0, element_id);
SAME(zorid3_meta_chapter, chapter_1_0, start_ms); SAME(zorid3_meta_chapter, chapter_1_0, end_ms);
SAME(zorid3_meta_chapter, chapter_1_0, title); NOT_SHORTER(zorid3_meta_chapter, chapter_1_0);
SAME(zorid3_meta_audio, audio_1_0, size); SAME(zorid3_meta_audio, audio_1_0, version);
SAME(zorid3_meta_audio, audio_1_0, layer); SAME(zorid3_meta_audio, audio_1_0, sample_rate);
SAME(zorid3_meta_audio, audio_1_0, channels); SAME(zorid3_meta_audio, audio_1_0, channel_mode);
SAME(zorid3_meta_audio, audio_1_0, bitrate); SAME(zorid3_meta_audio, audio_1_0, bitrate_mode);
SAME(zorid3_meta_audio, audio_1_0, samples); SAME(zorid3_meta_audio, audio_1_0, length_seconds);
SAME(zorid3_meta_audio, audio_1_0, frames); SAME(zorid3_meta_audio, audio_1_0, audio_offset);
SAME(zorid3_meta_audio, audio_1_0, audio_bytes); SAME(zorid3_meta_audio, audio_1_0, vbr_header);
SAME(zorid3_meta_audio, audio_1_0, encoder); SAME(zorid3_meta_audio, audio_1_0, encoder_delay);
SAME(zorid3_meta_audio, audio_1_0, encoder_padding); SAME(zorid3_meta_audio, audio_1_0, estimated);
SAME(zorid3_meta_audio, audio_1_0, finding_count); NOT_SHORTER(zorid3_meta_audio, audio_1_0);
SAME(zorid3_meta_state, state_1_0, size); SAME(zorid3_meta_state, state_1_0, id3v2_tags);
SAME(zorid3_meta_state, state_1_0, major); SAME(zorid3_meta_state, state_1_0, revision);
SAME(zorid3_meta_state, state_1_0, id3v1); SAME(zorid3_meta_state, state_1_0, cut_short);
SAME(zorid3_meta_state, state_1_0, capped); SAME(zorid3_meta_state, state_1_0, frames);
SAME(zorid3_meta_state, state_1_0, damaged_frames); NOT_SHORTER(zorid3_meta_state, state_1_0);
SAME(zorid3_meta_tag_info, tag_info_1_0, size); SAME(zorid3_meta_tag_info, tag_info_1_0, major);
SAME(zorid3_meta_tag_info, tag_info_1_0, revision); SAME(zorid3_meta_tag_info, tag_info_1_0, stored_major);
SAME(zorid3_meta_tag_info, tag_info_1_0, flags); SAME(zorid3_meta_tag_info, tag_info_1_0, offset);
SAME(zorid3_meta_tag_info, tag_info_1_0, length); SAME(zorid3_meta_tag_info, tag_info_1_0, extended_header);
SAME(zorid3_meta_tag_info, tag_info_1_0, unsynchronised); SAME(zorid3_meta_tag_info, tag_info_1_0, cut_short);
SAME(zorid3_meta_tag_info, tag_info_1_0, capped); SAME(zorid3_meta_tag_info, tag_info_1_0, compressed);
SAME(zorid3_meta_tag_info, tag_info_1_0, frames); SAME(zorid3_meta_tag_info, tag_info_1_0, finding_count);
NOT_SHORTER(zorid3_meta_tag_info, tag_info_1_0);
SAME(zorid3_meta_frame_info, frame_info_1_0, size); SAME(zorid3_meta_frame_info, frame_info_1_0, id);
SAME(zorid3_meta_frame_info, frame_info_1_0, stored_id); SAME(zorid3_meta_frame_info, frame_info_1_0, id_value);
SAME(zorid3_meta_frame_info, frame_info_1_0, tag); SAME(zorid3_meta_frame_info, frame_info_1_0, major);
SAME(zorid3_meta_frame_info, frame_info_1_0, flags); SAME(zorid3_meta_frame_info, frame_info_1_0, offset);
SAME(zorid3_meta_frame_info, frame_info_1_0, kind); SAME(zorid3_meta_frame_info, frame_info_1_0, damaged);
SAME(zorid3_meta_frame_info, frame_info_1_0, cut_short); SAME(zorid3_meta_frame_info, frame_info_1_0, valid_id);
SAME(zorid3_meta_frame_info, frame_info_1_0, unsynchronised); SAME(zorid3_meta_frame_info, frame_info_1_0, packing);
SAME(zorid3_meta_frame_info, frame_info_1_0, group); SAME(zorid3_meta_frame_info, frame_info_1_0, encryption_method);
SAME(zorid3_meta_frame_info, frame_info_1_0, data_length); SAME(zorid3_meta_frame_info, frame_info_1_0, data);
SAME(zorid3_meta_frame_info, frame_info_1_0, data_size); SAME(zorid3_meta_frame_info, frame_info_1_0, field_count);
SAME(zorid3_meta_frame_info, frame_info_1_0, finding_count); NOT_SHORTER(zorid3_meta_frame_info, frame_info_1_0);
SAME(zorid3_meta_field_info, field_info_1_0, size); SAME(zorid3_meta_field_info, field_info_1_0, name);
SAME(zorid3_meta_field_info, field_info_1_0, form); SAME(zorid3_meta_field_info, field_info_1_0, type);
SAME(zorid3_meta_field_info, field_info_1_0, present); SAME(zorid3_meta_field_info, field_info_1_0, number);
SAME(zorid3_meta_field_info, field_info_1_0, text_count); SAME(zorid3_meta_field_info, field_info_1_0, number_count);
SAME(zorid3_meta_field_info, field_info_1_0, channel_count); SAME(zorid3_meta_field_info, field_info_1_0, frame_count);
SAME(zorid3_meta_field_info, field_info_1_0, bytes); SAME(zorid3_meta_field_info, field_info_1_0, bytes_size);
SAME(zorid3_meta_field_info, field_info_1_0, adjustment_count); NOT_SHORTER(zorid3_meta_field_info, field_info_1_0);
SAME(zorid3_meta_channel, channel_1_0, size); SAME(zorid3_meta_channel, channel_1_0, type);
SAME(zorid3_meta_channel, channel_1_0, gain); SAME(zorid3_meta_channel, channel_1_0, peak);
SAME(zorid3_meta_channel, channel_1_0, peak_bits); NOT_SHORTER(zorid3_meta_channel, channel_1_0);
SAME(zorid3_meta_adjustment, adjustment_1_0, size); SAME(zorid3_meta_adjustment, adjustment_1_0, frequency);
SAME(zorid3_meta_adjustment, adjustment_1_0, gain); NOT_SHORTER(zorid3_meta_adjustment, adjustment_1_0);

/* ---- The calls ------------------------------------------------------------------ */

static int failures = 0;
static const char *current = "";

#define CHECK(cond)                                                                                \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            fprintf(stderr, "%s:%d: %s: failed: %s\n", __FILE__, __LINE__, current, #cond);         \
            ++failures;                                                                            \
        }                                                                                          \
    } while (0)

/* The files that fill them, by their place in `files`. */
enum { LAME, V22, KINDS, RARE_KINDS, PICTURE, AUDIO, EMPTY, SOURCES };
static const struct {
    const char *name;
    unsigned parts;
} files[SOURCES - 1] = {
    {"corpus/lame-default.mp3", 0},
    {"corpus/jaudiotagger-v22-latin1.mp3", 0},
    {"kinds/mutagen-v24-kinds.id3", 0},
    {"kinds/mutagen-v24-rare-kinds.id3", 0},
    {"corpus/mp3tag-v23-apic-unsync.mp3", 0},
    {"audio/vbr-xing.mp3", ZORID3_META_AUDIO},
};
static zorid3_meta *handles[SOURCES];

static const zorid3_meta_frame *frame_of(const zorid3_meta *m, const char *id) {
    size_t i;
    for (i = 0; i < zorid3_meta_frame_count(m); ++i) {
        zorid3_meta_frame_info info = {.size = sizeof info};
        const zorid3_meta_frame *f = zorid3_meta_frame_at(m, i);
        if (zorid3_meta_frame_info_of(f, &info) == 1 && strcmp(info.id, id) == 0) return f;
    }
    return NULL;
}
/* The first field of the first frame `id` whose values are of `type`. */
static const zorid3_meta_field *field_of(const zorid3_meta *m, const char *id, int type) {
    const zorid3_meta_frame *f = frame_of(m, id);
    size_t i;
    for (i = 0; f != NULL && zorid3_meta_frame_field(f, i) != NULL; ++i) {
        zorid3_meta_field_info info = {.size = sizeof info};
        if (zorid3_meta_field_info_of(zorid3_meta_frame_field(f, i), &info) == 1 && info.type == type)
            return zorid3_meta_frame_field(f, i);
    }
    return NULL;
}

static int track(const zorid3_meta *m, void *out) { return zorid3_meta_track(m, out); }
static int disc(const zorid3_meta *m, void *out) { return zorid3_meta_disc(m, out); }
static int date(const zorid3_meta *m, void *out) { return zorid3_meta_date_of(m, out); }
static int rating(const zorid3_meta *m, void *out) { return zorid3_meta_rating_of(m, out); }
static int gain(const zorid3_meta *m, void *out) { return zorid3_meta_replay_gain(m, out); }
static int audio_gain(const zorid3_meta *m, void *out) { return zorid3_meta_audio_gain(m, out); }
static int cover(const zorid3_meta *m, void *out) { return zorid3_meta_cover(m, out); }
static int picture(const zorid3_meta *m, void *out) { return zorid3_meta_picture_at(m, 0, out); }
static int chapter(const zorid3_meta *m, void *out) { return zorid3_meta_chapter_at(m, 1, out); }
static int audio(const zorid3_meta *m, void *out) { return zorid3_meta_audio_of(m, out); }
static int state(const zorid3_meta *m, void *out) { return zorid3_meta_state_of(m, out); }
static int tag(const zorid3_meta *m, void *out) { return zorid3_meta_tag_at(m, 0, out); }
static int frame(const zorid3_meta *m, void *out) {
    return zorid3_meta_frame_info_of(zorid3_meta_frame_at(m, 0), out);
}
static int field(const zorid3_meta *m, void *out) {
    return zorid3_meta_field_info_of(zorid3_meta_frame_field(zorid3_meta_frame_at(m, 0), 1), out);
}
static int channel(const zorid3_meta *m, void *out) {
    return zorid3_meta_field_channel(field_of(m, "RVA2", ZORID3_META_VALUE_CHANNELS), 0, out);
}
static int adjustment(const zorid3_meta *m, void *out) {
    return zorid3_meta_field_adjustment(field_of(m, "EQU2", ZORID3_META_VALUE_ADJUSTMENTS), 0, out);
}

#define END_OF(s, m) (offsetof(struct s, m) + sizeof(((struct s *)0)->m))
#define AT(s, m) offsetof(struct s, m)
static const struct call {
    const char *name;
    int (*fill)(const zorid3_meta *m, void *out);
    int source;        /* a file that holds one */
    size_t size_1_0;   /* sizeof the frozen struct */
    size_t least;      /* the end of its last member */
    size_t size;       /* sizeof as this header has it */
    size_t strings[3]; /* where its zorid3_meta_string members are (0: no more) */
    size_t texts[4];   /* its const char * members */
    size_t bytes[1];   /* its byte pointers */
} calls[] = {
    {"track", track, LAME, sizeof(struct pair_1_0), END_OF(pair_1_0, total), sizeof(zorid3_meta_pair), {0}, {0}, {0}},
    {"disc", disc, V22, sizeof(struct pair_1_0), END_OF(pair_1_0, total), sizeof(zorid3_meta_pair), {0}, {0}, {0}},
    {"date", date, LAME, sizeof(struct date_1_0), END_OF(date_1_0, day), sizeof(zorid3_meta_date), {0}, {0}, {0}},
    {"rating", rating, KINDS, sizeof(struct rating_1_0), END_OF(rating_1_0, email), sizeof(zorid3_meta_rating),
     {AT(rating_1_0, email)}, {0}, {0}},
    {"replay gain", gain, KINDS, sizeof(struct gain_1_0), END_OF(gain_1_0, album_peak), sizeof(zorid3_meta_gain),
     {0}, {0}, {0}},
    {"audio gain", audio_gain, AUDIO, sizeof(struct gain_1_0), END_OF(gain_1_0, album_peak),
     sizeof(zorid3_meta_gain), {0}, {0}, {0}},
    {"cover", cover, PICTURE, sizeof(struct picture_1_0), END_OF(picture_1_0, data_size),
     sizeof(zorid3_meta_picture), {AT(picture_1_0, mime), AT(picture_1_0, description)}, {0},
     {AT(picture_1_0, data)}},
    {"picture", picture, PICTURE, sizeof(struct picture_1_0), END_OF(picture_1_0, data_size),
     sizeof(zorid3_meta_picture), {AT(picture_1_0, mime), AT(picture_1_0, description)}, {0},
     {AT(picture_1_0, data)}},
    {"chapter", chapter, KINDS, sizeof(struct chapter_1_0), END_OF(chapter_1_0, title), sizeof(zorid3_meta_chapter),
     {AT(chapter_1_0, element_id), AT(chapter_1_0, title)}, {0}, {0}},
    {"audio", audio, AUDIO, sizeof(struct audio_1_0), END_OF(audio_1_0, finding_count), sizeof(zorid3_meta_audio),
     {AT(audio_1_0, encoder)},
     {AT(audio_1_0, version), AT(audio_1_0, channel_mode), AT(audio_1_0, bitrate_mode), AT(audio_1_0, vbr_header)},
     {0}},
    {"state", state, LAME, sizeof(struct state_1_0), END_OF(state_1_0, damaged_frames), sizeof(zorid3_meta_state),
     {0}, {0}, {0}},
    {"tag", tag, LAME, sizeof(struct tag_info_1_0), END_OF(tag_info_1_0, finding_count),
     sizeof(zorid3_meta_tag_info), {0}, {0}, {0}},
    {"frame", frame, LAME, sizeof(struct frame_info_1_0), END_OF(frame_info_1_0, finding_count),
     sizeof(zorid3_meta_frame_info), {AT(frame_info_1_0, kind), AT(frame_info_1_0, packing)}, {0},
     {AT(frame_info_1_0, data)}},
    {"field", field, LAME, sizeof(struct field_info_1_0), END_OF(field_info_1_0, adjustment_count),
     sizeof(zorid3_meta_field_info), {AT(field_info_1_0, name), AT(field_info_1_0, form)}, {0},
     {AT(field_info_1_0, bytes)}},
    {"channel", channel, KINDS, sizeof(struct channel_1_0), END_OF(channel_1_0, peak_bits),
     sizeof(zorid3_meta_channel), {0}, {0}, {0}},
    {"adjustment", adjustment, RARE_KINDS, sizeof(struct adjustment_1_0), END_OF(adjustment_1_0, gain),
     sizeof(zorid3_meta_adjustment), {0}, {0}, {0}},
};

/* Room for any struct, a tail beside it and a guard behind. */
enum { TAIL = 32, GUARD = 64, ROOM = 1024 };
static union {
    max_align_t align;
    unsigned char b[ROOM + TAIL + GUARD];
} buf, first;

static void set_size(void *s, size_t size) { memcpy(s, &size, sizeof size); }
static size_t size_of(const void *s) {
    size_t size;
    memcpy(&size, s, sizeof size);
    return size;
}
static int untouched(size_t from, size_t to) {
    size_t i;
    for (i = from; i < to; ++i)
        if (buf.b[i] != 0xA5) return 0;
    return 1;
}
static int zeroed(size_t from, size_t to) {
    size_t i;
    for (i = from; i < to; ++i)
        if (buf.b[i] != 0) return 0;
    return 1;
}
/* Every string and byte pointer of the first `size` bytes set: a string
 * NUL-terminated at its length. */
static int no_null(const struct call *c, size_t size) {
    size_t i;
    for (i = 0; i < 3 && c->strings[i] != 0; ++i) {
        zorid3_meta_string s;
        if (c->strings[i] + sizeof s > size) continue;
        memcpy(&s, buf.b + c->strings[i], sizeof s);
        if (s.s == NULL || s.s[s.size] != 0) return 0;
    }
    for (i = 0; i < 4 && c->texts[i] != 0; ++i) {
        const char *t;
        memcpy(&t, buf.b + c->texts[i], sizeof t);
        if (t == NULL) return 0;
    }
    for (i = 0; i < 1 && c->bytes[i] != 0; ++i) {
        const unsigned char *p;
        memcpy(&p, buf.b + c->bytes[i], sizeof p);
        if (p == NULL) return 0;
    }
    return 1;
}
/* The call on a caller's struct of `size` bytes, the buffer filled with
 * 0xA5 first. */
static int call(const struct call *c, const zorid3_meta *m, size_t size) {
    memset(buf.b, 0xA5, sizeof buf.b);
    set_size(buf.b, size);
    return c->fill(m, buf.b);
}

static void test_calls(void) {
    size_t i, k;
    for (i = 0; i < sizeof calls / sizeof calls[0]; ++i) {
        const struct call *c = &calls[i];
        const zorid3_meta *m = handles[c->source];
        const size_t bad[] = {0, c->least - 1, 16 * ROOM, (size_t)-1, (size_t)0xA5A5A5A5u};
        current = c->name;
        CHECK(c->size <= ROOM);

        /* This header's size: the answer, which the others are held to. */
        CHECK(call(c, m, c->size) == 1);
        CHECK(size_of(buf.b) == c->size && untouched(c->size, sizeof buf.b) && no_null(c, c->size));
        memcpy(first.b, buf.b, c->size);

        /* A 1.0 caller: its members as they are, nothing written past it. */
        CHECK(call(c, m, c->size_1_0) == 1);
        CHECK(size_of(buf.b) == c->size_1_0 && untouched(c->size_1_0, sizeof buf.b));
        CHECK(memcmp(buf.b + sizeof(size_t), first.b + sizeof(size_t), c->least - sizeof(size_t)) == 0);
        CHECK(no_null(c, c->size_1_0));
        /* The least size taken: the end of its last member. */
        CHECK(call(c, m, c->least) == 1 && untouched(c->least, sizeof buf.b));

        /* A caller of a later version: what the library lacks is zeroed. */
        CHECK(call(c, m, c->size + TAIL) == 1);
        CHECK(size_of(buf.b) == c->size + TAIL && zeroed(c->size, c->size + TAIL) &&
              untouched(c->size + TAIL, sizeof buf.b));
        CHECK(memcmp(buf.b + sizeof(size_t), first.b + sizeof(size_t), c->least - sizeof(size_t)) == 0);

        /* None (a file without it; no handle): numbers 0, strings "", no
         * pointer NULL, within the caller's size alone.  A file without tags
         * has a state all the same. */
        CHECK(call(c, handles[EMPTY], c->size_1_0) == (c->fill == state));
        CHECK(size_of(buf.b) == c->size_1_0 && no_null(c, c->size_1_0) && untouched(c->size_1_0, sizeof buf.b));
        CHECK(call(c, NULL, c->size + TAIL) == 0);
        CHECK(zeroed(c->size, c->size + TAIL) && no_null(c, c->size));

        /* Sizes out of bounds (too short, unset), and no struct: nothing written. */
        for (k = 0; k < sizeof bad / sizeof bad[0]; ++k) {
            CHECK(call(c, m, bad[k]) == -EINVAL);
            CHECK(size_of(buf.b) == bad[k] && untouched(sizeof(size_t), sizeof buf.b));
        }
        CHECK(c->fill(m, NULL) == -EINVAL);
    }
}

/* The options: read within the caller's size alone, bounded alike. */
static void test_options(void) {
    const char *path = NULL;
    static char where[4096];
    static const unsigned char none[1] = {0};
    zorid3_meta *m = (zorid3_meta *)&failures;
    size_t k;
    current = "options";
    snprintf(where, sizeof where, "%s/%s", ZORID3_TEST_DATA, files[LAME].name);
    path = where;

    /* A 1.0 caller's, with what lies behind it not the library's to read. */
    memset(buf.b, 0xFF, sizeof buf.b);
    {
        struct options_1_0 o = {sizeof o, 0, NULL, ZORID3_META_FRAMES};
        memcpy(buf.b, &o, sizeof o);
    }
    CHECK(zorid3_meta_read_path(path, (const zorid3_meta_options *)(const void *)buf.b, &m) == 0);
    CHECK(zorid3_meta_frame_count(m) > 0 && zorid3_meta_property_count(m) == 0);
    zorid3_meta_free(m);

    /* A later caller's, its members beyond this library's unread. */
    memset(buf.b, 0xFF, sizeof buf.b);
    {
        zorid3_meta_options o = {.size = sizeof o + TAIL, .parts = ZORID3_META_PROPERTIES};
        memcpy(buf.b, &o, sizeof o);
    }
    CHECK(zorid3_meta_read_path(path, (const zorid3_meta_options *)(const void *)buf.b, &m) == 0);
    CHECK(zorid3_meta_frame_count(m) == 0 && zorid3_meta_property_count(m) > 0);
    zorid3_meta_free(m);

    /* Out of bounds. */
    {
        const size_t bad[] = {0, END_OF(options_1_0, parts) - 1, 16 * ROOM, (size_t)-1};
        for (k = 0; k < sizeof bad / sizeof bad[0]; ++k) {
            zorid3_meta_options o = {.size = bad[k]};
            m = (zorid3_meta *)&failures;
            CHECK(zorid3_meta_read_memory(none, 0, &o, &m) == -EINVAL && m == NULL);
        }
    }
}

int main(void) {
    static char path[4096];
    int i;
    for (i = 0; i < EMPTY; ++i) {
        zorid3_meta_options o = {.size = sizeof o, .parts = files[i].parts};
        snprintf(path, sizeof path, "%s/%s", ZORID3_TEST_DATA, files[i].name);
        if (zorid3_meta_read_path(path, &o, &handles[i]) != 0) {
            fprintf(stderr, "%s: not read\n", path);
            return 1;
        }
    }
    if (zorid3_meta_read_memory("", 0, NULL, &handles[EMPTY]) != 0) return 1;
    test_calls();
    test_options();
    for (i = 0; i < SOURCES; ++i) zorid3_meta_free(handles[i]);
    if (failures != 0) {
        fprintf(stderr, "%d checks failed\n", failures);
        return 1;
    }
    printf("libzorid3meta struct sizes: ok (%s)\n", GROWN ? "a library of later structs" : "this header's library");
    return 0;
}
