// zlib_inflate (zorid3/zlib.hpp), built when the layer is built with zlib.
#include "zorid3/zlib.hpp"

#if ZORID3_HAVE_ZLIB

#include <zlib.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <new>

namespace zorid3 {

namespace detail {

// zlib's allocations through operator new (nothrow: a failure is zlib's
// Z_MEM_ERROR).
inline voidpf zlib_alloc(voidpf, uInt items, uInt size) noexcept {
    if (size != 0 && items > SIZE_MAX / size) return Z_NULL;
    return ::operator new(size_t(items) * size, std::nothrow);
}
inline void zlib_free(voidpf, voidpf p) noexcept { ::operator delete(p); }

}  // namespace detail

int zlib_inflate(void *context, byte_view in, size_t limit, std::vector<unsigned char> &out) {
    (void)context;
    out.clear();
    if (in.size() > UINT_MAX) return EFBIG;
    z_stream zs{};
    zs.zalloc = detail::zlib_alloc;
    zs.zfree = detail::zlib_free;
    if (inflateInit(&zs) != Z_OK) return ENOMEM;
    // Ended on every way out, a failed allocation of `out` included.
    struct ender {
        z_stream &z;
        ~ender() { inflateEnd(&z); }
    } end{zs};
    zs.next_in = const_cast<Bytef *>(in.data());
    zs.avail_in = uInt(in.size());
    size_t have = 0;
    size_t room = in.size() * 4 < 256 ? 256 : in.size() * 4;
    if (room > limit) room = limit;
    int r = Z_OK;
    bool over = false;
    bool unended = false;  // every byte taken, no error, no final block
    for (;;) {
        if (room > out.capacity()) out.reserve(room);  // exactly: a vector's own growth could double it
        out.resize(room);
        const size_t ask = room - have < UINT_MAX ? room - have : UINT_MAX;
        zs.next_out = out.data() + have;
        zs.avail_out = uInt(ask);
        r = inflate(&zs, Z_NO_FLUSH);
        have += ask - zs.avail_out;
        if (r == Z_STREAM_END) break;
        if (r == Z_MEM_ERROR) {
            out.resize(have);
            return ENOMEM;
        }
        if (r != Z_OK && r != Z_BUF_ERROR) break;  // damaged
        if (zs.avail_out != 0) {                    // all input taken, no end
            unended = zs.avail_in == 0;
            r = Z_DATA_ERROR;
            break;
        }
        if (have == limit) {
            // Full: one more byte says whether the stream holds more.
            unsigned char probe = 0;
            zs.next_out = &probe;
            zs.avail_out = 1;
            r = inflate(&zs, Z_NO_FLUSH);
            over = zs.avail_out == 0;  // more than the limit
            unended = !over && (r == Z_OK || r == Z_BUF_ERROR) && zs.avail_in == 0;
            if (r != Z_STREAM_END) r = Z_DATA_ERROR;
            break;
        }
        room = have * 2 < limit && have * 2 > have ? have * 2 : limit;
    }
    out.resize(have);  // on an error, what was inflated before it (the reader counts it)
    if (r == Z_STREAM_END && !over) return 0;
    if (unended) return inflate_unended;
    return over ? EFBIG : EBADMSG;
}

}  // namespace zorid3

#endif  // ZORID3_HAVE_ZLIB
