// Compressed ID3v2.3 frames: a zlib stream, inflated with zlib up to the
// size the frame announces and never past inflate_cap.  Built without zlib,
// the tool shows such frames as compressed.
#include "dump.h"

#if ZORID3_DUMP_ZLIB
#include <zlib.h>

#include "zorid3/zlib.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#endif

namespace dump {

#if ZORID3_DUMP_ZLIB

namespace {
// The output a stream is first given: four times its length, at least 4 KiB.
constexpr size_t first_output = 4096;
constexpr size_t output_per_input = 4;
}  // namespace

bool can_inflate() noexcept { return true; }
const char *zlib_version_text() noexcept { return zlibVersion(); }

inflation inflate_frame(zorid3::byte_view stream, uint32_t announced, std::vector<unsigned char> &out) {
    out.clear();
    if (announced > inflate_cap) return inflation::too_large;
    // The frame holds at most 524288 bytes and the output at most inflate_cap:
    // both fit zlib's unsigned counts.
    static_assert(inflate_cap <= std::numeric_limits<uInt>::max());
    if (stream.size() > std::numeric_limits<uInt>::max()) return inflation::damaged;
    // The output grows as the stream fills it, doubling from a size the
    // stream's own length gives and never past the announced size: a small
    // frame that announces much costs what it inflates to, not what it
    // announces.
    size_t size = std::min<size_t>(announced, std::max(first_output, output_per_input * stream.size()));
    out.resize(size);
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return inflation::damaged;
    z.next_in = const_cast<Bytef *>(stream.data());  // zlib does not write its input
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(size);
    int r = Z_OK;
    for (;;) {
        if (z.avail_out == 0) {
            if (size == announced) break;
            const size_t used = size;
            size = std::min<size_t>(announced, 2 * size);
            out.resize(size);
            z.next_out = out.data() + used;
            z.avail_out = static_cast<uInt>(size - used);
        }
        r = inflate(&z, Z_NO_FLUSH);
        if (r != Z_OK) break;
    }
    const size_t got = size - z.avail_out;
    inflateEnd(&z);
    // Done: the stream ended, or filled the announced size (what follows is
    // not read).  Anything else, a broken or cut-short stream, is damage.
    if (r == Z_STREAM_END || (z.avail_out == 0 && (r == Z_OK || r == Z_BUF_ERROR))) {
        out.resize(got);
        return inflation::done;
    }
    out.clear();
    return inflation::damaged;
}

// For the complete reader: the layer's zlib adapter, whose output grows with
// what the stream gives, never with what a frame announces.
const zorid3::inflate_fn inflate_for_reader = zorid3::zlib_inflate;

#else

bool can_inflate() noexcept { return false; }
const char *zlib_version_text() noexcept { return nullptr; }

inflation inflate_frame(zorid3::byte_view, uint32_t, std::vector<unsigned char> &out) {
    out.clear();
    return inflation::unavailable;
}

const zorid3::inflate_fn inflate_for_reader = nullptr;

#endif

}  // namespace dump
