// What a tag's properties (zorid3/properties.hpp) cost next to reading its
// frames: the typical ID3v2.3 workload (workloads.h), in one run,
//   parse+decode   the library's parse, every text frame's values decoded
//                  through frame::text(), and the free (what a caller of the
//                  records does to show a tag);
//   walk           the complete reader's frame walk over the bytes alone;
//   walk+decode    the complete reader's frame walk over the bytes, every
//                  frame decoded by its kind (kinds.hpp);
//   properties     make_properties: the walk, the decode, the keys;
//   c_properties   the same through libzorid3meta's C interface: a handle
//                  read from the bytes with the properties alone, its keys
//                  counted, and released (the goal: at most 1.1 times
//                  properties).
// Each runs on the glibc heap and on the lean slab (heap.h); the C++ layer's
// strings come from the C++ heap either way.  properties/walk+decode and
// properties/parse+decode are the figures to read (the goal: at most 2).
//
//   zorid3_properties_bench [Google Benchmark options]
//   zorid3_properties_bench --count parse_decode|walk|walk_decode|properties|c_properties N
//
// The second form runs N rounds of one operation on the lean slab, for
// callgrind to count (--toggle-collect=zb_props_parse_decode, zb_props_walk,
// zb_props_walk_decode, zb_props_properties or zb_props_c_properties; divide
// the count by N).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "heap.h"
#include "workloads.h"
#include "zorid3meta.h"
#include "zorid3tag.hpp"

namespace {

const zb::Workload &workload() {
    static const zb::Workload w = zb::typical_v23();
    return w;
}

zorid3::byte_view bytes() { return zorid3::byte_view(workload().bytes.data(), workload().bytes.size()); }

size_t parse_decode() {
    const zb::Workload &w = workload();
    zorid3::parse_result r = zorid3::parse(w.bytes.data(), w.bytes.size());
    size_t n = 0;
    for (const zorid3::frame &f : r.value().frames()) {
        if (const std::optional<zorid3::text> t = f.text()) n += t->values.size() + t->description.size();
    }
    return n;
}

size_t walk() {
    zorid3::reader_scratch scratch;
    zorid3::frame_walk walk(bytes(), scratch);
    zorid3::raw_frame f;
    size_t n = 0;
    while (walk.next(f)) n += f.data.size();
    return n;
}

size_t walk_decode() {
    zorid3::reader_scratch scratch;
    zorid3::frame_walk walk(bytes(), scratch);
    zorid3::raw_frame f;
    size_t n = 0;
    while (walk.next(f)) n += zorid3::decode(f).fields.size();
    return n;
}

size_t properties() { return zorid3::make_properties(bytes()).size(); }

size_t c_properties() {
    zorid3_meta_options o{};
    o.size = sizeof o;
    o.parts = ZORID3_META_PROPERTIES;
    zorid3_meta *m = nullptr;
    if (zorid3_meta_read_memory(bytes().data(), bytes().size(), &o, &m) != 0) return 0;
    const size_t n = zorid3_meta_property_count(m);
    zorid3_meta_free(m);
    return n;
}

template <size_t (*Op)()>
void run(benchmark::State &state, zb_heap heap) {
    zb_heap_use(heap);
    for (auto _ : state) benchmark::DoNotOptimize(Op());
    zb_heap_use(zb_heap_standin);
}

// Before timing: the properties of the workload are what was written.
bool check() {
    const zorid3::properties p = zorid3::make_properties(bytes());
    return p.title() == "A Typical Song Title" && p.genres() == std::vector<std::string>{"Rock"} &&
           p.track().number == 7u && p.track().total == 12u && p.first("DATE") == "2009" &&
           p.first("REPLAYGAIN_TRACK_GAIN") == "-6.20 dB" && p.comment() == "A comment on the track" &&
           walk_decode() > 0 && parse_decode() > 0 && c_properties() == properties();
}

}  // namespace

extern "C" {
[[gnu::noinline]] void zb_props_parse_decode(long n) {
    for (long i = 0; i < n; ++i) benchmark::DoNotOptimize(parse_decode());
}
[[gnu::noinline]] void zb_props_walk(long n) {
    for (long i = 0; i < n; ++i) benchmark::DoNotOptimize(walk());
}
[[gnu::noinline]] void zb_props_walk_decode(long n) {
    for (long i = 0; i < n; ++i) benchmark::DoNotOptimize(walk_decode());
}
[[gnu::noinline]] void zb_props_properties(long n) {
    for (long i = 0; i < n; ++i) benchmark::DoNotOptimize(properties());
}
[[gnu::noinline]] void zb_props_c_properties(long n) {
    for (long i = 0; i < n; ++i) benchmark::DoNotOptimize(c_properties());
}
}

namespace {
const struct {
    const char *name;
    void (*rounds)(long);
} counted[] = {
    {"parse_decode", zb_props_parse_decode},
    {"walk", zb_props_walk},
    {"walk_decode", zb_props_walk_decode},
    {"properties", zb_props_properties},
    {"c_properties", zb_props_c_properties},
};
}  // namespace

int main(int argc, char **argv) {
    if (!check()) {
        std::fprintf(stderr, "the typical workload's properties are not what was written\n");
        return 1;
    }
    if (argc == 4 && std::string(argv[1]) == "--count") {
        for (const auto &c : counted) {
            if (std::string(argv[2]) != c.name) continue;
            zb_heap_use(zb_heap_lean);
            c.rounds(std::atol(argv[3]));
            zb_heap_use(zb_heap_standin);
            return 0;
        }
        std::fprintf(stderr, "--count parse_decode|walk|walk_decode|properties|c_properties N\n");
        return 2;
    }
    for (zb_heap heap : {zb_heap_glibc, zb_heap_lean}) {
        const std::string h = zb_heap_name(heap);
        benchmark::RegisterBenchmark((h + "/parse+decode").c_str(), [heap](benchmark::State &s) { run<parse_decode>(s, heap); });
        benchmark::RegisterBenchmark((h + "/walk").c_str(), [heap](benchmark::State &s) { run<walk>(s, heap); });
        benchmark::RegisterBenchmark((h + "/walk+decode").c_str(), [heap](benchmark::State &s) { run<walk_decode>(s, heap); });
        benchmark::RegisterBenchmark((h + "/properties").c_str(), [heap](benchmark::State &s) { run<properties>(s, heap); });
        benchmark::RegisterBenchmark((h + "/c_properties").c_str(), [heap](benchmark::State &s) { run<c_properties>(s, heap); });
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
