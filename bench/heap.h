// The heaps the benchmarks run on.  libzorid3benchheap.so exports the three
// allocator calls the library makes (slab_dmalloc, slab_dcalloc,
// slab_cbcontext_free); a bench program links it ahead of the library and the
// stand-in, so that the dynamic linker binds the library's calls and the
// floor's to these definitions, through the same PLT.  Each call jumps
// through the table of the heap in use:
//   zb_heap_standin  the host stand-in (the tests' heap, with its counters):
//                    the checks run on it
//   zb_heap_glibc    malloc, calloc and free, nothing else
//   zb_heap_lean     a lean slab: size classes with free lists, no lock, the
//                    kind of allocator a device has
// Switch only while no block is live.
#ifndef ZORID3_BENCH_HEAP_H
#define ZORID3_BENCH_HEAP_H

#ifdef __cplusplus
extern "C" {
#endif

enum zb_heap { zb_heap_standin, zb_heap_glibc, zb_heap_lean };

void zb_heap_use(enum zb_heap heap);
const char *zb_heap_name(enum zb_heap heap);

#ifdef __cplusplus
}
#endif

#endif
