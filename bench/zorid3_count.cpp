// The instruction-count program: parses and frees of each workload by the
// library and by the floor, and walks of each ID3v2 workload by the C++
// layer's frame reader, on one heap, for callgrind to count (bench/count.py
// runs it; it needs neither Google Benchmark nor TagLib).
//
//   zorid3_count [--heap slab|glibc] N [READER/WORKLOAD ...]
//
// First the checks of readers.h, on the stand-in and on the heap.  Then, for
// each measurement (all of them when none is named), two untimed warm-up
// rounds and one call of zb_measure, which makes N calls of zb_count_zorid3
// or zb_count_floor or zb_count_walk; the line "READER/WORKLOAD" goes to
// stdout before it.  Under callgrind with --collect-atstart=no
// --zero-before=zb_measure --dump-after=zb_measure
// --toggle-collect=zb_count_zorid3 --toggle-collect=zb_count_floor
// --toggle-collect=zb_count_walk, each dump holds the N parses and frees (or
// walks) of one measurement and nothing else.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "readers.h"

using zb::Workload;

extern "C" {

[[gnu::noinline]] void zb_count_zorid3(const Workload *w) { zb::parse_and_free_zorid3(*w); }

[[gnu::noinline]] void zb_count_floor(const Workload *w, zb::FloorFn floor) { zb::parse_and_free_floor(*w, floor); }

[[gnu::noinline]] size_t zb_count_walk(const Workload *w) { return zb::walk_frames(*w); }

// reader: 0 the library, 1 the floor, 2 the frame reader's walk.
[[gnu::noinline]] void zb_measure(const Workload *w, int reader, long n) {
    const zb::FloorFn fn = zb::floor_for(*w);
    for (long i = 0; i < n; ++i) {
        if (reader == 1) zb_count_floor(w, fn);
        else if (reader == 2) zb_count_walk(w);
        else zb_count_zorid3(w);
    }
    asm volatile("" ::: "memory");
}

}  // extern "C"

int main(int argc, char **argv) {
    zb_heap heap = zb_heap_lean;
    int arg = 1;
    if (arg + 1 < argc && std::strcmp(argv[arg], "--heap") == 0) {
        const std::string name = argv[arg + 1];
        if (name == "glibc") heap = zb_heap_glibc;
        else if (name != "slab") arg = argc;
        arg += 2;
    }
    if (arg >= argc) {
        std::fprintf(stderr, "usage: zorid3_count [--heap slab|glibc] N [READER/WORKLOAD ...]\n");
        return 2;
    }
    const long n = std::atol(argv[arg++]);

    const std::vector<Workload> workloads = zb::all_workloads();
    for (const Workload &w : workloads) {
        for (zb_heap h : {zb_heap_standin, heap}) {
            const std::string problem = zb::check(w, h);
            if (!problem.empty()) {
                std::fprintf(stderr, "%s\n", problem.c_str());
                return 1;
            }
        }
    }

    std::vector<std::string> wanted(argv + arg, argv + argc);
    if (wanted.empty()) {
        for (const Workload &w : workloads) {
            wanted.push_back("zorid3/" + w.name);
            wanted.push_back("floor/" + w.name);
            if (w.major != 1) wanted.push_back("walk/" + w.name);
        }
    }
    zb_heap_use(heap);
    for (const std::string &m : wanted) {
        const auto slash = m.find('/');
        const std::string reader = m.substr(0, slash);
        const Workload *w = nullptr;
        for (const Workload &x : workloads) {
            if (slash != std::string::npos && x.name == m.substr(slash + 1)) w = &x;
        }
        if (w == nullptr || (reader != "zorid3" && reader != "floor" && reader != "walk") ||
            (reader == "walk" && w->major == 1)) {
            std::fprintf(stderr, "no measurement %s\n", m.c_str());
            return 1;
        }
        const int which = reader == "floor" ? 1 : reader == "walk" ? 2 : 0;
        const zb::FloorFn fn = zb::floor_for(*w);
        for (int i = 0; i < 2; ++i) {
            if (which == 1) zb::parse_and_free_floor(*w, fn);
            else if (which == 2) zb::walk_frames(*w);
            else zb::parse_and_free_zorid3(*w);
        }
        std::printf("%s\n", m.c_str());
        std::fflush(stdout);
        zb_measure(w, which, n);
    }
    zb_heap_use(zb_heap_standin);
    return 0;
}
