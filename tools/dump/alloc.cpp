// The library's allocator, bound to the C heap for this program.
//
// The library allocates through three calls that the platform supplies when
// it is loaded (slab_dmalloc, slab_dcalloc, slab_cbcontext_free).  On a host
// the stand-in in slab/ supplies them, with a lock and bookkeeping on every
// call for the tests; threads of a --jobs scan would queue on that lock.
// Defined in the executable, these definitions come first when the library's
// references are bound, as a device's platform library would: the heap's
// per-thread arenas serve the threads side by side.
#include <cstdlib>

extern "C" {

__attribute__((visibility("default"))) void *slab_dmalloc(size_t size, const char *, int) {
    return std::malloc(size);
}

__attribute__((visibility("default"))) void *slab_dcalloc(size_t count, size_t size, const char *, int) {
    return std::calloc(count, size);
}

__attribute__((visibility("default"))) void slab_cbcontext_free(void *ptr, const char *, int) {
    std::free(ptr);
}

}  // extern "C"
