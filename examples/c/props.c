/* props: each file's properties, KEY=value, as zorid3-dump -p prints them.
 *
 *   props FILE...
 *
 * A file with no properties prints nothing; one that cannot be read gets a
 * line on stderr, and the exit status is 1. */
#include <stdio.h>
#include <string.h>

#include "zorid3meta.h"

/* The length of the well-formed UTF-8 sequence at s[i], 0 for none. */
static size_t utf8_sequence(const unsigned char *s, size_t n, size_t i) {
    unsigned char b = s[i], lo = 0x80, hi = 0xBF;
    size_t follow, k;
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b <= 0xDF) follow = 1;
    else if (b >= 0xE0 && b <= 0xEF) follow = 2;
    else if (b >= 0xF0 && b <= 0xF4) follow = 3;
    else return 0;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
    if (n - i <= follow || s[i + 1] < lo || s[i + 1] > hi) return 0;
    for (k = 2; k <= follow; ++k)
        if (s[i + k] < 0x80 || s[i + k] > 0xBF) return 0;
    return follow + 1;
}

/* Text for the terminal: controls (C0, DEL, C1) and bytes that are not
 * UTF-8 written as escapes.  With an indent, a line break (LF, CR LF or CR)
 * goes on on a line of its own, indented by that many spaces. */
static void put_terminal(const char *text, size_t n, int indent) {
    const unsigned char *s = (const unsigned char *)text;
    size_t i = 0;
    while (i < n) {
        size_t len = s[i] >= 0x20 && s[i] < 0x7F ? 1 : s[i] < 0x80 ? 0 : utf8_sequence(s, n, i);
        if (indent > 0 && (s[i] == '\n' || s[i] == '\r')) {
            i += s[i] == '\r' && i + 1 < n && s[i + 1] == '\n' ? 2 : 1;
            printf("\n%*s", indent, "");
        } else if (len == 2 && s[i] == 0xC2 && s[i + 1] < 0xA0) {
            printf("\\u00%02x", s[i + 1]);
            i += 2;
        } else if (len == 0 || (len == 1 && s[i] < 0x80 && (s[i] < 0x20 || s[i] == 0x7F))) {
            printf("\\x%02x", s[i]);
            i += 1;
        } else {
            fwrite(s + i, 1, len, stdout);
            i += len;
        }
    }
}

int main(int argc, char **argv) {
    int status = 0, a;
    for (a = 1; a < argc; ++a) {
        zorid3_meta *m = NULL;
        size_t k, v, n;
        int r = zorid3_meta_read_path(argv[a], NULL, &m);
        if (r < 0) {
            fprintf(stderr, "props: %s: %s\n", argv[a], zorid3_meta_strerror(r));
            status = 1;
            continue;
        }
        n = zorid3_meta_property_count(m);
        if (n > 0) {
            put_terminal(argv[a], strlen(argv[a]), 0);
            printf(":\n");
            for (k = 0; k < n; ++k) {
                zorid3_meta_string key = zorid3_meta_property_key(m, k);
                size_t values = zorid3_meta_value_count(m, k);
                for (v = 0; v < values || (v == 0 && values == 0); ++v) {
                    zorid3_meta_string value = zorid3_meta_value(m, k, v);
                    printf("  ");
                    put_terminal(key.s, key.size, 0);
                    printf("=");
                    put_terminal(value.s, value.size, 6); /* further lines under the key */
                    printf("\n");
                }
            }
            printf("\n");
        }
        zorid3_meta_free(m);
    }
    return status;
}
