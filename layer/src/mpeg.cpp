// The headers encoders put in an MPEG stream's first frame (zorid3/mpeg.hpp):
// Xing, Info and the LAME extension, VBRI.
#include "mpeg_frames.hpp"

namespace zorid3 {
namespace mpeg {

std::string_view channel_mode_name(channel_mode m) noexcept {
    switch (m) {
    case channel_mode::stereo: return "stereo";
    case channel_mode::joint_stereo: return "joint stereo";
    case channel_mode::dual_channel: return "dual channel";
    case channel_mode::mono: return "mono";
    }
    return "";
}

std::optional<xing_header> parse_xing(byte_view frame, const frame_header &h) noexcept {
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
size_t lame_offset(const xing_header &x) noexcept {
    size_t p = x.offset + 8;
    if (x.flags & xing_flags::frames) p += 4;
    if (x.flags & xing_flags::bytes) p += 4;
    if (x.flags & xing_flags::toc) p += 100;
    if (x.flags & xing_flags::quality) p += 4;
    return p;
}
std::optional<lame_tag> parse_lame(byte_view frame, const xing_header &x) noexcept {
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

std::optional<vbri_header> parse_vbri(byte_view frame) {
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

}  // namespace mpeg
}  // namespace zorid3
