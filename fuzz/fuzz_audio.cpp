// libFuzzer target: the audio reader (zorid3/audio.hpp) over any bytes as a
// whole file, in the default reading and in the exact mode (bit 0 of the
// first byte), through a source that counts its reads.
//
// The file is a heap copy of exactly its size (so AddressSanitizer sees any
// read past it).  Checked: the audio lies inside the file, behind its
// leading tags; its facts are the format's (layer 1-3, a sample rate of the
// tables, 1 or 2 channels, samples per frame of the layer); a count that is
// not estimated is no more frames than the audio's bytes can hold (each
// frame as long as the format's lowest bitrate makes it at least) unless a
// header gave it; the bitrate of a
// header's count lies within the format's range; every read lies inside the
// file and is at most 64 KB; the default reading reads at most three
// windows and a few tail blocks; the exact mode reads the audio about once.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "zorid3tag.hpp"
#include "check.h"

namespace {

struct counting_source {
    const unsigned char *data;
    size_t size;
    unsigned reads = 0;
    uint64_t bytes = 0;
    int read(uint64_t at, unsigned char *out, size_t n) {
        FZ_CHECK(at <= size && n <= size - at);
        FZ_CHECK(n <= (size_t(64) << 10));
        ++reads;
        bytes += n;
        if (n != 0) std::memcpy(out, data + at, n);
        return 0;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const bool exact = (data[0] & 1) != 0;
    std::unique_ptr<unsigned char[]> file(new unsigned char[size]);
    std::memcpy(file.get(), data, size);

    zorid3::audio_place place;
    place.size = size;
    for (;;) {
        const std::optional<zorid3::id3v2_header> h =
            zorid3::read_id3v2_header(zorid3::byte_view(file.get(), size).subview(size_t(place.start)));
        if (!h || !h->known()) break;
        place.start += h->length;
    }
    if (size >= 128) {
        place.tail_at = size - 128;
        place.tail = zorid3::byte_view(file.get() + size - 128, 128);
    }
    counting_source src{file.get(), size};
    std::vector<unsigned char> buf;
    std::error_code ec;
    zorid3::audio_options options;
    options.exact_length = exact;
    const std::optional<zorid3::audio_properties> a = zorid3::read_audio(src, place, buf, ec, options);
    FZ_CHECK(!ec);
    FZ_CHECK(buf.size() <= (size_t(64) << 10));
    if (!exact) FZ_CHECK(src.reads <= 3 + 8);
    else FZ_CHECK(src.bytes <= 2 * uint64_t(size) + (uint64_t(64) << 10) * 2);
    // The stream's quick test of a header agrees with the header's parse.
    if (size >= 8) {
        const std::optional<zorid3::mpeg::frame_header> h = zorid3::mpeg::parse_header(zorid3::byte_view(file.get(), size), 0);
        if (h && (!h->free_format() || h->sample_rate != 0)) {
            const uint32_t rate = h->free_format() ? 128000 : 0;
            const zorid3::detail::stream_shape shape(*h, rate);
            const zorid3::byte_view w4(file.get() + 4, 4);
            const std::optional<zorid3::mpeg::frame_header> g = zorid3::mpeg::parse_header(w4, 0);
            const uint32_t want = g && zorid3::mpeg::same_stream(*h, *g) ? zorid3::detail::frame_length(*g, rate) : 0;
            FZ_CHECK(shape.length(zorid3::be_at(w4, 0, 4)) == want);
        }
    }
    if (!a) return 0;

    FZ_CHECK(a->audio_offset >= place.start);
    FZ_CHECK(a->audio_offset + a->audio_bytes <= size);
    FZ_CHECK(a->audio_bytes > 0);
    FZ_CHECK(a->layer >= 1 && a->layer <= 3);
    FZ_CHECK(a->channels == 1 || a->channels == 2);
    FZ_CHECK(a->sample_rate >= 8000 && a->sample_rate <= 48000);
    const unsigned spf = a->first.samples();
    FZ_CHECK(spf == 384 || spf == 576 || spf == 1152);
    FZ_CHECK(a->samples <= a->frames * spf);
    FZ_CHECK(a->samples + a->encoder_delay + a->encoder_padding == a->frames * spf);
    const bool counted = (a->xing && a->xing->frames && *a->xing->frames == a->frames && a->frames != 0) ||
                         (a->vbri && a->vbri->frames == a->frames && a->frames != 0);
    // No frame is shorter than the format's lowest bitrate makes it (free
    // format included: its rate is measured from that up).
    zorid3::mpeg::frame_header slowest = a->first;
    slowest.bitrate_index = 1;
    slowest.bitrate = slowest.min_bitrate();
    slowest.padding = false;
    const uint64_t shortest = slowest.length() - slowest.slot();  // a measured free rate rounds down a slot
    if (!counted && !a->estimated) FZ_CHECK(a->frames * shortest <= a->audio_bytes + shortest);
    if (a->bitrate_mode != zorid3::bitrate_mode::cbr && a->frames != 0)
        FZ_CHECK(a->bitrate <= uint64_t(a->first.max_bitrate()) * 2 + 640000);
    FZ_CHECK(a->length_seconds() >= 0.0);
    a->findings.each([](zorid3::finding f) { FZ_CHECK(!zorid3::finding_name(f).empty()); });
    return 0;
}
