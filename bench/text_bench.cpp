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
//
// Beside them, hostile texts: one frame of many short values (85000 by
// default, --hostile_values=N), with a byte order mark on every UTF-16 value,
// one mark and then none, no mark, UTF-16BE marks, TXXX, ID3v2.3 with
// padding, and ISO-8859-1 and UTF-8 with a terminator behind every
// character, each decoded into reused strings.  After the run a table gives
// each one's cost per value and per byte and both against plain_utf16be,
// the same number of values with no mark: a text whose cost for each value
// grows with the rest of the frame is far above 3 times that.
//   zorid3_text_bench --count hostile/NAME N   counts one of them (zb_text_hostile)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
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

// ---- Hostile texts --------------------------------------------------------------

struct hostile {
    std::string name;
    uint32_t encoding;
    unsigned major;
    bool user_text;  // TXXX: decoded with decode_text
    std::vector<unsigned char> bytes;
    size_t values;   // what it decodes to
};

constexpr const char *hostile_reference = "plain_utf16be";

size_t hostile_count = 85000;

std::vector<unsigned char> times(std::initializer_list<unsigned char> unit, size_t n,
                                 std::initializer_list<unsigned char> head = {}) {
    std::vector<unsigned char> out(head);
    out.reserve(head.size() + unit.size() * n);
    for (size_t i = 0; i < n; ++i) out.insert(out.end(), unit);
    return out;
}

const std::vector<hostile> &hostiles() {
    static const std::vector<hostile> all = [] {
        const size_t n = hostile_count;
        std::vector<hostile> h;
        // One value "a" after another, a zero unit behind each.
        h.push_back({hostile_reference, ID3_ENC_UTF16BE, 4, false, times({0, 'a', 0, 0}, n), n});
        h.push_back({"utf16_marks", ID3_ENC_UTF16, 4, false, times({0xFF, 0xFE, 'a', 0, 0, 0}, n), n});
        h.push_back({"utf16_one_mark", ID3_ENC_UTF16, 4, false, times({'a', 0, 0, 0}, n, {0xFF, 0xFE}), n});
        h.push_back({"utf16_no_mark", ID3_ENC_UTF16, 4, false, times({'a', 0, 0, 0}, n), n});
        h.push_back({"utf16be_marks", ID3_ENC_UTF16BE, 4, false, times({0xFE, 0xFF, 0, 'a', 0, 0}, n), n});
        h.push_back({"txxx_marks", ID3_ENC_UTF16, 4, true, times({0xFF, 0xFE, 'a', 0, 0, 0}, n), n});
        hostile v23{"v23_marks_padding", ID3_ENC_UTF16, 3, false, times({0xFF, 0xFE, 'a', 0, 0, 0}, n), n};
        v23.bytes.resize(v23.bytes.size() + 4096);
        h.push_back(v23);
        h.push_back({"v23_one_mark_padding", ID3_ENC_UTF16, 3, false, times({'a', 0, 0, 0}, n, {0xFF, 0xFE}), n});
        h.back().bytes.resize(h.back().bytes.size() + 4096);
        h.push_back({"latin1_terminators", ID3_ENC_ISO8859, 4, false, times({0xE9, 0}, n), n});
        h.push_back({"utf8_terminators", ID3_ENC_UTF8, 4, false, times({0xC3, 0xA9, 0}, n), n});
        return h;
    }();
    return all;
}

struct hostile_out {
    std::vector<std::string> values;
    zorid3::text text;
};

size_t decode_hostile(const hostile &h, hostile_out &out) {
    const zorid3::byte_view b(h.bytes.data(), h.bytes.size());
    if (h.user_text) {
        zorid3::decode_text("TXXX", h.encoding, b, h.major, out.text);
        return out.text.values.size() + 1;
    }
    zorid3::decode_values(h.encoding, b, h.major, out.values);
    return out.values.size();
}

void hostile_decode(benchmark::State &state, const hostile *h) {
    hostile_out out;
    for (auto _ : state) benchmark::DoNotOptimize(decode_hostile(*h, out));
    state.SetItemsProcessed(int64_t(state.iterations() * h->values));
    state.SetBytesProcessed(int64_t(state.iterations() * h->bytes.size()));
}

// Each decodes to as many values as written, "a" (TXXX: a description "a"
// and values "a"; ISO-8859-1 and UTF-8: "\u00e9").
bool check_hostiles() {
    for (const hostile &h : hostiles()) {
        hostile_out out;
        if (decode_hostile(h, out) != h.values) return false;
        const std::vector<std::string> &v = h.user_text ? out.text.values : out.values;
        const std::string want = h.encoding == ID3_ENC_ISO8859 || h.encoding == ID3_ENC_UTF8 ? "\xC3\xA9" : "a";
        if (!std::all_of(v.begin(), v.end(), [&](const std::string &s) { return s == want; })) return false;
    }
    return true;
}

// The console output, and at the end the table of the hostile texts: the
// fastest repetition of each (or its median, when only aggregates are
// reported), per value and per byte, against the reference.
class hostile_table : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs) {
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if ((r.run_type != Run::RT_Iteration && !median) || r.error_occurred) continue;
            const std::string name = r.run_name.function_name;
            if (name.rfind("hostile/", 0) != 0) continue;
            const double seconds = r.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
            std::map<std::string, double> &to = median ? medians_ : best_;
            auto [it, fresh] = to.emplace(name.substr(8), seconds);
            if (!fresh) it->second = std::min(it->second, seconds);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        // The fastest repetition; the medians when only they were reported.
        const bool medians = best_.empty();
        const std::map<std::string, double> &best = medians ? medians_ : best_;
        const auto ref = best.find(hostile_reference);
        if (ref == best.end()) return;
        const hostile *r = nullptr;
        for (const hostile &h : hostiles()) r = h.name == hostile_reference ? &h : r;
        const double ref_value = ref->second / double(r->values);
        const double ref_byte = ref->second / double(r->bytes.size());
        std::printf("\nhostile texts, %s, against %s (%zu values, %zu bytes):\n",
                    medians ? "medians" : "fastest run", hostile_reference, r->values, r->bytes.size());
        std::printf("  %-22s %9s %9s %9s %9s %9s\n", "text", "values", "ns/value", "ns/byte", "x value", "x byte");
        for (const hostile &h : hostiles()) {
            const auto it = best.find(h.name);
            if (it == best.end()) continue;
            const double per_value = it->second / double(h.values);
            const double per_byte = it->second / double(h.bytes.size());
            std::printf("  %-22s %9zu %9.2f %9.3f %9.2f %9.2f%s\n", h.name.c_str(), h.values, per_value * 1e9,
                        per_byte * 1e9, per_value / ref_value, per_byte / ref_byte,
                        per_value / ref_value > 3 || per_byte / ref_byte > 3 ? "  above 3x" : "");
        }
    }

private:
    std::map<std::string, double> best_;     // seconds an iteration, by text
    std::map<std::string, double> medians_;
};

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
[[gnu::noinline]] void zb_text_hostile(const hostile *h, hostile_out *out, long n) {
    for (long i = 0; i < n; ++i) benchmark::DoNotOptimize(decode_hostile(*h, *out));
}
}

namespace {
int count(const std::string &what, long n) {
    if (what.rfind("hostile/", 0) == 0) {
        for (const hostile &h : hostiles()) {
            if (what.substr(8) != h.name) continue;
            hostile_out out;
            decode_hostile(h, out);  // the strings grow once, before the count
            zb_text_hostile(&h, &out, n);
            return 0;
        }
    }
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
            std::fprintf(stderr, "--count parse|decode|decode_reusing|hostile/NAME N\n");
            return 2;
        }
    }
    zb_heap_use(zb_heap_standin);
    return 0;
}
}  // namespace

int main(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--hostile_values=", 17) != 0) continue;
        hostile_count = size_t(std::atol(argv[i] + 17));
        std::copy(argv + i + 1, argv + argc, argv + i);
        --argc;
        break;
    }
    if (!check()) {
        std::fprintf(stderr, "the typical workload does not decode as written\n");
        return 1;
    }
    if (!check_hostiles()) {
        std::fprintf(stderr, "a hostile text does not decode as written\n");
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
    for (const hostile &h : hostiles()) {
        benchmark::RegisterBenchmark(("hostile/" + h.name).c_str(), hostile_decode, &h)->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    hostile_table table;
    benchmark::RunSpecifiedBenchmarks(&table);
    benchmark::Shutdown();
    return 0;
}
