// A decoded frame, the audio and a tag as named values (zorid3/describe.hpp).
#include "describe_names.hpp"
#include "zorid3/describe.hpp"
#include "zorid3/records.hpp"

#include <limits>
#include <optional>

namespace zorid3 {

// The name of a packing in the frame objects; null for none.
const char *packing_name(packing p) noexcept {
    switch (p) {
        case packing::none: return nullptr;
        case packing::inflated: return "inflated";
        case packing::damaged: return "damaged";
        case packing::no_inflater: return "compressed";
        case packing::over_cap: return "too_large";
        case packing::encrypted: return "encrypted";
        case packing::over_budget: return "over_budget";
    }
    return nullptr;
}


// An identifier as stored: four characters (three for ID3v2.2), each byte
// as the Latin-1 character it is, in UTF-8.
std::string id_text(frame_id id, unsigned major) {
    std::string s;
    const int n = major <= 2 ? 3 : 4;
    for (int i = n - 1; i >= 0; --i) {
        const unsigned char b = static_cast<unsigned char>(id.value() >> (8 * i));
        if (b < 0x80) {
            s += static_cast<char>(b);
        } else {
            s += static_cast<char>(0xC0 | (b >> 6));
            s += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return s;
}

namespace detail {

constexpr uint64_t exact_in_double = uint64_t(1) << 53;



// The findings as an array of their phrases.
template <class Sink>
void write_finding_list(Sink &sink, finding_set findings) {
    sink.begin_array();
    findings.each([&](finding f) { sink.text(finding_name(f)); });
    sink.end_array();
}

// The member "findings", when there are any.
template <class Sink>
void write_findings(Sink &sink, finding_set findings) {
    if (findings.empty()) return;
    sink.key("findings");
    write_finding_list(sink, findings);
}

template <class Sink>
void write_texts(Sink &sink, const text_list &texts) {
    sink.begin_array();
    for (std::string_view t : texts) sink.text(t);
    sink.end_array();
}

template <class Sink>
void write_field(Sink &sink, const decoded_frame &d, const field_value &v);

}  // namespace detail

// The frame's object: {"id", "stored_id" (when it differs), "flags", "size",
// what the walk undid, "cut_short", "damaged", "findings", the fields}.
namespace detail {

template <class Sink>
void write_frame(Sink &sink, const decoded_frame &d) {
    const raw_frame &f = d.frame;
    sink.begin_object();
    sink.key("id");
    sink.text(id_text(f.id, f.id == f.stored_id ? f.major : 4));
    if (f.id != f.stored_id) {
        sink.key("stored_id");
        sink.text(id_text(f.stored_id, f.major));
    }
    sink.key("flags");
    sink.number(f.flags);
    sink.key("size");
    sink.number(f.size);
    if (f.unsynchronised) {
        sink.key("unsynchronised");
        sink.boolean(true);
    }
    if (const char *p = packing_name(f.pack)) {
        sink.key("packing");
        sink.text(p);
    }
    if (f.group >= 0) {
        sink.key("group");
        sink.number(uint64_t(f.group));
    }
    if (f.encryption_method >= 0) {
        sink.key("encryption_method");
        sink.number(uint64_t(f.encryption_method));
    }
    if (f.data_length >= 0) {
        sink.key("data_length");
        sink.number(uint64_t(f.data_length));
    }
    if (f.cut_short) {
        sink.key("cut_short");
        sink.boolean(true);
    }
    if (d.damaged) {
        sink.key("damaged");
        sink.boolean(true);
    }
    detail::write_findings(sink, f.findings);
    // What could not be decoded is of the unknown kind, its bytes its data field.
    for (const field_value &v : d.fields) detail::write_field(sink, d, v);
    sink.end_object();
}

// The audio's object: "version", "layer", "sample_rate", "channels",
// "channel_mode", "bitrate", "bitrate_mode", "samples", "length_seconds",
// "frames", "audio_offset", "audio_bytes", "vbr_header" (null for none),
// "encoder" (null for none), "encoder_delay", "encoder_padding",
// "replay_gain" (track_gain, track_peak, album_gain, album_peak; null each
// where unknown), "estimated" and "findings" (always there).
template <class Sink>
void write_audio(Sink &sink, const audio_properties &a) {
    const auto null = [&sink] { sink.real(std::numeric_limits<double>::quiet_NaN()); };  // the sink's "none"
    const auto number_or_null = [&](const std::optional<double> &v) {
        if (v) sink.real(*v);
        else null();
    };
    sink.begin_object();
    sink.key("version");
    sink.text(mpeg::version_number(a.version));
    sink.key("layer");
    sink.number(a.layer);
    sink.key("sample_rate");
    sink.number(a.sample_rate);
    sink.key("channels");
    sink.number(a.channels);
    sink.key("channel_mode");
    sink.text(mpeg::channel_mode_name(a.channel_mode));
    sink.key("bitrate");
    sink.number(a.bitrate);
    sink.key("bitrate_mode");
    sink.text(bitrate_mode_name(a.bitrate_mode));
    sink.key("samples");
    sink.number(a.samples);
    sink.key("length_seconds");
    sink.real(a.length_seconds());
    sink.key("frames");
    sink.number(a.frames);
    sink.key("audio_offset");
    sink.number(a.audio_offset);
    sink.key("audio_bytes");
    sink.number(a.audio_bytes);
    sink.key("vbr_header");
    if (a.vbr_header == vbr_header::none) null();
    else sink.text(vbr_header_name(a.vbr_header));
    sink.key("encoder");
    if (a.encoder().empty()) null();
    else sink.text(a.encoder());
    sink.key("encoder_delay");
    sink.number(a.encoder_delay);
    sink.key("encoder_padding");
    sink.number(a.encoder_padding);
    sink.key("replay_gain");
    sink.begin_object();
    sink.key("track_gain");
    number_or_null(a.gain.track_gain);
    sink.key("track_peak");
    number_or_null(a.gain.track_peak);
    sink.key("album_gain");
    number_or_null(a.gain.album_gain);
    sink.key("album_peak");
    number_or_null(a.gain.album_peak);
    sink.end_object();
    sink.key("estimated");
    sink.boolean(a.estimated);
    sink.key("findings");  // always there
    detail::write_finding_list(sink, a.findings);
    sink.end_object();
}

// A tag's members before its frames: "version", "flags", "length",
// "truncated", "extended_header", "unsynchronised", "sizes", "findings".
template <class Sink>
void write_tag(Sink &sink, const tag_info &t) {
    sink.key("version");
    const char version[] = {'2', '.', char('0' + t.stored_major % 10), '.', char('0' + t.revision % 10)};
    if (t.stored_major < 10 && t.revision < 10) sink.text(std::string_view(version, sizeof version));
    else sink.text("2." + std::to_string(t.stored_major) + "." + std::to_string(t.revision));
    sink.key("flags");
    sink.number(t.flags);
    sink.key("length");
    sink.number(t.length);
    sink.key("truncated");
    sink.boolean(t.truncated);
    sink.key("extended_header");
    sink.number(t.extended_header);
    sink.key("unsynchronised");
    sink.boolean(t.unsynchronised);
    sink.key("sizes");
    sink.text(sizes_name(t.sizes));
    detail::write_findings(sink, t.findings);
}



// One field, by its form, under its description's name.
template <class Sink>
void write_field(Sink &sink, const decoded_frame &d, const field_value &v) {
    if (v.field == nullptr || !v.present) return;
    const std::string_view name = v.field->name;
    const std::string_view first = v.texts.empty() ? std::string_view() : v.texts.front();
    switch (v.field->form) {
        case field_form::encoding:
        case field_form::integer:
            sink.key(name);
            sink.number(v.number);
            if (name == "picture_type") {
                if (const char *n = picture_type_name(uint32_t(v.number))) {
                    sink.key("picture_type_name");
                    sink.text(n);
                }
            }
            break;
        case field_form::text:
        case field_form::text_to_end:
        case field_form::latin1:
        case field_form::latin1_to_end:
        case field_form::fixed_latin1:
        case field_form::frame_ref:
            sink.key(name);
            if (v.field->form == field_form::fixed_latin1 && d.kind != nullptr &&
                d.kind->kind == frame_kind::picture) {
                // An ID3v2.2 picture's format: the MIME type it stands for
                // (as stored when it names none), the format as stored beside it.
                const std::string_view mime = image_format_mime(first);
                sink.text(mime.empty() ? first : mime);
                sink.key("image_format");
            }
            sink.text(first);
            break;
        case field_form::text_values:
        case field_form::child_ids:
            sink.key(name);
            write_texts(sink, v.texts);
            break;
        case field_form::counter:
            sink.key(name);
            if (sink.has_big_number()) {
                if (!v.big_number.empty()) sink.big_number(v.big_number);
                else sink.number(v.number);
            } else {
                if (!v.big_number.empty()) sink.text(v.big_number);
                else if (v.number > exact_in_double) sink.text(std::to_string(v.number));
                else sink.number(v.number);
            }
            break;
        case field_form::bytes:
            // A picture's size, not its bytes; other data as bytes.
            if (d.kind != nullptr && d.kind->kind == frame_kind::picture) {
                sink.key("picture_length");
                sink.number(v.bytes.size());
                if (sink.has_picture()) sink.picture(v.bytes);
            } else {
                sink.key(name);
                sink.bytes(v.bytes);
            }
            break;
        case field_form::toc_flags:
            sink.key("top_level");
            sink.boolean((v.number & 0x02) != 0);
            sink.key("ordered");
            sink.boolean((v.number & 0x01) != 0);
            break;
        case field_form::people:
            sink.key(name);
            sink.begin_array();
            for (const auto &p : v.people) {
                sink.begin_array();
                sink.text(p.first);
                sink.text(p.second);
                sink.end_array();
            }
            sink.end_array();
            break;
        case field_form::channels:
            sink.key(name);
            sink.begin_array();
            for (const channel &c : v.channels) {
                sink.begin_object();
                sink.key("type");
                sink.number(c.type);
                sink.key("gain");
                sink.real(c.gain);
                sink.key("peak");
                sink.real(c.peak);
                sink.end_object();
            }
            sink.end_array();
            break;
        case field_form::sync_lines:
            sink.key(name);
            sink.begin_array();
            for (const sync_line &l : v.lines) {
                sink.begin_object();
                sink.key("text");
                sink.text(l.text);
                sink.key("time");
                sink.number(l.time);
                sink.end_object();
            }
            sink.end_array();
            break;
        case field_form::volume_values:
        case field_form::index_points:
            sink.key(name);
            sink.begin_array();
            for (uint64_t n : v.numbers) sink.number(n);
            sink.end_array();
            break;
        case field_form::events:
            sink.key(name);
            sink.begin_array();
            for (const event &e : v.events) {
                sink.begin_object();
                sink.key("type");
                sink.number(e.type);
                sink.key("time");
                sink.number(e.time);
                sink.end_object();
            }
            sink.end_array();
            break;
        case field_form::adjustments:
            sink.key(name);
            sink.begin_array();
            for (const adjustment &a : v.adjustments) {
                sink.begin_object();
                sink.key("frequency");
                sink.real(a.frequency);
                sink.key("gain");
                sink.real(a.gain);
                sink.end_object();
            }
            sink.end_array();
            break;
        case field_form::frames:
            sink.key(name);
            sink.begin_array();
            for (const decoded_frame &e : v.frames) write_frame(sink, e);
            sink.end_array();
            break;
    }
}




}  // namespace detail

namespace detail {

// The erased sink as the walk writes to it.
struct erased_sink {
    sink_ref r;
    void key(std::string_view v) const { r.members->key(r.sink, v); }
    void text(std::string_view v) const { r.members->text(r.sink, v); }
    void number(uint64_t v) const { r.members->number(r.sink, v); }
    void real(double v) const { r.members->real(r.sink, v); }
    void boolean(bool v) const { r.members->boolean(r.sink, v); }
    void bytes(byte_view v) const { r.members->bytes(r.sink, v); }
    void begin_array() const { r.members->begin_array(r.sink); }
    void end_array() const { r.members->end_array(r.sink); }
    void begin_object() const { r.members->begin_object(r.sink); }
    void end_object() const { r.members->end_object(r.sink); }
    bool has_big_number() const { return r.members->big_number != nullptr; }
    void big_number(std::string_view v) const { r.members->big_number(r.sink, v); }
    bool has_picture() const { return r.members->picture != nullptr; }
    void picture(byte_view v) const { r.members->picture(r.sink, v); }
};

}  // namespace detail

void describe_frame(sink_ref sink, const decoded_frame &d) {
    const detail::erased_sink s{sink};
    detail::write_frame(s, d);
}
void describe_audio(sink_ref sink, const audio_properties &a) {
    const detail::erased_sink s{sink};
    detail::write_audio(s, a);
}
void describe_tag(sink_ref sink, const tag_info &t) {
    const detail::erased_sink s{sink};
    detail::write_tag(s, t);
}

void detail::describe_findings(sink_ref sink, finding_set findings) {
    const erased_sink s{sink};
    write_findings(s, findings);
}

}  // namespace zorid3
