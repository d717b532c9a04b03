// libFuzzer target: the C++ layer's frame kinds (zorid3/kinds.hpp), each
// kind's decoding from its description over any frame data.
//
// Input: two control bytes, then the frame data.  Byte 0 picks the
// identifier (kind_ids.h: every one the kinds' rows name, ID3v2.2 PIC, LNK and
// CRM among them by the major version); byte 1:
//   bits 0-1  major version: 4, 3, 2, 4
//   bits 2-3  max_depth of embedded lists: 4, 1, 2, 3
//   bit 4     the frame is encrypted (raw_frame::encryption_method)
// The data is decoded from a heap copy of exactly its size (so
// AddressSanitizer sees any read past it).  Checked: the fields follow the
// kind's description; every text is well-formed UTF-8, and all of them
// together are at most a few bytes per input byte; every byte view lies in
// the data (embedded frames: in the bytes their field owns); lists hold no
// more entries than the data has bytes; nesting stays within max_depth; a
// copy of the result, once the original is gone, gives the same texts and
// bytes from its own storage; decoding into a frame kept from the inputs
// before gives them too.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "zorid3tag.hpp"
#include "check.h"
#include "kind_ids.h"

namespace {

bool inside(zorid3::byte_view v, zorid3::byte_view in) {
    if (v.empty()) return true;
    return v.data() >= in.data() && v.data() <= in.end() && v.size() <= size_t(in.end() - v.data());
}

struct Totals {
    size_t text = 0;   // UTF-8 bytes of every text
    size_t depth = 0;  // deepest nesting seen
};

// Checks a decoded frame whose data is `in`, at nesting `depth`; appends its
// texts and byte fields to `seen` (for comparing a copy).
void check(const zorid3::decoded_frame &d, zorid3::byte_view in, unsigned depth, Totals &t, std::string &seen) {
    if (depth > t.depth) t.depth = depth;
    FZ_CHECK(d.kind != nullptr && d.fields.size() == d.kind->count);
    FZ_CHECK(inside(d.frame.data, in));
    auto text = [&](std::string_view s) {
        FZ_CHECK(well_formed_utf8(s));
        t.text += s.size();
        seen += s;
        seen += '\n';
    };
    const size_t n = in.size();
    for (size_t i = 0; i < d.fields.size(); ++i) {
        const zorid3::field_value &f = d.fields[i];
        FZ_CHECK(f.field == &d.kind->fields[i]);
        FZ_CHECK(inside(f.bytes, in));
        seen += f.present ? "+" : "-";
        seen += std::to_string(f.number) + f.big_number + ":" + std::to_string(f.texts.size()) + ":";
        seen.append(reinterpret_cast<const char *>(f.bytes.data()), f.bytes.size());
        for (uint64_t v : f.numbers) seen += std::to_string(v) + ",";
        for (const zorid3::sync_line &l : f.lines) seen += std::to_string(l.time) + ",";
        for (const zorid3::channel &c : f.channels) seen += std::to_string(c.gain) + "/" + std::to_string(c.peak) + ",";
        FZ_CHECK(f.texts.size() <= n + 1);
        for (std::string_view s : f.texts) text(s);
        FZ_CHECK(f.people.size() <= n + 1);
        for (const auto &p : f.people) {
            text(p.first);
            text(p.second);
        }
        FZ_CHECK(f.lines.size() <= n / 4 + 1);
        for (const zorid3::sync_line &l : f.lines) text(l.text);
        FZ_CHECK(f.channels.size() <= n / 4 + 1);
        for (const zorid3::channel &c : f.channels) FZ_CHECK(std::isfinite(c.peak) && c.peak >= 0);
        FZ_CHECK(f.numbers.size() <= n);
        FZ_CHECK(f.big_number.size() <= 3 * n);
        for (const zorid3::event &e : f.events) seen += std::to_string(e.type) + "@" + std::to_string(e.time) + ",";
        FZ_CHECK(f.events.size() <= n / 5 + 1);
        for (const zorid3::adjustment &a : f.adjustments) {
            FZ_CHECK(std::isfinite(a.frequency) && std::isfinite(a.gain));
            seen += std::to_string(a.frequency) + "/" + std::to_string(a.gain) + ",";
        }
        FZ_CHECK(f.adjustments.size() <= n / 4 + 1);
        FZ_CHECK(inside(f.frames.bytes(), in));
        size_t k = 0;
        for (const zorid3::decoded_frame &e : f.frames) {
            check(e, e.frame.data, depth + 1, t, seen);
            ++k;
        }
        FZ_CHECK(k == f.frames.size());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const size_t n = size - 2;
    // An exact-size heap copy: a read past the data is a heap overflow.
    std::unique_ptr<unsigned char[]> copy(new unsigned char[n == 0 ? 1 : n]);
    if (n != 0) std::memcpy(copy.get(), data + 2, n);
    const zorid3::byte_view bytes(copy.get(), n);

    static constexpr unsigned majors[] = {4, 3, 2, 4};
    zorid3::raw_frame f;
    f.id = kind_ids()[data[0] % kind_ids().size()];
    f.stored_id = f.id;
    f.major = majors[data[1] & 3];
    f.sizes = f.major == 4 ? zorid3::frame_sizes::synchsafe : zorid3::frame_sizes::plain;
    f.data = bytes;
    f.size = n;
    if (data[1] & 0x10) f.encryption_method = 0x80;
    zorid3::read_options options;
    options.max_depth = (data[1] >> 2) & 3;
    if (options.max_depth == 0) options.max_depth = 4;

    Totals totals;
    std::string seen;
    std::unique_ptr<zorid3::decoded_frame> d(new zorid3::decoded_frame(zorid3::decode(f, options)));
    check(*d, bytes, 1, totals, seen);
    FZ_CHECK(totals.depth <= options.max_depth);
    if (f.encryption_method >= 0) FZ_CHECK(d->damaged && d->kind->kind == zorid3::frame_kind::unknown);
    // Each level of nesting holds a part of the data (embedded frames are
    // not inflated here): at most three bytes of UTF-8 for each data byte,
    // plus a byte order mark's worth for each text read again.
    FZ_CHECK(totals.text <= 3 * (n + 2) * options.max_depth);

    // Decoding into a frame kept from the inputs before gives the same.
    static zorid3::decoded_frame kept;
    zorid3::decode(f, kept, options);
    Totals reused;
    std::string seen_reused;
    check(kept, bytes, 1, reused, seen_reused);
    FZ_CHECK(seen_reused == seen && kept.damaged == d->damaged);

    // A copy lives on its own.
    const zorid3::decoded_frame dup = *d;
    d.reset();
    Totals again;
    std::string seen_again;
    check(dup, bytes, 1, again, seen_again);
    FZ_CHECK(seen_again == seen);
    return 0;
}
