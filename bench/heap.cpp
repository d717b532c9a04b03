// libzorid3benchheap.so: the heaps of the benchmarks (see heap.h).
#include "heap.h"

#include <dlfcn.h>
#include <sys/mman.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define ZB_EXPORT __attribute__((visibility("default")))

namespace {

// ---- The lean slab ----------------------------------------------------------
// Size classes as a device's general-purpose caches have them; each class
// hands out objects from a free list and refills it by carving a chunk into
// objects.  A freed object goes back on the list of its chunk's class, found
// from its address.  No lock, no header on the objects.  Blocks above the
// largest class go to malloc, as a device's slab passes them to its page
// allocator.
namespace lean {

constexpr std::array<uint32_t, 13> class_sizes{16, 32, 48, 64, 96, 128, 192, 256, 512, 1024, 2048, 4096, 8192};
constexpr size_t largest = class_sizes.back();
constexpr unsigned chunk_shift = 16;  // 64 KiB chunks
constexpr size_t chunk_bytes = size_t(1) << chunk_shift;
constexpr size_t region_chunks = 4096;  // 256 MiB of address space, committed as used

// Class of a block of n <= largest bytes, by 16-byte steps.
constexpr std::array<uint8_t, largest / 16 + 1> class_of = [] {
    std::array<uint8_t, largest / 16 + 1> t{};
    size_t c = 0;
    for (size_t step = 0; step < t.size(); ++step) {
        while (class_sizes[c] < step * 16) ++c;
        t[step] = uint8_t(c);
    }
    return t;
}();
static_assert(class_sizes[class_of[1]] == 16 && class_sizes[class_of[3]] == 48 && class_sizes[class_of[5]] == 96);

struct Object {
    Object *next;
};

Object *free_list[class_sizes.size()];
unsigned char *region;
size_t chunks_used;
uint8_t chunk_class[region_chunks];

[[gnu::noinline]] Object *refill(unsigned c) {
    if (region == nullptr) {
        void *p = mmap(nullptr, region_chunks * chunk_bytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED) return nullptr;
        region = static_cast<unsigned char *>(p);
    }
    if (chunks_used == region_chunks) return nullptr;
    chunk_class[chunks_used] = uint8_t(c);
    unsigned char *chunk = region + chunks_used++ * chunk_bytes;
    const size_t size = class_sizes[c];
    Object *head = nullptr;
    for (size_t i = chunk_bytes / size; i-- > 0;) {
        auto *o = reinterpret_cast<Object *>(chunk + i * size);
        o->next = head;
        head = o;
    }
    return head;
}

void *alloc(size_t n) {
    if (n > largest) [[unlikely]]
        return std::malloc(n);
    const unsigned c = class_of[(n + 15) >> 4];
    Object *o = free_list[c];
    if (o == nullptr) [[unlikely]] {
        o = refill(c);
        if (o == nullptr) return nullptr;
    }
    free_list[c] = o->next;
    return o;
}

void *zalloc(size_t count, size_t size) {
    if (size != 0 && count > SIZE_MAX / size) return nullptr;
    void *p = alloc(count * size);
    if (p != nullptr) std::memset(p, 0, count * size);
    return p;
}

void release(void *p) {
    const size_t chunk = size_t(static_cast<unsigned char *>(p) - region) >> chunk_shift;
    if (chunk >= chunks_used) [[unlikely]] {
        std::free(p);  // a large block, or null
        return;
    }
    auto *o = static_cast<Object *>(p);
    const unsigned c = chunk_class[chunk];
    o->next = free_list[c];
    free_list[c] = o;
}

}  // namespace lean

// ---- The host stand-in, for the checks ----------------------------------------
// Its own definitions of the three calls, found behind this library's.
namespace standin {

using Malloc = void *(*)(size_t, const char *, int);
using Calloc = void *(*)(size_t, size_t, const char *, int);
using Free = void (*)(void *, const char *, int);

template <typename F>
F next(const char *name) {
    void *f = dlsym(RTLD_NEXT, name);
    if (f == nullptr) {
        std::fprintf(stderr, "zorid3benchheap: no %s behind this library (link the stand-in)\n", name);
        std::abort();
    }
    return reinterpret_cast<F>(f);
}

constexpr const char *unit = "zorid3benchheap";
void *alloc(size_t n) {
    static const Malloc f = next<Malloc>("slab_dmalloc");
    return f(n, unit, __LINE__);
}
void *zalloc(size_t count, size_t size) {
    static const Calloc f = next<Calloc>("slab_dcalloc");
    return f(count, size, unit, __LINE__);
}
void release(void *p) {
    static const Free f = next<Free>("slab_cbcontext_free");
    f(p, unit, __LINE__);
}

}  // namespace standin

struct Heap {
    void *(*alloc)(size_t);
    void *(*zalloc)(size_t, size_t);
    void (*release)(void *);
};

constexpr Heap heaps[] = {
    {standin::alloc, standin::zalloc, standin::release},
    {std::malloc, std::calloc, std::free},
    {lean::alloc, lean::zalloc, lean::release},
};

Heap heap = heaps[zb_heap_standin];

}  // namespace

extern "C" {

// Each is one jump through the table.
ZB_EXPORT void *slab_dmalloc(size_t size, const char *, int) { return heap.alloc(size); }
ZB_EXPORT void *slab_dcalloc(size_t count, size_t size, const char *, int) { return heap.zalloc(count, size); }
ZB_EXPORT void slab_cbcontext_free(void *ptr, const char *, int) { heap.release(ptr); }

ZB_EXPORT void zb_heap_use(enum zb_heap h) { heap = heaps[h]; }

ZB_EXPORT const char *zb_heap_name(enum zb_heap h) {
    switch (h) {
        case zb_heap_standin: return "standin";
        case zb_heap_glibc: return "glibc";
        case zb_heap_lean: return "slab";
    }
    return "?";
}

}  // extern "C"
