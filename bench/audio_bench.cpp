// The audio reader (zorid3/audio.hpp) against TagLib's AudioProperties, in
// one run, and the exact mode's throughput beside a plain read:
//   audio/FILE              read_tags + read_audio (the default) of a file
//   taglib_fast/FILE        TagLib::MPEG::File with AudioProperties::Fast
//   taglib_accurate/FILE    the same with AudioProperties::Accurate
//   exact/long              read_audio with exact_length on a long headerless
//                           VBR file (the frames of vbr-noxing.mp3 again and
//                           again, about 20 MB), bytes/s
//   plain_read/long         the same file read with pread, 64 KB at a time
// The files are tests/data/audio's vbr-xing.mp3 (a frame count header) and
// cbr128-noinfo.mp3 (no header), read through the page cache.
// bench/audio_bench.py runs this and mutagen's MP3().info on the same files,
// and prints the ratios.
//
//   zorid3_audio_bench DATA_DIR [Google Benchmark options]
#include <benchmark/benchmark.h>

#include <taglib/mpegfile.h>
#include <taglib/mpegproperties.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "zorid3tag.hpp"

namespace {

std::string data_dir;
const std::string long_file = "/tmp/zorid3-audio-bench-long.mp3";

std::vector<unsigned char> slurp(const std::string &p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void make_long_file() {
    const std::vector<unsigned char> one = slurp(data_dir + "/vbr-noxing.mp3");
    std::ofstream out(long_file, std::ios::binary | std::ios::trunc);
    for (size_t n = 0; n < (size_t(20) << 20); n += one.size())
        out.write(reinterpret_cast<const char *>(one.data()), std::streamsize(one.size()));
}

void ours(benchmark::State &state, std::string path, bool exact) {
    std::vector<unsigned char> scratch, buf;
    std::optional<zorid3::audio_properties> a;
    zorid3::audio_options options;
    options.exact_length = exact;
    uint64_t bytes = 0;
    for (auto _ : state) {
        std::error_code ec;
        const int fd = ::open(path.c_str(), O_RDONLY);
        const zorid3::tag_bytes t = zorid3::read_tag_bytes(fd, scratch, ec);
        zorid3::read_audio(fd, t, buf, ec, options, a);
        ::close(fd);
        if (!a) state.SkipWithError("no audio");
        else bytes += a->audio_bytes;
        benchmark::DoNotOptimize(a);
    }
    if (exact) state.SetBytesProcessed(int64_t(bytes));
}

void plain(benchmark::State &state, std::string path) {
    std::vector<unsigned char> buf(size_t(64) << 10);
    uint64_t bytes = 0;
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        off_t at = 0;
        for (;;) {
            const ssize_t n = ::pread(fd, buf.data(), buf.size(), at);
            if (n <= 0) break;
            at += n;
        }
        ::close(fd);
        bytes += uint64_t(at);
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(int64_t(bytes));
}

void taglib(benchmark::State &state, std::string path, TagLib::AudioProperties::ReadStyle style) {
    for (auto _ : state) {
        TagLib::MPEG::File f(path.c_str(), true, style);
        const TagLib::MPEG::Properties *p = f.audioProperties();
        int ms = p != nullptr ? p->lengthInMilliseconds() : -1;
        benchmark::DoNotOptimize(ms);
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DATA_DIR [benchmark options]\n", argv[0]);
        return 2;
    }
    data_dir = argv[1];
    argv[1] = argv[0];
    --argc;
    ++argv;
    make_long_file();
    for (const char *name : {"vbr-xing.mp3", "cbr128-noinfo.mp3"}) {
        const std::string path = data_dir + "/" + name;
        benchmark::RegisterBenchmark((std::string("audio/") + name).c_str(), ours, path, false);
        benchmark::RegisterBenchmark((std::string("taglib_fast/") + name).c_str(), taglib, path,
                                     TagLib::AudioProperties::Fast);
        benchmark::RegisterBenchmark((std::string("taglib_accurate/") + name).c_str(), taglib, path,
                                     TagLib::AudioProperties::Accurate);
    }
    benchmark::RegisterBenchmark("exact/long", ours, long_file, true);
    benchmark::RegisterBenchmark("default/long", ours, long_file, false);
    benchmark::RegisterBenchmark("plain_read/long", plain, long_file);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(long_file.c_str());
    return 0;
}
