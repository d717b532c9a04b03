// mpeg_frames.hpp: the numbers of the MPEG format that the layer's audio and
// MPEG units share beyond zorid3/mpeg.hpp.  Not installed.
#ifndef ZORID3_SRC_MPEG_FRAMES_HPP
#define ZORID3_SRC_MPEG_FRAMES_HPP

#include "zorid3/mpeg.hpp"

namespace zorid3 {
namespace mpeg {

namespace tables {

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

namespace detail {
constexpr size_t vbri_offset = 36;      // from the frame's start, whatever the mode
constexpr size_t vbri_bytes = 26;       // before the table of contents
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

#endif  // ZORID3_SRC_MPEG_FRAMES_HPP
