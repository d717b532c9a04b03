/* nowplaying: what a player shows of a file, and its front cover.
 *
 *   nowplaying FILE [COVER]
 *
 * Prints the title, artist, album, track and year, and writes the front
 * cover (else the first picture) to COVER when given. */
#include <stdio.h>

#include "zorid3meta.h"

int main(int argc, char **argv) {
    zorid3_meta *m = NULL;
    zorid3_meta_pair track = {.size = sizeof track};
    zorid3_meta_date date = {.size = sizeof date};
    zorid3_meta_picture cover = {.size = sizeof cover};
    int r, status = 0;

    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: nowplaying FILE [COVER]\n");
        return 2;
    }
    r = zorid3_meta_read_path(argv[1], NULL, &m);
    if (r < 0) {
        fprintf(stderr, "nowplaying: %s: %s\n", argv[1], zorid3_meta_strerror(r));
        return 1;
    }
    printf("title: %s\n", zorid3_meta_get(m, "TITLE").s);
    printf("artist: %s\n", zorid3_meta_get(m, "ARTIST").s);
    printf("album: %s\n", zorid3_meta_get(m, "ALBUM").s);
    if (zorid3_meta_track(m, &track) > 0 && track.number >= 0) {
        printf("track: %ld", (long)track.number);
        if (track.total >= 0) printf(" of %ld", (long)track.total);
        printf("\n");
    }
    if (zorid3_meta_date_of(m, &date) > 0) printf("year: %u\n", date.year);

    if (zorid3_meta_cover(m, &cover) > 0) {
        printf("cover: %s, %lu bytes\n", cover.mime.s, (unsigned long)cover.data_size);
        if (argc == 3) {
            FILE *out = fopen(argv[2], "wb");
            if (out == NULL || fwrite(cover.data, 1, cover.data_size, out) != cover.data_size) {
                fprintf(stderr, "nowplaying: %s: cannot write the cover\n", argv[2]);
                status = 1;
            }
            if (out != NULL && fclose(out) != 0) status = 1;
        }
    }
    zorid3_meta_free(m);
    return status;
}
