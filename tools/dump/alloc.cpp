// The library's allocator, bound for this program.
//
// The library allocates through three calls that the platform supplies when
// it is loaded (slab_dmalloc, slab_dcalloc, slab_cbcontext_free).  On a host
// the stand-in in slab/ supplies them, with a lock and bookkeeping on every
// call for the tests; threads of a --jobs scan would queue on that lock.
// Defined in the executable, these definitions come first when the library's
// references are bound, as a device's platform library would.
//
// While a thread renders a file, the records of that file's tags come from
// the thread's arena (one block, grown when a tag needs more, emptied when
// the file is done); the library's releases of them cost nothing.  Outside
// a file, and for whatever the arena does not hold, the C heap serves.
#include <cstdlib>
#include <cstring>

#include "dump.h"

namespace dump {

namespace {

thread_local record_arena *active = nullptr;

constexpr size_t align = alignof(std::max_align_t);
constexpr size_t first_block = size_t(64) << 10;
constexpr size_t kept_most = size_t(1) << 20;

size_t rounded(size_t n) { return (n + align - 1) & ~(align - 1); }

}  // namespace

record_arena::~record_arena() {
    for (block &b : blocks_) std::free(b.data);
}

void *record_arena::take(size_t n) {
    if (n > size_t(-1) / 2) return nullptr;
    n = rounded(n == 0 ? 1 : n);
    if (blocks_.empty() || blocks_.back().size - used_ < n) {
        const size_t last = blocks_.empty() ? 0 : blocks_.back().size;
        size_t size = last == 0 ? first_block : 2 * last;
        if (size < n) size = rounded(n);
        auto *data = static_cast<unsigned char *>(std::malloc(size));
        if (data == nullptr) return nullptr;
        blocks_.push_back({data, size});
        used_ = 0;
    }
    void *p = blocks_.back().data + used_;
    used_ += n;
    return p;
}

bool record_arena::holds(const void *p) const noexcept {
    const auto *q = static_cast<const unsigned char *>(p);
    for (const block &b : blocks_)
        if (q >= b.data && q < b.data + b.size) return true;
    return false;
}

void record_arena::empty() noexcept {
    // Keep the largest block (the last one) for the next file, unless a
    // large tag made it large.
    if (!blocks_.empty() && blocks_.back().size > kept_most) {
        for (block &b : blocks_) std::free(b.data);
        blocks_.clear();
    } else if (blocks_.size() > 1) {
        for (size_t i = 0; i + 1 < blocks_.size(); ++i) std::free(blocks_[i].data);
        blocks_.front() = blocks_.back();
        blocks_.resize(1);
    }
    used_ = 0;
}

record_scope::record_scope(record_arena &arena) noexcept : arena_(arena) { active = &arena; }

record_scope::~record_scope() {
    active = nullptr;
    arena_.empty();
}

}  // namespace dump

extern "C" {

__attribute__((visibility("default"))) void *slab_dmalloc(size_t size, const char *, int) {
    if (dump::active != nullptr) return dump::active->take(size);
    return std::malloc(size);
}

__attribute__((visibility("default"))) void *slab_dcalloc(size_t count, size_t size, const char *, int) {
    if (dump::active == nullptr) return std::calloc(count, size);
    if (size != 0 && count > size_t(-1) / size) return nullptr;
    void *p = dump::active->take(count * size);
    if (p != nullptr) std::memset(p, 0, count * size);
    return p;
}

__attribute__((visibility("default"))) void slab_cbcontext_free(void *ptr, const char *, int) {
    if (ptr == nullptr || (dump::active != nullptr && dump::active->holds(ptr))) return;
    std::free(ptr);
}

}  // extern "C"
