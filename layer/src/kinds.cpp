// Frame kinds as data and the one routine that decodes them (zorid3/kinds.hpp).
#include "describe_names.hpp"
#include "text_decode.hpp"
#include "zorid3/descriptions.hpp"
#include "zorid3/kinds.hpp"
#include "zorid3/records.hpp"
#include "zorid3/tables.hpp"

#include <array>
#include <cstring>

namespace zorid3 {

#if defined(__GNUC__)
#define ZORID3_KINDS_COLD __attribute__((cold))
#else
#define ZORID3_KINDS_COLD
#endif

std::string_view frame_description(frame_id id) noexcept {
    const size_t i = tables::description_index(id.value());
    return i < tables::descriptions.size() ? std::string_view(tables::descriptions[i].text) : std::string_view();
}


namespace detail {

constexpr field_holder holder_at(field_form f) noexcept {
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

constexpr const char *form_text(field_form f) noexcept {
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

constexpr bool width_takes(field_form f, unsigned width) noexcept {
    switch (f) {
    case field_form::fixed_latin1: return width > 0;
    case field_form::frame_ref: return width == 3 || width == 4;
    case field_form::integer: return width > 0 && width <= 8;
    default: return width == 0;
    }
}

}  // namespace detail

field_holder holder_of(field_form f) noexcept { return detail::holder_at(f); }
const char *form_name(field_form f) noexcept { return detail::form_text(f); }
bool width_fits(field_form f, unsigned width) noexcept { return detail::width_takes(f, width); }

namespace detail {

using ff = field_form;
using tables::id_char;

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

namespace detail {

// Indexed by frame_kind.
constexpr kind_row kind_rows[] = {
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

static_assert(sizeof kind_rows / sizeof kind_rows[0] == kind_count, "a row for each kind");


constexpr bool fields_fit(const kind_spec &k) noexcept {
    for (size_t i = 0; i < k.count; ++i) {
        const field_spec &f = k.fields[i];
        if (!width_takes(f.form, f.width)) return false;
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
constexpr std::array<id_kind, listed_ids()> sorted_kinds = sorted_ids();
const id_kind_list id_kinds{sorted_kinds.data(), sorted_kinds.size()};

constexpr bool ids_unique() noexcept {
    for (size_t i = 1; i < sorted_kinds.size(); ++i) {
        if (!(sorted_kinds[i - 1].id < sorted_kinds[i].id)) return false;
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
// with it lie in sorted_kinds, and the kind of any other (a prefix's, or none).
struct first_byte {
    uint8_t begin = 0;
    uint8_t end = 0;
    frame_kind others = frame_kind::unknown;
};
static_assert(listed_ids() < 256, "first_byte's indexes hold every listed identifier");

constexpr std::array<first_byte, 256> by_first_bytes() noexcept {
    std::array<first_byte, 256> out{};
    for (size_t i = 0; i < sorted_kinds.size(); ++i) {
        first_byte &f = out[sorted_kinds[i].id.value() >> 24];
        if (f.begin == f.end) f.begin = uint8_t(i);
        f.end = uint8_t(i + 1);
    }
    for (const kind_row &r : kind_rows) {
        if (r.ids.prefix != 0) out[uint8_t(r.ids.prefix)].others = r.desc.kind;
    }
    return out;
}
constexpr std::array<first_byte, 256> by_first = by_first_bytes();

constexpr frame_kind kind_by_id(frame_id id) noexcept {
    if (!valid_id(id)) return frame_kind::unknown;
    const first_byte &f = by_first[id.value() >> 24];
    for (size_t i = f.begin; i < f.end; ++i) {
        if (sorted_kinds[i].id == id) return sorted_kinds[i].kind;
    }
    return f.others;
}

// The holder of each form, by the form's number (holder_of, as a table).
constexpr size_t form_count() noexcept {
    size_t n = 0;
    while (form_text(field_form(n)) != nullptr) ++n;
    return n;
}
constexpr std::array<field_holder, form_count()> form_holders() noexcept {
    std::array<field_holder, form_count()> out{};
    for (size_t i = 0; i < out.size(); ++i) out[i] = holder_at(field_form(i));
    return out;
}
constexpr std::array<field_holder, form_count()> holders = form_holders();


// describe_frame writes a frame's own members beside its fields: no field
// of any kind is named as one of them.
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

// The rows as constants, for the checks below.
constexpr const kind_row &row_at(frame_kind k) noexcept { return kind_rows[size_t(k)]; }
constexpr const kind_spec &kind_at(frame_id id) noexcept { return row_at(kind_by_id(id)).desc; }

}  // namespace detail

const kind_row &row_of(frame_kind k) noexcept { return detail::row_at(k); }
const kind_spec &kind_of(frame_id id) noexcept { return detail::kind_at(id); }
const char *kind_name(frame_kind k) noexcept { return detail::row_at(k).desc.name; }

static_assert(detail::kind_at(frame_id("TIPL")).kind == frame_kind::people && detail::kind_at(frame_id("TMCL")).kind == frame_kind::people,
              "TIPL and TMCL are people lists, not texts");
static_assert(detail::kind_at(frame_id("GRP1")).kind == frame_kind::text && detail::kind_at(frame_id("MVNM")).kind == frame_kind::text &&
                  detail::kind_at(frame_id("MVIN")).kind == frame_kind::text && detail::kind_at(frame_id("TCMP")).kind == frame_kind::text,
              "the iTunes grouping, movement and compilation frames are texts");
static_assert(detail::kind_at(frame_id("TSSE")).kind == frame_kind::text && detail::kind_at(frame_id("TZZZ")).kind == frame_kind::text,
              "any other T*** frame is a text");
static_assert(detail::kind_at(frame_id("TXXX")).kind == frame_kind::user_text && detail::kind_at(frame_id("WXXX")).kind == frame_kind::user_url,
              "the user frames have a description");
static_assert(detail::kind_at(frame_id("WOAR")).kind == frame_kind::url && detail::kind_at(frame_id("WZZZ")).kind == frame_kind::url,
              "any other W*** frame is a URL");
static_assert(detail::kind_at(frame_id("XYZ1")).kind == frame_kind::unknown && detail::kind_at(frame_id("T\0\0\0")).kind == frame_kind::unknown &&
                  detail::kind_at(frame_id("TT2")).kind == frame_kind::unknown,
              "frames of no known kind, invalid identifiers and unconverted ID3v2.2 ones are raw bytes");
static_assert(detail::kind_at(frame_id("CRM")).kind == frame_kind::encrypted_meta && detail::kind_at(frame_id("ETCO")).kind == frame_kind::event_timing,
              "the rows' identifiers of three characters and of four are found");
static_assert(detail::kind_at(frame_id("APIC")).fields[1].form == field_form::latin1 &&
                  detail::row_at(frame_kind::picture).v22.fields[1].form == field_form::fixed_latin1,
              "APIC has a MIME type, PIC a three-letter image format");

bool decodable(const raw_frame &f) noexcept {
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
void decode_one(uint64_t encoding, byte_view value, unsigned major, std::string &out) {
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
void decode_one(uint64_t encoding, byte_view value, unsigned major, text_list &out) {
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
void clear(field_value &v, field_holder h) noexcept {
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
    // Left compressed for want of an inflater (a build without zlib): said
    // here rather than in the walk, which stays as lean as before.
    if (frame.pack == packing::no_inflater) out.frame.findings.add(finding::not_inflated);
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

void embedded_frames::assign(byte_view list, unsigned major, frame_sizes sizes, unsigned depth,
                             const read_options &options, bool unsynchronised) {
    list_ = list;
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

// A pass is rare in most tags: kept out of line, off the paths of the
// frames around it.
ZORID3_KINDS_COLD embedded_frames::iterator embedded_frames::begin() const {
    iterator it;
    if (count_ == 0) return it;
    it.state_ = new iterator::state(*this);
    ++it;
    return it;
}

embedded_frames::iterator::state::state(const embedded_frames &list) : walk(list), depth(list.depth_) {}

ZORID3_KINDS_COLD embedded_frames::iterator::~iterator() { delete state_; }
ZORID3_KINDS_COLD embedded_frames::iterator &embedded_frames::iterator::operator=(iterator &&other) noexcept {
    if (this != &other) {
        delete state_;
        state_ = other.state_;
        other.state_ = nullptr;
    }
    return *this;
}

ZORID3_KINDS_COLD embedded_frames::iterator &embedded_frames::iterator::operator++() {
    state &s = *state_;
    if (!s.walk.next(s.raw)) {
        s.ended = true;
        return *this;
    }
    detail::decode_into(s.raw, s.walk.options(), s.depth + 1, s.current);
    return *this;
}

decoded_frame decode(const raw_frame &frame, const read_options &options, unsigned depth) {
    return detail::decode_at(frame, options, depth);
}

void decode(const raw_frame &frame, decoded_frame &out, const read_options &options, unsigned depth) {
    detail::decode_into(frame, options, depth, out);
}

// ---- The values of a frame ---------------------------------------------------------

void people_list::push_back(std::string_view role, std::string_view name) {
    flat_.push_back(role);
    flat_.push_back(name);
}

void people_list::assign_flat(text_list &flat) {
    flat_.swap(flat);
    if (flat_.size() % 2 != 0) flat_.push_back({});
}


const field_value *decoded_frame::field(std::string_view name) const noexcept {
    for (const field_value &f : fields) {
        if (f.field != nullptr && name == f.field->name) return &f;
    }
    return nullptr;
}

// ---- Pictures ----------------------------------------------------------------------

namespace detail {
constexpr std::array<const char *, 21> picture_types{
    "Other",
    "32x32 pixels 'file icon' (PNG only)",
    "Other file icon",
    "Cover (front)",
    "Cover (back)",
    "Leaflet page",
    "Media (e.g. label side of CD)",
    "Lead artist/lead performer/soloist",
    "Artist/performer",
    "Conductor",
    "Band/Orchestra",
    "Composer",
    "Lyricist/text writer",
    "Recording Location",
    "During recording",
    "During performance",
    "Movie/video screen capture",
    "A bright coloured fish",
    "Illustration",
    "Band/artist logotype",
    "Publisher/Studio logotype",
};
}  // namespace detail

const char *picture_type_name(uint32_t type) noexcept {
    return type < detail::picture_types.size() ? detail::picture_types[type] : nullptr;
}

namespace detail {
struct format_mime {
    std::string_view format;  // upper case
    std::string_view mime;
};
inline constexpr std::array<format_mime, 2> image_formats{{{"JPG", "image/jpeg"}, {"PNG", "image/png"}}};
}  // namespace detail

// The MIME type of an ID3v2.2 image format ("JPG" or "PNG", in any case);
// empty for any other.
namespace detail {
constexpr std::string_view mime_of(std::string_view format) noexcept {
    for (const detail::format_mime &f : detail::image_formats) {
        bool same = format.size() == f.format.size();
        for (size_t i = 0; same && i < format.size(); ++i) {
            const char c = format[i] >= 'a' && format[i] <= 'z' ? char(format[i] - 'a' + 'A') : format[i];
            same = c == f.format[i];
        }
        if (same) return f.mime;
    }
    return std::string_view();
}
}  // namespace detail

static_assert(detail::mime_of("JPG") == "image/jpeg" && detail::mime_of("png") == "image/png" &&
                  detail::mime_of("GIF").empty() && detail::mime_of("JP").empty(),
              "JPG and PNG have MIME types, in either case");

std::string_view image_format_mime(std::string_view format) noexcept { return detail::mime_of(format); }

}  // namespace zorid3
