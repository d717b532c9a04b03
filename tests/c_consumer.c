/* A plain C11 caller: includes only the public header, parses an ID3v1.1
 * block and walks the records. */
#include <stdio.h>
#include <string.h>

#include "layout_check.h"
#include "zorid3tag.h"

/* Builds a 128-byte ID3v1.1 block in memory, parses it and walks the linked frames and their
   linked fields, counting both. The exit status is 0 when the parse gives 128 and the counts, the
   title and the name of genre 17 match. */
int main(void) {
    unsigned char block[128];
    memset(block, 0, sizeof block);
    memcpy(block, "TAG", 3);
    memcpy(block + 3, "Title", 5);
    /* Byte 125 stays zero from the memset, which is what makes byte 126 a track number. */
    block[3 + 123] = 7;  /* ID3v1.1 track */
    block[127] = 17;     /* Rock */

    zorid3_tag *tag = NULL;
    int n = zorid3_tag_parse(block, sizeof block, &tag, NULL);
    if (n != 128 || tag == NULL) {
        printf("parse returned %d\n", n);
        return 1;
    }
    int frames = 0, fields = 0, ok = 0;
    for (const id3_frame *f = tag->frames; f != NULL; f = f->next) {
        ++frames;
        for (const id3_field *d = f->fields; d != NULL; d = d->next) {
            ++fields;
            /* 0x54495432 is TIT2 in ASCII, high byte first. The pointer comparison requires the
               characters to start directly behind the field record. */
            if (f->id == 0x54495432u && d->type == ID3_FIELD_STRING && strcmp(d->string.data, "Title") == 0 &&
                d->string.data == (const char *)d + sizeof *d)
                ok = 1;
        }
    }
    const char *rock = zorid3_genre_description(17);
    zorid3_tag_free(tag);
    if (frames != 7 || fields != 8 || !ok || rock == NULL || strcmp(rock, "Rock") != 0) {
        printf("frames %d fields %d title %d\n", frames, fields, ok);
        return 1;
    }
    printf("c consumer ok\n");
    return 0;
}
