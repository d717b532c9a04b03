/* Parses an ID3v1.1 block through the library built as a subproject. */
#include <stdio.h>
#include <string.h>

#include <zorid3tag.h>

int main(void) {
    unsigned char block[128];
    zorid3_tag *tag = NULL;
    memset(block, 0, sizeof block);
    memcpy(block, "TAG", 3);
    memcpy(block + 3, "Title", 5);
    block[126] = 7;   /* track */
    block[127] = 17;  /* Rock */
    if (zorid3_tag_parse(block, sizeof block, &tag, NULL) != 128 || tag->frames == NULL ||
        tag->frames->id != 0x54434F4Eu /* TCON */) {
        puts("subproject parse failed");
        return 1;
    }
    zorid3_tag_free(tag);
    puts("subproject zorid3tag ok");
    return 0;
}
