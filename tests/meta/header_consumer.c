/* zorid3meta.h on its own, as strict C99 and C11 and (through
 * header_consumer.cpp) C++17: every declaration used once, so that a mistake
 * in any is found.  Keep it C that is also C++. */
#include "zorid3meta.h"

#include <stdio.h>
#include <string.h>

int main(void) {
    static const uint32_t ids[] = {ZORID3_META_ID('T', 'I', 'T', '2'), 0};
    zorid3_meta_options o;
    zorid3_meta *m = NULL;
    zorid3_meta_state st;
    int r;
    memset(&o, 0, sizeof o);
    o.size = sizeof o;
    o.frames = ids;
    o.parts = ZORID3_META_PROPERTIES | ZORID3_META_FRAMES;
    r = zorid3_meta_read_memory("", 0, &o, &m);
    memset(&st, 0, sizeof st);
    st.size = sizeof st;
    if (r != 0 || zorid3_meta_state_of(m, &st) != 1 || st.id3v2_tags != 0 || zorid3_meta_get(m, "TITLE").size != 0 ||
        (zorid3_meta_features() & ~ZORID3_META_FEATURE_ZLIB) != 0) {
        printf("failed: %s\n", zorid3_meta_strerror(r));
        return 1;
    }
    zorid3_meta_free(m);
    printf("ok\n");
    return 0;
}
