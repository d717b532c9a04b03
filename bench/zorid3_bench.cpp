// Parse-and-free of each workload, timed in one run (the benchmarks are
// interleaved at random):
//   HEAP/zorid3/<workload>  the library
//   HEAP/floor/<workload>   the checked walk (readers.h)
//   HEAP/walk/<workload>    the C++ layer's frame reader over every frame
//                           (readers.h; it allocates nothing, the heap is
//                           named for the ratio to the parse on it)
//   taglib/<workload>       TagLib reading the same bytes from memory
// on two heaps (heap.h): glibc (malloc, calloc, free) and slab (the lean
// slab).  Each reports the time of one parse and free, and bytes_per_second
// of tag bytes.  bench/ratios.py turns the JSON output into the table of
// ratios.
#include <benchmark/benchmark.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2frame.h>
#include <taglib/id3v2tag.h>
#include <taglib/tbytevector.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/tfile.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "readers.h"

namespace {

using zb::Workload;

// ---- TagLib --------------------------------------------------------------------
// The cheapest way to have it read a buffer: a File over a ByteVectorStream,
// with nothing but the tag asked of it.

class MemFile : public TagLib::File {
public:
    explicit MemFile(TagLib::IOStream *stream) : TagLib::File(stream) {}
    TagLib::Tag *tag() const override { return nullptr; }
    TagLib::AudioProperties *audioProperties() const override { return nullptr; }
    bool save() override { return false; }
};

// Frames TagLib read, or for an ID3v1 block the bytes of its title.
size_t taglib_parse(const Workload &w) {
    TagLib::ByteVectorStream stream(
        TagLib::ByteVector(reinterpret_cast<const char *>(w.bytes.data()), uint32_t(w.bytes.size())));
    MemFile file(&stream);
    if (w.major == 1) {
        TagLib::ID3v1::Tag tag(&file, 0);
        return tag.title().size();
    }
    TagLib::ID3v2::Tag tag(&file, 0);
    size_t n = 0;
    for (const TagLib::ID3v2::Frame *frame : tag.frameList()) n += frame->size() != 0;
    return n;
}

// One parse and free of `w` by reader `which` (0 library, 1 floor, 2 TagLib,
// 3 the frame reader's walk).
void once(const Workload &w, int which, zb::FloorFn floor) {
    switch (which) {
        case 0: zb::parse_and_free_zorid3(w); break;
        case 1: zb::parse_and_free_floor(w, floor); break;
        case 3: benchmark::DoNotOptimize(zb::walk_frames(w)); break;
        default: benchmark::DoNotOptimize(taglib_parse(w)); break;
    }
}

void run(benchmark::State &state, const Workload &w, int which, zb_heap heap) {
    const zb::FloorFn floor = zb::floor_for(w);
    zb_heap_use(heap);
    for (auto _ : state) once(w, which, floor);
    zb_heap_use(zb_heap_standin);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(w.bytes.size()));
    state.counters["tag_bytes"] = double(w.bytes.size());
}

constexpr const char *readers[] = {"zorid3", "floor", "taglib", "walk"};
constexpr int reader_count = 4;
constexpr zb_heap heaps[] = {zb_heap_glibc, zb_heap_lean};

std::string bench_name(int which, zb_heap heap, const Workload &w) {
    if (which == 2) return std::string("taglib/") + w.name;
    return std::string(zb_heap_name(heap)) + "/" + readers[which] + "/" + w.name;
}

}  // namespace

// zorid3_bench [benchmark options]       the suite
// zorid3_bench --profile NAME N          N parses and frees, untimed, for a
//                                        profiler (valgrind --tool=callgrind);
//                                        NAME as the suite names its benchmarks
// Either way the checks run first: on the stand-in and on both heaps for the
// library and the floor (readers.h), and TagLib must see every frame.
int main(int argc, char **argv) {
    static const std::vector<Workload> workloads = zb::all_workloads();
    for (const Workload &w : workloads) {
        for (zb_heap heap : {zb_heap_standin, zb_heap_glibc, zb_heap_lean}) {
            const std::string problem = zb::check(w, heap);
            if (!problem.empty()) {
                std::fprintf(stderr, "%s\n", problem.c_str());
                return 1;
            }
        }
        if (w.major != 1 && taglib_parse(w) != w.frames) {
            std::fprintf(stderr, "%s: TagLib read another number of frames\n", w.name.c_str());
            return 1;
        }
    }
    if (argc == 4 && std::strcmp(argv[1], "--profile") == 0) {
        const long n = std::atol(argv[3]);
        for (const Workload &w : workloads) {
            for (int which = 0; which < reader_count; ++which) {
                for (zb_heap heap : heaps) {
                    if (bench_name(which, heap, w) != argv[2]) continue;
                    zb_heap_use(heap);
                    for (long i = 0; i < n; ++i) once(w, which, zb::floor_for(w));
                    zb_heap_use(zb_heap_standin);
                    return 0;
                }
            }
        }
        std::fprintf(stderr, "no benchmark %s\n", argv[2]);
        return 1;
    }
    for (const Workload &w : workloads) {
        for (int which = 0; which < reader_count; ++which) {
            if (which == 3 && w.major == 1) continue;  // the frame reader reads ID3v2 only
            for (zb_heap heap : heaps) {
                benchmark::RegisterBenchmark(bench_name(which, heap, w).c_str(),
                                             [&w, which, heap](benchmark::State &s) { run(s, w, which, heap); });
                if (which == 2) break;  // TagLib has its own heap
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
