/* libzorid3meta through its C interface: each accessor on real files (the
 * corpus and the kinds fixtures, written by tagging tools), and each error.
 *
 *   zorid3_meta_c_tests        runs every case; exit status 1 when one fails */
#define _POSIX_C_SOURCE 200809L
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "zorid3meta.h"

/* Reads fixture files, byte arrays and descriptors through the C interface and compares the
   answers with fixed values. A failed check is printed with the name of the running case and added
   to a shared counter; the run goes on, and main makes the exit status from the counter. A test
   opens a handle, looks at the strings, frames and fields reached through it, and frees it last.
   When a fixture cannot be read, the helper that opens it counts the failure and the test returns
   early. */
static int failures = 0;
/* Name of the running case, printed in front of each failure. A test sets it before the checks of
   a case, or their messages would carry the name of the case before. */
static const char *current = "";

/* The do-while wrapper makes the macro a single statement, so it can be the body of a loop or an
   if without braces, as in the key order loop of test_properties. */
#define CHECK(cond)                                                                               \
    do {                                                                                          \
        if (!(cond)) {                                                                            \
            fprintf(stderr, "%s:%d: %s: failed: %s\n", __FILE__, __LINE__, current, #cond);        \
            ++failures;                                                                           \
        }                                                                                         \
    } while (0)
/* Both arguments are copied into long long first: each is evaluated once, even when it is a call
   into the library, and sizes, flags and negative error codes compare without a signed and
   unsigned mix-up. */
#define CHECK_EQ_INT(a, b)                                                                        \
    do {                                                                                          \
        long long a_ = (long long)(a), b_ = (long long)(b);                                       \
        if (a_ != b_) {                                                                           \
            fprintf(stderr, "%s:%d: %s: %s is %lld, not %lld\n", __FILE__, __LINE__, current, #a, a_, b_); \
            ++failures;                                                                           \
        }                                                                                         \
    } while (0)
/* The line number is taken here, in the macro, so that a failure names the place of the check and
   not a line of check_str. */
#define CHECK_STR(str, want) check_str(__LINE__, #str, (str), (want))

/* Passes when the pointer is set, the size and the bytes match, and a zero follows the last byte.
   An expected "" therefore needs a real pointer to a zero byte; NULL fails. The size is compared
   before memcmp, so the comparison does not run past the shorter string. */
static void check_str(int line, const char *what, zorid3_meta_string s, const char *want) {
    if (s.s == NULL || s.size != strlen(want) || memcmp(s.s, want, s.size) != 0 || s.s[s.size] != 0) {
        fprintf(stderr, "%s:%d: %s: %s is \"%s\" (%lu bytes), not \"%s\"\n", __FILE__, line, current, what,
                s.s != NULL ? s.s : "(null)", (unsigned long)s.size, want);
        ++failures;
    }
}

/* One buffer serves corpus() and data(), and each call to either overwrites it. A returned path
   holds until the next call, so two paths cannot be kept at once; the tests build the path anew in
   each call that needs it. */
static char path_buf[4096];
static const char *corpus(const char *name) {
    snprintf(path_buf, sizeof path_buf, "%s/corpus/%s", ZORID3_TEST_DATA, name);
    return path_buf;
}
static const char *data(const char *name) {
    snprintf(path_buf, sizeof path_buf, "%s/%s", ZORID3_TEST_DATA, name);
    return path_buf;
}

/* Reads a whole file into memory that the caller frees. The size comes from seeking to the end and
   back. When opening or seeking fails, the result is NULL and the caller's size is left as it was,
   which is why the callers start it at 0. */
static unsigned char *slurp(const char *path, size_t *size) {
    FILE *f = fopen(path, "rb");
    unsigned char *buf = NULL;
    long n;
    /* The order matters: each step runs only after the one before it succeeded, so n is set by the
       time the last seek is tried. The file may be NULL or open when the branch is entered, hence
       the test before fclose. */
    if (f == NULL || fseek(f, 0, SEEK_END) != 0 || (n = ftell(f)) < 0 || fseek(f, 0, SEEK_SET) != 0) {
        if (f != NULL) fclose(f);
        return NULL;
    }
    /* The extra byte keeps the request above zero for an empty file, since malloc(0) may return
       NULL and would then look like a failure. */
    buf = malloc((size_t)n + 1);
    if (buf != NULL && fread(buf, 1, (size_t)n, f) != (size_t)n) {
        free(buf);
        buf = NULL;
    }
    fclose(f);
    *size = (size_t)n;
    return buf;
}

/* Opens a fixture that is expected to read without error. A failure is printed and counted here,
   so a caller that gets NULL just returns and does not count it again. */
static zorid3_meta *open_path(const char *path, const zorid3_meta_options *o) {
    zorid3_meta *m = NULL;
    int r = zorid3_meta_read_path(path, o, &m);
    if (r != 0) {
        fprintf(stderr, "%s: %s: read gives %d (%s)\n", current, path, r, zorid3_meta_strerror(r));
        ++failures;
    }
    return m;
}

/* Every key and value of a handle, one line each, for comparing two reads. */
static void flatten(const zorid3_meta *m, char *out, size_t room) {
    size_t k, v, used = 0;
    /* A handle without properties leaves an empty string, which test_options tells apart from a
       real listing. */
    out[0] = 0;
    for (k = 0; k < zorid3_meta_property_count(m); ++k) {
        for (v = 0; v < zorid3_meta_value_count(m, k); ++v) {
            int n = snprintf(out + used, room - used, "%s=%s\n", zorid3_meta_property_key(m, k).s,
                             zorid3_meta_value(m, k, v).s);
            /* snprintf returns the length the line needs without its final zero. With 10 bytes
               left, a line of 10 characters gives n = 10 and does not fit, so the listing ends
               there, still terminated. */
            if (n < 0 || (size_t)n >= room - used) return;
            used += (size_t)n;
        }
    }
}

/* ---- Errors ------------------------------------------------------------------- */

static void test_errors(void) {
    static const struct {
        const char *name;
        const unsigned char *bytes;
        size_t size;
        int want;
    } memory[] = {
        {"no tag at all", (const unsigned char *)"just audio, no tag", 18, 0},
        {"nothing", NULL, 0, 0},
    };
    zorid3_meta_options o = {.size = sizeof o};
    zorid3_meta *m = (zorid3_meta *)&o; /* anything but NULL: a failed read must clear it */
    size_t i;
    int fd;

    current = "errors";
    for (i = 0; i < sizeof memory / sizeof memory[0]; ++i) {
        int r;
        current = memory[i].name;
        m = (zorid3_meta *)&o;
        r = zorid3_meta_read_memory(memory[i].bytes, memory[i].size, NULL, &m);
        CHECK_EQ_INT(r, memory[i].want);
        if (r == 0) {
            zorid3_meta_state st = {.size = sizeof st};
            CHECK(m != NULL);
            CHECK_EQ_INT(zorid3_meta_state_of(m, &st), 1);
            CHECK_EQ_INT(st.id3v2_tags, 0);
            CHECK_EQ_INT(st.id3v1, 0);
            CHECK_EQ_INT(zorid3_meta_property_count(m), 0);
            CHECK_EQ_INT(zorid3_meta_frame_count(m), 0);
            CHECK_STR(zorid3_meta_get(m, "TITLE"), "");
        } else {
            CHECK(m == NULL);
        }
        zorid3_meta_free(m);
    }

    current = "files";
    m = (zorid3_meta *)&o;
    CHECK_EQ_INT(zorid3_meta_read_path(data("no such file"), NULL, &m), -ENOENT);
    CHECK(m == NULL);
    CHECK_EQ_INT(zorid3_meta_read_path(ZORID3_TEST_DATA, NULL, &m), -EISDIR);
    CHECK_EQ_INT(zorid3_meta_read_path("/dev/null", NULL, &m), -EINVAL);
    CHECK_EQ_INT(zorid3_meta_read_fd(-1, NULL, &m), -EBADF);
    fd = open(ZORID3_TEST_DATA, O_RDONLY);
    CHECK_EQ_INT(zorid3_meta_read_fd(fd, NULL, &m), -EISDIR);
    if (fd >= 0) close(fd);

    current = "arguments";
    CHECK_EQ_INT(zorid3_meta_read_path(NULL, NULL, &m), -EINVAL);
    CHECK_EQ_INT(zorid3_meta_read_path(corpus("lame-default.mp3"), NULL, NULL), -EINVAL);
    CHECK_EQ_INT(zorid3_meta_read_memory(NULL, 10, NULL, &m), -EINVAL);
    o.parts = 0x100;
    CHECK_EQ_INT(zorid3_meta_read_path(corpus("lame-default.mp3"), &o, &m), -EINVAL);
    CHECK(m == NULL);
    zorid3_meta_free(NULL);

    current = "strerror";
    {
        /* Each result a phrase of its own; any other int, one of two (INT_MIN
         * has no negation: the sanitizers' build sees it taken). */
        static const int codes[] = {0, -ENOENT, -EISDIR, -EINVAL, -ENOMEM, -EBADMSG, -ENOTSUP, -EIO, -EACCES};
        static const struct {
            int code;
            const char *phrase;
        } others[] = {
            {-99999, "system error"}, {INT_MIN, "system error"}, {INT_MIN + 1, "system error"},
            {12345, "not a result code"}, {INT_MAX, "not a result code"},
        };
        for (i = 0; i < sizeof codes / sizeof codes[0]; ++i) {
            size_t k;
            const char *s = zorid3_meta_strerror(codes[i]);
            CHECK(s != NULL && *s != 0 && strcmp(s, zorid3_meta_strerror(-99999)) != 0);
            for (k = 0; k < i; ++k) CHECK(strcmp(s, zorid3_meta_strerror(codes[k])) != 0);
        }
        for (i = 0; i < sizeof others / sizeof others[0]; ++i) {
            const char *s = zorid3_meta_strerror(others[i].code);
            CHECK(s != NULL && strcmp(s, others[i].phrase) == 0);
        }
    }
}

/* ---- Properties ------------------------------------------------------------------- */

static void test_properties(void) {
    zorid3_meta *m;
    size_t k;
    zorid3_meta_pair track = {.size = sizeof track}, disc = {.size = sizeof disc};
    zorid3_meta_date date = {.size = sizeof date};
    zorid3_meta_state st = {.size = sizeof st};
    zorid3_meta_tag_info tag = {.size = sizeof tag};

    /* ID3v2.3 in UTF-16 with an ID3v1.1 block behind the audio. */
    current = "lame-default";
    m = open_path(corpus("lame-default.mp3"), NULL);
    if (m == NULL) return;
    CHECK_EQ_INT(zorid3_meta_property_count(m), 9);
    for (k = 1; k < zorid3_meta_property_count(m); ++k)
        CHECK(strcmp(zorid3_meta_property_key(m, k - 1).s, zorid3_meta_property_key(m, k).s) < 0);
    CHECK_STR(zorid3_meta_get(m, "TITLE"), "Lame title");
    CHECK_STR(zorid3_meta_get(m, "GENRE"), "Rock");
    CHECK_EQ_INT(zorid3_meta_find(m, "ENCODING"), 4);
    CHECK_STR(zorid3_meta_value(m, 4, 0), "LAME 64bits version 3.100 (http://lame.sf.net)");
    CHECK_EQ_INT(zorid3_meta_find(m, "TITLEX"), -1);
    CHECK_EQ_INT(zorid3_meta_find(m, "title"), -1);
    CHECK_EQ_INT(zorid3_meta_find(m, NULL), -1);
    CHECK_EQ_INT(zorid3_meta_track(m, &track), 1);
    CHECK_EQ_INT(track.number, 4);
    CHECK_EQ_INT(track.total, 9);
    CHECK_EQ_INT(zorid3_meta_disc(m, &disc), 0);
    CHECK_EQ_INT(disc.number, 0);
    CHECK_EQ_INT(zorid3_meta_date_of(m, &date), 1);
    CHECK_EQ_INT(date.year, 2001);
    CHECK_EQ_INT(date.month, 0);
    CHECK_EQ_INT(zorid3_meta_state_of(m, &st), 1);
    CHECK_EQ_INT(st.id3v2_tags, 1);
    CHECK_EQ_INT(st.major, 3);
    CHECK_EQ_INT(st.id3v1, 2);
    CHECK_EQ_INT(st.cut_short, 0);
    CHECK_EQ_INT(st.damaged_frames, 0);
    CHECK_EQ_INT(zorid3_meta_tag_count(m), 1);
    CHECK_EQ_INT(zorid3_meta_tag_at(m, 0, &tag), 1);
    CHECK_EQ_INT(tag.major, 3);
    CHECK_EQ_INT(tag.offset, 0);
    CHECK_EQ_INT(tag.frames, st.frames);
    CHECK_EQ_INT(zorid3_meta_tag_at(m, 1, &tag), 0);
    CHECK_EQ_INT(tag.major, 0);
    /* Out of range: the empty answers. */
    CHECK_STR(zorid3_meta_property_key(m, 99), "");
    CHECK_EQ_INT(zorid3_meta_value_count(m, 99), 0);
    CHECK_STR(zorid3_meta_value(m, 0, 99), "");
    CHECK(zorid3_meta_frame_at(m, 999) == NULL);
    zorid3_meta_free(m);

    /* Everything typed: rating, replay gain from RVA2, chapters in time order. */
    current = "kinds";
    m = open_path(data("kinds/mutagen-v24-kinds.id3"), NULL);
    if (m == NULL) return;
    {
        zorid3_meta_rating rating = {.size = sizeof rating};
        zorid3_meta_gain gain = {.size = sizeof gain};
        zorid3_meta_chapter ch = {.size = sizeof ch};
        long omega = zorid3_meta_find(m, "\xCE\xA9");
        CHECK_EQ_INT(zorid3_meta_rating_of(m, &rating), 1);
        CHECK_EQ_INT(rating.value, 196);
        CHECK_EQ_INT(rating.stars, 4);
        CHECK_STR(rating.email, "rater@example.org");
        CHECK_EQ_INT(zorid3_meta_replay_gain(m, &gain), 1);
        CHECK(gain.has_track_gain && gain.track_gain == -3.5);
        CHECK(gain.has_track_peak && gain.track_peak == 0.5);
        CHECK(!gain.has_album_gain && !gain.has_album_peak);
        CHECK_EQ_INT(zorid3_meta_chapter_count(m), 2);
        CHECK_EQ_INT(zorid3_meta_chapter_at(m, 0, &ch), 1);
        CHECK_STR(ch.element_id, "ch1");
        CHECK_STR(ch.title, "Intro");
        CHECK_EQ_INT(ch.end_ms, 5000);
        CHECK_EQ_INT(zorid3_meta_chapter_at(m, 1, &ch), 1);
        CHECK_STR(ch.title, "Outro");
        CHECK_EQ_INT(ch.start_ms, 5000);
        CHECK_EQ_INT(zorid3_meta_chapter_at(m, 2, &ch), 0);
        CHECK(omega >= 0);
        CHECK_EQ_INT(zorid3_meta_value_count(m, (size_t)omega), 2);
        CHECK_STR(zorid3_meta_value(m, (size_t)omega, 1), "two");
        CHECK_STR(zorid3_meta_get(m, "ARTIST"), "\xCE\x91rtist");
        /* The only picture is inside a chapter: no cover. */
        CHECK_EQ_INT(zorid3_meta_picture_count(m), 0);
    }
    zorid3_meta_free(m);

    /* ID3v2.2 read as ID3v2.3: TT2 is TITLE, TPA the disc. */
    current = "jaudiotagger-v22";
    m = open_path(corpus("jaudiotagger-v22-latin1.mp3"), NULL);
    if (m == NULL) return;
    CHECK_STR(zorid3_meta_get(m, "TITLE"), "Version two point two");
    CHECK_STR(zorid3_meta_get(m, "COMPOSER"), "Comp\xC3\xB6ser");
    CHECK_EQ_INT(zorid3_meta_disc(m, &disc), 1);
    CHECK_EQ_INT(disc.number, 1);
    CHECK_EQ_INT(disc.total, -1);
    CHECK_EQ_INT(zorid3_meta_state_of(m, &st), 1);
    CHECK_EQ_INT(st.major, 2);
    zorid3_meta_free(m);

    /* ID3v1 text that ffmpeg wrote in UTF-8 is found out; ISO-8859-1 text
       that id3v2 wrote ("Gr\xFC\xDF" "e") is not. */
    current = "ffmpeg-v24-v1";
    m = open_path(corpus("ffmpeg-v24-v1.mp3"), NULL);
    if (m == NULL) return;
    CHECK_EQ_INT(zorid3_meta_state_of(m, &st), 1);
    CHECK_EQ_INT(st.id3v1_finding_count, 1);
    CHECK_STR(zorid3_meta_id3v1_finding(m, 0), "text is UTF-8, read as ISO-8859-1");
    CHECK_STR(zorid3_meta_id3v1_finding(m, 1), "");
    zorid3_meta_free(m);
    current = "id3v2-latin1";
    m = open_path(corpus("id3v2-latin1.mp3"), NULL);
    if (m == NULL) return;
    CHECK_EQ_INT(zorid3_meta_state_of(m, &st), 1);
    CHECK_EQ_INT(st.id3v1, 1);
    CHECK_EQ_INT(st.id3v1_finding_count, 0);
    CHECK_STR(zorid3_meta_id3v1_finding(m, 0), "");
    zorid3_meta_free(m);

    /* The unsynchronised UTF-16 title the records give garbled. */
    current = "jaudiotagger-v23-utf16-unsync";
    m = open_path(corpus("jaudiotagger-v23-utf16-unsync.mp3"), NULL);
    if (m == NULL) return;
    CHECK_STR(zorid3_meta_get(m, "TITLE"), "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC \xC3\xBF");
    CHECK_STR(zorid3_meta_get(m, "ARTIST"), "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E");
    CHECK_EQ_INT(zorid3_meta_tag_at(m, 0, &tag), 1);
    CHECK_EQ_INT(tag.unsynchronised, 1);
    zorid3_meta_free(m);

    /* A date: 1 for any stored, year 0 of "0000" too; 0 for none. */
    current = "dates";
    {
        static const struct {
            const char *file;
            int want;
            unsigned year;
        } dates[] = {
            {"meta/mutagen-v24-date0000.id3", 1, 0},
            {"kinds/mutagen-v24-kinds.id3", 0, 0},
        };
        size_t i;
        for (i = 0; i < sizeof dates / sizeof dates[0]; ++i) {
            current = dates[i].file;
            m = open_path(data(dates[i].file), NULL);
            if (m == NULL) continue;
            memset(&date, 0xA5, sizeof date);
            date.size = sizeof date;
            CHECK_EQ_INT(zorid3_meta_date_of(m, &date), dates[i].want);
            CHECK_EQ_INT(date.year, dates[i].year);
            CHECK_EQ_INT(date.month, 0);
            zorid3_meta_free(m);
        }
    }

    /* Behind an extended header. */
    current = "eyed3-v24-exthdr";
    m = open_path(corpus("eyed3-v24-exthdr.mp3"), NULL);
    if (m == NULL) return;
    CHECK_STR(zorid3_meta_get(m, "TITLE"), "Behind an extended header");
    CHECK_EQ_INT(zorid3_meta_tag_at(m, 0, &tag), 1);
    CHECK_EQ_INT(tag.extended_header, 14);
    zorid3_meta_free(m);
}

/* ---- Pictures --------------------------------------------------------------------- */

static void test_pictures(void) {
    zorid3_meta *m;
    zorid3_meta_picture p = {.size = sizeof p}, q = {.size = sizeof q};
    size_t size = 0;
    unsigned char *file;

    /* A 700 KB front cover (eyeD3): whole, from the file's bytes. */
    current = "cover700k";
    m = open_path(data("meta/eyed3-v24-cover700k.mp3"), NULL);
    if (m == NULL) return;
    CHECK_STR(zorid3_meta_get(m, "TITLE"), "Seven hundred kilobytes of cover");
    /* The cover and picture 0 have to be the same picture: the sizes are compared first and then
       the bytes. */
    CHECK_EQ_INT(zorid3_meta_cover(m, &p), 1);
    CHECK_STR(p.mime, "image/bmp");
    CHECK_STR(p.description, "the front");
    CHECK_EQ_INT(p.type, 3);
    CHECK_EQ_INT(p.data_size, 699894);
    CHECK(p.data != NULL && p.data[0] == 'B' && p.data[1] == 'M');
    CHECK_EQ_INT(zorid3_meta_picture_count(m), 1);
    CHECK_EQ_INT(zorid3_meta_picture_at(m, 0, &q), 1);
    CHECK_EQ_INT(q.data_size, p.data_size);
    CHECK(memcmp(q.data, p.data, p.data_size) == 0);
    CHECK_EQ_INT(zorid3_meta_picture_at(m, 1, &q), 0);
    zorid3_meta_free(m);

    /* From memory the handle keeps its own copy: the caller's buffer may go. */
    file = slurp(data("meta/eyed3-v24-cover700k.mp3"), &size);
    CHECK(file != NULL);
    if (file != NULL) {
        zorid3_meta *mm = NULL;
        unsigned char first;
        CHECK_EQ_INT(zorid3_meta_read_memory(file, size, NULL, &mm), 0);
        first = file[0];
        /* Wiping the buffer exposes a handle that still points into it: its picture would now read
           as zeros and fail the comparison with BM. */
        memset(file, 0, size);
        CHECK_EQ_INT(zorid3_meta_picture_at(mm, 0, &p), 1);
        CHECK_EQ_INT(p.data_size, 699894);
        /* A BMP stores its file size after the letters BM, low byte first: F6 AD 0A 00 is
           0x0AADF6, or 699894, the same as data_size. The picture therefore starts at the right
           byte and has the right length. */
        CHECK(memcmp(p.data, "BM\xF6\xAD\x0A\x00", 6) == 0); /* the BMP's own size, 699894 */
        CHECK_EQ_INT(zorid3_meta_cover(mm, &q), 1);
        CHECK(first == 'I' && memcmp(q.data, p.data, p.data_size) == 0);
        zorid3_meta_free(mm);
        free(file);
    }

    /* An unsynchronised picture, undone. */
    current = "mp3tag-v23-apic-unsync";
    m = open_path(corpus("mp3tag-v23-apic-unsync.mp3"), NULL);
    if (m == NULL) return;
    CHECK_EQ_INT(zorid3_meta_cover(m, &p), 1);
    /* The size counts the picture without the zeros that unsynchronisation inserts; one left in
       would make it 1926. FF D8 is how a JPEG starts. */
    CHECK_EQ_INT(p.data_size, 1925);
    CHECK(p.data[0] == 0xFF && p.data[1] == 0xD8);
    zorid3_meta_free(m);
}

/* ---- Frames ------------------------------------------------------------------------ */

static const zorid3_meta_frame *find_frame(const zorid3_meta *m, const char *id) {
    size_t i;
    for (i = 0; i < zorid3_meta_frame_count(m); ++i) {
        zorid3_meta_frame_info info = {.size = sizeof info};
        const zorid3_meta_frame *f = zorid3_meta_frame_at(m, i);
        if (zorid3_meta_frame_info_of(f, &info) == 1 && strcmp(info.id, id) == 0) return f;
    }
    return NULL;
}

static void test_frames(void) {
    zorid3_meta *m;
    const zorid3_meta_frame *f;
    const zorid3_meta_field *fld;
    zorid3_meta_frame_info info = {.size = sizeof info};
    zorid3_meta_field_info fi = {.size = sizeof fi};

    current = "kinds frames";
    m = open_path(data("kinds/mutagen-v24-kinds.id3"), NULL);
    if (m == NULL) return;
    CHECK_EQ_INT(zorid3_meta_frame_count(m), 27);

    /* A text frame: the encoding and the values. */
    f = zorid3_meta_frame_at(m, 0);
    CHECK_EQ_INT(zorid3_meta_frame_info_of(f, &info), 1);
    CHECK(strcmp(info.id, "TIT2") == 0 && strcmp(info.stored_id, "TIT2") == 0);
    CHECK_EQ_INT(info.id_value, ZORID3_META_ID('T', 'I', 'T', '2'));
    CHECK_STR(info.kind, "text");
    CHECK_STR(info.packing, "none");
    CHECK_EQ_INT(info.major, 4);
    CHECK_EQ_INT(info.offset, 10);
    CHECK_EQ_INT(info.field_count, 2);
    CHECK_EQ_INT(info.data_size, 7);
    CHECK(info.data != NULL && info.data[0] == 3 && memcmp(info.data + 1, "Kinds", 5) == 0);
    CHECK_EQ_INT(info.damaged, 0);
    CHECK_EQ_INT(info.group, -1);
    fld = zorid3_meta_frame_field(f, 0);
    CHECK_EQ_INT(zorid3_meta_field_info_of(fld, &fi), 1);
    CHECK_STR(fi.name, "encoding");
    CHECK_EQ_INT(fi.type, ZORID3_META_VALUE_NUMBER);
    CHECK_EQ_INT(fi.number, 3);
    fld = zorid3_meta_frame_field_named(f, "text");
    CHECK(fld == zorid3_meta_frame_field(f, 1));
    CHECK_EQ_INT(zorid3_meta_field_info_of(fld, &fi), 1);
    CHECK_STR(fi.form, "text_values");
    CHECK_EQ_INT(fi.type, ZORID3_META_VALUE_TEXTS);
    CHECK_EQ_INT(fi.text_count, 1);
    CHECK_STR(zorid3_meta_field_text(fld, 0), "Kinds");
    CHECK_STR(zorid3_meta_field_text(fld, 1), "");
    CHECK(zorid3_meta_frame_field_named(f, "no such field") == NULL);
    CHECK(zorid3_meta_frame_field(f, 2) == NULL);

    /* A count above 32 bits. */
    f = find_frame(m, "PCNT");
    fld = zorid3_meta_frame_field_named(f, "count");
    CHECK_EQ_INT(zorid3_meta_field_info_of(fld, &fi), 1);
    CHECK_EQ_INT(fi.type, ZORID3_META_VALUE_COUNTER);
    CHECK(fi.number == 4294967297ull);
    CHECK_EQ_INT(fi.text_count, 0);
    CHECK(fi.bytes_size >= 5);

    /* RVA2's channels. */
    f = find_frame(m, "RVA2");
    fld = zorid3_meta_frame_field_named(f, "channels");
    CHECK_EQ_INT(zorid3_meta_field_info_of(fld, &fi), 1);
    CHECK_EQ_INT(fi.type, ZORID3_META_VALUE_CHANNELS);
    CHECK_EQ_INT(fi.channel_count, 1);
    {
        zorid3_meta_channel c = {.size = sizeof c};
        CHECK_EQ_INT(zorid3_meta_field_channel(fld, 0, &c), 1);
        CHECK_EQ_INT(c.type, 1);
        CHECK(c.gain == -3.5 && c.peak == 0.5);
        CHECK_EQ_INT(zorid3_meta_field_channel(fld, 1, &c), 0);
    }

    /* People in pairs. */
    f = find_frame(m, "TIPL");
    fld = zorid3_meta_frame_field_named(f, "people");
    CHECK_EQ_INT(zorid3_meta_field_info_of(fld, &fi), 1);
    CHECK_EQ_INT(fi.type, ZORID3_META_VALUE_PEOPLE);
    CHECK_EQ_INT(fi.text_count, 4);
    CHECK_STR(zorid3_meta_field_text(fld, 2), "mix");
    CHECK_STR(zorid3_meta_field_text(fld, 3), "M. Ixer");

    /* Synchronised lyrics: texts with their times. */
    f = find_frame(m, "SYLT");
    fld = zorid3_meta_frame_field_named(f, "lines");
    CHECK_EQ_INT(zorid3_meta_field_info_of(fld, &fi), 1);
    CHECK_EQ_INT(fi.type, ZORID3_META_VALUE_LINES);
    CHECK_EQ_INT(fi.text_count, 2);
    CHECK_EQ_INT(fi.number_count, 2);
    CHECK_STR(zorid3_meta_field_text(fld, 1), "\xE4\xBA\x8C");
    CHECK(zorid3_meta_field_number(fld, 1) == 2500);
    CHECK(zorid3_meta_field_number(fld, 2) == 0);

    /* A chapter's embedded frames, a picture among them. */
    f = zorid3_meta_frame_at(m, 26);
    CHECK_EQ_INT(zorid3_meta_frame_info_of(f, &info), 1);
    CHECK(strcmp(info.id, "CHAP") == 0);
    CHECK_STR(info.kind, "chapter");
    fld = zorid3_meta_frame_field_named(f, "element_id");
    CHECK_STR(zorid3_meta_field_text(fld, 0), "ch1");
    fld = zorid3_meta_frame_field_named(f, "frames");
    CHECK_EQ_INT(zorid3_meta_field_info_of(fld, &fi), 1);
    CHECK_EQ_INT(fi.type, ZORID3_META_VALUE_FRAMES);
    CHECK_EQ_INT(fi.frame_count, 2);
    CHECK(zorid3_meta_field_frame(fld, 2) == NULL);
    {
        const zorid3_meta_frame *apic = zorid3_meta_field_frame(fld, 1);
        const zorid3_meta_field *bytes;
        CHECK_EQ_INT(zorid3_meta_frame_info_of(apic, &info), 1);
        CHECK(strcmp(info.id, "APIC") == 0);
        CHECK_STR(info.kind, "picture");
        bytes = zorid3_meta_frame_field_named(apic, "data");
        CHECK_EQ_INT(zorid3_meta_field_info_of(bytes, &fi), 1);
        CHECK_EQ_INT(fi.type, ZORID3_META_VALUE_BYTES);
        CHECK_EQ_INT(fi.bytes_size, 8);
        CHECK(fi.bytes != NULL && memcmp(fi.bytes, "\x89PNG", 4) == 0);
        CHECK_STR(zorid3_meta_field_text(zorid3_meta_frame_field_named(apic, "mime"), 0), "image/png");
        CHECK_STR(zorid3_meta_field_text(zorid3_meta_field_frame(fld, 0) != NULL
                                             ? zorid3_meta_frame_field_named(zorid3_meta_field_frame(fld, 0), "text")
                                             : NULL,
                                         0),
                  "Intro");
    }
    zorid3_meta_free(m);

    /* ID3v2.2: the stored identifier and its ID3v2.3 form. */
    current = "v22 frames";
    m = open_path(corpus("jaudiotagger-v22-latin1.mp3"), NULL);
    if (m == NULL) return;
    CHECK_EQ_INT(zorid3_meta_frame_info_of(zorid3_meta_frame_at(m, 0), &info), 1);
    CHECK(strcmp(info.id, "TIT2") == 0);
    CHECK(strcmp(info.stored_id, "TT2") == 0);
    CHECK_EQ_INT(info.major, 2);
    CHECK_EQ_INT(info.flags, 0);
    zorid3_meta_free(m);

    /* Compressed frames: inflated when the library says it has zlib, else
     * as stored; it says no other feature. */
    current = "compressed frames";
    CHECK_EQ_INT(zorid3_meta_features() & ~ZORID3_META_FEATURE_ZLIB, 0);
    m = open_path(corpus("eyed3-v23-compressed.mp3"), NULL);
    if (m == NULL) return;
    f = find_frame(m, "TIT2");
    CHECK_EQ_INT(zorid3_meta_frame_info_of(f, &info), 1);
    CHECK(info.flags & 0x80);
    if (zorid3_meta_features() & ZORID3_META_FEATURE_ZLIB) {
        CHECK_STR(info.packing, "inflated");
        CHECK(zorid3_meta_get(m, "TITLE").size > 0);
    } else {
        CHECK_STR(info.packing, "compressed");
        CHECK_EQ_INT(info.damaged, 1);
    }
    zorid3_meta_free(m);
}

/* ---- Options ------------------------------------------------------------------------ */

static void test_options(void) {
    static const uint32_t title_only[] = {ZORID3_META_ID('T', 'I', 'T', '2'), 0};
    static const uint32_t stored_v22[] = {ZORID3_META_ID(0, 'T', 'T', '2'), 0};
    zorid3_meta_options o = {.size = sizeof o};
    zorid3_meta *m;
    zorid3_meta_state st = {.size = sizeof st};
    zorid3_meta_tag_info tag = {.size = sizeof tag};
    size_t i;

    /* A filter: the kept frames alone; the ID3v1 block still fills its keys. */
    current = "filter";
    o.frames = title_only;
    m = open_path(corpus("lame-default.mp3"), &o);
    if (m == NULL) return;
    CHECK_EQ_INT(zorid3_meta_frame_count(m), 1);
    CHECK_STR(zorid3_meta_get(m, "TITLE"), "Lame title");
    CHECK_STR(zorid3_meta_get(m, "ENCODING"), "");
    CHECK_STR(zorid3_meta_get(m, "ARTIST"), "Lame artist"); /* from ID3v1 */
    CHECK_EQ_INT(zorid3_meta_state_of(m, &st), 1);
    CHECK(st.frames > 1);
    zorid3_meta_free(m);
    /* An ID3v2.2 identifier as stored keeps its frame too. */
    o.frames = stored_v22;
    m = open_path(corpus("jaudiotagger-v22-latin1.mp3"), &o);
    if (m == NULL) return;
    CHECK_EQ_INT(zorid3_meta_frame_count(m), 1);
    CHECK_EQ_INT(zorid3_meta_property_count(m), 1);
    zorid3_meta_free(m);
    o.frames = NULL;

    /* The parts: each gives what it names and nothing else; 0 the
     * properties and the frames.  The tags' state comes with any. */
    current = "parts";
    {
        static const struct {
            unsigned parts;
            int properties, frames, audio;
        } parts[] = {
            {0, 1, 1, 0},
            {ZORID3_META_PROPERTIES, 1, 0, 0},
            {ZORID3_META_FRAMES, 0, 1, 0},
            {ZORID3_META_AUDIO, 0, 0, 1},
            {ZORID3_META_EXACT_LENGTH, 0, 0, 1},
            {ZORID3_META_PROPERTIES | ZORID3_META_AUDIO, 1, 0, 1},
            {ZORID3_META_PROPERTIES | ZORID3_META_FRAMES | ZORID3_META_AUDIO, 1, 1, 1},
        };
        for (i = 0; i < sizeof parts / sizeof parts[0]; ++i) {
            zorid3_meta_audio a = {.size = sizeof a};
            o.parts = parts[i].parts;
            m = open_path(corpus("lame-default.mp3"), &o);
            if (m == NULL) continue;
            CHECK_EQ_INT(zorid3_meta_property_count(m), parts[i].properties ? 9 : 0);
            CHECK_EQ_INT(zorid3_meta_frame_count(m) > 0, parts[i].frames);
            CHECK_EQ_INT(zorid3_meta_audio_of(m, &a), parts[i].audio);
            CHECK_EQ_INT(zorid3_meta_tag_count(m), 1);
            zorid3_meta_free(m);
        }
    }
    o.parts = 0;

    /* The read cap stops a tag inside its cover. */
    current = "read cap";
    o.read_cap = 4096;
    m = open_path(data("meta/eyed3-v24-cover700k.mp3"), &o);
    if (m == NULL) return;
    CHECK_EQ_INT(zorid3_meta_state_of(m, &st), 1);
    CHECK_EQ_INT(st.capped, 1);
    CHECK_EQ_INT(zorid3_meta_tag_at(m, 0, &tag), 1);
    CHECK_EQ_INT(tag.capped, 1);
    CHECK_EQ_INT(tag.cut_short, 0);
    zorid3_meta_free(m);
    o.read_cap = 0;

    /* A path, a descriptor and the bytes in memory read alike. */
    current = "path, fd, memory";
    {
        static const char *const files[] = {"lame-default.mp3", "jaudiotagger-v23-utf16-unsync.mp3",
                                            "mutagen-v24-allframes.mp3", "id3tool-v11.mp3"};
        static char a[8192], b[8192], c[8192];
        for (i = 0; i < sizeof files / sizeof files[0]; ++i) {
            zorid3_meta *p = NULL, *d = NULL, *mm = NULL;
            size_t size = 0;
            unsigned char *bytes = slurp(corpus(files[i]), &size);
            int fd = open(corpus(files[i]), O_RDONLY);
            current = files[i];
            CHECK_EQ_INT(zorid3_meta_read_path(corpus(files[i]), NULL, &p), 0);
            CHECK_EQ_INT(zorid3_meta_read_fd(fd, NULL, &d), 0);
            CHECK_EQ_INT(zorid3_meta_read_memory(bytes, size, NULL, &mm), 0);
            flatten(p, a, sizeof a);
            flatten(d, b, sizeof b);
            flatten(mm, c, sizeof c);
            CHECK(a[0] != 0);
            CHECK(strcmp(a, b) == 0 && strcmp(a, c) == 0);
            CHECK_EQ_INT(zorid3_meta_frame_count(p), zorid3_meta_frame_count(mm));
            zorid3_meta_free(p);
            zorid3_meta_free(d);
            zorid3_meta_free(mm);
            if (fd >= 0) close(fd);
            free(bytes);
        }
    }
}

/* ---- Damage ------------------------------------------------------------------------- */

static void test_damage(void) {
    size_t size = 0, cut;
    unsigned char *file = slurp(corpus("mutagen-v24-allframes.mp3"), &size);
    current = "cut short";
    CHECK(file != NULL && size > 400);
    if (file == NULL) return;
    /* Cut at every length inside the tag: nothing crashes, a cut tag says so. */
    for (cut = 0; cut < 1900 && cut < size; cut += 7) {
        zorid3_meta *m = NULL;
        zorid3_meta_state st = {.size = sizeof st};
        int r = zorid3_meta_read_memory(file, cut, NULL, &m);
        CHECK_EQ_INT(r, 0);
        if (r != 0) continue;
        CHECK_EQ_INT(zorid3_meta_state_of(m, &st), 1);
        if (cut >= 3 && cut < 1815) CHECK_EQ_INT(st.cut_short, 1);  /* the header itself, from 3 bytes */
        if (cut >= 400 && cut < 1815) {
            size_t i, damaged = 0;
            zorid3_meta_tag_info tag = {.size = sizeof tag};
            for (i = 0; i < zorid3_meta_frame_count(m); ++i) {
                zorid3_meta_frame_info info = {.size = sizeof info};
                const zorid3_meta_frame *f = zorid3_meta_frame_at(m, i);
                zorid3_meta_frame_info_of(f, &info);
                damaged += (size_t)info.cut_short;
                if (info.cut_short) {
                    CHECK_EQ_INT(info.damaged, 1);
                    CHECK_EQ_INT(info.finding_count, 1);
                    CHECK_STR(zorid3_meta_frame_finding(f, 0), "cut short by the end of the file");
                }
                CHECK_STR(zorid3_meta_frame_finding(f, info.finding_count), "");
            }
            CHECK(damaged <= 1);
            CHECK_EQ_INT(st.damaged_frames, damaged);
            /* The tag says so too. */
            CHECK_EQ_INT(zorid3_meta_tag_at(m, 0, &tag), 1);
            CHECK_EQ_INT(tag.cut_short, 1);
            CHECK_EQ_INT(tag.finding_count, 1);
            CHECK_STR(zorid3_meta_tag_finding(m, 0, 0), "cut short by the end of the file");
            CHECK_STR(zorid3_meta_tag_finding(m, 0, 1), "");
            CHECK_STR(zorid3_meta_tag_finding(m, 1, 0), "");
        }
        zorid3_meta_free(m);
    }
    free(file);
}

/* An ID3v2 tag that no reader can read loses nothing else: a handle with
 * that tag (no frames, a finding that says why), the tags behind it, the
 * ID3v1 block, and the audio behind the tag's stated end (no junk before
 * it), from memory, a path and a descriptor alike.  A damaged header has
 * no stated end: the audio is found behind it, past the tag's bytes. */
static void test_unreadable_tags(void) {
    static const unsigned char compressed[] = {'I', 'D', '3', 2, 0, 0x40, 0, 0, 0, 20,
                                               'T', 'T', '2', 0, 0, 4, 0, 'a', 'b', 'c'};
    static const unsigned char unknown[] = {'I', 'D', '3', 5, 0, 0, 0, 0, 0, 20,
                                            'T', 'I', 'T', '2', 0, 0, 0, 4, 0, 0, 0, 'a', 'b', 'c'};
    static const unsigned char not_synchsafe[] = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0x94,
                                                  'T', 'I', 'T', '2', 0, 0, 0, 4, 0, 0, 0, 'a', 'b', 'c'};
    static const unsigned char ff_revision[] = {'I', 'D', '3', 3, 0xFF, 0, 0, 0, 0, 20,
                                                'T', 'I', 'T', '2', 0, 0, 0, 4, 0, 0, 0, 'a', 'b', 'c'};
    static const unsigned char behind[] = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 17,
                                           'T', 'I', 'T', '2', 0, 0, 0, 7, 0, 0, 0, 'b', 'e', 'h', 'i', 'n', 'd'};
    static const struct {
        const char *name;
        const unsigned char *tag;
        size_t tag_size, padding;  /* the tag's bytes in the file: its own, then zeros to its stated end */
        int with_behind;           /* the tag above follows it */
        const char *finding;
        unsigned tags;
        const char *title;
        unsigned audio_findings;   /* junk before the first frame */
    } cases[] = {
        {"compressed ID3v2.2 tag", compressed, sizeof compressed, 10, 0,
         "compressed ID3v2.2 tag, which no reader can read", 1, "v1 title", 0},
        {"compressed ID3v2.2 tag, a tag behind", compressed, sizeof compressed, 10, 1,
         "compressed ID3v2.2 tag, which no reader can read", 2, "behind", 0},
        {"unknown version", unknown, sizeof unknown, 6, 0, "version no reader knows, not read", 1, "v1 title", 0},
        {"a size that is not synchsafe", not_synchsafe, sizeof not_synchsafe, 6, 0,
         "header cannot be read, tag not read", 1, "v1 title", 1},
        {"a revision byte of FF", ff_revision, sizeof ff_revision, 6, 0, "header cannot be read, tag not read", 1,
         "v1 title", 1},
    };
    static const char v1[128] = "TAGv1 title";
    zorid3_meta_options o = {.size = sizeof o, .parts = ZORID3_META_PROPERTIES | ZORID3_META_AUDIO};
    size_t audio_size = 0, i;
    unsigned char *audio = slurp(data("audio/cbr128-noinfo.mp3"), &audio_size);
    current = "unreadable tags";
    CHECK(audio != NULL);
    if (audio == NULL) return;
    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const size_t lead = cases[i].tag_size + cases[i].padding + (cases[i].with_behind ? sizeof behind : 0);
        const size_t size = lead + audio_size + sizeof v1;
        unsigned char *file = calloc(1, size);
        char path[] = "/tmp/zorid3-meta-XXXXXX";
        int fd = mkstemp(path), way;
        current = cases[i].name;
        CHECK(file != NULL && fd >= 0);
        if (file == NULL || fd < 0) {
            free(file);
            continue;
        }
        memcpy(file, cases[i].tag, cases[i].tag_size);
        if (cases[i].with_behind) memcpy(file + cases[i].tag_size + cases[i].padding, behind, sizeof behind);
        memcpy(file + lead, audio, audio_size);
        memcpy(file + lead + audio_size, v1, sizeof v1);
        CHECK(write(fd, file, size) == (ssize_t)size);
        for (way = 0; way < 3; ++way) {
            zorid3_meta *m = NULL;
            zorid3_meta_state st = {.size = sizeof st};
            zorid3_meta_tag_info tag = {.size = sizeof tag};
            zorid3_meta_audio a = {.size = sizeof a};
            const int r = way == 0   ? zorid3_meta_read_memory(file, size, &o, &m)
                          : way == 1 ? zorid3_meta_read_path(path, &o, &m)
                                     : zorid3_meta_read_fd(fd, &o, &m);
            CHECK_EQ_INT(r, 0);
            if (r != 0) continue;
            CHECK_EQ_INT(zorid3_meta_state_of(m, &st), 1);
            CHECK_EQ_INT(st.id3v2_tags, cases[i].tags);
            CHECK_EQ_INT(st.id3v1, 1);
            CHECK_EQ_INT(zorid3_meta_tag_count(m), cases[i].tags);
            CHECK_EQ_INT(zorid3_meta_tag_at(m, 0, &tag), 1);
            CHECK_EQ_INT(tag.frames, 0);
            CHECK_EQ_INT(tag.compressed, cases[i].tag == compressed);
            CHECK_EQ_INT(tag.finding_count, 1);
            CHECK_STR(zorid3_meta_tag_finding(m, 0, 0), cases[i].finding);
            CHECK_STR(zorid3_meta_get(m, "TITLE"), cases[i].title);
            CHECK_EQ_INT(zorid3_meta_audio_of(m, &a), 1);
            CHECK_EQ_INT(a.audio_offset, lead);
            CHECK_EQ_INT(a.samples, 155520);
            CHECK_EQ_INT(a.finding_count, cases[i].audio_findings);
            zorid3_meta_free(m);
        }
        close(fd);
        unlink(path);
        free(file);
    }
    free(audio);
}

/* The audio, asked for: the length as a gapless player plays it, the
 * format, the LAME extension's gain as the replay gain the tags lack, the
 * findings of a header not trusted; none when not asked for, or no audio. */
static void test_audio(void) {
    zorid3_meta_options o = {.size = sizeof o, .parts = ZORID3_META_PROPERTIES | ZORID3_META_AUDIO};
    zorid3_meta_audio a = {.size = sizeof a};
    zorid3_meta_gain gain = {.size = sizeof gain};
    zorid3_meta *m;
    current = "audio";
    m = open_path(data("audio/vbr-xing.mp3"), &o);
    if (m == NULL) return;
    CHECK_EQ_INT(zorid3_meta_audio_of(m, &a), 1);
    CHECK(a.samples == 154350 && a.frames == 135);
    CHECK(strcmp(a.version, "1") == 0 && a.layer == 3 && a.sample_rate == 44100 && a.channels == 2);
    CHECK(strcmp(a.channel_mode, "joint stereo") == 0 && strcmp(a.bitrate_mode, "VBR") == 0);
    CHECK(a.vbr_header != NULL && strcmp(a.vbr_header, "Xing") == 0);
    CHECK_STR(a.encoder, "LAME3.100");
    CHECK(a.encoder_delay == 576 && a.encoder_padding == 594 && !a.estimated && a.finding_count == 0);
    CHECK(a.length_seconds == 3.5);
    CHECK_EQ_INT(zorid3_meta_audio_gain(m, &gain), 1);
    CHECK(gain.has_track_gain && gain.track_gain == -4.3);
    CHECK_EQ_INT(zorid3_meta_replay_gain(m, &gain), 1);  /* no tag here: the LAME extension's */
    CHECK(gain.has_track_gain && gain.track_gain == -4.3);
    zorid3_meta_free(m);

    m = open_path(data("audio/hostile-xing-zero-frames.mp3"), &o);
    if (m == NULL) return;
    CHECK_EQ_INT(zorid3_meta_audio_of(m, &a), 1);
    CHECK(a.finding_count == 1 && a.samples == 135 * 1152);
    CHECK_STR(zorid3_meta_audio_finding(m, 0), "header counts 0 frames, not trusted");
    CHECK_STR(zorid3_meta_audio_finding(m, 1), "");
    zorid3_meta_free(m);

    /* From memory, the same; not asked for, none; a tag alone, none. */
    {
        size_t size = 0;
        unsigned char *bytes = slurp(data("audio/cbr128-noinfo.mp3"), &size);
        if (bytes != NULL) {
            CHECK_EQ_INT(zorid3_meta_read_memory(bytes, size, &o, &m), 0);
            CHECK_EQ_INT(zorid3_meta_audio_of(m, &a), 1);
            CHECK(a.samples == 155520 && a.bitrate == 128000 && strcmp(a.bitrate_mode, "CBR") == 0);
            CHECK(a.vbr_header != NULL && strcmp(a.vbr_header, "") == 0);
            zorid3_meta_free(m);
            CHECK_EQ_INT(zorid3_meta_read_memory(bytes, size, NULL, &m), 0);
            CHECK_EQ_INT(zorid3_meta_audio_of(m, &a), 0);
            zorid3_meta_free(m);
            free(bytes);
        }
    }
    /* A read cap below the tag (eyeD3's 700 KB cover, a 4 KB cap): the
     * audio behind the tag's stated end all the same, through a path and a
     * descriptor as from memory. */
    {
        zorid3_meta_options capped = o;
        size_t size = 0;
        unsigned char *bytes = slurp(data("meta/eyed3-v24-cover700k.mp3"), &size);
        int way, fd = open(data("meta/eyed3-v24-cover700k.mp3"), O_RDONLY);
        current = "audio behind a capped tag";
        capped.read_cap = 4096;
        CHECK(bytes != NULL && fd >= 0);
        for (way = 0; way < 3 && bytes != NULL && fd >= 0; ++way) {
            zorid3_meta_state st = {.size = sizeof st};
            const int r = way == 0   ? zorid3_meta_read_memory(bytes, size, &capped, &m)
                          : way == 1 ? zorid3_meta_read_path(data("meta/eyed3-v24-cover700k.mp3"), &capped, &m)
                                     : zorid3_meta_read_fd(fd, &capped, &m);
            CHECK_EQ_INT(r, 0);
            if (r != 0) continue;
            CHECK_EQ_INT(zorid3_meta_state_of(m, &st), 1);
            CHECK_EQ_INT(st.capped, 1);
            CHECK_EQ_INT(zorid3_meta_audio_of(m, &a), 1);
            CHECK_EQ_INT(a.audio_offset, 700319);
            CHECK_EQ_INT(a.finding_count, 0);
            zorid3_meta_free(m);
        }
        if (fd >= 0) close(fd);
        free(bytes);
        current = "audio";
    }
    m = open_path(data("kinds/mutagen-v24-kinds.id3"), &o);
    if (m == NULL) return;
    CHECK_EQ_INT(zorid3_meta_audio_of(m, &a), 0);
    CHECK_EQ_INT(zorid3_meta_audio_gain(m, &gain), 0);
    zorid3_meta_free(m);
}

/* ---- The file's one budget --------------------------------------------------------- */

/* Eight chapters of a compressed 6,000-byte title, 48 KB in all, within a
 * 64 KB read cap: the frames and the properties read the titles once
 * between them, and every chapter has its title (the properties gave three
 * when the frames and they each inflated the titles against the budget). */
/* Eight chapters titled by compressed TIT2s of 6,001 bytes: within a budget
 * of 64 KiB every title is given; at 32 KiB the first ones are and each
 * chapter left without its title says so. */
static void test_chapter_budget(void) {
    static const unsigned parts[] = {ZORID3_META_PROPERTIES, ZORID3_META_PROPERTIES | ZORID3_META_FRAMES};
    static const size_t caps[] = {64 * 1024, 32 * 1024};
    size_t p, c, i;
    current = "chapter titles within the budget";
    for (p = 0; p < sizeof parts / sizeof parts[0]; ++p) {
        for (c = 0; c < sizeof caps / sizeof caps[0]; ++c) {
            zorid3_meta_options o = {.size = sizeof o, .read_cap = caps[c], .parts = parts[p]};
            zorid3_meta_chapter ch = {.size = sizeof ch};
            size_t given = 0;
            zorid3_meta *m = open_path(data("meta/chapters-8x6000.mp3"), &o);
            if (m == NULL) return;
            CHECK_EQ_INT(zorid3_meta_chapter_count(m), 8);
            CHECK_EQ_INT(zorid3_meta_chapter_at(m, 0, &ch), 1);
            if (ch.title.size == 0 && ch.finding_count == 0) { /* a build without zlib: no title inflates */
                zorid3_meta_free(m);
                return;
            }
            for (i = 0; i < 8; ++i) {
                const int whole = zorid3_meta_chapter_at(m, i, &ch) == 1 && ch.title.size == 5999;
                given += whole;
                /* A title is given whole, or its chapter says it was not. */
                CHECK(whole || ch.title.size == 0);
                CHECK_EQ_INT(ch.finding_count, !whole);
                CHECK_STR(zorid3_meta_chapter_finding(m, i, 0), whole ? "" : "over the inflation budget");
                CHECK_STR(zorid3_meta_chapter_finding(m, i, 1), "");
            }
            if (caps[c] == 64 * 1024) CHECK_EQ_INT(given, 8);
            else CHECK(given > 0 && given < 8);
            CHECK_STR(zorid3_meta_chapter_finding(m, 8, 0), "");
            zorid3_meta_free(m);
        }
    }
}

/* A tag of a version no reader knows states its size: mutagen's tag behind
 * it is read, and the audio starts behind both. */
static void test_unknown_version_row(void) {
    zorid3_meta_options o = {.size = sizeof o, .parts = ZORID3_META_PROPERTIES | ZORID3_META_FRAMES | ZORID3_META_AUDIO};
    zorid3_meta_tag_info tag = {.size = sizeof tag};
    zorid3_meta_audio a = {.size = sizeof a};
    zorid3_meta *m = open_path(data("meta/unknown-version-row.mp3"), &o);
    current = "the row past an unknown version";
    if (m == NULL) return;
    CHECK_EQ_INT(zorid3_meta_tag_count(m), 2);
    CHECK_EQ_INT(zorid3_meta_tag_at(m, 0, &tag), 1);
    CHECK_EQ_INT(tag.frames, 0);
    CHECK_STR(zorid3_meta_tag_finding(m, 0, 0), "version no reader knows, not read");
    CHECK_EQ_INT(zorid3_meta_tag_at(m, 1, &tag), 1);
    CHECK_EQ_INT(tag.major, 4);
    CHECK_EQ_INT(tag.frames, 5);
    CHECK_STR(zorid3_meta_get(m, "TITLE"), "Caf\xc3\xa9 cr\xc3\xa8" "me \xc3\xa0 la fran\xc3\xa7" "aise, Mot\xc3\xb6" "rhead");
    CHECK_EQ_INT(zorid3_meta_audio_of(m, &a), 1);
    CHECK_EQ_INT(a.audio_offset, 1197);
    CHECK_EQ_INT(a.finding_count, 0);
    zorid3_meta_free(m);
}

int main(void) {
    test_errors();
    test_properties();
    test_pictures();
    test_frames();
    test_options();
    test_damage();
    test_unreadable_tags();
    test_unknown_version_row();
    test_audio();
    test_chapter_budget();
    if (failures != 0) {
        fprintf(stderr, "%d checks failed\n", failures);
        return 1;
    }
    printf("libzorid3meta C tests passed\n");
    return 0;
}
