// The audio of a file (zorid3/audio.hpp), as the listing's line and the
// JSON "audio" object show it.
#include <charconv>

#include "dump.h"

namespace dump {

namespace {

// The layer number is the index, so entry 0 is empty; the mask with 3 at the lookup keeps it
// inside the four entries.
constexpr std::string_view layer_names[] = {"", "I", "II", "III"};

}  // namespace

// Only the text up to the closing parenthesis is cached; the length, the "about" and the findings
// differ between files of one kind and are appended on each call.
void put_audio_line(std::string &out, const zorid3::audio_properties &a, audio_line_cache &cache) {
    // Everything before the length, made once for each kind of stream: a
    // collection holds few of them.
    const std::string_view enc = a.encoder();
    const bool header = a.vbr_header != zorid3::vbr_header::none;
    const uint32_t kbps = (a.bitrate + 500) / 1000;
    // Each field has its own bits: header 0-2, bitrate mode 3-5, channel mode 6-7, layer 8-9,
    // version 10-11, kb/s from 12, sample rate from 32. A value too wide for its place would let
    // different streams share a key.
    const uint64_t key = uint64_t(a.sample_rate) << 32 | uint64_t(kbps) << 12 | uint64_t(a.version) << 10 |
                         uint64_t(a.layer) << 8 | uint64_t(a.channel_mode) << 6 | uint64_t(a.bitrate_mode) << 3 |
                         uint64_t(a.vbr_header);
    // The empty check covers a new cache, whose key of 0 proves nothing.
    if (cache.key != key || cache.encoder != enc || cache.start.empty()) {
        cache.key = key;
        cache.encoder.assign(enc.data(), enc.size());
        std::string &line = cache.start;
        line.clear();
        put(line, "  ", zorid3::mpeg::version_name(a.version), " Layer ", layer_names[a.layer & 3u], ", ",
            a.sample_rate / 1000);
        // "44.1", "48", "22.05", "11.025": kHz without trailing zeros.
        if (uint32_t rest = a.sample_rate % 1000) {
            // 22050 leaves 50, giving ".050" and then ".05"; a nonzero rest guarantees a digit
            // that stops the trimming.
            char frac[4] = {'.', char('0' + rest / 100), char('0' + rest / 10 % 10), char('0' + rest % 10)};
            size_t n = 4;
            while (frac[n - 1] == '0') --n;
            line.append(frac, n);
        }
        put(line, " kHz, ", zorid3::mpeg::channel_mode_name(a.channel_mode), ", ", kbps, " kb/s");
        if (a.bitrate_mode != zorid3::bitrate_mode::unknown) put(line, ' ', zorid3::bitrate_mode_name(a.bitrate_mode));
        // The encoder's name is printable ASCII (the LAME extension's reader
        // takes no other).
        if (!enc.empty() || header) {
            put(line, " (", enc);
            if (!enc.empty() && header) line += ", ";
            if (header) line += zorid3::vbr_header_name(a.vbr_header);
            line += ')';
        }
    }
    out += cache.start;
    out += a.estimated ? ", about " : ", ";
    // "3:45.120", "1:02:03.004".
    const uint64_t ms = a.length_ms(), sec = ms / 1000, h = sec / 3600, m = sec / 60 % 60, s = sec % 60, f = ms % 1000;
    // 3723004 ms gives h 1, m 2, s 3, f 4: minutes are padded only behind an hour.
    if (h != 0) put(out, h, ':', char('0' + m / 10), char('0' + m % 10));
    else if (m < 10) out += char('0' + m);
    else put(out, m);
    const char tail[] = {':', char('0' + s / 10), char('0' + s % 10), '.', char('0' + f / 100), char('0' + f / 10 % 10),
                         char('0' + f % 10)};
    out.append(tail, sizeof tail);
    if (!a.findings.empty()) a.findings.each([&](zorid3::finding x) { put(out, "; ", zorid3::finding_name(x)); });
    out += '\n';
}

void put_audio_json(std::string &out, const std::optional<zorid3::audio_properties> &audio) {
    out += ",\"audio\":";
    if (!audio) {
        out += "null";
        return;
    }
    // A new writer owes no comma, so the object directly follows the colon.
    json_writer w(out);
    zorid3::describe_audio(w, *audio);
}

}  // namespace dump
