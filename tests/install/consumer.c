/* A program built against an installed zorid3tag: parses a small ID3v2.3
 * tag and an ID3v1.1 block and walks what comes back. */
#include <stdio.h>
#include <string.h>

#include <zorid3tag.h>

/* The version header comes with the library's header and orders versions at
 * compile time. */
#if !defined(ZORID3TAG_VERSION_NUMBER) || ZORID3TAG_VERSION_NUMBER < ZORID3TAG_MAKE_VERSION(2, 0, 0) || \
    ZORID3TAG_VERSION_NUMBER >= ZORID3TAG_MAKE_VERSION(3, 0, 0)
#error "zorid3tag 2.x wanted"
#endif

/* The header's version agrees with itself and with the version the build
 * found the package under (pkg-config or find_package: ZORID3_EXPECT_VERSION). */
static int check_version(void) {
    char parts[32];
    snprintf(parts, sizeof parts, "%d.%d.%d", ZORID3TAG_VERSION_MAJOR, ZORID3TAG_VERSION_MINOR,
             ZORID3TAG_VERSION_PATCH);
    int ok = strcmp(parts, ZORID3TAG_VERSION_STRING) == 0 &&
             ZORID3TAG_VERSION_NUMBER ==
                 ZORID3TAG_MAKE_VERSION(ZORID3TAG_VERSION_MAJOR, ZORID3TAG_VERSION_MINOR, ZORID3TAG_VERSION_PATCH);
#ifdef ZORID3_EXPECT_VERSION
    ok = ok && strcmp(ZORID3TAG_VERSION_STRING, ZORID3_EXPECT_VERSION) == 0;
    if (!ok)
        printf("header version %s (%s, %#x), package version %s\n", ZORID3TAG_VERSION_STRING, parts,
               (unsigned)ZORID3TAG_VERSION_NUMBER, ZORID3_EXPECT_VERSION);
#else
    if (!ok)
        printf("header version %s (%s, %#x)\n", ZORID3TAG_VERSION_STRING, parts, (unsigned)ZORID3TAG_VERSION_NUMBER);
#endif
    return !ok;
}

/* The title of a parsed tag, or NULL. */
static const char *title_of(const zorid3_tag *tag) {
    for (const id3_frame *f = tag->frames; f != NULL; f = f->next) {
        if (f->id != 0x54495432u) /* TIT2 */
            continue;
        for (const id3_field *d = f->fields; d != NULL; d = d->next)
            if (d->type == ID3_FIELD_STRING && d->string.encoding == ID3_ENC_ISO8859)
                return d->string.data;
    }
    return NULL;
}

static int check(const unsigned char *buf, size_t len, int expect_len, uint32_t expect_version,
                 const char *expect_title) {
    zorid3_tag *tag = NULL;
    int query = zorid3_tag_query(buf, len);
    int n = zorid3_tag_parse(buf, len, &tag, NULL);
    if (n != expect_len || query != expect_len || tag == NULL) {
        printf("query %d, parse %d, expected %d\n", query, n, expect_len);
        zorid3_tag_free(tag);
        return 1;
    }
    const char *title = title_of(tag);
    int ok = tag->version == expect_version && title != NULL && strcmp(title, expect_title) == 0;
    if (!ok)
        printf("version %#x, title %s\n", (unsigned)tag->version, title ? title : "(none)");
    zorid3_tag_free(tag);
    return !ok;
}

int main(void) {
    /* ID3v2.3: one TIT2 frame, ten bytes of padding, then the audio. */
    static const unsigned char v2[64] = {
        'I', 'D', '3', 3, 0, 0, 0, 0, 0, 26,
        'T', 'I', 'T', '2', 0, 0, 0, 6, 0, 0, 0, 'H', 'e', 'l', 'l', 'o',
    };
    unsigned char v1[128];
    memset(v1, 0, sizeof v1);
    memcpy(v1, "TAGInstalled", 12);
    v1[126] = 3;  /* ID3v1.1 track */
    v1[127] = 17; /* Rock */

    if (check(v2, sizeof v2, 36, 0x00020300u, "Hello") || check(v1, sizeof v1, 128, 0x00010000u, "Installed"))
        return 1;
    const char *genre = zorid3_genre_description(17);
    if (genre == NULL || strcmp(genre, "Rock") != 0 || id3v2_header_size != 10 || check_version())
        return 1;
    printf("installed zorid3tag %s ok\n", ZORID3TAG_VERSION_STRING);
    return 0;
}
