// Compressed frames: every view inflates them with the C++ layer's zlib
// inflater (zorid3/zlib.hpp) and judges them by the layer's rule
// (zorid3::inflate_data).  Built without zlib, the tool shows such frames as
// compressed.
#include "dump.h"

#if ZORID3_HAVE_ZLIB
#include <zlib.h>

#include "zorid3/zlib.hpp"
#endif

namespace dump {

#if ZORID3_HAVE_ZLIB
bool can_inflate() noexcept { return true; }
const char *zlib_version_text() noexcept { return zlibVersion(); }
#else
bool can_inflate() noexcept { return false; }
const char *zlib_version_text() noexcept { return nullptr; }
#endif

zorid3::read_options reader_options(bool capped, size_t budget) {
    zorid3::read_options ro;
    ro.capped = capped;
    ro.inflate_budget = budget;
#if ZORID3_HAVE_ZLIB
    ro.inflate = zorid3::zlib_inflate;
#endif
    ro.inflate_cap = inflate_cap;
    return ro;
}

}  // namespace dump
