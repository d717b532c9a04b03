// The audio of a file (zorid3/audio.hpp), as the listing's line and the
// JSON "audio" object show it.
#include <charconv>

#include "dump.h"

namespace dump {

namespace {

void put_double(std::string &out, double v) {
    char buf[32];
    const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void put_double_or_null(std::string &out, const std::optional<double> &v) {
    if (v) put_double(out, *v);
    else out += "null";
}

// "44.1", "48", "22.05", "11.025": kHz without trailing zeros.
void put_khz(std::string &out, uint32_t hz) {
    put(out, hz / 1000);
    uint32_t rest = hz % 1000;
    if (rest == 0) return;
    out += '.';
    unsigned digits = 3;
    while (rest % 10 == 0) {
        rest /= 10;
        --digits;
    }
    char buf[4] = {'0', '0', '0', '\0'};
    for (unsigned i = digits; i > 0; --i) {
        buf[i - 1] = char('0' + rest % 10);
        rest /= 10;
    }
    out.append(buf, digits);
}

// "3:45.120", "1:02:03.004".
void put_length(std::string &out, uint64_t ms) {
    const uint64_t s = ms / 1000, h = s / 3600, m = (s / 60) % 60, sec = s % 60, frac = ms % 1000;
    if (h != 0) put(out, h, ':', char('0' + m / 10), char('0' + m % 10), ':');
    else put(out, m, ':');
    put(out, char('0' + sec / 10), char('0' + sec % 10), '.', char('0' + frac / 100), char('0' + frac / 10 % 10),
        char('0' + frac % 10));
}

constexpr std::string_view layer_names[] = {"", "I", "II", "III"};

}  // namespace

void put_audio_line(std::string &out, const zorid3::audio_properties &a) {
    put(out, "  ", zorid3::mpeg::version_name(a.version), " Layer ", layer_names[a.layer & 3u], ", ");
    put_khz(out, a.sample_rate);
    put(out, " kHz, ", zorid3::mpeg::channel_mode_name(a.channel_mode), ", ", (a.bitrate + 500) / 1000, " kb/s");
    if (a.bitrate_mode != zorid3::bitrate_mode::unknown) put(out, ' ', zorid3::bitrate_mode_name(a.bitrate_mode));
    const std::string_view enc = a.encoder();
    if (!enc.empty() || a.vbr_header != zorid3::vbr_header::none) {
        out += " (";
        if (!enc.empty()) put_terminal(out, enc);
        if (!enc.empty() && a.vbr_header != zorid3::vbr_header::none) out += ", ";
        if (a.vbr_header != zorid3::vbr_header::none) out += zorid3::vbr_header_name(a.vbr_header);
        out += ')';
    }
    out += ", ";
    if (a.estimated) out += "about ";
    put_length(out, a.length_ms());
    a.findings.each([&](zorid3::finding f) { put(out, "; ", zorid3::finding_name(f)); });
    out += '\n';
}

void put_audio_json(std::string &out, const std::optional<zorid3::audio_properties> &audio) {
    out += ",\"audio\":";
    if (!audio) {
        out += "null";
        return;
    }
    const zorid3::audio_properties &a = *audio;
    out += "{\"version\":";
    put_string(out, zorid3::mpeg::version_number(a.version));
    put(out, ",\"layer\":", a.layer, ",\"sample_rate\":", a.sample_rate, ",\"channels\":", a.channels,
        ",\"channel_mode\":");
    put_string(out, zorid3::mpeg::channel_mode_name(a.channel_mode));
    put(out, ",\"bitrate\":", a.bitrate, ",\"bitrate_mode\":");
    put_string(out, zorid3::bitrate_mode_name(a.bitrate_mode));
    put(out, ",\"samples\":", a.samples, ",\"length_seconds\":");
    put_double(out, a.length_seconds());
    put(out, ",\"frames\":", a.frames, ",\"audio_offset\":", a.audio_offset, ",\"audio_bytes\":", a.audio_bytes,
        ",\"vbr_header\":");
    if (a.vbr_header == zorid3::vbr_header::none) out += "null";
    else put_string(out, zorid3::vbr_header_name(a.vbr_header));
    out += ",\"encoder\":";
    if (a.encoder().empty()) out += "null";
    else put_string(out, a.encoder());
    put(out, ",\"encoder_delay\":", a.encoder_delay, ",\"encoder_padding\":", a.encoder_padding,
        ",\"replay_gain\":{\"track_gain\":");
    put_double_or_null(out, a.gain.track_gain);
    out += ",\"track_peak\":";
    put_double_or_null(out, a.gain.track_peak);
    out += ",\"album_gain\":";
    put_double_or_null(out, a.gain.album_gain);
    out += ",\"album_peak\":";
    put_double_or_null(out, a.gain.album_peak);
    out += "},\"estimated\":";
    out += a.estimated ? "true" : "false";
    out += ",\"findings\":[";
    bool first = true;
    a.findings.each([&](zorid3::finding f) {
        if (!first) out += ',';
        first = false;
        put_string(out, zorid3::finding_name(f));
    });
    out += "]}";
}

}  // namespace dump
