// zorid3/audio.hpp: where a file's MPEG audio lies, and how long it plays.
//
// The audio starts behind the row of ID3v2 tags and any junk, and ends
// before the trailing tags: ID3v1, APEv2 (with or without its header),
// Lyrics3v2 and an ID3v2.4 tag with a footer, in any order from the end.
// A trailing tag found by its end counts only where its start is found
// where its size says; else the audio ends there, with a finding.
//
// - The first frame: searched within the first 64 KB behind the tags.  A
//   frame sync counts only when the three frame headers after it follow at
//   the lengths computed from each (four frames of the same version, layer and
//   sample rate in a row), or when its frames run on to the audio's end.  A
//   random four-byte word passes as a header about once in 7,000 places and
//   a further header of the same stream at the one place allowed about once
//   in 200,000, so three of them keep the odds for a 64 KB search below one
//   in 10^11 for random bytes; and the pictures of an unknown tag, whose
//   markers (FF E0, FF E1) read as headers, do not chain four times.
// - The length, in samples first:
//   * a Xing, Info or VBRI frame count: frames x samples per frame, less
//     the encoder's delay and padding of a LAME extension (as a gapless
//     decoder plays it); the header's own frame is not audio;
//   * else constant bitrate: from the audio's bytes, exact to the frame;
//   * else (variable bitrate without a header) an estimate from the frames
//     of three windows of 64 KB (the start, the middle and the end),
//     marked `estimated`; with audio_options::exact_length, one pass over
//     the audio that counts every frame, 64 KB at a time.
// - A header whose numbers contradict the file is not trusted, and a
//   finding says why: a frame count of 0, a byte count past the end of the
//   audio, or a frame count that gives a bitrate outside the format's range
//   (5 % either side; free format up to 640 kb/s), by the header's byte
//   count or by the audio's.
// - Bitrate: the nominal rate for constant bitrate (128,000, not 127,999);
//   the average over the audio, the header's frame left out, for the rest.
//
// Reads: the head of the audio (64 KB at most) is one read, and the only
// one when a header gives the frame count; a headerless file with variable
// bitrate adds the two other windows.  The trailing tags are found from the
// last bytes read_tags read, with one further read of 192 bytes or less per
// tag found (the start of a tag found by its end, and what lies before it).
// Part of the C++ layer of zorid3tag (zorid3tag.hpp includes every header of
// this folder); the walk is in the layer's library (src/audio.cpp).
#ifndef ZORID3_AUDIO_HPP
#define ZORID3_AUDIO_HPP

#include "bytes.hpp"
#include "file.hpp"
#include "findings.hpp"
#include "mpeg.hpp"
#include "reader.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

namespace zorid3 {

// Gains in dB, peaks as a fraction of full scale; absent when unknown.
struct replay_gain {
    std::optional<double> track_gain;
    std::optional<double> track_peak;
    std::optional<double> album_gain;
    std::optional<double> album_peak;
};

enum class bitrate_mode : uint8_t { unknown, cbr, vbr, abr };
enum class vbr_header : uint8_t { none, xing, info, vbri };
std::string_view bitrate_mode_name(bitrate_mode m) noexcept;
std::string_view vbr_header_name(vbr_header h) noexcept;

struct audio_options {
    // Count every frame of a variable-bitrate file without a frame count,
    // in place of the estimate: one pass over the audio.
    bool exact_length = false;
};

struct audio_properties {
    mpeg::frame_header first;            // the first frame's header (the header frame's, when there is one)
    mpeg::version version = mpeg::version::mpeg1;
    unsigned layer = 0;
    uint32_t sample_rate = 0;
    unsigned channels = 0;
    mpeg::channel_mode channel_mode = mpeg::channel_mode::stereo;
    uint32_t bitrate = 0;                // b/s
    zorid3::bitrate_mode bitrate_mode = zorid3::bitrate_mode::unknown;
    uint64_t samples = 0;                // per channel, as a gapless decoder gives them
    uint64_t frames = 0;                 // audio frames (the header's frame not counted)
    uint64_t audio_offset = 0;           // of the first frame
    uint64_t audio_bytes = 0;            // from the first frame to the trailing tags
    zorid3::vbr_header vbr_header = zorid3::vbr_header::none;
    std::optional<mpeg::xing_header> xing;
    std::optional<mpeg::lame_tag> lame;
    std::optional<mpeg::vbri_header> vbri;
    uint32_t encoder_delay = 0;          // taken off the start of `samples`
    uint32_t encoder_padding = 0;        // taken off its end
    replay_gain gain;                    // the LAME extension's
    bool estimated = false;              // samples and frames are an estimate
    finding_set findings;

    double length_seconds() const noexcept { return sample_rate != 0 ? double(samples) / sample_rate : 0.0; }
    // Milliseconds, rounded to the nearest.
    uint64_t length_ms() const noexcept {
        return sample_rate != 0 ? (samples / sample_rate) * 1000 + ((samples % sample_rate) * 1000 + sample_rate / 2) / sample_rate
                                : 0;
    }
    // The encoder named by the LAME extension ("LAME3.100"), empty for none.
    std::string_view encoder() const noexcept { return lame ? lame->encoder_name() : std::string_view(); }
};

namespace detail {

// The length of a frame of the stream, 0 when it cannot be told.
uint32_t frame_length(const mpeg::frame_header &h, uint32_t free_rate) noexcept;

// A stream's frames told from their four header bytes alone, as
// mpeg::parse_header and mpeg::same_stream would tell them: the bits that
// stay the same within a stream (sync, version, layer, sample rate), no
// reserved bitrate or emphasis, and the length of each bitrate index.
class stream_shape {
public:
    stream_shape(const mpeg::frame_header &h, uint32_t free_rate) noexcept;
    // The length of the frame whose header is `w`; 0 when `w` is no header
    // of this stream.
    uint32_t length(uint32_t w) const noexcept;
    uint32_t key() const noexcept { return key_; }
    // The length of a frame of the stream with bitrate index `i`, 0 for none.
    uint32_t length_of(uint32_t i, bool padded) const noexcept {
        const uint32_t base = lens_ != nullptr ? (*lens_)[i & 15u] : i == 0 ? free_len_ : 0;
        return base == 0 ? 0 : base + (padded ? slot_ : 0);
    }
    uint32_t bitrate(uint32_t w) const noexcept {
        const uint32_t i = (w >> 12) & 15u;
        return i == 0 ? free_rate_ : i == 15 ? 0 : uint32_t(mpeg::tables::bitrates[row_][i]) * 1000;
    }

private:
    static constexpr uint32_t mask = 0xFFFE0C00u;  // sync, version, layer, sample rate
    uint32_t key_ = 0;
    uint32_t slot_;
    uint32_t free_rate_;
    size_t row_;
    const std::array<uint16_t, 16> *lens_ = nullptr;  // null for free format
    uint32_t free_len_ = 0;
};

}  // namespace detail

// Where a file's audio is looked for: the file's size, where its leading
// tags end, and bytes of it that are already in hand (the last 128 bytes
// that read_tags read, for the trailing tags).
struct audio_place {
    uint64_t size = 0;
    uint64_t start = 0;
    uint64_t tail_at = 0;
    byte_view tail;
};

// A source the audio is read through: read(context, at, out, n) reads
// exactly n bytes at `at` into `out`, or returns an errno value.  One call
// per read, of up to 64 KB.
struct audio_source {
    int (*read)(void *context, uint64_t at, unsigned char *out, size_t n) = nullptr;
    void *context = nullptr;
};

// The audio of a file read through `src` (a type with
// `int read(uint64_t at, unsigned char *out, size_t n)` that reads exactly n
// bytes or returns an errno).  None, with ec clear, when no MPEG audio
// stream starts within 64 KB of the tags' end; ec is the source's error.
// `buf` is scratch, only ever grown to 64 KB.
void read_audio(const audio_source &src, const audio_place &place, std::vector<unsigned char> &buf, std::error_code &ec,
                const audio_options &options, std::optional<audio_properties> &out);
std::optional<audio_properties> read_audio(const audio_source &src, const audio_place &place,
                                           std::vector<unsigned char> &buf, std::error_code &ec,
                                           const audio_options &options = {});

// The same through any `src` with that read as a member function.
template <class Source>
void read_audio(Source &src, const audio_place &place, std::vector<unsigned char> &buf, std::error_code &ec,
                const audio_options &options, std::optional<audio_properties> &out) {
    const audio_source s{[](void *c, uint64_t at, unsigned char *p, size_t n) { return static_cast<Source *>(c)->read(at, p, n); }, &src};
    read_audio(s, place, buf, ec, options, out);
}

template <class Source>
std::optional<audio_properties> read_audio(Source &src, const audio_place &place, std::vector<unsigned char> &buf,
                                           std::error_code &ec, const audio_options &options = {}) {
    std::optional<audio_properties> out;
    read_audio(src, place, buf, ec, options, out);
    return out;
}

// The audio of an open file whose tags read_tag_bytes or read_tags read
// (its `tags`), into `out` (which a scan may keep from file to file).
void read_audio(int fd, const tag_bytes &tags, std::vector<unsigned char> &buf, std::error_code &ec,
                const audio_options &options, std::optional<audio_properties> &out);
std::optional<audio_properties> read_audio(int fd, const tag_bytes &tags, std::vector<unsigned char> &buf,
                                           std::error_code &ec, const audio_options &options = {});

// The audio of a whole file in memory, behind its row of ID3v2 tags.
std::optional<audio_properties> read_audio(byte_view file, std::error_code &ec, const audio_options &options = {});

}  // namespace zorid3

#endif  // ZORID3_AUDIO_HPP
