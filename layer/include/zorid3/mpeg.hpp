// zorid3/mpeg.hpp: MPEG audio frames and the headers encoders put in the
// first one.
//
// - The frame header: MPEG-1, 2 and 2.5, layers I, II and III; bitrate (free
//   format included: its length comes from the distance to the next frame),
//   sample rate, channel mode and mode extension, emphasis, CRC, padding and
//   the samples a frame holds.
// - Xing and Info (the same header: Info is what encoders write for constant
//   bitrate): flags, frames, bytes, the table of contents and the quality,
//   and the LAME extension behind them (encoder, VBR method, lowpass,
//   ReplayGain, encoder delay and padding, source sample rate, music length
//   and CRC) with its own CRC checked.
// - VBRI: version, delay, quality, bytes, frames, and the table of contents
//   with its scale.
//
// Everything here reads a view of bytes and allocates nothing but the VBRI
// table of contents; the numbers of the format are the constexpr tables
// below.  Where the audio lies in a file, and what its length is, is
// audio.hpp's part.
// Part of the C++ layer of zorid3tag (zorid3tag.hpp includes every header of
// this folder); the readers are in the layer's library (src/mpeg.cpp, and
// src/audio.cpp for the frame header, read there for every frame).
#ifndef ZORID3_MPEG_HPP
#define ZORID3_MPEG_HPP

#include "bytes.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace zorid3 {
namespace mpeg {

enum class version : uint8_t { mpeg1, mpeg2, mpeg25 };
enum class channel_mode : uint8_t { stereo, joint_stereo, dual_channel, mono };
enum class emphasis : uint8_t { none, ms50_15, reserved, ccitt_j17 };

// "MPEG-1", "MPEG-2", "MPEG-2.5"; "1", "2", "2.5" for the JSON.
constexpr std::string_view version_name(version v) noexcept {
    return v == version::mpeg1 ? "MPEG-1" : v == version::mpeg2 ? "MPEG-2" : "MPEG-2.5";
}
constexpr std::string_view version_number(version v) noexcept {
    return version_name(v).substr(5);
}
std::string_view channel_mode_name(channel_mode m) noexcept;

namespace tables {

// Bitrates in kb/s by row and the header's four-bit index; index 0 is free
// format, 15 is not allowed.  Rows: MPEG-1 layers I, II and III; MPEG-2 and
// 2.5 layer I; MPEG-2 and 2.5 layers II and III.
constexpr std::array<std::array<uint16_t, 15>, 5> bitrates{{
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384}},
    {{0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256}},
    {{0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},
}};

// Sample rates in Hz by version and the header's two-bit index (3 is not allowed).
constexpr std::array<std::array<uint32_t, 3>, 3> sample_rates{{
    {{44100, 48000, 32000}},
    {{22050, 24000, 16000}},
    {{11025, 12000, 8000}},
}};

// Samples per frame by version and layer (I, II, III).
constexpr std::array<std::array<uint16_t, 3>, 3> samples_per_frame{{
    {{384, 1152, 1152}},
    {{384, 1152, 576}},
    {{384, 1152, 576}},
}};

// Bytes of layer III side information by version, for two channels and one.
constexpr std::array<std::array<uint8_t, 2>, 3> side_info{{
    {{32, 17}},
    {{17, 9}},
    {{17, 9}},
}};

}  // namespace tables


// A frame header, from the four bytes that start the frame.
struct frame_header {
    mpeg::version version = mpeg::version::mpeg1;
    uint8_t layer = 3;              // 1, 2 or 3
    bool crc = false;               // a 16-bit CRC follows the header
    uint8_t bitrate_index = 0;      // 0: free format
    uint32_t bitrate = 0;           // b/s; 0 for free format
    uint32_t sample_rate = 0;       // Hz
    bool padding = false;           // the frame has one slot more
    bool private_bit = false;
    mpeg::channel_mode channel_mode = mpeg::channel_mode::stereo;
    uint8_t mode_extension = 0;
    bool copyright = false;
    bool original = false;
    mpeg::emphasis emphasis = mpeg::emphasis::none;

    bool free_format() const noexcept { return bitrate_index == 0; }
    unsigned channels() const noexcept { return channel_mode == mpeg::channel_mode::mono ? 1 : 2; }
    unsigned samples() const noexcept {
        return tables::samples_per_frame[size_t(version)][size_t(layer - 1)];
    }
    // Bytes of a slot: 4 in layer I, 1 otherwise.
    unsigned slot() const noexcept { return layer == 1 ? 4 : 1; }
    // The frame's length in bytes, header included; for free format, pass
    // the bitrate measured from the distance to the next frame.
    uint32_t length(uint32_t free_bitrate = 0) const noexcept {
        const uint32_t rate = free_format() ? free_bitrate : bitrate;
        const uint32_t slots = samples() / 8 / slot() * rate / sample_rate;
        return (slots + (padding ? 1 : 0)) * slot();
    }
    // Bytes of layer III side information behind the header (and its CRC).
    unsigned side_info() const noexcept {
        return tables::side_info[size_t(version)][channel_mode == mpeg::channel_mode::mono ? 1 : 0];
    }
    // The lowest and highest bitrate of the version and layer, in b/s.
    uint32_t min_bitrate() const noexcept { return uint32_t(tables::bitrates[row()][1]) * 1000; }
    uint32_t max_bitrate() const noexcept { return uint32_t(tables::bitrates[row()][14]) * 1000; }
    size_t row() const noexcept {
        return version == mpeg::version::mpeg1 ? size_t(layer - 1) : layer == 1 ? 3 : 4;
    }
};

namespace detail {
constexpr uint32_t sync_mask = 0xFFE00000u;
}

// The header in the four bytes at `at`, when they make one: the sync, then
// no reserved version, layer, bitrate, sample rate or emphasis.
std::optional<frame_header> parse_header(byte_view v, size_t at) noexcept;

// Whether two headers belong to the same stream: the same version, layer,
// sample rate, and both free format or neither.
bool same_stream(const frame_header &a, const frame_header &b) noexcept;

// ---- Xing / Info and the LAME extension ----------------------------------------------

struct xing_header {
    bool info = false;                  // "Info" (constant bitrate), not "Xing"
    uint32_t flags = 0;
    std::optional<uint32_t> frames;     // audio frames, this one not counted
    std::optional<uint32_t> bytes;      // the stream's bytes, this frame counted
    std::optional<std::array<uint8_t, 100>> toc;
    std::optional<uint32_t> quality;
    size_t offset = 0;                  // of "Xing" or "Info" in the frame
};

namespace xing_flags {
constexpr uint32_t frames = 1, bytes = 2, toc = 4, quality = 8;
}

struct lame_tag {
    std::array<char, 10> encoder{};     // "LAME3.100", zero-terminated
    uint8_t revision = 0;
    uint8_t vbr_method = 0;             // 1 CBR, 2 ABR, 3-6 VBR, 8 CBR two-pass, 9 ABR two-pass
    uint32_t lowpass = 0;               // Hz; 0 unknown
    std::optional<double> peak;         // fraction of full scale
    std::optional<double> track_gain;   // dB
    std::optional<double> album_gain;   // dB
    uint8_t encoding_flags = 0;         // nspsytune, nssafejoint, nogap next, nogap previous
    uint8_t ath_type = 0;
    uint32_t abr_bitrate = 0;           // kb/s: the ABR target, or the VBR minimum (255: 255 or more)
    uint16_t delay = 0;                 // samples the encoder put in front
    uint16_t padding = 0;               // samples it put behind
    uint8_t noise_shaping = 0;
    uint8_t stereo_mode = 0;
    bool unwise = false;
    uint32_t source_sample_rate = 0;    // Hz; 0 for below 32 kHz, 1 for above 48 kHz (the field's range)
    int8_t mp3_gain = 0;                // 1.5 dB steps
    uint8_t surround = 0;
    uint16_t preset = 0;
    uint32_t music_length = 0;          // bytes from this frame's start to the last frame's end
    uint16_t music_crc = 0;
    uint16_t tag_crc = 0;
    bool crc_ok = false;                // tag_crc is the CRC-16 of the frame's bytes before it

    std::string_view encoder_name() const noexcept {
        size_t n = 0;
        while (n < 9 && encoder[n] != '\0') ++n;
        while (n > 0 && encoder[n - 1] == ' ') --n;
        return std::string_view(encoder.data(), n);
    }
};


// The Xing or Info header of a frame, at the side information's end
// (or behind a CRC, where a writer counted it).
std::optional<xing_header> parse_xing(byte_view frame, const frame_header &h) noexcept;

// Where the LAME extension of a Xing or Info header starts: behind the
// fields its flags announce.
size_t lame_offset(const xing_header &x) noexcept;

// The LAME extension behind a Xing or Info header: nine bytes of encoder
// text (LAME writes "LAME3.100", the libavcodec muxer "Lavc60.31"), then
// the fields.  None when the text is not text.
std::optional<lame_tag> parse_lame(byte_view frame, const xing_header &x) noexcept;

// ---- VBRI ----------------------------------------------------------------------------

struct vbri_header {
    uint16_t version = 0;
    uint16_t delay = 0;
    uint16_t quality = 0;
    uint32_t bytes = 0;                 // the stream's bytes, this frame counted
    uint32_t frames = 0;                // audio frames, this one not counted
    uint16_t toc_scale = 0;
    uint16_t toc_entry_bytes = 0;       // 1 to 4
    uint16_t toc_frames = 0;            // frames per entry
    std::vector<uint32_t> toc;          // bytes per stretch of toc_frames frames, over toc_scale
};

// The VBRI header that a frame holds 32 bytes behind its header.  A table
// of contents that the frame cannot hold is left empty.
std::optional<vbri_header> parse_vbri(byte_view frame);


}  // namespace mpeg
}  // namespace zorid3

#endif  // ZORID3_MPEG_HPP
