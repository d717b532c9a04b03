/*
 * meta_read: the libzorid3meta reader of the cold-cache benchmark.
 * Reads each path named on standard input (one a line) with the given
 * parts (default: properties and audio) and prints one line a file: its
 * title, its number of keys and the audio's length in ms, or the error.
 *
 *   meta_read [PARTS] < paths      (PARTS: the zorid3_meta_options.parts bits, e.g. 0x5)
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <zorid3meta.h>

int main(int argc, char **argv) {
    zorid3_meta_options opt = {.size = sizeof opt};
    opt.parts = ZORID3_META_PROPERTIES | ZORID3_META_AUDIO;
    if (argc > 1) opt.parts = (unsigned)strtoul(argv[1], NULL, 0);
    char line[4096];
    int failed = 0;
    while (fgets(line, sizeof line, stdin)) {
        line[strcspn(line, "\n")] = 0;
        if (!line[0]) continue;
        zorid3_meta *m = NULL;
        int r = zorid3_meta_read_path(line, &opt, &m);
        if (r < 0) {
            printf("%s\terror: %s\n", line, zorid3_meta_strerror(r));
            failed = 1;
            continue;
        }
        zorid3_meta_audio a = {.size = sizeof a};
        long ms = zorid3_meta_audio_of(m, &a) == 1 ? (long)(a.length_seconds * 1000) : -1;
        printf("%s\t%s\t%zu\t%ld\n", line, zorid3_meta_get(m, "TITLE").s, zorid3_meta_property_count(m), ms);
        zorid3_meta_free(m);
    }
    return failed;
}
