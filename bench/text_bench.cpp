// What decoding the texts of a tag costs next to parsing it: the typical
// ID3v2.3 workload (workloads.h) parsed and freed, against parsed, every text
// frame's values decoded to UTF-8 through the C++ layer (zorid3tag.hpp), and
// freed; and the decoding alone, on a tag parsed once: through tag::frames()
// and frame::text() (new strings for every frame), and through
// tag::frames(vector &) and frame::text(text &) (one vector of frames and one
// text object, reused, as a scan of many files would).  Each runs on the
// glibc heap and on the lean slab (heap.h); the decoded strings come from
// the C++ heap either way.
//
//   zorid3_text_bench [Google Benchmark options]
//   zorid3_text_bench --count parse|decode|decode_reusing N
//
// The second form runs N rounds of one operation on the lean slab, for
// callgrind to count (--toggle-collect=zb_text_parse_free, zb_text_decode or
// zb_text_decode_reusing; divide the count by N).
//
// decode/parse is the figure to read: under 1, decoding every text costs
// less than the parse that built the records.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "heap.h"
#include "workloads.h"
#include "zorid3tag.hpp"

namespace {

const zb::Workload &workload() {
    static const zb::Workload w = zb::typical_v23();
    return w;
}

// Every text frame's values, as a caller showing the tag would read them.
size_t decode_all(const zorid3::tag &t) {
    size_t bytes = 0;
    for (const zorid3::frame &f : t.frames()) {
        if (const std::optional<zorid3::text> text = f.text()) {
            bytes += text->description.size();
            for (const std::string &v : text->values) bytes += v.size();
        }
    }
    return bytes;
}

// The same into one text object, whose strings every frame reuses, and one
// vector of frames.
struct reused {
    std::vector<zorid3::frame> frames;
    zorid3::text text;
};

size_t decode_all_reusing(const zorid3::tag &t, reused &r) {
    zorid3::text &text = r.text;
    size_t bytes = 0;
    t.frames(r.frames);
    for (const zorid3::frame &f : r.frames) {
        if (f.text(text)) {
            bytes += text.description.size();
            for (const std::string &v : text.values) bytes += v.size();
        }
    }
    return bytes;
}

void parse_free(benchmark::State &state, zb_heap heap) {
    const zb::Workload &w = workload();
    zb_heap_use(heap);
    for (auto _ : state) {
        zorid3::parse_result r = zorid3::parse(w.bytes.data(), w.bytes.size());
        benchmark::DoNotOptimize(r.value().get());
    }
    zb_heap_use(zb_heap_standin);
}

void parse_decode_free(benchmark::State &state, zb_heap heap) {
    const zb::Workload &w = workload();
    zb_heap_use(heap);
    for (auto _ : state) {
        zorid3::parse_result r = zorid3::parse(w.bytes.data(), w.bytes.size());
        benchmark::DoNotOptimize(decode_all(r.value()));
    }
    zb_heap_use(zb_heap_standin);
}

void decode(benchmark::State &state, zb_heap heap) {
    const zb::Workload &w = workload();
    zb_heap_use(heap);
    {
        const zorid3::tag t = zorid3::parse(w.bytes.data(), w.bytes.size()).take();
        for (auto _ : state) benchmark::DoNotOptimize(decode_all(t));
    }
    zb_heap_use(zb_heap_standin);
}

void decode_reusing(benchmark::State &state, zb_heap heap) {
    const zb::Workload &w = workload();
    zb_heap_use(heap);
    {
        const zorid3::tag t = zorid3::parse(w.bytes.data(), w.bytes.size()).take();
        reused r;
        for (auto _ : state) benchmark::DoNotOptimize(decode_all_reusing(t, r));
    }
    zb_heap_use(zb_heap_standin);
}

// Before timing: the parse keeps the workload's text frames and they decode
// to what was written.
bool check() {
    const zb::Workload &w = workload();
    const zorid3::tag t = zorid3::parse(w.bytes.data(), w.bytes.size()).take();
    if (!t) return false;
    size_t texts = 0;
    for (const zorid3::frame &f : t.frames()) texts += f.text() ? 1 : 0;
    const std::optional<zorid3::text> title = t.find("TIT2")->text();
    const std::optional<zorid3::text> user = t.find("TXXX")->text();
    return texts == w.kept.size() && title && title->values == std::vector<std::string>{"A Typical Song Title"} &&
           user && user->description == "replaygain_track_gain" &&
           user->values == std::vector<std::string>{"-6.20 dB"};
}

}  // namespace

// For counting instructions: N rounds of one operation, in a function of its
// own, on the lean slab (zorid3_text_bench --count OPERATION N).
extern "C" {
[[gnu::noinline]] void zb_text_parse_free(long n) {
    const zb::Workload &w = workload();
    for (long i = 0; i < n; ++i) {
        zorid3::parse_result r = zorid3::parse(w.bytes.data(), w.bytes.size());
        benchmark::DoNotOptimize(r.value().get());
    }
}
[[gnu::noinline]] void zb_text_decode(const zorid3::tag *t, long n) {
    for (long i = 0; i < n; ++i) benchmark::DoNotOptimize(decode_all(*t));
}
[[gnu::noinline]] void zb_text_decode_reusing(const zorid3::tag *t, reused *r, long n) {
    for (long i = 0; i < n; ++i) benchmark::DoNotOptimize(decode_all_reusing(*t, *r));
}
}

namespace {
int count(const std::string &what, long n) {
    const zb::Workload &w = workload();
    zb_heap_use(zb_heap_lean);
    {
        const zorid3::tag t = zorid3::parse(w.bytes.data(), w.bytes.size()).take();
        reused r;
        decode_all_reusing(t, r);  // the strings grow once, before the count
        if (what == "parse") {
            zb_text_parse_free(n);
        } else if (what == "decode") {
            zb_text_decode(&t, n);
        } else if (what == "decode_reusing") {
            zb_text_decode_reusing(&t, &r, n);
        } else {
            std::fprintf(stderr, "--count parse|decode|decode_reusing N\n");
            return 2;
        }
    }
    zb_heap_use(zb_heap_standin);
    return 0;
}
}  // namespace

int main(int argc, char **argv) {
    if (!check()) {
        std::fprintf(stderr, "the typical workload does not decode as written\n");
        return 1;
    }
    if (argc == 4 && std::string(argv[1]) == "--count") return count(argv[2], std::atol(argv[3]));
    for (zb_heap heap : {zb_heap_glibc, zb_heap_lean}) {
        const std::string h = zb_heap_name(heap);
        benchmark::RegisterBenchmark((h + "/parse").c_str(), [heap](benchmark::State &s) { parse_free(s, heap); });
        benchmark::RegisterBenchmark((h + "/parse+decode").c_str(),
                                     [heap](benchmark::State &s) { parse_decode_free(s, heap); });
        benchmark::RegisterBenchmark((h + "/decode").c_str(), [heap](benchmark::State &s) { decode(s, heap); });
        benchmark::RegisterBenchmark((h + "/decode_reusing").c_str(),
                                     [heap](benchmark::State &s) { decode_reusing(s, heap); });
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
