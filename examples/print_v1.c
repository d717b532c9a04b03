/* Print the ID3v1 block at the end of an audio file. */
#include <stdio.h>

#include "zorid3tag.h"

/* Loads the file's last 128 bytes into a stack buffer, parses them into a tag, then walks its
   linked frames and each frame's linked fields, printing one line per frame. */
int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    FILE *f = fopen(argv[1], "rb");
    unsigned char block[128];
    /* The tests run left to right, so a failed open never reaches the seek, and a file under 128
       bytes fails at the seek. */
    if (f == NULL || fseek(f, -128, SEEK_END) != 0 || fread(block, 1, sizeof block, f) != sizeof block) {
        fprintf(stderr, "%s: cannot read the last 128 bytes\n", argv[1]);
        if (f != NULL) fclose(f);
        return 1;
    }
    fclose(f);

    zorid3_tag *tag = NULL;
    int n = zorid3_tag_parse(block, sizeof block, &tag, NULL);
    if (n <= 0) {
        fprintf(stderr, "%s: no ID3v1 block (%d)\n", argv[1], n);
        return 1;
    }
    for (const id3_frame *fr = tag->frames; fr != NULL; fr = fr->next) {
        const char *what = zorid3_field_description(fr->id);
        /* The identifier packs four characters, first one highest: 0x54495432 prints as TIT2. */
        printf("%c%c%c%c %-36s", (int)(fr->id >> 24), (int)(fr->id >> 16 & 0xFF), (int)(fr->id >> 8 & 0xFF),
               (int)(fr->id & 0xFF), what != NULL ? what : "");
        for (const id3_field *d = fr->fields; d != NULL; d = d->next) {
            /* Fields of other types print nothing. */
            if (d->type == ID3_FIELD_STRING) printf(" \"%s\"", d->string.data);
            else if (d->type == ID3_FIELD_UINT) printf(" %u", (unsigned)d->number.value);
        }
        printf("\n");
    }
    zorid3_tag_free(tag);
    return 0;
}
