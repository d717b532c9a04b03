// libFuzzer target: the C++ layer's complete frame reader (zorid3/reader.hpp).
//
// Input: two control bytes (as in the seeds the targets share), then the
// bytes walked.  Byte 0, bits set to 0 meaning the defaults:
//   bits 0-1  inflate cap: 1 MiB, 0, 64 bytes, 4 KiB
//   bit 2     no inflate function (else zlib when the build has it)
//   bits 3-4  max_depth of embedded lists: 4, 1, 2, 3
//   bit 5     the bytes count as cut at a memory cap (read_options::capped)
// Byte 1, bits 0-1: the inflation budget of a walk: 256 KiB, 4 KiB, 64 KiB,
// 1 MiB.

// The bytes are walked from a heap copy of exactly their size (so
// AddressSanitizer sees any read past them) with the iterating form, then
// with the collecting form, and the frames of each must agree (the
// iterating form walked again without the embedded lists, whose inflating
// spends the walk's budget).  Checked for
// every frame: its view lies inside the copy or inside the scratch buffer it
// names; inflated data stays within the cap and the announced size; the
// walk gives no more frames than the bytes hold headers, and no more bytes
// than the input (plus what was inflated).  CHAP and CTOC lists, and any
// frame's data read as one, are walked by read_embedded to the depth bound,
// which no list passes, with the walk's options: what the walk and its
// embedded lists inflate together stays within the budget, and so does what
// the collecting form keeps.  The walk keeps a digest of each frame, not a
// copy, so that what the target holds is what the reader holds.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "check.h"
#include "zorid3tag.hpp"
#if ZORID3_HAVE_ZLIB
#include "zorid3/zlib.hpp"
#endif

namespace {

bool inside(zorid3::byte_view v, const unsigned char *begin, size_t size) {
    if (v.empty()) return true;
    return v.data() >= begin && v.data() <= begin + size && v.size() <= size_t(begin + size - v.data());
}

bool inside(zorid3::byte_view v, const std::vector<unsigned char> &buf) { return inside(v, buf.data(), buf.size()); }

#if !ZORID3_HAVE_ZLIB
// Without zlib: a stand-in that "inflates" by copying, so the cap paths run.
int copy_inflate(void *, zorid3::byte_view in, size_t limit, std::vector<unsigned char> &out) {
    if (in.size() > limit) return EFBIG;
    out.assign(in.begin(), in.end());
    return 0;
}
#endif

// Embedded lists in a frame's data, depth first; returns the lists walked.
// FNV-1a of a frame's bytes.
uint64_t digest(zorid3::byte_view b) {
    uint64_t h = 1469598103934665603u;
    for (unsigned char c : b) h = (h ^ c) * 1099511628211u;
    return h;
}

size_t inflated_total = 0;  // what a walk and its embedded lists inflated

size_t walk_embedded(zorid3::byte_view data, unsigned major, zorid3::frame_sizes sizes, unsigned depth,
                     const zorid3::read_options &options, bool undone) {
    FZ_CHECK(depth <= options.max_depth + 1);
    const std::vector<zorid3::owned_frame> frames = zorid3::read_embedded(data, major, sizes, depth, options, undone);
    if (depth >= options.max_depth) FZ_CHECK(frames.empty());
    size_t lists = 1;
    size_t bytes = 0;
    for (const zorid3::owned_frame &f : frames) {
        FZ_CHECK(inside(f.data, f.bytes));
        FZ_CHECK(f.offset < data.size());
        if (f.pack != zorid3::packing::inflated) bytes += f.data.size();
        else inflated_total += f.data.size();
        // As the kinds do: behind the element id (and for CHAP the four times).
        if (f.id == zorid3::frame_id("CHAP") || f.id == zorid3::frame_id("CTOC")) {
            const void *zero = f.data.empty() ? nullptr : std::memchr(f.data.data(), 0, f.data.size());
            if (zero != nullptr) {
                size_t at = size_t(static_cast<const unsigned char *>(zero) - f.data.data()) + 1;
                at += f.id == zorid3::frame_id("CHAP") ? 16 : 2;
                lists += walk_embedded(f.data.subview(at), major, f.sizes, depth + 1, options, f.unsynchronised);
            }
        }
    }
    FZ_CHECK(bytes <= data.size());
    return lists;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const uint8_t control = data[0];
    const size_t n = size - 2;
    // An exact-size heap copy: a read past the bytes is a heap overflow.
    std::unique_ptr<unsigned char[]> copy(new unsigned char[n == 0 ? 1 : n]);
    if (n != 0) std::memcpy(copy.get(), data + 2, n);
    const zorid3::byte_view bytes(copy.get(), n);

    static constexpr size_t caps[] = {size_t(1) << 20, 0, 64, 4096};
    zorid3::read_options options;
    options.inflate_cap = caps[control & 3];
    if ((control & 4) == 0) {
#if ZORID3_HAVE_ZLIB
        options.inflate = zorid3::zlib_inflate;
#else
        options.inflate = copy_inflate;
#endif
    }
    options.max_depth = (control >> 3) & 3;
    if (options.max_depth == 0) options.max_depth = 4;
    options.capped = (control & 0x20) != 0;
    static constexpr size_t budgets[] = {size_t(256) << 10, 4096, size_t(64) << 10, size_t(1) << 20};
    options.inflate_budget = budgets[data[1] & 3];
    inflated_total = 0;

    // The iterating form.
    zorid3::reader_scratch scratch;
    zorid3::frame_walk walk(bytes, scratch, options);
    zorid3::raw_frame f;
    std::vector<std::pair<size_t, uint64_t>> given;  // each frame's size and digest
    size_t stored_bytes = 0;
    size_t frames = 0;
    unsigned last_tag = 0;
    while (walk.next(f)) {
        ++frames;
        FZ_CHECK(f.tag >= last_tag);
        last_tag = f.tag;
        FZ_CHECK(f.offset < n);
        const bool in_input = inside(f.data, copy.get(), n);
        const bool in_scratch = inside(f.data, scratch.tag) || inside(f.data, scratch.frame) ||
                                inside(f.data, scratch.inflated);
        FZ_CHECK(in_input || in_scratch);
        if (f.pack == zorid3::packing::inflated) {
            FZ_CHECK(f.data.size() <= zorid3::frame_inflate_cap(options));
            inflated_total += f.data.size();
            if (f.data_length >= 0) FZ_CHECK(uint64_t(f.data.size()) <= uint64_t(f.data_length));
            FZ_CHECK(inside(f.data, scratch.inflated));
        } else {
            stored_bytes += f.data.size();
        }
        if (f.pack != zorid3::packing::inflated) {
            FZ_CHECK(f.data.size() <= f.size);
            if (f.cut_short) FZ_CHECK(f.data.size() < f.size);
        }
        FZ_CHECK(f.findings.has(zorid3::finding::over_budget) == (f.pack == zorid3::packing::over_budget));
        walk_embedded(f.data, f.major, f.sizes, 1, walk.options(), f.unsynchronised);
    }
    FZ_CHECK(inflated_total <= options.inflate_budget);
    // Every frame has a header of at least 6 bytes and one byte of data.
    FZ_CHECK(frames <= n / 7 + 1);
    FZ_CHECK(stored_bytes <= n);

    // The same walk without the embedded lists, which spend the walk's
    // budget (a later frame may find it spent) where the collecting form
    // reads none.
    zorid3::frame_walk plain(bytes, scratch, options);
    while (plain.next(f)) given.emplace_back(f.data.size(), digest(f.data));
    FZ_CHECK(given.size() == frames && plain.error() == walk.error());  // the budget changes no frame's place

    // The collecting form gives the same frames.
    std::error_code ec;
    const std::vector<zorid3::id3v2_tag> tags = zorid3::read_id3v2(bytes, ec, options);
    FZ_CHECK(ec == walk.error());
    size_t k = 0;
    size_t kept = 0;  // inflated bytes the collecting form holds
    for (const zorid3::id3v2_tag &t : tags) {
        FZ_CHECK(t.info.offset < n || n == 0);
        for (const zorid3::owned_frame &o : t.frames) {
            FZ_CHECK(k < given.size());
            FZ_CHECK(o.data.size() == given[k].first && digest(o.data) == given[k].second);
            FZ_CHECK(inside(o.data, o.bytes));
            if (o.pack == zorid3::packing::inflated) kept += o.data.size();
            ++k;
        }
    }
    FZ_CHECK(k == given.size());
    FZ_CHECK(kept <= options.inflate_budget);
    return 0;
}
