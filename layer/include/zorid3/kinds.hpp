// zorid3/kinds.hpp: frame kinds, described as data.
//
// Each kind is one row of `kind_rows`: its name, the identifiers that are of
// it, and its fields in the order they are stored, each with a name, a form
// and the form's parameter (a width).  One routine (decode) decodes any frame
// from its kind's row, and the writers (describe.hpp for the JSON and the
// Python objects, zorid3-dump's listing) walk the same fields by their forms.  docs/adding-a-frame-kind.md says where a new kind
// and a new form go.
//
// Field names are the names a writer shows.  One name means one thing in
// every kind:
// - `text`: the frame's text, one value or a list (the form says which: T***,
//   TXXX, COMM, USLT, USER);
// - `description`: a text that names the frame's value (flagged
//   describes_next when it names the field right after it);
// - `owner`: who the frame's data belongs to (an email or URL, ISO-8859-1);
// - `data`: the frame's bytes to the end;
// - `lang`, `mime`, `url`, `encoding`, `format` (a time stamp format),
//   `bits`, `offset` (to the next tag), `seller`, `price`, `group_symbol`;
// - otherwise as mutagen names them, but where its name would clash with one
//   above or with a frame's own JSON members (id, flags, size, group, ...):
//   MLLT's frames_between, COMR's received_as, EQU2's interpolation, RBUF's
//   buffer_size, GRID's and SIGN's group_symbol, and ASPI's start, length,
//   points, bits and fractions for its one-letter names.
//
// Reading rules:
// - Text fields follow the text rules (text.hpp).  A UTF-16 text without a
//   byte order mark takes the order of the frame's first text that has one.
// - A text with no terminator runs to the end of the data.  A URL ends at
//   the end of the frame, or at a zero byte some writers put behind it.
// - APIC and PIC as the library reads pictures: a UTF-16 description ends at
//   a zero unit aligned to its start; PIC has a three-letter image format.
// - WFED is a text when its first byte is an encoding byte (0 to 3), as one
//   well-known writer stores it, and a URL otherwise.
// - Counts of any length; above 64 bits, decimal digits (for counts of up to
//   256 significant bytes: no longer count is real, and converting one would
//   cost more than its length).
// - RVA2: every channel; a peak is its value over its full scale, 2^(bits-1).
// - Frames that cannot be decoded (decodable() is false: encrypted, or
//   compressed and not inflated: damaged, no inflater, over the cap or over
//   the walk's inflation budget) are damaged, of the unknown kind, their
//   bytes kept.
// - A frame whose data ends inside a field that must be there is damaged;
//   the fields before it are given.  An optional field (POPM's count, RBUF's
//   info and offset, COMR's logo) may be absent, and then so are those after.
// - Embedded frames (CHAP, CTOC) are read by embedded_walk, to
//   read_options::max_depth, and decoded one at a time as they are iterated
//   (embedded_frames), so that they cost what the frames of a tag cost.
// - ID3v2.2 frames take the kind of the ID3v2.3 identifier the reader gives
//   them; PIC and LNK have fields of their own (a three-letter image format,
//   a three-letter identifier).  CRM, which has no ID3v2.3 counterpart, is
//   of its own kind in ID3v2.2 tags only.
// Cost: time and memory linear in the frame's data, for any data.
//
// Where mutagen reads a frame differently, and why (tests/test_frames_truth.cpp
// names each case it meets):
// - It merges frames of the same kind and key (two TPE1 frames become one
//   with both values); here every frame stands on its own, as stored.
// - RVA2: it keeps the first channel only, and its peak is the value
//   left-aligned to 32 bits over 2^31 - 1, which is a little above full scale.
// - It reads an iTunes WFED (a text with an encoding byte) as an empty URL.
// - It rewrites timestamps ("2001-02-03T04:05:06" as "2001-02-03 04:05:06");
//   here a text is given as stored.
// - ETCO: it reads an event type as a signed byte (0xFD, "audio end", as -3);
//   here it is the byte.  EQU2: it sorts the adjustments by frequency and
//   keeps one per frequency; here they are as stored.
// - LNK to an ID3v2.2 frame without a later identifier: it pads the three
//   letters with a space; here they are as stored.  CRM: it decodes the frame
//   and drops it (no later identifier); here it is a frame of its own kind.
// - A fixed-width text that is not ASCII makes it drop the frame; here it is
//   ISO-8859-1.  A list (ETCO's events, EQU2's adjustments) cut inside an
//   entry: it stops before the entry; here the frame is damaged.
// Part of the header-only C++ layer of zorid3tag (zorid3tag.hpp includes every
// header of this folder).
#ifndef ZORID3_KINDS_HPP
#define ZORID3_KINDS_HPP

#include "bytes.hpp"
#include "zorid3/descriptions.hpp"
#include "zorid3/tables.hpp"
#include "reader.hpp"
#include "text.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zorid3 {

// What a frame identifier stands for, in words ("Year" for TYER), for every
// identifier the reader knows (zorid3/descriptions.hpp); empty for others.
// The identifier in the form the reader gives it (raw_frame::id): an
// ID3v2.2 one converted, CRM, which has no later counterpart, as stored.
constexpr std::string_view frame_description(frame_id id) noexcept {
    const size_t i = tables::description_index(id.value());
    return i < tables::descriptions.size() ? std::string_view(tables::descriptions[i].text) : std::string_view();
}

// One per row of kind_rows, in its order; `unknown` stays last.
enum class frame_kind : uint8_t {
    text,               // T*** but TXXX and the people lists; the iTunes GRP1, MVNM, MVIN
    user_text,          // TXXX
    url,                // W*** but WXXX
    user_url,           // WXXX
    comment,            // COMM
    lyrics,             // USLT
    synced_lyrics,      // SYLT
    picture,            // APIC, PIC
    object,             // GEOB
    unique_id,          // UFID
    private_data,       // PRIV
    popularimeter,      // POPM
    play_count,         // PCNT
    volume,             // RVA2
    volume_v23,         // RVAD (raw values)
    chapter,            // CHAP
    toc,                // CTOC
    people,             // IPLS, TIPL, TMCL
    event_timing,       // ETCO
    mpeg_lookup,        // MLLT
    tempo_codes,        // SYTC
    ownership,          // OWNE
    commercial,         // COMR
    audio_encryption,   // AENC
    encryption_method,  // ENCR
    group_id,           // GRID
    link,               // LINK
    position,           // POSS
    terms_of_use,       // USER
    signature,          // SIGN
    seek,               // SEEK
    seek_index,         // ASPI
    equalisation,       // EQU2
    reverb,             // RVRB
    buffer,             // RBUF
    podcast,            // PCST
    cd_id,              // MCDI
    encrypted_meta,     // CRM (ID3v2.2)
    unknown,            // everything else: raw bytes
};

// How a field is stored.  Forms marked "width" take the field's width.
enum class field_form : uint8_t {
    encoding,       // the text encoding byte (0 to 3)
    text,           // text in the frame's encoding, up to a terminator
    text_values,    // text in the frame's encoding to the end, split into values by the text rules
    text_to_end,    // one text in the frame's encoding to the end (USLT's)
    latin1,         // ISO-8859-1 up to a zero byte
    latin1_to_end,  // ISO-8859-1 to the end (a URL)
    fixed_latin1,   // width: that many ISO-8859-1 bytes (a language, an image format, a date)
    frame_ref,      // width: a frame identifier of that many characters; an ID3v2.2 one given as the
                    // reader gives that frame's (LNK's TT2 as TIT2), when it has a later counterpart
    integer,        // width: a big-endian unsigned integer of that many bytes (1 to 8)
    counter,        // a big-endian integer of any length to the end (PCNT, POPM)
    bytes,          // bytes to the end
    child_ids,      // CTOC: a count byte, then that many ISO-8859-1 element ids
    toc_flags,      // CTOC: top-level (0x02) and ordered (0x01) flags
    people,         // text values to the end, read as role and name pairs
    channels,       // RVA2: channels to the end
    sync_lines,     // SYLT: text and time pairs to the end
    frames,         // embedded frames to the end
    volume_values,  // RVAD: values as wide as the field before (the bits) says, to the end
    events,         // ETCO: an event type byte and a 32-bit time, to the end
    adjustments,    // EQU2: a frequency (16 bits, 1/2 Hz) and a gain (signed 16 bits, 1/512 dB), to the end
    index_points,   // ASPI: as many values as the field two before says, as wide as the field before (8 or 16 bits)
};

// What a field says beyond its form.
enum field_flag : uint8_t {
    describes_next = 1,  // a text that names the field right after it ("description = value")
    optional = 2,        // may be absent at the end of the data (then so are the fields after it)
};

struct field_spec {
    const char *name;  // what a writer calls it: "text", "description", "lang", ...
    field_form form;
    uint8_t width = 0;  // fixed_latin1, integer: bytes
    uint8_t flags = 0;  // field_flag bits

    constexpr bool has(field_flag f) const noexcept { return (flags & f) != 0; }
};

// What a frame of a kind holds: its fields, in the order they are stored.
struct kind_spec {
    frame_kind kind;
    const char *name;
    const field_spec *fields;
    size_t count;
};

// Which member of field_value holds a form's value.  Only that member of a
// field is ever filled; decode clears it, and only it, for the next frame.
enum class field_holder : uint8_t { number, texts, counter, bytes, people, channels, lines, numbers, events, adjustments, frames };

constexpr field_holder holder_of(field_form f) noexcept {
    switch (f) {
    case field_form::encoding:
    case field_form::integer:
    case field_form::toc_flags: return field_holder::number;
    case field_form::text:
    case field_form::text_values:
    case field_form::text_to_end:
    case field_form::latin1:
    case field_form::latin1_to_end:
    case field_form::fixed_latin1:
    case field_form::frame_ref:
    case field_form::child_ids: return field_holder::texts;
    case field_form::counter: return field_holder::counter;
    case field_form::bytes: return field_holder::bytes;
    case field_form::people: return field_holder::people;
    case field_form::channels: return field_holder::channels;
    case field_form::sync_lines: return field_holder::lines;
    case field_form::volume_values:
    case field_form::index_points: return field_holder::numbers;
    case field_form::events: return field_holder::events;
    case field_form::adjustments: return field_holder::adjustments;
    case field_form::frames: return field_holder::frames;
    }
    return field_holder::number;
}

// The form's name, for diagnostics and tests; null past the last form.
constexpr const char *form_name(field_form f) noexcept {
    switch (f) {
    case field_form::encoding: return "encoding";
    case field_form::text: return "text";
    case field_form::text_values: return "text_values";
    case field_form::text_to_end: return "text_to_end";
    case field_form::latin1: return "latin1";
    case field_form::latin1_to_end: return "latin1_to_end";
    case field_form::fixed_latin1: return "fixed_latin1";
    case field_form::frame_ref: return "frame_ref";
    case field_form::integer: return "integer";
    case field_form::counter: return "counter";
    case field_form::bytes: return "bytes";
    case field_form::child_ids: return "child_ids";
    case field_form::toc_flags: return "toc_flags";
    case field_form::people: return "people";
    case field_form::channels: return "channels";
    case field_form::sync_lines: return "sync_lines";
    case field_form::frames: return "frames";
    case field_form::volume_values: return "volume_values";
    case field_form::events: return "events";
    case field_form::adjustments: return "adjustments";
    case field_form::index_points: return "index_points";
    }
    return nullptr;
}

// Whether the form takes a width, and which widths it takes.
constexpr bool width_fits(field_form f, unsigned width) noexcept {
    switch (f) {
    case field_form::fixed_latin1: return width > 0;
    case field_form::frame_ref: return width == 3 || width == 4;
    case field_form::integer: return width > 0 && width <= 8;
    default: return width == 0;
    }
}

namespace detail {

using ff = field_form;

// The fields of each kind, in the order they are stored.
inline constexpr field_spec text_fields[] = {{"encoding", ff::encoding}, {"text", ff::text_values}};
inline constexpr field_spec user_text_fields[] = {
    {"encoding", ff::encoding}, {"description", ff::text, 0, describes_next}, {"text", ff::text_values}};
inline constexpr field_spec url_fields[] = {{"url", ff::latin1_to_end}};
inline constexpr field_spec user_url_fields[] = {
    {"encoding", ff::encoding}, {"description", ff::text, 0, describes_next}, {"url", ff::latin1_to_end}};
inline constexpr field_spec comment_fields[] = {{"encoding", ff::encoding},
                                                {"lang", ff::fixed_latin1, 3},
                                                {"description", ff::text, 0, describes_next},
                                                {"text", ff::text_values}};
inline constexpr field_spec lyrics_fields[] = {{"encoding", ff::encoding},
                                               {"lang", ff::fixed_latin1, 3},
                                               {"description", ff::text, 0, describes_next},
                                               {"text", ff::text_to_end}};
inline constexpr field_spec synced_lyrics_fields[] = {
    {"encoding", ff::encoding},      {"lang", ff::fixed_latin1, 3},  {"format", ff::integer, 1},
    {"content_type", ff::integer, 1}, {"description", ff::text},     {"lines", ff::sync_lines}};
inline constexpr field_spec picture_fields[] = {{"encoding", ff::encoding},
                                                {"mime", ff::latin1},
                                                {"picture_type", ff::integer, 1},
                                                {"description", ff::text},
                                                {"data", ff::bytes}};
// ID3v2.2 PIC: a three-letter image format where APIC has its MIME type.
inline constexpr field_spec pic_fields[] = {{"encoding", ff::encoding},
                                            {"mime", ff::fixed_latin1, 3},
                                            {"picture_type", ff::integer, 1},
                                            {"description", ff::text},
                                            {"data", ff::bytes}};
inline constexpr field_spec object_fields[] = {{"encoding", ff::encoding},
                                               {"mime", ff::latin1},
                                               {"filename", ff::text},
                                               {"description", ff::text},
                                               {"data", ff::bytes}};
inline constexpr field_spec owner_data_fields[] = {{"owner", ff::latin1}, {"data", ff::bytes}};  // UFID, PRIV
inline constexpr field_spec popularimeter_fields[] = {
    {"email", ff::latin1}, {"rating", ff::integer, 1}, {"count", ff::counter, 0, optional}};
inline constexpr field_spec play_count_fields[] = {{"count", ff::counter, 0, optional}};
inline constexpr field_spec volume_fields[] = {{"description", ff::latin1}, {"channels", ff::channels}};
// RVAD as stored: the increment bits (set: the value raises the volume),
// the bits of each value, then the values (right, left, peak right, peak
// left, and in ID3v2.3 the back, centre and bass channels).
inline constexpr field_spec volume_v23_fields[] = {
    {"increment", ff::integer, 1}, {"bits", ff::integer, 1}, {"values", ff::volume_values}};
inline constexpr field_spec chapter_fields[] = {{"element_id", ff::latin1},        {"start_time", ff::integer, 4},
                                                {"end_time", ff::integer, 4},      {"start_offset", ff::integer, 4},
                                                {"end_offset", ff::integer, 4},    {"frames", ff::frames}};
inline constexpr field_spec toc_fields[] = {{"element_id", ff::latin1},
                                            {"toc_flags", ff::toc_flags},
                                            {"child_ids", ff::child_ids},
                                            {"frames", ff::frames}};
inline constexpr field_spec people_fields[] = {{"encoding", ff::encoding}, {"people", ff::people}};
inline constexpr field_spec event_timing_fields[] = {{"format", ff::integer, 1}, {"events", ff::events}};
inline constexpr field_spec mpeg_lookup_fields[] = {
    {"frames_between", ff::integer, 2},      {"bytes", ff::integer, 3},   {"milliseconds", ff::integer, 3},
    {"bits_for_bytes", ff::integer, 1},      {"bits_for_milliseconds", ff::integer, 1}, {"data", ff::bytes}};
inline constexpr field_spec tempo_codes_fields[] = {{"format", ff::integer, 1}, {"data", ff::bytes}};
inline constexpr field_spec ownership_fields[] = {
    {"encoding", ff::encoding}, {"price", ff::latin1}, {"date", ff::fixed_latin1, 8}, {"seller", ff::text}};
inline constexpr field_spec commercial_fields[] = {
    {"encoding", ff::encoding},       {"price", ff::latin1},       {"valid_until", ff::fixed_latin1, 8},
    {"contact", ff::latin1},          {"received_as", ff::integer, 1}, {"seller", ff::text},
    {"description", ff::text},        {"mime", ff::latin1, 0, optional}, {"logo", ff::bytes, 0, optional}};
inline constexpr field_spec audio_encryption_fields[] = {
    {"owner", ff::latin1}, {"preview_start", ff::integer, 2}, {"preview_length", ff::integer, 2}, {"data", ff::bytes}};
inline constexpr field_spec encryption_method_fields[] = {
    {"owner", ff::latin1}, {"method", ff::integer, 1}, {"data", ff::bytes}};
inline constexpr field_spec group_id_fields[] = {
    {"owner", ff::latin1}, {"group_symbol", ff::integer, 1}, {"data", ff::bytes}};
inline constexpr field_spec link_fields[] = {{"frameid", ff::frame_ref, 4}, {"url", ff::latin1}, {"data", ff::bytes}};
// ID3v2.2 LNK: a three-letter identifier.
inline constexpr field_spec lnk_fields[] = {{"frameid", ff::frame_ref, 3}, {"url", ff::latin1}, {"data", ff::bytes}};
inline constexpr field_spec position_fields[] = {{"format", ff::integer, 1}, {"position", ff::counter}};
inline constexpr field_spec terms_of_use_fields[] = {
    {"encoding", ff::encoding}, {"lang", ff::fixed_latin1, 3}, {"text", ff::text_to_end}};
inline constexpr field_spec signature_fields[] = {{"group_symbol", ff::integer, 1}, {"sig", ff::bytes}};
inline constexpr field_spec seek_fields[] = {{"offset", ff::counter}};
inline constexpr field_spec seek_index_fields[] = {{"start", ff::integer, 4},
                                                   {"length", ff::integer, 4},
                                                   {"points", ff::integer, 2},
                                                   {"bits", ff::integer, 1},
                                                   {"fractions", ff::index_points}};
inline constexpr field_spec equalisation_fields[] = {
    {"interpolation", ff::integer, 1}, {"description", ff::latin1}, {"adjustments", ff::adjustments}};
inline constexpr field_spec reverb_fields[] = {
    {"left", ff::integer, 2},         {"right", ff::integer, 2},        {"bounce_left", ff::integer, 1},
    {"bounce_right", ff::integer, 1}, {"feedback_ltl", ff::integer, 1}, {"feedback_ltr", ff::integer, 1},
    {"feedback_rtr", ff::integer, 1}, {"feedback_rtl", ff::integer, 1}, {"premix_ltr", ff::integer, 1},
    {"premix_rtl", ff::integer, 1}};
inline constexpr field_spec buffer_fields[] = {
    {"buffer_size", ff::integer, 3}, {"info", ff::integer, 1, optional}, {"offset", ff::integer, 4, optional}};
inline constexpr field_spec podcast_fields[] = {{"value", ff::counter}};
inline constexpr field_spec data_fields[] = {{"data", ff::bytes}};  // MCDI, and the unknown kind
inline constexpr field_spec encrypted_meta_fields[] = {
    {"owner", ff::latin1}, {"description", ff::latin1}, {"data", ff::bytes}};

// The identifiers of a kind, and the first letter of those it takes by
// that letter alone (T***, W***).
struct id_list {
    std::array<frame_id, 4> ids{};
    size_t count = 0;
    char prefix = 0;
};

template <size_t... N>
ZORID3_CONSTEVAL id_list ids(const char (&...letters)[N]) noexcept {
    id_list l;
    ((l.ids[l.count++] = frame_id(letters)), ...);
    return l;
}
constexpr id_list with_prefix(char first, id_list l) noexcept {
    l.prefix = first;
    return l;
}

}  // namespace detail

// One row per kind: the kind, its name, its identifiers, its fields (and
// those of its ID3v2.2 form where they differ).
struct kind_row {
    kind_spec desc;
    detail::id_list ids;
    kind_spec v22;  // count 0: as `desc`
};

namespace detail {

template <size_t N>
constexpr kind_row row(frame_kind k, const char *name, id_list l, const field_spec (&f)[N]) noexcept {
    return kind_row{kind_spec{k, name, f, N}, l, kind_spec{k, name, nullptr, 0}};
}
template <size_t N, size_t M>
constexpr kind_row row(frame_kind k, const char *name, id_list l, const field_spec (&f)[N],
                       const field_spec (&v22)[M]) noexcept {
    return kind_row{kind_spec{k, name, f, N}, l, kind_spec{k, name, v22, M}};
}

}  // namespace detail

// Indexed by frame_kind.
inline constexpr kind_row kind_rows[] = {
    detail::row(frame_kind::text, "text", detail::with_prefix('T', detail::ids("GRP1", "MVIN", "MVNM", "TCMP")),
                detail::text_fields),
    detail::row(frame_kind::user_text, "user_text", detail::ids("TXXX"), detail::user_text_fields),
    // WFED is a URL here; decode() reads it as a text when its first byte is
    // an encoding byte, as one well-known writer stores it.
    detail::row(frame_kind::url, "url", detail::with_prefix('W', detail::ids("WFED")), detail::url_fields),
    detail::row(frame_kind::user_url, "user_url", detail::ids("WXXX"), detail::user_url_fields),
    detail::row(frame_kind::comment, "comment", detail::ids("COMM"), detail::comment_fields),
    detail::row(frame_kind::lyrics, "lyrics", detail::ids("USLT"), detail::lyrics_fields),
    detail::row(frame_kind::synced_lyrics, "synced_lyrics", detail::ids("SYLT"), detail::synced_lyrics_fields),
    detail::row(frame_kind::picture, "picture", detail::ids("APIC"), detail::picture_fields, detail::pic_fields),
    detail::row(frame_kind::object, "object", detail::ids("GEOB"), detail::object_fields),
    detail::row(frame_kind::unique_id, "unique_id", detail::ids("UFID"), detail::owner_data_fields),
    detail::row(frame_kind::private_data, "private", detail::ids("PRIV"), detail::owner_data_fields),
    detail::row(frame_kind::popularimeter, "popularimeter", detail::ids("POPM"), detail::popularimeter_fields),
    detail::row(frame_kind::play_count, "play_count", detail::ids("PCNT"), detail::play_count_fields),
    detail::row(frame_kind::volume, "volume", detail::ids("RVA2"), detail::volume_fields),
    detail::row(frame_kind::volume_v23, "volume_v23", detail::ids("RVAD"), detail::volume_v23_fields),
    detail::row(frame_kind::chapter, "chapter", detail::ids("CHAP"), detail::chapter_fields),
    detail::row(frame_kind::toc, "toc", detail::ids("CTOC"), detail::toc_fields),
    detail::row(frame_kind::people, "people", detail::ids("IPLS", "TIPL", "TMCL"), detail::people_fields),
    detail::row(frame_kind::event_timing, "event_timing", detail::ids("ETCO"), detail::event_timing_fields),
    detail::row(frame_kind::mpeg_lookup, "mpeg_lookup", detail::ids("MLLT"), detail::mpeg_lookup_fields),
    detail::row(frame_kind::tempo_codes, "tempo_codes", detail::ids("SYTC"), detail::tempo_codes_fields),
    detail::row(frame_kind::ownership, "ownership", detail::ids("OWNE"), detail::ownership_fields),
    detail::row(frame_kind::commercial, "commercial", detail::ids("COMR"), detail::commercial_fields),
    detail::row(frame_kind::audio_encryption, "audio_encryption", detail::ids("AENC"), detail::audio_encryption_fields),
    detail::row(frame_kind::encryption_method, "encryption_method", detail::ids("ENCR"),
                detail::encryption_method_fields),
    detail::row(frame_kind::group_id, "group_id", detail::ids("GRID"), detail::group_id_fields),
    detail::row(frame_kind::link, "link", detail::ids("LINK"), detail::link_fields, detail::lnk_fields),
    detail::row(frame_kind::position, "position", detail::ids("POSS"), detail::position_fields),
    detail::row(frame_kind::terms_of_use, "terms_of_use", detail::ids("USER"), detail::terms_of_use_fields),
    detail::row(frame_kind::signature, "signature", detail::ids("SIGN"), detail::signature_fields),
    detail::row(frame_kind::seek, "seek", detail::ids("SEEK"), detail::seek_fields),
    detail::row(frame_kind::seek_index, "seek_index", detail::ids("ASPI"), detail::seek_index_fields),
    detail::row(frame_kind::equalisation, "equalisation", detail::ids("EQU2"), detail::equalisation_fields),
    detail::row(frame_kind::reverb, "reverb", detail::ids("RVRB"), detail::reverb_fields),
    detail::row(frame_kind::buffer, "buffer", detail::ids("RBUF"), detail::buffer_fields),
    detail::row(frame_kind::podcast, "podcast", detail::ids("PCST"), detail::podcast_fields),
    detail::row(frame_kind::cd_id, "cd_id", detail::ids("MCDI"), detail::data_fields),
    detail::row(frame_kind::encrypted_meta, "encrypted_meta", detail::ids("CRM"), detail::encrypted_meta_fields),
    detail::row(frame_kind::unknown, "unknown", detail::id_list{}, detail::data_fields),
};

inline constexpr size_t kind_count = sizeof kind_rows / sizeof kind_rows[0];

namespace detail {

constexpr bool fields_fit(const kind_spec &k) noexcept {
    for (size_t i = 0; i < k.count; ++i) {
        const field_spec &f = k.fields[i];
        if (!width_fits(f.form, f.width)) return false;
        // A field read by the one or two before it has them there.
        if (f.form == field_form::volume_values && i < 1) return false;
        if (f.form == field_form::index_points && i < 2) return false;
        // Only the last fields are optional.
        if (i > 0 && k.fields[i - 1].has(optional) && !f.has(optional)) return false;
        // A description names a field that comes after it.
        if (f.has(describes_next) && i + 1 == k.count) return false;
    }
    return true;
}

constexpr bool rows_fit() noexcept {
    for (size_t i = 0; i < kind_count; ++i) {
        const kind_row &r = kind_rows[i];
        if (size_t(r.desc.kind) != i || r.v22.kind != r.desc.kind || !fields_fit(r.desc) || !fields_fit(r.v22)) {
            return false;
        }
    }
    return kind_rows[kind_count - 1].desc.kind == frame_kind::unknown;
}
static_assert(rows_fit(), "kind_rows holds every kind at its own index, unknown last, each field with a width its "
                          "form takes, optional fields last");

// Every identifier of the rows with its kind, sorted by identifier: the
// lookup's table, built from the rows.
struct id_kind {
    frame_id id;
    frame_kind kind;
};

constexpr size_t listed_ids() noexcept {
    size_t n = 0;
    for (const kind_row &r : kind_rows) n += r.ids.count;
    return n;
}

constexpr std::array<id_kind, listed_ids()> sorted_ids() noexcept {
    std::array<id_kind, listed_ids()> out{};
    size_t n = 0;
    for (const kind_row &r : kind_rows) {
        for (size_t i = 0; i < r.ids.count; ++i) {
            // Insertion sort: a few dozen identifiers, once, at compile time.
            size_t at = n++;
            while (at > 0 && r.ids.ids[i] < out[at - 1].id) {
                out[at] = out[at - 1];
                --at;
            }
            out[at] = id_kind{r.ids.ids[i], r.desc.kind};
        }
    }
    return out;
}
inline constexpr std::array<id_kind, listed_ids()> id_kinds = sorted_ids();

constexpr bool ids_unique() noexcept {
    for (size_t i = 1; i < id_kinds.size(); ++i) {
        if (!(id_kinds[i - 1].id < id_kinds[i].id)) return false;
    }
    return true;
}
static_assert(ids_unique(), "an identifier is of one kind");

// An identifier of three characters (ID3v2.2, in the low 24 bits) or four,
// each A-Z or 0-9 (id_char is the reader's test).  Invalid ones are of no kind.
constexpr bool valid_id(frame_id id) noexcept {
    const uint32_t v = id.value();
    return ((v >> 24) == 0 || id_char(v >> 24)) && id_char((v >> 16) & 0xFFu) && id_char((v >> 8) & 0xFFu) &&
           id_char(v & 0xFFu);
}

// By an identifier's first byte: where the rows' identifiers that start
// with it lie in id_kinds, and the kind of any other (a prefix's, or none).
struct first_byte {
    uint8_t begin = 0;
    uint8_t end = 0;
    frame_kind others = frame_kind::unknown;
};
static_assert(listed_ids() < 256, "first_byte's indexes hold every listed identifier");

constexpr std::array<first_byte, 256> by_first_bytes() noexcept {
    std::array<first_byte, 256> out{};
    for (size_t i = 0; i < id_kinds.size(); ++i) {
        first_byte &f = out[id_kinds[i].id.value() >> 24];
        if (f.begin == f.end) f.begin = uint8_t(i);
        f.end = uint8_t(i + 1);
    }
    for (const kind_row &r : kind_rows) {
        if (r.ids.prefix != 0) out[uint8_t(r.ids.prefix)].others = r.desc.kind;
    }
    return out;
}
inline constexpr std::array<first_byte, 256> by_first = by_first_bytes();

constexpr frame_kind kind_by_id(frame_id id) noexcept {
    if (!valid_id(id)) return frame_kind::unknown;
    const first_byte &f = by_first[id.value() >> 24];
    for (size_t i = f.begin; i < f.end; ++i) {
        if (id_kinds[i].id == id) return id_kinds[i].kind;
    }
    return f.others;
}

// The holder of each form, by the form's number (holder_of, as a table).
constexpr size_t form_count() noexcept {
    size_t n = 0;
    while (form_name(field_form(n)) != nullptr) ++n;
    return n;
}
constexpr std::array<field_holder, form_count()> form_holders() noexcept {
    std::array<field_holder, form_count()> out{};
    for (size_t i = 0; i < out.size(); ++i) out[i] = holder_of(field_form(i));
    return out;
}
inline constexpr std::array<field_holder, form_count()> holders = form_holders();

}  // namespace detail

// The row of a kind.
constexpr const kind_row &row_of(frame_kind k) noexcept { return kind_rows[size_t(k)]; }

// The description of a frame's kind, by its (ID3v2.3) identifier.  PIC and
// LNK have descriptions of their own, which decode() picks by the frame's
// major version.
constexpr const kind_spec &kind_of(frame_id id) noexcept { return row_of(detail::kind_by_id(id)).desc; }

// A name for each kind, for listings and diagnostics.
constexpr const char *kind_name(frame_kind k) noexcept { return row_of(k).desc.name; }

static_assert(kind_of(frame_id("TIPL")).kind == frame_kind::people && kind_of(frame_id("TMCL")).kind == frame_kind::people,
              "TIPL and TMCL are people lists, not texts");
static_assert(kind_of(frame_id("GRP1")).kind == frame_kind::text && kind_of(frame_id("MVNM")).kind == frame_kind::text &&
                  kind_of(frame_id("MVIN")).kind == frame_kind::text && kind_of(frame_id("TCMP")).kind == frame_kind::text,
              "the iTunes grouping, movement and compilation frames are texts");
static_assert(kind_of(frame_id("TSSE")).kind == frame_kind::text && kind_of(frame_id("TZZZ")).kind == frame_kind::text,
              "any other T*** frame is a text");
static_assert(kind_of(frame_id("TXXX")).kind == frame_kind::user_text && kind_of(frame_id("WXXX")).kind == frame_kind::user_url,
              "the user frames have a description");
static_assert(kind_of(frame_id("WOAR")).kind == frame_kind::url && kind_of(frame_id("WZZZ")).kind == frame_kind::url,
              "any other W*** frame is a URL");
static_assert(kind_of(frame_id("XYZ1")).kind == frame_kind::unknown && kind_of(frame_id("T\0\0\0")).kind == frame_kind::unknown &&
                  kind_of(frame_id("TT2")).kind == frame_kind::unknown,
              "frames of no known kind, invalid identifiers and unconverted ID3v2.2 ones are raw bytes");
static_assert(kind_of(frame_id("CRM")).kind == frame_kind::encrypted_meta && kind_of(frame_id("ETCO")).kind == frame_kind::event_timing,
              "the rows' identifiers of three characters and of four are found");
static_assert(kind_of(frame_id("APIC")).fields[1].form == field_form::latin1 &&
                  row_of(frame_kind::picture).v22.fields[1].form == field_form::fixed_latin1,
              "APIC has a MIME type, PIC a three-letter image format");

// Whether a frame's data can be decoded: false for an encrypted frame, and
// for a compressed one whose data did not inflate (its data is as stored).
// The kinds, the properties and the tool's listing all go by this.
constexpr bool decodable(const raw_frame &f) noexcept {
    if (f.encryption_method >= 0) return false;
    switch (f.pack) {
    case packing::none:
    case packing::inflated: return true;
    case packing::damaged:
    case packing::no_inflater:
    case packing::over_cap:
    case packing::encrypted:
    case packing::over_budget: return false;
    }
    return false;
}

struct channel {
    uint8_t type = 0;   // 1 master volume, 2 front right, ...
    double gain = 0;    // dB: a signed 16-bit value / 512
    double peak = 0;    // fraction of full scale (0 when no peak is stored)
    unsigned peak_bits = 0;
};

struct sync_line {
    std::string text;
    uint32_t time = 0;
};

struct event {
    uint8_t type = 0;  // 0x01 end of initial silence, ..., 0xFD audio end, 0xFE audio file ends
    uint32_t time = 0;
};

struct adjustment {
    double frequency = 0;  // Hz: a 16-bit value / 2
    double gain = 0;       // dB: a signed 16-bit value / 512
};

// Role and name pairs (TIPL, TMCL, IPLS), in one text_list: role, name,
// role, name, ...  Reads like a vector of pairs of std::string_view.
class people_list {
public:
    using value_type = std::pair<std::string_view, std::string_view>;
    using size_type = size_t;
    using reference = value_type;
    using const_reference = value_type;
    using const_iterator = detail::index_iterator<people_list, value_type>;
    using iterator = const_iterator;

    size_t size() const noexcept { return flat_.size() / 2; }
    bool empty() const noexcept { return flat_.empty(); }
    value_type operator[](size_t i) const noexcept { return {flat_[2 * i], flat_[2 * i + 1]}; }
    const_iterator begin() const noexcept { return const_iterator(this, 0); }
    const_iterator end() const noexcept { return const_iterator(this, size()); }
    void push_back(std::string_view role, std::string_view name) {
        flat_.push_back(role);
        flat_.push_back(name);
    }
    void emplace_back(std::string_view role, std::string_view name) { push_back(role, name); }
    void clear() noexcept { flat_.clear(); }
    // The values as stored: role, name, ...  A role without a name gets an
    // empty one.
    const text_list &flat() const noexcept { return flat_; }
    void assign_flat(text_list &flat) {
        flat_.swap(flat);
        if (flat_.size() % 2 != 0) flat_.push_back({});
    }
    friend bool operator==(const people_list &a, const people_list &b) noexcept { return a.flat_ == b.flat_; }
    friend bool operator!=(const people_list &a, const people_list &b) noexcept { return !(a == b); }

private:
    text_list flat_;
};

struct decoded_frame;
template <class> struct embedded_pass;

// The frames that CHAP and CTOC embed, read as a list of decoded frames:
// a view of the list as stored (in the holding frame's data, which the
// caller keeps alive, as for the frame's other fields) and what reading it
// takes.  Each pass decodes the frames one at a time, as a walk of a tag
// does, into one frame the iterator holds, so that a list costs what its
// largest frame costs, however many frames it holds; a view into a decoded
// frame lasts until the iterator moves.  What the frames inflate was counted
// against the budget once, when the list was read (assign): every pass
// inflates the same frames to the same bytes, and costs the budget nothing
// more.  Copies view the same bytes.
class embedded_frames {
public:
    class iterator;
    struct sentinel {};
    class raw_walk;

    size_t size() const noexcept { return count_; }
    bool empty() const noexcept { return count_ == 0; }
    iterator begin() const;
    sentinel end() const noexcept { return {}; }
    // The list as stored.
    byte_view bytes() const noexcept { return list_; }

    void clear() noexcept {
        list_ = byte_view();
        count_ = 0;
    }
    // Reads the frames of `list` by read_embedded's rules (kinds.hpp's
    // decode gives them `frame`'s version, size form and unsynchronisation
    // and its nesting, `depth`): counts them, and inflates what they
    // inflate, their own embedded lists' included, within a share of
    // options' budget of no more than one frame inflates to
    // (frame_inflate_cap), which the budget is charged with.
    void assign(byte_view list, unsigned major, frame_sizes sizes, unsigned depth, const read_options &options,
                bool unsynchronised);

private:
    struct pass;
    // A pass's work, through functions that assign() sets: a unit that only
    // iterates the frames (a writer) does not compile the reader and the
    // decoder into itself, which would crowd out what the compiler inlines
    // there.
    struct pass_ops {
        pass *(*start)(const embedded_frames &);
        const decoded_frame *(*next)(pass &);  // null at the end
        void (*finish)(pass *) noexcept;
    };
    template <class> friend struct embedded_pass;

    byte_view list_;
    const pass_ops *ops_ = nullptr;
    unsigned major_ = 0;
    unsigned depth_ = 0;
    frame_sizes sizes_ = frame_sizes::plain;
    bool unsynchronised_ = false;
    read_options options_;   // budget_spent null: each pass counts from floor_
    size_t floor_ = 0;       // the budget spent, as the list's share sees it before its first frame
    size_t count_ = 0;
};

// A pass over the frames of an embedded list with their encodings undone,
// not decoded: the frames inflate as they did when the list was read.
class embedded_frames::raw_walk {
public:
    explicit raw_walk(const embedded_frames &list) noexcept
        : seen_(list.floor_),
          walk_(list.list_, list.major_, list.sizes_, list.depth_, counted(list.options_, &seen_), list.unsynchronised_) {}
    raw_walk(const raw_walk &) = delete;
    raw_walk &operator=(const raw_walk &) = delete;

    bool next(raw_frame &out) { return walk_.next(out); }
    // Decode a frame with these (as walk.options() of a tag's walk).
    const read_options &options() const noexcept { return walk_.options(); }
    // The budget spent as the list's share sees it.
    size_t seen() const noexcept { return seen_; }
    // The bytes its buffers hold (embedded_walk::held).
    size_t held() const noexcept { return walk_.held(); }

private:
    static read_options counted(read_options o, size_t *seen) noexcept {
        o.budget_spent = seen;
        return o;
    }
    size_t seen_;
    embedded_walk walk_;
};

// One field's value: which member holds it follows from field->form
// (holder_of); the others are empty.
struct field_value {
    const field_spec *field = nullptr;
    text_list texts;                  // the text forms, fixed_latin1, child_ids: the value(s), UTF-8
    uint64_t number = 0;              // integer, encoding, toc_flags; counter when it fits
                                      // (UINT64_MAX when it does not)
    std::string big_number;           // counter above 64 bits: decimal; empty otherwise
    bool present = true;              // false: the frame ended before this field (POPM without a count)
    byte_view bytes;                  // bytes, counter: a view into the frame's data
    people_list people;               // role, name
    std::vector<channel> channels;
    std::vector<sync_line> lines;
    std::vector<uint64_t> numbers;    // volume_values, index_points
    std::vector<event> events;
    std::vector<adjustment> adjustments;
    embedded_frames frames;           // embedded, decoded
};

struct decoded_frame {
    raw_frame frame;  // identifier, flags, what the walk undid; data stays the caller's (or the embedding field's)
    const kind_spec *kind = nullptr;
    std::vector<field_value> fields;  // in the order of kind->fields
    bool damaged = false;             // the data ended inside a field that must be there, or could not be decoded
                                      // (an encrypted frame, compressed data that did not inflate): fields hold
                                      // what was read; the raw bytes are frame.data
    // The field of that name, or null.
    const field_value *field(std::string_view name) const noexcept {
        for (const field_value &f : fields) {
            if (f.field != nullptr && name == f.field->name) return &f;
        }
        return nullptr;
    }
};

// The decoding pass: an input iterator over the decoded frames.
class embedded_frames::iterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = decoded_frame;
    using difference_type = std::ptrdiff_t;
    using pointer = const decoded_frame *;
    using reference = const decoded_frame &;

    iterator() noexcept = default;
    iterator(iterator &&other) noexcept : ops_(other.ops_), pass_(other.pass_), at_(other.at_) { other.pass_ = nullptr; }
    iterator &operator=(iterator &&other) noexcept {
        if (this != &other) {
            if (pass_ != nullptr) ops_->finish(pass_);
            ops_ = other.ops_;
            pass_ = other.pass_;
            at_ = other.at_;
            other.pass_ = nullptr;
        }
        return *this;
    }
    ~iterator() {
        if (pass_ != nullptr) ops_->finish(pass_);
    }

    const decoded_frame &operator*() const noexcept { return *at_; }
    const decoded_frame *operator->() const noexcept { return at_; }
    iterator &operator++() {
        at_ = ops_->next(*pass_);
        return *this;
    }
    friend bool operator==(const iterator &i, sentinel) noexcept { return i.at_ == nullptr; }
    friend bool operator!=(const iterator &i, sentinel s) noexcept { return !(i == s); }

private:
    friend class embedded_frames;
    const pass_ops *ops_ = nullptr;
    pass *pass_ = nullptr;               // owned: one allocation a pass, which a move keeps (views point into it)
    const decoded_frame *at_ = nullptr;  // the frame decoded last; null at the end
};

// What a pass holds: its walk, and the frame it decoded last.
struct embedded_frames::pass {
    explicit pass(const embedded_frames &list) : walk(list), depth(list.depth_) {}
    raw_walk walk;
    unsigned depth;
    raw_frame raw;
    decoded_frame current;
};

inline embedded_frames::iterator embedded_frames::begin() const {
    iterator it;
    if (count_ == 0 || ops_ == nullptr) return it;
    it.ops_ = ops_;
    it.pass_ = ops_->start(*this);
    it.at_ = ops_->next(*it.pass_);
    return it;
}

namespace detail {

// A cursor over a frame's data: every read is checked against the end.
struct field_reader {
    byte_view data;
    size_t pos = 0;

    size_t left() const noexcept { return data.size() - pos; }
    byte_view rest() const noexcept { return data.subview(pos); }
    // `n` bytes from the cursor, or false (and nothing read) when fewer are left.
    bool take(size_t n, byte_view &out) noexcept {
        if (left() < n) return false;
        out = data.subview(pos, n);
        pos += n;
        return true;
    }
    uint64_t be(byte_view b) const noexcept {
        uint64_t v = 0;
        for (unsigned char c : b) v = v << 8 | c;
        return v;
    }
    // The bytes up to the next terminator (a zero byte, or for UTF-16 a zero
    // unit aligned to the field's start), the cursor moved behind it.  With
    // no terminator, the rest of the data.
    byte_view terminated(bool utf16) noexcept {
        const size_t start = pos;
        const size_t n = data.size();
        if (utf16) {
            for (size_t k = start; k + 1 < n; k += 2) {
                if (data[k] == 0 && data[k + 1] == 0) {
                    pos = k + 2;
                    return data.subview(start, k - start);
                }
            }
        } else {
            const void *z = left() > 0 ? std::memchr(data.data() + start, 0, n - start) : nullptr;
            if (z != nullptr) {
                const size_t k = size_t(static_cast<const unsigned char *>(z) - data.data());
                pos = k + 1;
                return data.subview(start, k - start);
            }
        }
        pos = n;
        return data.subview(start);
    }
};

constexpr bool utf16_encoding(uint64_t encoding) noexcept {
    return encoding == ID3_ENC_UTF16 || encoding == ID3_ENC_UTF16BE;
}

// One value in the frame's encoding (bytes that hold no terminator) by the
// text rules, into `out`.
inline void decode_one(uint64_t encoding, byte_view value, unsigned major, std::string &out) {
    out.clear();
    bool first = true;
    std::string spare;
    decode_each(uint32_t(encoding), value, major, [&]() -> std::string & {
        if (!first) return spare;  // not reached: the bytes hold one value at most
        first = false;
        return out;
    });
}

// The same as the one value of `out` (empty when the bytes are).
inline void decode_one(uint64_t encoding, byte_view value, unsigned major, text_list &out) {
    one_value(out, [&](list_tail &tail) {
        bool first = true;
        std::string spare;
        list_tail other{&spare, 0};
        decode_each(uint32_t(encoding), value, major, [&]() -> list_tail & {
            if (!first) return other;  // not reached: the bytes hold one value at most
            first = false;
            return tail;
        });
    });
}

// A count of any length, big-endian: `number` when it fits 64 bits, else the
// decimal digits in `big_number` (and `number` saturated).  Counts of more
// than max_counter_bytes significant bytes (no player counts that far) give
// no digits: converting them would cost more than their length.
constexpr size_t max_counter_bytes = 256;

inline bool read_counter(byte_view b, field_value &out) {
    size_t i = 0;
    while (i < b.size() && b[i] == 0) ++i;
    const byte_view sig = b.subview(i);
    out.bytes = b;
    if (sig.size() <= 8) {
        for (unsigned char c : sig) out.number = out.number << 8 | c;
        return true;
    }
    out.number = UINT64_MAX;
    if (sig.size() > max_counter_bytes) return false;
    // Base 10^9 limbs, least significant first; each byte multiplies them by
    // 256 and adds itself.
    constexpr uint32_t base = 1000000000u;
    std::vector<uint32_t> limbs;
    limbs.reserve(sig.size() * 8 / 29 + 2);
    for (unsigned char c : sig) {
        uint64_t carry = c;
        for (uint32_t &l : limbs) {
            const uint64_t x = uint64_t(l) * 256u + carry;
            l = uint32_t(x % base);
            carry = x / base;
        }
        while (carry != 0) {
            limbs.push_back(uint32_t(carry % base));
            carry /= base;
        }
    }
    std::string digits = std::to_string(limbs.back());
    for (size_t k = limbs.size() - 1; k-- > 0;) {
        const std::string part = std::to_string(limbs[k]);
        digits.append(9 - part.size(), '0');
        digits += part;
    }
    out.big_number = std::move(digits);
    return true;
}

constexpr double gain_step = 512.0;  // RVA2 gains are in 1/512 dB

// RVA2 channels to the end: type, gain (signed 16 bits), bits of peak, the
// peak in (bits + 7) / 8 bytes.  False when the data ends inside one.
inline bool read_channels(field_reader &r, std::vector<channel> &out) {
    while (r.left() > 0) {
        byte_view head;
        if (!r.take(4, head)) return false;
        channel c;
        c.type = head[0];
        const auto raw = int16_t(uint16_t(head[1] << 8 | head[2]));
        c.gain = double(raw) / gain_step;
        c.peak_bits = head[3];
        byte_view peak;
        if (!r.take((size_t(c.peak_bits) + 7) / 8, peak)) return false;
        if (c.peak_bits > 0) {
            // The peak is an unsigned sample value of peak_bits bits, whose
            // full scale is 2^(peak_bits - 1).
            double v = 0;
            for (unsigned char b : peak) v = v * 256.0 + double(b);
            for (unsigned i = 1; i < c.peak_bits; ++i) v *= 0.5;  // exact: halving a double loses nothing here
            c.peak = v;
        }
        out.push_back(c);
    }
    return true;
}

// RVAD values: each as wide as the bits field says, to the end.  False for
// values above 64 bits, or data that ends inside a value.
inline bool read_volume_values(field_reader &r, uint64_t bits, std::vector<uint64_t> &out) {
    const size_t width = size_t((bits + 7) / 8);
    if (width == 0 || width > 8) return r.left() == 0;
    byte_view v;
    while (r.take(width, v)) out.push_back(r.be(v));
    return r.left() == 0;
}

// ETCO events to the end: a type byte and a 32-bit time each.  False when
// the data ends inside one.
inline bool read_events(field_reader &r, std::vector<event> &out) {
    byte_view b;
    while (r.take(5, b)) out.push_back(event{b[0], uint32_t(r.be(b.subview(1)))});
    return r.left() == 0;
}

// EQU2 adjustments to the end: a frequency in 1/2 Hz, a gain in 1/512 dB
// (signed).  False when the data ends inside one.
inline bool read_adjustments(field_reader &r, std::vector<adjustment> &out) {
    byte_view b;
    while (r.take(4, b)) {
        const auto gain = int16_t(uint16_t(b[2] << 8 | b[3]));
        out.push_back(adjustment{double(b[0] << 8 | b[1]) / 2.0, double(gain) / gain_step});
    }
    return r.left() == 0;
}

// ASPI index points: `count` values of `bits` bits (8 or 16).  False for
// other widths, or data that ends before the last.
inline bool read_index_points(field_reader &r, uint64_t count, uint64_t bits, std::vector<uint64_t> &out) {
    if (bits != 8 && bits != 16) return false;
    const size_t width = size_t(bits / 8);
    if (count > r.left() / width) return false;
    out.reserve(size_t(count));
    byte_view v;
    for (uint64_t i = 0; i < count && r.take(width, v); ++i) out.push_back(r.be(v));
    return true;
}

// The holder's member emptied (keeping its storage), or whether it holds
// anything: what decode does between frames and when a field is cut short.
inline void clear(field_value &v, field_holder h) noexcept {
    switch (h) {
    case field_holder::number: break;
    case field_holder::texts: v.texts.clear(); break;
    case field_holder::counter: v.big_number.clear(); break;
    case field_holder::bytes: break;
    case field_holder::people: v.people.clear(); break;
    case field_holder::channels: v.channels.clear(); break;
    case field_holder::lines: v.lines.clear(); break;
    case field_holder::numbers: v.numbers.clear(); break;
    case field_holder::events: v.events.clear(); break;
    case field_holder::adjustments: v.adjustments.clear(); break;
    case field_holder::frames: v.frames.clear(); break;
    }
    v.number = 0;
    v.bytes = byte_view();
}

inline bool holds_any(const field_value &v, field_holder h) noexcept {
    switch (h) {
    case field_holder::number: return false;
    case field_holder::texts: return !v.texts.empty();
    case field_holder::counter: return !v.bytes.empty();
    case field_holder::bytes: return !v.bytes.empty();
    case field_holder::people: return !v.people.empty();
    case field_holder::channels: return !v.channels.empty();
    case field_holder::lines: return !v.lines.empty();
    case field_holder::numbers: return !v.numbers.empty();
    case field_holder::events: return !v.events.empty();
    case field_holder::adjustments: return !v.adjustments.empty();
    case field_holder::frames: return !v.frames.empty();
    }
    return false;
}


// The fields a frame is read by: its kind's, or those of its ID3v2.2 form.
inline const kind_spec &kind_for(const raw_frame &f) noexcept {
    if (!decodable(f)) return row_of(frame_kind::unknown).desc;
    if (f.id == frame_id("WFED") && !f.data.empty() && f.data[0] <= ID3_ENC_UTF8) return row_of(frame_kind::text).desc;
    // A three-character identifier (one without an ID3v2.3 counterpart) is
    // of a kind in an ID3v2.2 tag only.
    if (f.major != 2 && (f.id.value() >> 24) == 0) return row_of(frame_kind::unknown).desc;
    const kind_row &row = row_of(kind_of(f.id).kind);
    return f.major == 2 && row.v22.count != 0 ? row.v22 : row.desc;
}

inline void decode_into(const raw_frame &frame, const read_options &options, unsigned depth, decoded_frame &out);

// Where a frame's UTF-16 texts were read from, so that those without a byte
// order mark can be read again in the order of the frame's first one with a
// mark (the text rules' order for a frame's values).
struct text_source {
    enum class as : uint8_t { value, values, people, line } shape;
    size_t field;
    size_t line;  // for `line`: which one
    byte_view bytes;
};

inline void people_from(text_list &flat, field_value &v) { v.people.assign_flat(flat); }

// ID3v2.0 to 2.3: behind the terminator of a description, zero bytes alone
// are padding and hold no value, as the text rules read the frame whole.
inline bool padding_behind(const decoded_frame &out, size_t index, byte_view rest) noexcept {
    if (out.frame.major >= 4 || index == 0 || out.fields[index - 1].field->form != field_form::text || rest.empty())
        return false;
    for (unsigned char c : rest)
        if (c != 0) return false;
    return true;
}

// COMM and USLT in UTF-16 written without the three language bytes: a byte
// order mark where the language would be, or an empty description (a zero
// unit) with a marked text behind it.  No language has such bytes.
inline bool written_without_language(const decoded_frame &out, uint64_t encoding, byte_view rest) noexcept {
    const frame_kind k = out.kind->kind;
    if ((k != frame_kind::comment && k != frame_kind::lyrics) || !utf16_encoding(encoding) || rest.size() < 2) return false;
    if (mark_of(rest) != order::none) return true;
    return rest[0] == 0 && rest[1] == 0 && mark_of(rest.subview(2)) != order::none;
}

// Reads one field at the cursor; false when the data ended inside a field
// that must be there (the field is then not present).  `fields` are the
// frame's fields so far (the widths and counts that later fields take).
inline bool read_field(field_reader &r, const raw_frame &frame, uint64_t &encoding, const read_options &options,
                       unsigned depth, size_t index, std::vector<field_value> &fields,
                       std::vector<text_source> &sources) {
    field_value &v = fields[index];
    const unsigned major = frame.major;
    const bool utf16 = utf16_encoding(encoding);
    using as = text_source::as;
    auto source = [&](as shape, byte_view bytes, size_t line = 0) {
        if (utf16) sources.push_back(text_source{shape, index, line, bytes});
        return bytes;
    };
    byte_view b;
    const field_form form = v.field->form;
    switch (form) {
    case field_form::encoding:
    case field_form::toc_flags:
    case field_form::integer: {
        if (!r.take(form == field_form::integer ? size_t(v.field->width) : size_t(1), b)) return false;
        v.number = r.be(b);
        if (form == field_form::encoding) encoding = v.number;
        return true;
    }
    case field_form::text:
        decode_one(encoding, source(as::value, r.terminated(utf16)), major, v.texts);
        return true;
    case field_form::text_values:
        decode_values(uint32_t(encoding), source(as::values, r.rest()), major, v.texts);
        r.pos = r.data.size();
        return true;
    case field_form::text_to_end:
        // One text: up to its terminator, if it has one.
        decode_one(encoding, source(as::value, r.terminated(utf16)), major, v.texts);
        r.pos = r.data.size();
        return true;
    case field_form::latin1:
    case field_form::latin1_to_end:
        // A URL ends at the end of the frame, or at a zero byte some writers put behind it.
        one_value(v.texts, [&](list_tail &t) { latin1(t, r.terminated(false)); });
        if (form == field_form::latin1_to_end) r.pos = r.data.size();
        return true;
    case field_form::fixed_latin1:
        if (!r.take(v.field->width, b)) {
            v.texts.clear();  // nothing of an earlier frame's
            return false;
        }
        one_value(v.texts, [&](list_tail &t) { latin1(t, b); });
        return true;
    case field_form::frame_ref: {
        if (!r.take(v.field->width, b)) {
            v.texts.clear();
            return false;
        }
        const uint32_t later = b.size() == 3 ? tables::v22_to_v23(uint32_t(r.be(b))) : 0;
        const unsigned char chars[4] = {uint8_t(later >> 24), uint8_t(later >> 16), uint8_t(later >> 8), uint8_t(later)};
        if (later != 0) b = byte_view(chars, 4);
        one_value(v.texts, [&](list_tail &t) { latin1(t, b); });
        return true;
    }
    case field_form::counter:
        b = r.rest();
        r.pos = r.data.size();
        return read_counter(b, v);
    case field_form::bytes:
        v.bytes = r.rest();
        r.pos = r.data.size();
        return true;
    case field_form::child_ids: {
        if (!r.take(1, b)) return false;
        const size_t count = b[0];
        for (size_t i = 0; i < count; ++i) {
            if (r.left() == 0) return false;
            add_value(v.texts, [&](list_tail &t) { latin1(t, r.terminated(false)); });
        }
        return true;
    }
    case field_form::people: {
        text_list flat;
        decode_values(uint32_t(encoding), source(as::people, r.rest()), major, flat);
        r.pos = r.data.size();
        people_from(flat, v);
        return true;
    }
    case field_form::channels:
        return read_channels(r, v.channels);
    case field_form::volume_values:
        return read_volume_values(r, fields[index - 1].number, v.numbers);
    case field_form::index_points:
        return read_index_points(r, fields[index - 2].number, fields[index - 1].number, v.numbers);
    case field_form::events:
        return read_events(r, v.events);
    case field_form::adjustments:
        return read_adjustments(r, v.adjustments);
    case field_form::sync_lines:
        while (r.left() > 0) {
            sync_line line;
            decode_one(encoding, source(as::line, r.terminated(utf16), v.lines.size()), major, line.text);
            if (!r.take(4, b)) return false;
            line.time = uint32_t(r.be(b));
            v.lines.push_back(std::move(line));
        }
        return true;
    case field_form::frames:
        // The embedded list's size form is decided on its own; undecided,
        // it takes the form of the list that holds the frame.
        v.frames.assign(r.rest(), major, frame.sizes, depth, options, frame.unsynchronised);
        r.pos = r.data.size();
        return true;
    }
    return false;
}

// The order of a frame's UTF-16 texts, as the text rules give it for the
// frame's texts read as one: that of its first value with a byte order mark
// (a list's values looked into), else big-endian for UTF-16BE, else the
// order its Latin text shows (big-endian when undecided).
// Of `n` sources from `first`: the frame's order from its sources, or the
// order one source alone was read in.
inline order frame_text_order(const text_source *first, size_t n, uint64_t encoding, unsigned major) {
    size_t big = 0, little = 0;
    order found = order::none;
    const bool guess = encoding != ID3_ENC_UTF16BE;  // UTF-16BE with no mark: big-endian, no guess
    const auto look = [&](byte_view v) {
        found = mark_of(v);
        for (size_t k = 0; guess && found == order::none && k + 1 < v.size(); k += 2) {
            big += v[k] == 0 && v[k + 1] != 0 ? 1u : 0u;
            little += v[k] != 0 && v[k + 1] == 0 ? 1u : 0u;
        }
        return found == order::none;
    };
    for (const text_source *it = first; it != first + n; ++it) {
        const text_source &s = *it;
        if (s.shape == text_source::as::values || s.shape == text_source::as::people) {
            split(s.bytes, 2, major < 4, 0, [&](piece p) { return look(s.bytes.subview(p.at, p.size)); });
        } else {
            look(s.bytes);
        }
        if (found != order::none) return found;
    }
    if (encoding == ID3_ENC_UTF16BE) return order::big;
    return little > big ? order::little : order::big;
}

// The UTF-16 texts of a frame that start without a byte order mark, read
// again in the frame's order (frame_text_order) where it was read otherwise,
// each at most once more: the cost stays linear.  A list keeps the order of a marked value of its own for
// the values behind it, as the text rules give.
inline void reorder_unmarked(const std::vector<text_source> &sources, uint64_t encoding, unsigned major,
                             decoded_frame &out) {
    if (sources.size() < 2) return;  // one text: read in its own order, which is the frame's
    bool unmarked = false;
    for (const text_source &s : sources) unmarked |= !s.bytes.empty() && mark_of(s.bytes) == order::none;
    if (!unmarked) return;
    const order first = frame_text_order(sources.data(), sources.size(), encoding, major);
    const unsigned char mark[2] = {first == order::big ? uint8_t(0xFE) : uint8_t(0xFF),
                                   first == order::big ? uint8_t(0xFF) : uint8_t(0xFE)};
    std::vector<unsigned char> marked;
    text_list flat;
    for (const text_source &s : sources) {
        if (s.bytes.empty() || mark_of(s.bytes) != order::none) continue;
        if (frame_text_order(&s, 1, encoding, major) == first) continue;  // read in that order already
        marked.assign(mark, mark + 2);
        marked.insert(marked.end(), s.bytes.begin(), s.bytes.end());
        const byte_view b(marked.data(), marked.size());
        field_value &v = out.fields[s.field];
        switch (s.shape) {
        case text_source::as::value:
            decode_one(encoding, b, major, v.texts);
            break;
        case text_source::as::values:
            decode_values(uint32_t(encoding), b, major, v.texts);
            break;
        case text_source::as::people:
            decode_values(uint32_t(encoding), b, major, flat);
            people_from(flat, v);
            break;
        case text_source::as::line:
            if (s.line < v.lines.size()) decode_one(encoding, b, major, v.lines[s.line].text);
            break;
        }
    }
}

// Decodes into `out`, reusing what an earlier frame left in it: each field's
// strings and lists keep their storage, so that a scan of many frames
// allocates only where a value outgrows them.
inline void decode_into(const raw_frame &frame, const read_options &options, unsigned depth, decoded_frame &out) {
    out.frame = frame;
    out.kind = &kind_for(frame);
    out.damaged = !decodable(frame) || frame.findings.has(finding::frame_cut_short);
    out.fields.resize(out.kind->count);
    field_reader r{frame.data, 0};
    uint64_t encoding = 0;
    bool ended = false;
    std::vector<text_source> sources;
    for (size_t i = 0; i < out.kind->count; ++i) {
        field_value &v = out.fields[i];
        const field_spec &field = out.kind->fields[i];
        const field_holder holder = holders[size_t(field.form)];
        // What an earlier frame left is in the holder of its field's form
        // only.  The text forms overwrite their texts, keeping the strings.
        if (v.field != nullptr) {
            const field_holder before = holders[size_t(v.field->form)];
            if (before != holder || holder != field_holder::texts || field.form == field_form::child_ids) {
                clear(v, before);
            }
        }
        v.field = &field;
        v.number = 0;
        v.bytes = byte_view();
        v.present = true;
        if (!ended && r.left() == 0 && field.has(optional)) ended = true;  // absent, not damaged
        if (ended) {
            clear(v, holder);
            v.present = false;
            continue;
        }
        bool ok = false;
        if (field.form == field_form::encoding && r.left() > 0) {
            // The two fields of most frames read here, as read_field reads them.
            v.number = encoding = r.data[r.pos++];
            ok = true;
        } else if (field.form == field_form::text_values && padding_behind(out, i, r.rest())) {
            v.texts.clear();
            r.pos = r.data.size();
            ok = true;
        } else if (field.form == field_form::fixed_latin1 && written_without_language(out, encoding, r.rest())) {
            v.texts.clear();
            v.texts.push_back(std::string_view());
            out.frame.findings.add(finding::no_language);
            ok = true;
        } else if (field.form == field_form::text_values && !utf16_encoding(encoding)) {
            decode_values(uint32_t(encoding), r.rest(), frame.major, v.texts);
            r.pos = r.data.size();
            ok = true;
        } else {
            ok = read_field(r, frame, encoding, options, depth, i, out.fields, sources);
        }
        if (!ok) {
            out.damaged = true;
            v.present = holds_any(v, holder);  // the entries before the cut are given
            if (!v.present) clear(v, holder);
            ended = true;
        }
    }
    reorder_unmarked(sources, encoding, frame.major, out);
}

inline decoded_frame decode_at(const raw_frame &frame, const read_options &options, unsigned depth) {
    decoded_frame out;
    decode_into(frame, options, depth, out);
    return out;
}

// Whether a frame's kind embeds frames: what reading a list of them must
// decode to count what their own lists inflate.
inline bool embeds_frames(const raw_frame &f) noexcept {
    const kind_spec &kind = kind_for(f);
    for (size_t i = 0; i < kind.count; ++i)
        if (kind.fields[i].form == field_form::frames) return true;
    return false;
}

}  // namespace detail

// The functions of a pass (embedded_frames::pass_ops).  A template of
// nothing, so that it is compiled where assign() is, once for a program.
template <class>
struct embedded_pass {
    static embedded_frames::pass *start(const embedded_frames &list) { return new embedded_frames::pass(list); }
    static const decoded_frame *next(embedded_frames::pass &p) {
        if (!p.walk.next(p.raw)) return nullptr;
        detail::decode_into(p.raw, p.walk.options(), p.depth + 1, p.current);
        return &p.current;
    }
    static void finish(embedded_frames::pass *p) noexcept { delete p; }
    static constexpr embedded_frames::pass_ops ops{&start, &next, &finish};
};

inline void embedded_frames::assign(byte_view list, unsigned major, frame_sizes sizes, unsigned depth,
                                    const read_options &options, bool unsynchronised) {
    list_ = list;
    ops_ = &embedded_pass<void>::ops;
    major_ = major;
    depth_ = depth;
    sizes_ = sizes;
    unsynchronised_ = unsynchronised;
    options_ = options;
    options_.budget_spent = nullptr;
    count_ = 0;
    size_t uncounted = 0;
    size_t &spent = options.budget_spent != nullptr ? *options.budget_spent : uncounted;
    floor_ = budget_share::floor_of(options.inflate_budget, spent, frame_inflate_cap(options));
    // A pass that decodes only the frames that hold lists of their own.
    raw_walk walk(*this);
    raw_frame f;
    decoded_frame nested;
    while (walk.next(f)) {
        ++count_;
        if (depth + 1 < options.max_depth && detail::embeds_frames(f)) detail::decode_into(f, walk.options(), depth + 1, nested);
    }
    spent += walk.seen() - floor_;
}

// Decodes one frame by its kind's description.  Views in the result (bytes
// fields, frame.data, the embedded list) point into frame.data, which the
// caller keeps alive.  Embedded frames (field_value::frames) are counted and
// their inflating charged to the budget here, and decoded one at a time as
// they are iterated, to options.max_depth (the options' inflate function
// and context must outlive those passes); `depth` is the
// nesting of `frame` (1 for a frame of the tag itself).  The embedded lists
// take their size form from frame.sizes (what the walk decided for the list
// that holds the frame).  An encrypted frame, and a compressed one whose data was not
// inflated, is not decoded: it is damaged, of the unknown kind, with its
// bytes as its data field.  Cost: linear in the frame's data.
inline decoded_frame decode(const raw_frame &frame, const read_options &options = {}, unsigned depth = 1) {
    return detail::decode_at(frame, options, depth);
}

// The same into `out`, reusing the strings and lists an earlier decode left
// there (a scan of many frames then allocates only where a value outgrows
// them).  Views in `out` are as decode's.
inline void decode(const raw_frame &frame, decoded_frame &out, const read_options &options = {},
                   unsigned depth = 1) {
    detail::decode_into(frame, options, depth, out);
}

}  // namespace zorid3

#endif  // ZORID3_KINDS_HPP
