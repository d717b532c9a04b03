// zorid3meta.h on its own as strict C++17 (header_consumer.c: C99 and C11).
#include "zorid3meta.h"

#include <cstdio>
#include <cstring>
using std::memset;
using std::printf;

int main(void) {
    static const uint32_t ids[] = {ZORID3_META_ID('T', 'I', 'T', '2'), 0};
    zorid3_meta_options o;
    zorid3_meta *m = nullptr;
    zorid3_meta_state st;
    int r;
    memset(&o, 0, sizeof o);
    o.size = sizeof o;
    o.frames = ids;
    o.parts = ZORID3_META_PROPERTIES | ZORID3_META_FRAMES;
    r = zorid3_meta_read_memory("", 0, &o, &m);
    memset(&st, 0, sizeof st);
    st.size = sizeof st;
    if (r != 0 || zorid3_meta_state_of(m, &st) != 1 || st.id3v2_tags != 0 || zorid3_meta_get(m, "TITLE").size != 0) {
        printf("failed: %s\n", zorid3_meta_strerror(r));
        return 1;
    }
    zorid3_meta_free(m);
    printf("ok\n");
    return 0;
}
