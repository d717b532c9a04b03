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
// The sink is erased at the boundary (sink_ref): one call through its table
// per value.  Part of the C++ layer of zorid3tag (zorid3tag.hpp includes every
// header of this folder); the walk is in the layer's library (src/describe.cpp).
#ifndef ZORID3_DESCRIBE_HPP
#define ZORID3_DESCRIBE_HPP

#include "audio.hpp"
#include "bytes.hpp"
#include "findings.hpp"
#include "kinds.hpp"
#include "reader.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace zorid3 {

// The name of a packing in the frame objects; null for none.
const char *packing_name(packing p) noexcept;

// How a frame's list of sizes was read.
constexpr const char *sizes_name(frame_sizes s) noexcept { return s == frame_sizes::plain ? "plain" : "synchsafe"; }

// An identifier as stored: four characters (three for ID3v2.2), each byte
// as the Latin-1 character it is, in UTF-8.
std::string id_text(frame_id id, unsigned major);

namespace detail {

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

// The optional members of a sink, null where it has none.
template <class Sink>
constexpr void (*big_number_of() noexcept)(void *, std::string_view) {
    if constexpr (has_big_number<Sink>::value) return [](void *p, std::string_view v) { static_cast<Sink *>(p)->big_number(v); };
    else return nullptr;
}
template <class Sink>
constexpr void (*picture_of() noexcept)(void *, byte_view) {
    if constexpr (has_picture<Sink>::value) return [](void *p, byte_view v) { static_cast<Sink *>(p)->picture(v); };
    else return nullptr;
}

}  // namespace detail

// A sink as the describing functions take it: its members behind a table of
// functions, so that what they write is compiled once, in the layer.
struct sink_ref {
    struct table {
        void (*key)(void *sink, std::string_view name);
        void (*text)(void *sink, std::string_view utf8);
        void (*number)(void *sink, uint64_t n);
        void (*real)(void *sink, double d);
        void (*boolean)(void *sink, bool b);
        void (*bytes)(void *sink, byte_view b);
        void (*begin_array)(void *sink);
        void (*end_array)(void *sink);
        void (*begin_object)(void *sink);
        void (*end_object)(void *sink);
        void (*big_number)(void *sink, std::string_view digits);  // null: none
        void (*picture)(void *sink, byte_view b);                 // null: none
    };
    const table *members;
    void *sink;

    // The table of a Sink type, and a sink_ref to `s`.
    template <class Sink>
    static sink_ref of(Sink &s) noexcept {
        static constexpr table t{
            [](void *p, std::string_view v) { static_cast<Sink *>(p)->key(v); },
            [](void *p, std::string_view v) { static_cast<Sink *>(p)->text(v); },
            [](void *p, uint64_t v) { static_cast<Sink *>(p)->number(v); },
            [](void *p, double v) { static_cast<Sink *>(p)->real(v); },
            [](void *p, bool v) { static_cast<Sink *>(p)->boolean(v); },
            [](void *p, byte_view v) { static_cast<Sink *>(p)->bytes(v); },
            [](void *p) { static_cast<Sink *>(p)->begin_array(); },
            [](void *p) { static_cast<Sink *>(p)->end_array(); },
            [](void *p) { static_cast<Sink *>(p)->begin_object(); },
            [](void *p) { static_cast<Sink *>(p)->end_object(); },
            detail::big_number_of<Sink>(),
            detail::picture_of<Sink>(),
        };
        return sink_ref{&t, &s};
    }
};

// The frame's object: {"id", "stored_id" (when it differs), "flags", "size",
// what the walk undid, "cut_short", "damaged", "findings", the fields}.
void describe_frame(sink_ref sink, const decoded_frame &d);
template <class Sink>
void describe_frame(Sink &sink, const decoded_frame &d) {
    describe_frame(sink_ref::of(sink), d);
}

// The audio's object: "version", "layer", "sample_rate", "channels",
// "channel_mode", "bitrate", "bitrate_mode", "samples", "length_seconds",
// "frames", "audio_offset", "audio_bytes", "vbr_header" (null for none),
// "encoder" (null for none), "encoder_delay", "encoder_padding",
// "replay_gain" (track_gain, track_peak, album_gain, album_peak; null each
// where unknown), "estimated" and "findings" (always there).
void describe_audio(sink_ref sink, const audio_properties &a);
template <class Sink>
void describe_audio(Sink &sink, const audio_properties &a) {
    describe_audio(sink_ref::of(sink), a);
}

// A tag's members before its frames: "version", "flags", "length",
// "truncated", "extended_header", "unsynchronised", "sizes", "findings".
void describe_tag(sink_ref sink, const tag_info &t);
template <class Sink>
void describe_tag(Sink &sink, const tag_info &t) {
    describe_tag(sink_ref::of(sink), t);
}

namespace detail {

// The member "findings", when there are any (an object's, for writers that
// add it to objects of their own).
void describe_findings(sink_ref sink, finding_set findings);
template <class Sink>
void describe_findings(Sink &sink, finding_set findings) {
    describe_findings(sink_ref::of(sink), findings);
}

}  // namespace detail

}  // namespace zorid3

#endif  // ZORID3_DESCRIBE_HPP
