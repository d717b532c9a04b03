/*
 * Host stand-in for the platform's slab allocator.
 *
 * It serves the three calls the library makes (slab_dmalloc, slab_dcalloc,
 * slab_cbcontext_free) from the ordinary heap and keeps the bookkeeping that
 * tests need: live blocks and bytes, tallies by calling unit and line, a leak
 * report, and failure injection.  On a device the platform's own library
 * takes its place; nothing but tests and tools should call the extra
 * functions declared here.
 *
 * All functions are safe to call from several threads at once.
 */
#ifndef ZORID3SLAB_H
#define ZORID3SLAB_H

#include <stddef.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The allocator interface. */
void *slab_dmalloc(size_t size, const char *unit, int line);
void *slab_dcalloc(size_t count, size_t size, const char *unit, int line);
void slab_cbcontext_free(void *ptr, const char *unit, int line);

/* Whether a live block came from slab_dcalloc (1) or slab_dmalloc (0); -1
 * for a pointer that is not the start of a live block. */
int slab_block_zeroed(const void *ptr);

/* Blocks handed out and not yet released, and their bytes. */
size_t slab_live_blocks(void);
size_t slab_live_bytes(void);

/* Allocation calls made so far (failed ones included) and releases made. */
unsigned long slab_allocations(void);
unsigned long slab_releases(void);

/* Allocation calls made from one unit and line (by the unit's name). */
unsigned long slab_site_allocations(const char *unit, int line);
/* Allocation calls made from one unit, any line. */
unsigned long slab_unit_allocations(const char *unit);

/* Make the n-th allocation call from now fail (1: the next one); 0 turns
 * failure injection off.  Only that one call fails. */
void slab_fail_nth(unsigned long n);

/* Write one line per live block (unit, line, size) to `out`, or nothing
 * when none is live; returns the number of live blocks. */
size_t slab_report_leaks(FILE *out);

/* Forget the tallies and counters (live blocks stay live). */
void slab_reset_counters(void);

#ifdef __cplusplus
}
#endif

#endif /* ZORID3SLAB_H */
