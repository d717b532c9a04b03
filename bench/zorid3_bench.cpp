// Parse-and-free of each workload by three readers, side by side:
//   zorid3/<workload>  the library
//   floor/<workload>   what any parse into these records cannot avoid: one
//                      allocation per record of the same size through the
//                      same allocator, one copy of each kept byte, one step
//                      over each frame header, and the release of it all
//   taglib/<workload>  TagLib reading the same bytes from memory
// Each reports the time of one parse and free, and bytes_per_second of tag
// bytes.  bench/ratios.py turns the JSON output into the table of ratios.
#include <benchmark/benchmark.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2frame.h>
#include <taglib/id3v2tag.h>
#include <taglib/tbytevector.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/tfile.h>
#include <zorid3slab.h>
#include <zorid3tag.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "workloads.h"

namespace {

using zb::FieldPlan;
using zb::FramePlan;
using zb::Workload;

// ---- The floor ---------------------------------------------------------------
// The allocator is called with the names of the library's own units, so that
// its bookkeeping by unit costs the floor what it costs the library.

uint32_t be24(const uint8_t *p) { return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]; }
uint32_t be32(const uint8_t *p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
uint32_t synchsafe32(const uint8_t *p) {
    return (uint32_t(p[0] & 0x7F) << 21) | (uint32_t(p[1] & 0x7F) << 14) |
           (uint32_t(p[2] & 0x7F) << 7) | uint32_t(p[3] & 0x7F);
}

template <typename T>
T *take(size_t n, const char *unit, int line) {
    void *p = slab_dmalloc(n, unit, line);
    if (p == nullptr) std::abort();
    return static_cast<T *>(p);
}

zorid3_tag *new_tag(uint32_t version, int32_t length, uint32_t header_size) {
    auto *tag = take<zorid3_tag>(sizeof(zorid3_tag), "zorid3.cpp", __LINE__);
    tag->version = version;
    tag->flags = 0;
    tag->length = length;
    tag->header_size = header_size;
    tag->frames = nullptr;
    return tag;
}

// One kept frame: its record and its fields, copied from `d` (the frame
// data), or from `text` for a field whose source is not in the buffer.
void keep(zorid3_tag *tag, const FramePlan &k, const FieldPlan *fields, const uint8_t *d,
          uint32_t size, const char *unit, const char *text = nullptr) {
    auto *frame = take<id3_frame>(sizeof(id3_frame), unit, __LINE__);
    frame->id = k.id;
    frame->flags = k.flags;
    frame->size = size;
    id3_field **tail = &frame->fields;
    for (const FieldPlan *f = fields + k.first_field, *end = f + k.fields; f != end; ++f) {
        auto *field = take<id3_field>(f->alloc, unit, __LINE__);
        auto *payload = reinterpret_cast<unsigned char *>(field) + sizeof(id3_field);
        const uint8_t *src = f->src == zb::from_genre ? reinterpret_cast<const uint8_t *>(text) : d + f->src;
        field->type = f->type;
        switch (f->type) {
            case ID3_FIELD_STRING:
                field->string.data = reinterpret_cast<char *>(payload);
                field->string.encoding = f->encoding;
                field->string.length = f->len;
                std::memcpy(payload, src, f->len);
                payload[f->len] = 0;
                break;
            case ID3_FIELD_BLOB:
                field->blob.data = payload;
                field->blob.length = f->len;
                std::memcpy(payload, src, f->len);
                break;
            default: field->number.value = *src; break;
        }
        *tail = field;
        tail = &field->next;
    }
    *tail = nullptr;
    frame->next = tag->frames;
    tag->frames = frame;
}

template <int Major>
zorid3_tag *floor_v2(const Workload &w) {
    const uint8_t *b = w.bytes.data();
    zorid3_tag *tag = new_tag(0x00020000u | (Major << 8), int32_t(w.bytes.size()), 10);
    constexpr size_t h = Major == 2 ? 6 : 10;
    const FramePlan *k = w.kept.data();
    const FramePlan *kend = k + w.kept.size();
    size_t pos = 10;
    for (uint32_t i = 0; i < w.frames; ++i) {
        const uint8_t *p = b + pos;
        const uint32_t size = Major == 2 ? be24(p + 3) : Major == 3 ? be32(p + 4) : synchsafe32(p + 4);
        if (k != kend && k->index == i) {
            keep(tag, *k, w.fields.data(), p + h, size, "zorid3_v2.cpp");
            ++k;
        }
        pos += h + size;
    }
    return tag;
}

zorid3_tag *floor_v1(const Workload &w) {
    zorid3_tag *tag = new_tag(0x00010000u, 128, 3);
    for (const FramePlan &k : w.kept)
        keep(tag, k, w.fields.data(), w.bytes.data(), k.size, "zorid3_v1.cpp", w.genre_name);
    return tag;
}

[[gnu::noinline]] void floor_free(zorid3_tag *tag) {
    for (id3_frame *frame = tag->frames; frame != nullptr;) {
        id3_frame *next = frame->next;
        for (id3_field *field = frame->fields; field != nullptr;) {
            id3_field *after = field->next;
            slab_cbcontext_free(field, "zorid3_mem.cpp", __LINE__);
            field = after;
        }
        slab_cbcontext_free(frame, "zorid3_mem.cpp", __LINE__);
        frame = next;
    }
    slab_cbcontext_free(tag, "zorid3.cpp", __LINE__);
}

using FloorFn = zorid3_tag *(*)(const Workload &);

FloorFn floor_for(const Workload &w) {
    switch (w.major) {
        case 1: return floor_v1;
        case 2: return floor_v2<2>;
        case 3: return floor_v2<3>;
        default: return floor_v2<4>;
    }
}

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

// ---- Checks before timing --------------------------------------------------------

bool same_tree(const zorid3_tag *a, const zorid3_tag *b) {
    const id3_frame *fa = a->frames;
    const id3_frame *fb = b->frames;
    for (; fa != nullptr && fb != nullptr; fa = fa->next, fb = fb->next) {
        if (fa->id != fb->id || fa->size != fb->size || fa->flags != fb->flags) return false;
        const id3_field *da = fa->fields;
        const id3_field *db = fb->fields;
        for (; da != nullptr && db != nullptr; da = da->next, db = db->next) {
            if (da->type != db->type) return false;
            if (da->type == ID3_FIELD_UINT) {
                if (da->number.value != db->number.value) return false;
            } else if (da->type == ID3_FIELD_STRING) {
                if (da->string.length != db->string.length || da->string.encoding != db->string.encoding ||
                    std::memcmp(da->string.data, db->string.data, da->string.length + 1) != 0)
                    return false;
            } else if (da->blob.length != db->blob.length ||
                       std::memcmp(da->blob.data, db->blob.data, da->blob.length) != 0) {
                return false;
            }
        }
        if (da != nullptr || db != nullptr) return false;
    }
    return fa == nullptr && fb == nullptr;
}

// The library's parse must build exactly the planned records, the floor the
// same tree, and TagLib must see every frame: else the comparison is void.
std::string check(const Workload &w) {
    const size_t blocks = slab_live_blocks();
    const size_t bytes = slab_live_bytes();
    zorid3_tag *tag = nullptr;
    const int n = zorid3_tag_parse(w.bytes.data(), w.bytes.size(), &tag, w.filter_ptr());
    if (n != int(w.parsed)) return "parse returned " + std::to_string(n);
    if (slab_live_blocks() - blocks != w.records() || slab_live_bytes() - bytes != w.record_bytes())
        return "the parse's records differ from the plan";
    zorid3_tag *floor = floor_for(w)(w);
    const bool same = same_tree(tag, floor);
    floor_free(floor);
    zorid3_tag_free(tag);
    if (!same) return "the floor builds another tree than the library";
    if (w.major != 1 && taglib_parse(w) != w.frames) return "TagLib read another number of frames";
    return {};
}

// One parse and free of `w` by reader `which` (0 library, 1 floor, 2 TagLib).
void once(const Workload &w, int which, FloorFn floor) {
    switch (which) {
        case 0: {
            zorid3_tag *tag = nullptr;
            benchmark::DoNotOptimize(zorid3_tag_parse(w.bytes.data(), w.bytes.size(), &tag, w.filter_ptr()));
            zorid3_tag_free(tag);
            break;
        }
        case 1: {
            zorid3_tag *tag = floor(w);
            benchmark::DoNotOptimize(tag);
            floor_free(tag);
            break;
        }
        default: benchmark::DoNotOptimize(taglib_parse(w)); break;
    }
}

void run(benchmark::State &state, const Workload &w, int which) {
    const FloorFn floor = floor_for(w);
    for (auto _ : state) once(w, which, floor);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(w.bytes.size()));
    state.counters["tag_bytes"] = double(w.bytes.size());
}

constexpr const char *readers[] = {"zorid3", "floor", "taglib"};

}  // namespace

// zorid3_bench [benchmark options]      the suite
// zorid3_bench --profile READER/WORKLOAD N
//                                       N parses and frees, untimed, for a
//                                       profiler (valgrind --tool=callgrind)
int main(int argc, char **argv) {
    static const std::vector<Workload> workloads = zb::all_workloads();
    for (const Workload &w : workloads) {
        const std::string problem = check(w);
        if (!problem.empty()) {
            std::fprintf(stderr, "%s: %s\n", w.name.c_str(), problem.c_str());
            return 1;
        }
    }
    if (argc == 4 && std::strcmp(argv[1], "--profile") == 0) {
        const long n = std::atol(argv[3]);
        for (const Workload &w : workloads) {
            for (int which = 0; which < 3; ++which) {
                if (std::string(readers[which]) + "/" + w.name != argv[2]) continue;
                for (long i = 0; i < n; ++i) once(w, which, floor_for(w));
                return 0;
            }
        }
        std::fprintf(stderr, "no benchmark %s\n", argv[2]);
        return 1;
    }
    for (const Workload &w : workloads) {
        for (int which = 0; which < 3; ++which) {
            benchmark::RegisterBenchmark((std::string(readers[which]) + "/" + w.name).c_str(),
                                         [&w, which](benchmark::State &s) { run(s, w, which); });
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
