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
// Part of the header-only C++ layer of zorid3tag (zorid3tag.hpp includes every
// header of this folder).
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
constexpr std::string_view channel_mode_name(channel_mode m) noexcept {
    switch (m) {
    case channel_mode::stereo: return "stereo";
    case channel_mode::joint_stereo: return "joint stereo";
    case channel_mode::dual_channel: return "dual channel";
    case channel_mode::mono: return "mono";
    }
    return "";
}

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

constexpr bool rising(const std::array<uint16_t, 15> &row) noexcept {
    for (size_t i = 2; i < row.size(); ++i)
        if (!(row[i - 1] < row[i])) return false;
    return true;
}
static_assert(rising(bitrates[0]) && rising(bitrates[1]) && rising(bitrates[2]) && rising(bitrates[3]) &&
                  rising(bitrates[4]),
              "each bitrate row rises from index 1");
static_assert(bitrates[0][14] == 448 && bitrates[1][14] == 384 && bitrates[2][14] == 320 &&
                  bitrates[3][14] == 256 && bitrates[4][14] == 160 && bitrates[4][1] == 8,
              "the rows end where the format ends them");
static_assert(sample_rates[0][0] == 2 * sample_rates[1][0] && sample_rates[1][0] == 2 * sample_rates[2][0] &&
                  sample_rates[0][2] == 4 * sample_rates[2][2],
              "MPEG-2 halves MPEG-1's sample rates and MPEG-2.5 halves them again");

// Frame lengths in bytes, without the padding slot, by version, layer (I,
// II, III), sample rate index and bitrate index (0, free format, and 15 are 0).
constexpr std::array<std::array<std::array<std::array<uint16_t, 16>, 3>, 3>, 3> frame_bytes_table() noexcept {
    std::array<std::array<std::array<std::array<uint16_t, 16>, 3>, 3>, 3> t{};
    for (size_t v = 0; v < 3; ++v)
        for (size_t l = 0; l < 3; ++l)
            for (size_t r = 0; r < 3; ++r)
                for (size_t i = 1; i < 15; ++i) {
                    const size_t row = v == 0 ? l : l == 0 ? 3 : 4;
                    const uint32_t slot = l == 0 ? 4 : 1;
                    const uint32_t slots = samples_per_frame[v][l] / 8 / slot * (uint32_t(bitrates[row][i]) * 1000) /
                                           sample_rates[v][r];
                    t[v][l][r][i] = uint16_t(slots * slot);
                }
    return t;
}
inline constexpr auto frame_bytes = frame_bytes_table();
static_assert(frame_bytes[0][2][0][9] == 417 && frame_bytes[1][2][0][8] == 208 && frame_bytes[1][1][2][14] == 1440 &&
                  frame_bytes[0][0][1][1] == 32 && frame_bytes[0][1][2][14] == 1728 && frame_bytes[2][2][2][1] == 72,
              "frame lengths: MPEG-1 layer III 128 kb/s at 44.1 kHz, MPEG-2 layer III 64 kb/s at 22.05 kHz, ...");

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
inline std::optional<frame_header> parse_header(byte_view v, size_t at) noexcept {
    std::optional<frame_header> out;
    if (!fits(v, at, 4)) return out;
    const uint32_t w = be_at(v, at, 4);
    if ((w & detail::sync_mask) != detail::sync_mask) return out;
    const unsigned ver = (w >> 19) & 3u, layer = (w >> 17) & 3u, rate = (w >> 12) & 15u, sr = (w >> 10) & 3u,
                   emph = w & 3u;
    if (ver == 1 || layer == 0 || rate == 15 || sr == 3 || emph == 2) return out;
    frame_header &h = out.emplace();
    h.version = ver == 3 ? version::mpeg1 : ver == 2 ? version::mpeg2 : version::mpeg25;
    h.layer = uint8_t(4 - layer);
    h.crc = ((w >> 16) & 1u) == 0;
    h.bitrate_index = uint8_t(rate);
    h.bitrate = uint32_t(tables::bitrates[h.row()][rate]) * 1000;
    h.sample_rate = tables::sample_rates[size_t(h.version)][sr];
    h.padding = ((w >> 9) & 1u) != 0;
    h.private_bit = ((w >> 8) & 1u) != 0;
    h.channel_mode = channel_mode((w >> 6) & 3u);
    h.mode_extension = uint8_t((w >> 4) & 3u);
    h.copyright = ((w >> 3) & 1u) != 0;
    h.original = ((w >> 2) & 1u) != 0;
    h.emphasis = mpeg::emphasis(emph);
    return out;
}

// Whether two headers belong to the same stream: the same version, layer,
// sample rate, and both free format or neither.
inline bool same_stream(const frame_header &a, const frame_header &b) noexcept {
    return a.version == b.version && a.layer == b.layer && a.sample_rate == b.sample_rate &&
           a.free_format() == b.free_format();
}

// ---- CRC-16 of the LAME extension ------------------------------------------------

namespace detail {
// The reflected CRC-16 of polynomial 0x8005 (0xA001 reflected), initial value 0.
constexpr std::array<uint16_t, 256> crc16_table() noexcept {
    std::array<uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1u) ? (c >> 1) ^ 0xA001u : c >> 1;
        t[i] = uint16_t(c);
    }
    return t;
}
inline constexpr std::array<uint16_t, 256> crc16 = crc16_table();
constexpr uint16_t crc16_of(byte_view v) noexcept {
    unsigned c = 0;
    for (unsigned char b : v) c = crc16[(c ^ b) & 0xFFu] ^ (c >> 8);
    return uint16_t(c);
}
constexpr unsigned char crc_check_text[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
static_assert(crc16_of(byte_view(crc_check_text, 9)) == 0xBB3D, "the CRC-16 of the LAME extension");
}  // namespace detail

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

namespace detail {
constexpr size_t lame_bytes = 36;
// A ReplayGain field: name (1 track, 2 album), originator, sign, 0.1 dB.
inline void gain_field(uint32_t g, lame_tag &t) noexcept {
    const unsigned name = (g >> 13) & 7u, originator = (g >> 10) & 7u;
    if (name == 0 || originator == 0) return;
    const double db = double(g & 0x1FFu) / 10.0 * ((g & 0x200u) ? -1.0 : 1.0);
    if (name == 1) t.track_gain = db;
    else if (name == 2) t.album_gain = db;
}
constexpr bool encoder_char(unsigned char c) noexcept { return c == 0 || (c >= 0x20 && c < 0x7F); }
}  // namespace detail

// The Xing or Info header of a frame, at the side information's end
// (or behind a CRC, where a writer counted it).
inline std::optional<xing_header> parse_xing(byte_view frame, const frame_header &h) noexcept {
    std::optional<xing_header> out;
    if (h.layer != 3) return out;
    const size_t at0 = 4 + h.side_info();
    for (size_t at : {at0, at0 + 2}) {
        if (at != at0 && !h.crc) break;
        const bool xing = spells(frame, at, "Xing"), info = spells(frame, at, "Info");
        if (!xing && !info) continue;
        if (!fits(frame, at + 4, 4)) return out;
        xing_header &x = out.emplace();
        x.info = info;
        x.offset = at;
        x.flags = be_at(frame, at + 4, 4);
        size_t p = at + 8;
        if (x.flags & xing_flags::frames) {
            if (!fits(frame, p, 4)) return out;
            x.frames = be_at(frame, p, 4);
            p += 4;
        }
        if (x.flags & xing_flags::bytes) {
            if (!fits(frame, p, 4)) return out;
            x.bytes = be_at(frame, p, 4);
            p += 4;
        }
        if (x.flags & xing_flags::toc) {
            if (!fits(frame, p, 100)) return out;
            std::array<uint8_t, 100> &t = x.toc.emplace();
            for (size_t i = 0; i < 100; ++i) t[i] = frame[p + i];
            p += 100;
        }
        if ((x.flags & xing_flags::quality) && fits(frame, p, 4)) x.quality = be_at(frame, p, 4);
        return out;
    }
    return out;
}

// Where the LAME extension of a Xing or Info header starts: behind the
// fields its flags announce.
inline size_t lame_offset(const xing_header &x) noexcept {
    size_t p = x.offset + 8;
    if (x.flags & xing_flags::frames) p += 4;
    if (x.flags & xing_flags::bytes) p += 4;
    if (x.flags & xing_flags::toc) p += 100;
    if (x.flags & xing_flags::quality) p += 4;
    return p;
}

// The LAME extension behind a Xing or Info header: nine bytes of encoder
// text (LAME writes "LAME3.100", the libavcodec muxer "Lavc60.31"), then
// the fields.  None when the text is not text.
inline std::optional<lame_tag> parse_lame(byte_view frame, const xing_header &x) noexcept {
    std::optional<lame_tag> out;
    const size_t at = lame_offset(x);
    if (!fits(frame, at, detail::lame_bytes)) return out;
    const unsigned char c0 = frame[at];
    if (!((c0 >= 'A' && c0 <= 'Z') || (c0 >= 'a' && c0 <= 'z'))) return out;
    for (size_t i = 0; i < 9; ++i)
        if (!detail::encoder_char(frame[at + i])) return out;
    lame_tag &t = out.emplace();
    for (size_t i = 0; i < 9; ++i) t.encoder[i] = char(frame[at + i]);
    t.revision = uint8_t(frame[at + 9] >> 4);
    t.vbr_method = uint8_t(frame[at + 9] & 15u);
    t.lowpass = uint32_t(frame[at + 10]) * 100;
    const uint32_t peak = be_at(frame, at + 11, 4);
    if (peak != 0) t.peak = double(peak) / double(uint32_t(1) << 23);
    detail::gain_field(be_at(frame, at + 15, 2), t);
    detail::gain_field(be_at(frame, at + 17, 2), t);
    t.encoding_flags = uint8_t(frame[at + 19] >> 4);
    t.ath_type = uint8_t(frame[at + 19] & 15u);
    t.abr_bitrate = frame[at + 20];
    const uint32_t dp = be_at(frame, at + 21, 3);
    t.delay = uint16_t(dp >> 12);
    t.padding = uint16_t(dp & 0xFFFu);
    const unsigned misc = frame[at + 24];
    t.noise_shaping = uint8_t(misc & 3u);
    t.stereo_mode = uint8_t((misc >> 2) & 7u);
    t.unwise = (misc & 0x20u) != 0;
    constexpr std::array<uint32_t, 4> source_rates{{0, 44100, 48000, 1}};
    t.source_sample_rate = source_rates[misc >> 6];
    t.mp3_gain = int8_t((frame[at + 25] & 0x80u) ? -int(frame[at + 25] & 0x7Fu) : int(frame[at + 25] & 0x7Fu));
    const uint32_t preset = be_at(frame, at + 26, 2);
    t.surround = uint8_t((preset >> 11) & 7u);
    t.preset = uint16_t(preset & 0x7FFu);
    t.music_length = be_at(frame, at + 28, 4);
    t.music_crc = uint16_t(be_at(frame, at + 32, 2));
    t.tag_crc = uint16_t(be_at(frame, at + 34, 2));
    t.crc_ok = detail::crc16_of(frame.subview(0, at + 34)) == t.tag_crc;
    return out;
}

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

namespace detail {
constexpr size_t vbri_offset = 36;      // from the frame's start, whatever the mode
constexpr size_t vbri_bytes = 26;       // before the table of contents
}

// The VBRI header that a frame holds 32 bytes behind its header.  A table
// of contents that the frame cannot hold is left empty.
inline std::optional<vbri_header> parse_vbri(byte_view frame) {
    std::optional<vbri_header> out;
    const size_t at = detail::vbri_offset;
    if (!spells(frame, at, "VBRI") || !fits(frame, at, detail::vbri_bytes)) return out;
    vbri_header &v = out.emplace();
    v.version = uint16_t(be_at(frame, at + 4, 2));
    v.delay = uint16_t(be_at(frame, at + 6, 2));
    v.quality = uint16_t(be_at(frame, at + 8, 2));
    v.bytes = be_at(frame, at + 10, 4);
    v.frames = be_at(frame, at + 14, 4);
    const size_t entries = be_at(frame, at + 18, 2);
    v.toc_scale = uint16_t(be_at(frame, at + 20, 2));
    v.toc_entry_bytes = uint16_t(be_at(frame, at + 22, 2));
    v.toc_frames = uint16_t(be_at(frame, at + 24, 2));
    const size_t width = v.toc_entry_bytes;
    if (width >= 1 && width <= 4 && fits(frame, at + detail::vbri_bytes, entries * width)) {
        v.toc.reserve(entries);
        for (size_t i = 0; i < entries; ++i)
            v.toc.push_back(be_at(frame, at + detail::vbri_bytes + i * width, width));
    }
    return out;
}

// The format's numbers, checked where a wrong entry would show.
namespace detail {
constexpr uint32_t check_length(unsigned ver, unsigned layer, unsigned rate_kbps, uint32_t sr, bool pad) {
    const unsigned spf = tables::samples_per_frame[ver][layer - 1];
    const unsigned slot = layer == 1 ? 4 : 1;
    return (spf / 8 / slot * rate_kbps * 1000 / sr + (pad ? 1 : 0)) * slot;
}
static_assert(check_length(0, 3, 128, 44100, false) == 417 && check_length(0, 3, 128, 44100, true) == 418,
              "MPEG-1 layer III at 128 kb/s and 44.1 kHz: 417 bytes, 418 padded");
static_assert(check_length(1, 3, 64, 22050, false) == 208, "MPEG-2 layer III: 72 bytes per kb/s over kHz");
static_assert(check_length(2, 3, 8, 8000, false) == 72, "MPEG-2.5 layer III at its lowest");
static_assert(check_length(0, 1, 32, 48000, true) == 32 + 4, "layer I counts slots of four bytes");
static_assert(check_length(0, 2, 384, 32000, false) == 1728, "MPEG-1 layer II at its highest");
static_assert(check_length(1, 2, 160, 8000, false) == 2880, "MPEG-2 layer II keeps 1152 samples");
}  // namespace detail

}  // namespace mpeg
}  // namespace zorid3

#endif  // ZORID3_MPEG_HPP
