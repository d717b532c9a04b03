// libFuzzer target: the C++ layer's properties (zorid3/properties.hpp) of any
// bytes: the ID3v2 tags that start them and, when control byte 0 has bit 0
// set, an ID3v1 block from their last 128 bytes.  Two control bytes come
// first, as in the seeds (fuzz/seeds); byte 1, bits 0-1, is the inflation
// budget: 256 KiB, 4 KiB, 64 KiB, 1 MiB.  Compressed frames inflate through
// zlib when the build has it.
//
// The bytes are read from heap copies of exactly their size (so
// AddressSanitizer sees any read past them).  Checked: the keys are sorted,
// each once, none empty; every key and value is well-formed UTF-8, and all of
// them together stay within a few bytes per byte of the input and of the
// budget (the most its frames inflate to); find() gives each
// key's values; the typed accessors agree with the map (title, track, the
// genres); the cover's bytes lie in the properties' own storage and are no
// larger than the input; chapters are in time order and no more than the
// input could hold; a copy, once the original is gone, gives the same map.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "zorid3tag.hpp"
#include "check.h"
#include "flat.h"
#if ZORID3_HAVE_ZLIB
#include "zorid3/zlib.hpp"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    constexpr size_t control = 2;
    if (size < control) return 0;
    const bool with_v1 = (data[0] & 1) != 0 && size >= control + 128;
    const size_t v2_size = size - control - (with_v1 ? 128 : 0);
    std::unique_ptr<unsigned char[]> v2(new unsigned char[v2_size ? v2_size : 1]);
    std::memcpy(v2.get(), data + control, v2_size);
    std::unique_ptr<unsigned char[]> v1(new unsigned char[128]);
    if (with_v1) std::memcpy(v1.get(), data + control + v2_size, 128);

    zorid3::read_options options;
#if ZORID3_HAVE_ZLIB
    options.inflate = zorid3::zlib_inflate;
#endif
    static constexpr size_t budgets[] = {size_t(256) << 10, 4096, size_t(64) << 10, size_t(1) << 20};
    options.inflate_budget = budgets[data[1] & 3];
    std::unique_ptr<zorid3::properties> p(new zorid3::properties(zorid3::make_properties(
        zorid3::byte_view(v2.get(), v2_size), with_v1 ? zorid3::byte_view(v1.get(), 128) : zorid3::byte_view(),
        options)));

    size_t bytes = 0;
    const zorid3::property *last = nullptr;
    for (const zorid3::property &e : *p) {
        FZ_CHECK(!e.key.empty() && well_formed_utf8(e.key));
        FZ_CHECK(last == nullptr || last->key < e.key);
        FZ_CHECK(p->find(e.key) == &e.values);
        bytes += e.key.size();
        for (std::string_view v : e.values) {
            FZ_CHECK(well_formed_utf8(v));
            bytes += v.size() + 1;
        }
        last = &e;
    }
    // Genre names (at most 24 bytes from a reference of 3), key names and the
    // ID3v1 block's fields are the most a byte can grow to.
    FZ_CHECK(bytes <= 16 * (size + options.inflate_budget) + 4096);
    FZ_CHECK(p->title() == p->first("TITLE"));
    const zorid3::text_list *genres = p->find("GENRE");
    FZ_CHECK(genres == nullptr ? p->genres().empty() : &p->genres() == genres);
    const zorid3::number_pair track = p->track();
    if (track.number) FZ_CHECK(!p->first("TRACKNUMBER").empty());
    (void)p->disc();
    (void)p->date();
    (void)p->gain();
    (void)p->compilation();
    if (const auto &r = p->rating()) FZ_CHECK(r->stars <= 5 && r->value <= 255);
    const std::optional<zorid3::cover> c = p->cover();
    if (c) FZ_CHECK(c->data.size() <= v2_size + options.inflate_budget);
    uint32_t start = 0;
    for (const zorid3::chapter &ch : p->chapters()) {
        FZ_CHECK(ch.start >= start && well_formed_utf8(ch.element_id) && well_formed_utf8(ch.title));
        start = ch.start;
    }
    FZ_CHECK(p->chapters().size() <= v2_size / 10 + 1);

    // A copy owns what it gives: the original and the input go first.
    const std::string before = flat(*p);
    const std::string cover_bytes = c ? std::string(c->data.begin(), c->data.end()) : std::string();
    const zorid3::properties copy = *p;
    p.reset();
    v2.reset();
    v1.reset();
    FZ_CHECK(flat(copy) == before);
    const std::optional<zorid3::cover> cc = copy.cover();
    FZ_CHECK(cc.has_value() == c.has_value());
    if (cc) FZ_CHECK(std::string(cc->data.begin(), cc->data.end()) == cover_bytes);
    return 0;
}
