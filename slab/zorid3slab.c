/* Host stand-in for the platform's slab allocator: the ordinary heap, with
 * bookkeeping for tests.  Every block carries a header linking it into the
 * list of live blocks with the unit and line that allocated it. */
#include "zorid3slab.h"

#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

/* Keeps these functions visible to other modules even when the library is built with hidden
   symbols. */
#define SLAB_EXPORT __attribute__((visibility("default")))

/* Marks a header as live; release checks it and then clears it. */
#define BLOCK_MAGIC 0x5a0b1d3aU
/* The most distinct pairs of unit and line that can be tallied; calls from further ones count only
   in the total. */
#define SITE_SLOTS 512

typedef struct block {
    struct block *prev;
    struct block *next;
    const char *unit;
    size_t size;
    int line;
    uint32_t magic;
    int zeroed; /* from slab_dcalloc */
} block;

/* Keep payloads aligned as a plain heap allocation is. */
typedef union block_header {
    block b;
    max_align_t align;
} block_header;

typedef struct site {
    const char *unit; /* as passed; compared by content */
    int line;
    unsigned long count;
} site;

/* Guards all the static state below; the helpers tally and count_call expect it to be held. */
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static block *live_head;
static size_t live_blocks, live_bytes;
static unsigned long allocations, releases;
static unsigned long fail_countdown;
static site sites[SITE_SLOTS];

/* Compared by content, because the same file name may sit at different addresses in different
   objects. A null unit matches only another null. */
static int same_unit(const char *a, const char *b) {
    return a == b || (a != NULL && b != NULL && strcmp(a, b) == 0);
}

/* An open-addressed table: from the hashed slot it steps forward until it finds the site or a free
   slot, wrapping from 511 to 0. */
static void tally(const char *unit, int line) {
    size_t h = (size_t)line * 31u;
    for (const char *p = unit; p != NULL && *p != '\0'; ++p) h = h * 131u + (unsigned char)*p;
    for (size_t k = 0; k < SITE_SLOTS; ++k) {
        site *s = &sites[(h + k) % SITE_SLOTS];
        /* A free slot is claimed here and then matches in the test below. The name is kept by
           pointer, so it must stay valid, as a string literal does. */
        if (s->count == 0) {
            s->unit = unit;
            s->line = line;
        }
        if (s->line == line && same_unit(s->unit, unit)) {
            ++s->count;
            return;
        }
    }
}

/* Counts the call and says whether it is the one set to fail. */
static int count_call(const char *unit, int line) {
    ++allocations;
    tally(unit, line);
    /* Set to 3, the countdown goes 2, 1, 0 and the third call fails; at 0 it stays off. */
    if (fail_countdown != 0 && --fail_countdown == 0) return 1;
    return 0;
}

static void *take(size_t size, int zero, const char *unit, int line) {
    pthread_mutex_lock(&lock);
    int fail = count_call(unit, line);
    pthread_mutex_unlock(&lock);
    /* The size test keeps the header plus the payload from wrapping round to a tiny block. By now
       the call is counted, whatever comes of it. */
    if (fail || size > SIZE_MAX - sizeof(block_header)) return NULL;

    block_header *h = zero ? calloc(1, sizeof *h + size) : malloc(sizeof *h + size);
    if (h == NULL) return NULL;
    h->b.unit = unit;
    h->b.line = line;
    h->b.size = size;
    h->b.magic = BLOCK_MAGIC;
    h->b.zeroed = zero;
    h->b.prev = NULL;

    /* Linked only once the header is complete, so a thread walking the list never sees a
       half-filled block. */
    pthread_mutex_lock(&lock);
    h->b.next = live_head;
    if (live_head != NULL) live_head->prev = &h->b;
    live_head = &h->b;
    ++live_blocks;
    live_bytes += size;
    pthread_mutex_unlock(&lock);
    return h + 1;
}

SLAB_EXPORT void *slab_dmalloc(size_t size, const char *unit, int line) {
    return take(size, 0, unit, line);
}

SLAB_EXPORT void *slab_dcalloc(size_t count, size_t size, const char *unit, int line) {
    /* The product would overflow, so the call fails, yet it is still counted and still uses up a
       step of the failure countdown. Testing size first avoids dividing by zero. */
    if (size != 0 && count > SIZE_MAX / size) {
        pthread_mutex_lock(&lock);
        count_call(unit, line);
        pthread_mutex_unlock(&lock);
        return NULL;
    }
    return take(count * size, 1, unit, line);
}

SLAB_EXPORT void slab_cbcontext_free(void *ptr, const char *unit, int line) {
    (void)unit;
    (void)line;
    if (ptr == NULL) return;
    /* The header sits directly before the payload that the caller holds. */
    block_header *h = (block_header *)ptr - 1;
    if (h->b.magic != BLOCK_MAGIC) {
        /* Not ours, or released twice: stop here rather than corrupt the heap. */
        abort();
    }
    pthread_mutex_lock(&lock);
    if (h->b.prev != NULL) h->b.prev->next = h->b.next;
    else live_head = h->b.next;
    if (h->b.next != NULL) h->b.next->prev = h->b.prev;
    --live_blocks;
    live_bytes -= h->b.size;
    ++releases;
    pthread_mutex_unlock(&lock);
    /* The block is already off the list, so this needs no lock. */
    h->b.magic = 0;
    free(h);
}

/* Compares addresses along the live list and never reads through ptr, so a pointer from elsewhere
   may be asked about. */
SLAB_EXPORT int slab_block_zeroed(const void *ptr) {
    int zeroed = -1;
    pthread_mutex_lock(&lock);
    for (const block *b = live_head; b != NULL; b = b->next)
        if ((const block_header *)b + 1 == ptr) {
            zeroed = b->zeroed;
            break;
        }
    pthread_mutex_unlock(&lock);
    return zeroed;
}

SLAB_EXPORT size_t slab_live_blocks(void) {
    pthread_mutex_lock(&lock);
    size_t n = live_blocks;
    pthread_mutex_unlock(&lock);
    return n;
}

SLAB_EXPORT size_t slab_live_bytes(void) {
    pthread_mutex_lock(&lock);
    size_t n = live_bytes;
    pthread_mutex_unlock(&lock);
    return n;
}

SLAB_EXPORT unsigned long slab_allocations(void) {
    pthread_mutex_lock(&lock);
    unsigned long n = allocations;
    pthread_mutex_unlock(&lock);
    return n;
}

SLAB_EXPORT unsigned long slab_releases(void) {
    pthread_mutex_lock(&lock);
    unsigned long n = releases;
    pthread_mutex_unlock(&lock);
    return n;
}

SLAB_EXPORT unsigned long slab_site_allocations(const char *unit, int line) {
    unsigned long n = 0;
    pthread_mutex_lock(&lock);
    for (size_t k = 0; k < SITE_SLOTS; ++k) {
        if (sites[k].count != 0 && sites[k].line == line && same_unit(sites[k].unit, unit))
            n += sites[k].count;
    }
    pthread_mutex_unlock(&lock);
    return n;
}

/* Each line of the unit has its own slot, so the whole table is summed. */
SLAB_EXPORT unsigned long slab_unit_allocations(const char *unit) {
    unsigned long n = 0;
    pthread_mutex_lock(&lock);
    for (size_t k = 0; k < SITE_SLOTS; ++k) {
        if (sites[k].count != 0 && same_unit(sites[k].unit, unit)) n += sites[k].count;
    }
    pthread_mutex_unlock(&lock);
    return n;
}

SLAB_EXPORT void slab_fail_nth(unsigned long n) {
    pthread_mutex_lock(&lock);
    /* Replaces any countdown still running. */
    fail_countdown = n;
    pthread_mutex_unlock(&lock);
}

SLAB_EXPORT size_t slab_report_leaks(FILE *out) {
    /* Held while printing, so the list cannot change and the lines agree with the count returned.
       A null `out` gives the count alone. */
    pthread_mutex_lock(&lock);
    size_t n = live_blocks;
    if (out != NULL) {
        for (const block *b = live_head; b != NULL; b = b->next)
            fprintf(out, "slab: live block of %zu bytes from %s:%d\n", b->size,
                    b->unit != NULL ? b->unit : "?", b->line);
    }
    pthread_mutex_unlock(&lock);
    return n;
}

SLAB_EXPORT void slab_reset_counters(void) {
    pthread_mutex_lock(&lock);
    allocations = 0;
    releases = 0;
    fail_countdown = 0;
    /* The table is emptied as a whole: a search stops at the first free slot, so clearing single
       entries could hide others. The live counts stay, since later releases still subtract from
       them. */
    memset(sites, 0, sizeof sites);
    pthread_mutex_unlock(&lock);
}
