// The library keeps no state: many threads at once parse, convert, print and
// release tags, and each gets what a lone thread gets.  Run under
// ThreadSanitizer by the tsan preset, which selects these tests by name.
#include <gtest/gtest.h>
#include <zorid3slab.h>
#include <zorid3tag.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "builder.h"
#include "slab_check.h"
#include "tree.h"

namespace {

using namespace zt;
using namespace std::literals;
namespace fs = std::filesystem;

class Threads : public SlabTest {};

constexpr unsigned thread_count = 12;
constexpr unsigned rounds = 8;

// Tags of every version, and the real files of the corpus.
std::vector<Bytes> inputs() {
    const Bytes png = cat({str("\x89PNG"), bytes({0, 0, 0, 13}), str("IHDR"), Bytes(40, 0x42)});
    const Bytes utf16 = bytes({0xFF, 0xFE, 'T', 0, 0xE9, 0, 0x01, 0x01});
    std::vector<Bytes> v;
    for (uint8_t major : {0, 1, 2}) {
        v.push_back(Tag(major)
                        .frame("TT2", text(0, "Title"))
                        .frame("TP1", text(1, utf16))
                        .frame("PIC", cat({{0}, str("PNG"), {3}, str("d\0"sv), png}))
                        .padding(8)
                        .bytes());
    }
    v.push_back(tag_v23()
                    .frame("TIT2", text(1, utf16))
                    .frame("TXXX", text(3, str("caf\xC3\xA9\0v"sv)))
                    .frame("APIC", apic(0, "image/png", 3, str("cover\0"sv), png))
                    .padding(16)
                    .bytes());
    v.push_back(tag_v24()
                    .frame("TIT2", text(3, "na\xC3\xAFve"))
                    .frame("TPE1", text(2, bytes({0, 'A', 0, 'B'})))
                    .frame("APIC", apic(1, "image/jpeg", 4, bytes({0xFF, 0xFE, 'x', 0, 0, 0}), png))
                    .bytes());
    v.push_back(V1{"Title", "Artist", "Album", "1999", "Comment", 7, 17}.bytes());
    for (const auto &e : fs::directory_iterator(fs::path(ZORID3_TEST_DATA) / "corpus")) {
        if (e.path().extension() != ".mp3") continue;
        std::ifstream in(e.path(), std::ios::binary);
        Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        v.push_back(b);
        if (b.size() >= 128) v.emplace_back(b.end() - 128, b.end());  // where an ID3v1 block would be
    }
    return v;
}

// The dump with its pointer values blanked: they differ from run to run.
std::string without_pointers(const std::string &dump) {
    std::string out;
    for (size_t p = 0; p < dump.size();) {
        if (dump.compare(p, 5, "next ") == 0) {
            out += "next P";
            p += 5;
            while (p < dump.size() && dump[p] != ',' && dump[p] != ':' && dump[p] != '\n') ++p;
        } else {
            out += dump[p++];
        }
    }
    return out;
}

// Everything a caller gets from one buffer: the result, the dump and the
// 8-bit text of every string field.
std::string everything(const Bytes &b, const uint32_t *filter) {
    zorid3_tag *raw = nullptr;
    const int rc = zorid3_tag_parse(b.data(), b.size(), &raw, filter);
    std::string out = "rc " + std::to_string(rc) + " query " +
                      std::to_string(zorid3_tag_query(b.data(), b.size())) + "\n";
    if (rc <= 0) return out;
    TagPtr tag(raw);
    char *text = nullptr;
    size_t size = 0;
    FILE *mem = open_memstream(&text, &size);
    if (mem == nullptr) return out + "no stream";
    zorid3_tag_print(mem, tag.get());
    std::fclose(mem);
    out += without_pointers(std::string(text, size));
    std::free(text);
    for (const id3_frame *f = tag->frames; f != nullptr; f = f->next) {
        for (const id3_field *d = f->fields; d != nullptr; d = d->next) {
            char *s = zorid3_field_to_iso8859(d);
            out += s != nullptr ? "[" + std::string(s) + "]" : "[null]"s;
            slab_cbcontext_free(s, "test", __LINE__);
        }
    }
    return out;
}

TEST_F(Threads, ParseConvertPrintAndFreeAtOnce) {
    const std::vector<Bytes> in = inputs();
    ASSERT_GT(in.size(), 10u);
    const uint32_t filter[] = {id("TIT2"), id("APIC"), 0};
    std::vector<std::string> want, want_filtered;
    for (const Bytes &b : in) {
        want.push_back(everything(b, nullptr));
        want_filtered.push_back(everything(b, filter));
    }
    // The inputs must exercise the tree, not only fail.
    EXPECT_GT(std::count_if(want.begin(), want.end(),
                            [](const std::string &s) { return s.find("\n\tfield: blob") != s.npos; }),
              3);

    std::atomic<unsigned> mismatches{0};
    std::latch start(thread_count);
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < thread_count; ++t) {
        pool.emplace_back([&, t] {
            start.arrive_and_wait();
            for (unsigned r = 0; r < rounds; ++r) {
                // Each thread starts at its own input, so different tags are
                // in flight at the same moment; every buffer is also read by
                // several threads at once.
                for (size_t k = 0; k < in.size(); ++k) {
                    const size_t i = (k + t * 3) % in.size();
                    const bool filtered = (r + t) % 2 == 1;
                    const std::string got = everything(in[i], filtered ? filter : nullptr);
                    if (got != (filtered ? want_filtered[i] : want[i])) ++mismatches;
                }
            }
        });
    }
    for (std::thread &th : pool) th.join();
    EXPECT_EQ(mismatches.load(), 0u);
}

}  // namespace
