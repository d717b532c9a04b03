// zorid3/describe.hpp: a decoded frame as a tree of named values, for the
// writers of JSON and of other languages' objects.
//
// describe_frame walks a frame's kind description (kinds.hpp) and hands a
// sink each member of the frame's object in order: its identifiers, flags
// and what the walk undid, then each field under its name, by its form.
// zorid3-dump's JSON writer and the Python package's dictionaries are two
// sinks of this one walk, so a field is named and shaped in one place.
//
// A sink has these members (std::string_view for names and texts):
//   void key(std::string_view name);       the next member's name (ASCII letters, digits and '_')
//   void text(std::string_view utf8);      a string
//   void number(uint64_t n);               an integer
//   void real(double d);                   a number that need not be whole (not finite: null,
//                                          which is how the audio says "none")
//   void boolean(bool b);
//   void bytes(byte_view b);               bytes (JSON: base64)
//   void begin_array(); void end_array();
//   void begin_object(); void end_object();
// Counts beyond what a double holds exactly (2^53) are given as text, as
// are counts above 64 bits (decimal digits), so that no reader loses digits.
// Two members are optional, for a sink whose language has more to hold them:
//   void big_number(std::string_view digits);  a count of any size, in decimal digits: every
//                                          count comes as number() or as this, never as text
//   void picture(byte_view b);             a picture's bytes, beside its "picture_length"
// Part of the header-only C++ layer of zorid3tag (zorid3tag.hpp includes every
// header of this folder).
#ifndef ZORID3_DESCRIBE_HPP
#define ZORID3_DESCRIBE_HPP

#include "audio.hpp"
#include "bytes.hpp"
#include "findings.hpp"
#include "kinds.hpp"
#include "reader.hpp"
#include "records.hpp"
#include "text.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace zorid3 {

// The name of a packing in the frame objects; null for none.
constexpr const char *packing_name(packing p) noexcept {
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

// How a frame's list of sizes was read.
constexpr const char *sizes_name(frame_sizes s) noexcept { return s == frame_sizes::plain ? "plain" : "synchsafe"; }

// An identifier as stored: four characters (three for ID3v2.2), each byte
// as the Latin-1 character it is, in UTF-8.
inline std::string id_text(frame_id id, unsigned major) {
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

// Whether a sink has the optional members.
template <class Sink, class = void>
struct has_big_number : std::false_type {};
template <class Sink>
struct has_big_number<Sink, std::void_t<decltype(std::declval<Sink &>().big_number(std::string_view()))>>
    : std::true_type {};
template <class Sink, class = void>
struct has_picture : std::false_type {};
template <class Sink>
struct has_picture<Sink, std::void_t<decltype(std::declval<Sink &>().picture(byte_view()))>> : std::true_type {};

// The members describe_frame writes before the fields, and those
// describe_field adds: no field of any kind is named as one of them.
inline constexpr std::string_view frame_members[] = {
    "id",      "stored_id", "flags",    "size",     "unsynchronised",    "packing",        "group",     "encryption_method",
    "data_length", "cut_short", "damaged", "findings", "picture_type_name", "picture_length", "image_format",
    "top_level", "ordered"};
constexpr bool names_apart() {
    for (const kind_row &r : kind_rows) {
        for (const kind_spec *k : {&r.desc, &r.v22}) {
            for (size_t i = 0; i < k->count; ++i) {
                for (std::string_view m : frame_members)
                    if (m == k->fields[i].name) return false;
            }
        }
    }
    return true;
}
static_assert(names_apart(), "a field's name is not one of the frame's own members");

// The findings as an array of their phrases.
template <class Sink>
void describe_finding_list(Sink &sink, finding_set findings) {
    sink.begin_array();
    findings.each([&](finding f) { sink.text(finding_name(f)); });
    sink.end_array();
}

// The member "findings", when there are any.
template <class Sink>
void describe_findings(Sink &sink, finding_set findings) {
    if (findings.empty()) return;
    sink.key("findings");
    describe_finding_list(sink, findings);
}

template <class Sink>
void describe_texts(Sink &sink, const text_list &texts) {
    sink.begin_array();
    for (std::string_view t : texts) sink.text(t);
    sink.end_array();
}

template <class Sink>
void describe_field(Sink &sink, const decoded_frame &d, const field_value &v);

}  // namespace detail

// The frame's object: {"id", "stored_id" (when it differs), "flags", "size",
// what the walk undid, "cut_short", "damaged", "findings", the fields}.
template <class Sink>
void describe_frame(Sink &sink, const decoded_frame &d) {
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
    detail::describe_findings(sink, f.findings);
    // What could not be decoded is of the unknown kind, its bytes its data field.
    for (const field_value &v : d.fields) detail::describe_field(sink, d, v);
    sink.end_object();
}

// The audio's object: "version", "layer", "sample_rate", "channels",
// "channel_mode", "bitrate", "bitrate_mode", "samples", "length_seconds",
// "frames", "audio_offset", "audio_bytes", "vbr_header" (null for none),
// "encoder" (null for none), "encoder_delay", "encoder_padding",
// "replay_gain" (track_gain, track_peak, album_gain, album_peak; null each
// where unknown), "estimated" and "findings" (always there).
template <class Sink>
void describe_audio(Sink &sink, const audio_properties &a) {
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
    detail::describe_finding_list(sink, a.findings);
    sink.end_object();
}

// A tag's members before its frames: "version", "flags", "length",
// "truncated", "extended_header", "unsynchronised", "sizes", "findings".
template <class Sink>
void describe_tag(Sink &sink, const tag_info &t) {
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
    detail::describe_findings(sink, t.findings);
}

namespace detail {

// One field, by its form, under its description's name.
template <class Sink>
void describe_field(Sink &sink, const decoded_frame &d, const field_value &v) {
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
            describe_texts(sink, v.texts);
            break;
        case field_form::counter:
            sink.key(name);
            if constexpr (has_big_number<Sink>::value) {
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
                if constexpr (has_picture<Sink>::value) sink.picture(v.bytes);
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
            for (const decoded_frame &e : v.frames) describe_frame(sink, e);
            sink.end_array();
            break;
    }
}

}  // namespace detail

}  // namespace zorid3

#endif  // ZORID3_DESCRIBE_HPP
