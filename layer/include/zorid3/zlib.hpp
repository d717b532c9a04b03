// zorid3/zlib.hpp: an inflate function for the frame reader over zlib, in
// the layer's library when it is built with zlib (ZORID3_HAVE_ZLIB is 1 for
// its callers then; src/zlib.cpp):
//
//   zorid3::read_options options;
//   options.inflate = zorid3::zlib_inflate;
//
// The output grows by doubling up to `limit`, so memory follows what the
// stream holds, never what a frame announces.  zlib's own memory (its state
// and window) comes from the C++ allocator too, like every other allocation
// of the layer: a program that replaces operator new sees it, and when it
// cannot be had the answer is ENOMEM, never a damaged frame.
#ifndef ZORID3_ZLIB_HPP
#define ZORID3_ZLIB_HPP

#include "reader.hpp"

#include <cstddef>
#include <vector>

namespace zorid3 {

// An inflate_fn over zlib's inflate: 0, EBADMSG for a stream that is damaged,
// inflate_unended (with what it gave in `out`) for one whose bytes run out
// cleanly before its final block, EFBIG when it holds more than `limit`
// bytes, ENOMEM when zlib's memory cannot be had (at the start, or for its
// window at the first output).  On any error `out` holds what was
// inflated before it (the reader counts it against its budget).  `context`
// is unused.
int zlib_inflate(void *context, byte_view in, size_t limit, std::vector<unsigned char> &out);

}  // namespace zorid3

#endif  // ZORID3_ZLIB_HPP
