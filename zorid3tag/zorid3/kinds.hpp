// zorid3/kinds.hpp: frame kinds, described as data.
//
// Which kind a frame is comes from a table of identifiers (kind_of).  Each
// kind lists its fields in order, each with a name and a form; one routine
// (decode) decodes any frame from its kind's description, and a writer (the
// JSON and the listing of zorid3-dump) walks the same description.  Field
// names are the names a writer shows ("texts", "description", "lang", ...).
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
// - Encrypted frames, and compressed ones whose data did not inflate (damaged,
//   no inflater, over the cap or the walk's budget), are not decoded:
//   damaged, of the unknown kind, their bytes kept.
// - A frame whose data ends inside a field that must be there is damaged;
//   the fields before it are given.  POPM's count may be absent.
// - Embedded frames (CHAP, CTOC) are read by read_embedded, to
//   read_options::max_depth, and decoded in turn.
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
// Part of the header-only C++ layer of zorid3tag (zorid3tag.hpp includes every
// header of this folder).
#ifndef ZORID3_KINDS_HPP
#define ZORID3_KINDS_HPP

#include "bytes.hpp"
#include "reader.hpp"
#include "text.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zorid3 {

enum class frame_kind : uint8_t {
    text,         // T*** (TXXX: description, then values)
    user_text,    // TXXX
    url,          // W***
    user_url,     // WXXX
    comment,      // COMM
    lyrics,       // USLT
    synced_lyrics,  // SYLT
    picture,      // APIC, PIC
    object,       // GEOB
    unique_id,    // UFID
    private_data, // PRIV
    popularimeter,  // POPM
    play_count,   // PCNT
    volume,       // RVA2
    volume_v23,   // RVAD (raw values)
    chapter,      // CHAP
    toc,          // CTOC
    people,       // IPLS, TIPL, TMCL
    unknown,      // everything else: raw bytes
};

// How a field is stored.
enum class field_form : uint8_t {
    encoding,       // the text encoding byte (0 to 3)
    text,           // text in the frame's encoding, up to a terminator
    text_values,    // text in the frame's encoding to the end, split into values by the text rules
    text_to_end,    // one text in the frame's encoding to the end (USLT's)
    latin1,         // ISO-8859-1 up to a zero byte
    latin1_to_end,  // ISO-8859-1 to the end (a URL)
    language,       // three ISO-8859-1 bytes
    image_format,   // three ISO-8859-1 bytes (ID3v2.2 PIC)
    uint8,
    uint16,
    uint32,
    counter,        // a big-endian integer of any length to the end (PCNT, POPM)
    bytes,          // bytes to the end
    child_ids,      // CTOC: a count byte, then that many ISO-8859-1 element ids
    toc_flags,      // CTOC: top-level (0x02) and ordered (0x01) flags
    people,         // text values to the end, read as role and name pairs
    channels,       // RVA2: channels to the end
    sync_lines,     // SYLT: text and time pairs to the end
    frames,         // embedded frames to the end
    volume_values,  // RVAD: values as wide as the field before (the bits) says, to the end
};

struct field_spec {
    const char *name;  // what a writer calls it: "texts", "description", "lang", ...
    field_form form;
};

struct kind_spec {
    frame_kind kind;
    const field_spec *fields;
    size_t count;
};

namespace detail {

using ff = field_form;

// The fields of each kind, in the order they are stored.
inline constexpr field_spec text_fields[] = {{"encoding", ff::encoding}, {"texts", ff::text_values}};
inline constexpr field_spec user_text_fields[] = {
    {"encoding", ff::encoding}, {"description", ff::text}, {"texts", ff::text_values}};
inline constexpr field_spec url_fields[] = {{"url", ff::latin1_to_end}};
inline constexpr field_spec user_url_fields[] = {
    {"encoding", ff::encoding}, {"description", ff::text}, {"url", ff::latin1_to_end}};
inline constexpr field_spec comment_fields[] = {
    {"encoding", ff::encoding}, {"lang", ff::language}, {"description", ff::text}, {"texts", ff::text_values}};
inline constexpr field_spec lyrics_fields[] = {
    {"encoding", ff::encoding}, {"lang", ff::language}, {"description", ff::text}, {"text", ff::text_to_end}};
inline constexpr field_spec synced_lyrics_fields[] = {
    {"encoding", ff::encoding}, {"lang", ff::language},     {"format", ff::uint8},
    {"content_type", ff::uint8}, {"description", ff::text}, {"lines", ff::sync_lines}};
inline constexpr field_spec picture_fields[] = {{"encoding", ff::encoding},
                                                {"mime", ff::latin1},
                                                {"picture_type", ff::uint8},
                                                {"description", ff::text},
                                                {"data", ff::bytes}};
// ID3v2.2 PIC: a three-letter image format where APIC has its MIME type.
inline constexpr field_spec pic_fields[] = {{"encoding", ff::encoding},
                                            {"mime", ff::image_format},
                                            {"picture_type", ff::uint8},
                                            {"description", ff::text},
                                            {"data", ff::bytes}};
inline constexpr field_spec object_fields[] = {{"encoding", ff::encoding},
                                               {"mime", ff::latin1},
                                               {"filename", ff::text},
                                               {"description", ff::text},
                                               {"data", ff::bytes}};
inline constexpr field_spec unique_id_fields[] = {{"owner", ff::latin1}, {"data", ff::bytes}};
inline constexpr field_spec private_fields[] = {{"owner", ff::latin1}, {"data", ff::bytes}};
inline constexpr field_spec popularimeter_fields[] = {
    {"email", ff::latin1}, {"rating", ff::uint8}, {"count", ff::counter}};
inline constexpr field_spec play_count_fields[] = {{"count", ff::counter}};
inline constexpr field_spec volume_fields[] = {{"description", ff::latin1}, {"channels", ff::channels}};
// RVAD as stored: the increment bits (set: the value raises the volume),
// the bits of each value, then the values (right, left, peak right, peak
// left, and in ID3v2.3 the back, centre and bass channels).
inline constexpr field_spec volume_v23_fields[] = {
    {"increment", ff::uint8}, {"bits", ff::uint8}, {"values", ff::volume_values}};
inline constexpr field_spec chapter_fields[] = {{"element_id", ff::latin1}, {"start_time", ff::uint32},
                                                {"end_time", ff::uint32},   {"start_offset", ff::uint32},
                                                {"end_offset", ff::uint32}, {"frames", ff::frames}};
inline constexpr field_spec toc_fields[] = {{"element_id", ff::latin1},
                                            {"toc_flags", ff::toc_flags},
                                            {"child_ids", ff::child_ids},
                                            {"frames", ff::frames}};
inline constexpr field_spec people_fields[] = {{"encoding", ff::encoding}, {"people", ff::people}};
inline constexpr field_spec unknown_fields[] = {{"data", ff::bytes}};

template <size_t N>
constexpr kind_spec make_kind(frame_kind k, const field_spec (&f)[N]) noexcept {
    return kind_spec{k, f, N};
}

// Indexed by frame_kind.
inline constexpr kind_spec kind_specs[] = {
    make_kind(frame_kind::text, text_fields),
    make_kind(frame_kind::user_text, user_text_fields),
    make_kind(frame_kind::url, url_fields),
    make_kind(frame_kind::user_url, user_url_fields),
    make_kind(frame_kind::comment, comment_fields),
    make_kind(frame_kind::lyrics, lyrics_fields),
    make_kind(frame_kind::synced_lyrics, synced_lyrics_fields),
    make_kind(frame_kind::picture, picture_fields),
    make_kind(frame_kind::object, object_fields),
    make_kind(frame_kind::unique_id, unique_id_fields),
    make_kind(frame_kind::private_data, private_fields),
    make_kind(frame_kind::popularimeter, popularimeter_fields),
    make_kind(frame_kind::play_count, play_count_fields),
    make_kind(frame_kind::volume, volume_fields),
    make_kind(frame_kind::volume_v23, volume_v23_fields),
    make_kind(frame_kind::chapter, chapter_fields),
    make_kind(frame_kind::toc, toc_fields),
    make_kind(frame_kind::people, people_fields),
    make_kind(frame_kind::unknown, unknown_fields),
};
inline constexpr kind_spec pic_spec = make_kind(frame_kind::picture, pic_fields);

constexpr bool specs_in_order() noexcept {
    for (size_t i = 0; i < sizeof kind_specs / sizeof kind_specs[0]; ++i) {
        if (size_t(kind_specs[i].kind) != i) return false;
    }
    return size_t(frame_kind::unknown) + 1 == sizeof kind_specs / sizeof kind_specs[0];
}
static_assert(specs_in_order(), "kind_specs holds every kind, at its own index");

struct kind_row {
    frame_id id;
    frame_kind kind;
};

// The frames whose kind is not what their first letter says, and those of
// the kinds other than text and URL; sorted by identifier.  Any other valid
// T*** identifier is a text, any other W*** one a URL, the rest unknown.
// WFED is a URL here; decode() reads it as a text when its first byte is an
// encoding byte, as one well-known writer stores it.
inline constexpr kind_row kind_rows[] = {
    {frame_id("APIC"), frame_kind::picture},      {frame_id("CHAP"), frame_kind::chapter},
    {frame_id("COMM"), frame_kind::comment},      {frame_id("CTOC"), frame_kind::toc},
    {frame_id("GEOB"), frame_kind::object},       {frame_id("GRP1"), frame_kind::text},
    {frame_id("IPLS"), frame_kind::people},       {frame_id("MVIN"), frame_kind::text},
    {frame_id("MVNM"), frame_kind::text},         {frame_id("PCNT"), frame_kind::play_count},
    {frame_id("POPM"), frame_kind::popularimeter}, {frame_id("PRIV"), frame_kind::private_data},
    {frame_id("RVA2"), frame_kind::volume},       {frame_id("RVAD"), frame_kind::volume_v23},
    {frame_id("SYLT"), frame_kind::synced_lyrics}, {frame_id("TCMP"), frame_kind::text},
    {frame_id("TIPL"), frame_kind::people},       {frame_id("TMCL"), frame_kind::people},
    {frame_id("TXXX"), frame_kind::user_text},    {frame_id("UFID"), frame_kind::unique_id},
    {frame_id("USLT"), frame_kind::lyrics},       {frame_id("WFED"), frame_kind::url},
    {frame_id("WXXX"), frame_kind::user_url},
};

constexpr bool rows_sorted() noexcept {
    for (size_t i = 1; i < sizeof kind_rows / sizeof kind_rows[0]; ++i) {
        if (!(kind_rows[i - 1].id < kind_rows[i].id)) return false;
    }
    return true;
}
static_assert(rows_sorted(), "kind_rows is sorted by identifier, without repeats");

// Invalid identifiers (id_char is the reader's test) are of no kind.
constexpr frame_kind kind_by_id(frame_id id) noexcept {
    const uint32_t v = id.value();
    for (int shift = 0; shift < 32; shift += 8) {
        if (!id_char((v >> shift) & 0xFFu)) return frame_kind::unknown;
    }
    size_t lo = 0;
    size_t hi = sizeof kind_rows / sizeof kind_rows[0];
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (kind_rows[mid].id == id) return kind_rows[mid].kind;
        if (kind_rows[mid].id < id) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    const uint32_t first = v >> 24;
    return first == 'T' ? frame_kind::text : first == 'W' ? frame_kind::url : frame_kind::unknown;
}

}  // namespace detail

// The description of a frame's kind, by its (ID3v2.3) identifier.  An ID3v2.2
// PIC has a description of its own (its image format in place of the MIME
// type), which decode() picks by the frame's major version.
constexpr const kind_spec &kind_of(frame_id id) noexcept {
    return detail::kind_specs[size_t(detail::kind_by_id(id))];
}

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
static_assert(kind_of(frame_id("APIC")).fields[1].form == field_form::latin1 && detail::pic_spec.fields[1].form == field_form::image_format,
              "APIC has a MIME type, PIC a three-letter image format");

// A name for each kind, for listings and diagnostics.
constexpr const char *kind_name(frame_kind k) noexcept {
    constexpr const char *names[] = {"text",   "user_text", "url",          "user_url",   "comment",
                                     "lyrics", "synced_lyrics", "picture",  "object",     "unique_id",
                                     "private", "popularimeter", "play_count", "volume",  "volume_v23",
                                     "chapter", "toc",      "people",       "unknown"};
    static_assert(sizeof names / sizeof names[0] == size_t(frame_kind::unknown) + 1, "a name for each kind");
    return names[size_t(k)];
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

// One field's value: which members hold it follows from field->form.
struct field_value {
    const field_spec *field = nullptr;
    text_list texts;                  // text, text_values, text_to_end, latin1, latin1_to_end, language,
                                      // image_format, child_ids: the value(s), UTF-8
    uint64_t number = 0;              // uint8, uint16, uint32, encoding, toc_flags; counter when it fits
                                      // (UINT64_MAX when it does not)
    std::string big_number;           // counter above 64 bits: decimal; empty otherwise
    bool present = true;              // false: the frame ended before this field (POPM without a count)
    byte_view bytes;                  // bytes, counter: a view into the frame's data
    people_list people;               // role, name
    std::vector<channel> channels;
    std::vector<sync_line> lines;
    std::vector<uint64_t> numbers;    // volume_values
    std::vector<decoded_frame> frames;  // embedded, decoded
    std::vector<owned_frame> embedded;  // the embedded frames' bytes, which `frames` view

    // Defined below, where decoded_frame is complete.  A copy's embedded
    // frames view the copy's own bytes.
    field_value();
    field_value(field_value &&other) noexcept;
    field_value &operator=(field_value &&other) noexcept;
    field_value(const field_value &other);
    field_value &operator=(const field_value &other);
    ~field_value();
};

struct decoded_frame {
    raw_frame frame;  // identifier, flags, what the walk undid; data stays the caller's (or `embedded`'s)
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
            c.peak = std::ldexp(v, 1 - int(c.peak_bits));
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

inline bool undecodable(const raw_frame &f) noexcept {
    return f.encryption_method >= 0 || f.pack == packing::damaged || f.pack == packing::no_inflater ||
           f.pack == packing::over_cap || f.pack == packing::encrypted || f.pack == packing::over_budget;
}

inline const kind_spec &kind_for(const raw_frame &f) noexcept {
    if (undecodable(f)) return kind_specs[size_t(frame_kind::unknown)];
    if (f.major == 2 && f.id == frame_id("APIC")) return pic_spec;
    if (f.id == frame_id("WFED") && !f.data.empty() && f.data[0] <= ID3_ENC_UTF8) {
        return kind_specs[size_t(frame_kind::text)];
    }
    return kind_of(f.id);
}

inline decoded_frame decode_at(const raw_frame &frame, const read_options &options, unsigned depth);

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

// Reads one field at the cursor; false when the data ended inside a field
// that must be there (the field is then not present).
inline bool read_field(field_reader &r, const raw_frame &frame, uint64_t &encoding, const read_options &options,
                       unsigned depth, size_t index, field_value &v, std::vector<text_source> &sources) {
    const unsigned major = frame.major;
    const bool utf16 = utf16_encoding(encoding);
    using as = text_source::as;
    auto source = [&](as shape, byte_view bytes, size_t line = 0) {
        if (utf16) sources.push_back(text_source{shape, index, line, bytes});
        return bytes;
    };
    byte_view b;
    switch (v.field->form) {
    case field_form::encoding:
    case field_form::uint8:
    case field_form::toc_flags:
    case field_form::uint16:
    case field_form::uint32: {
        const field_form form = v.field->form;
        const size_t n = form == field_form::uint16 ? 2 : form == field_form::uint32 ? 4 : 1;
        if (!r.take(n, b)) return false;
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
        if (v.field->form == field_form::latin1_to_end) r.pos = r.data.size();
        return true;
    case field_form::language:
    case field_form::image_format:
        if (!r.take(3, b)) {
            v.texts.clear();  // nothing of an earlier frame's
            return false;
        }
        one_value(v.texts, [&](list_tail &t) { latin1(t, b); });
        return true;
    case field_form::counter:
        if (r.left() == 0) {
            v.present = false;  // optional: POPM without a count
            return true;
        }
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
        return false;  // decode_at reads it, with the field before (the bits)
    case field_form::sync_lines:
        while (r.left() > 0) {
            sync_line line;
            decode_one(encoding, source(as::line, r.terminated(utf16), v.lines.size()), major, line.text);
            if (!r.take(4, b)) return false;
            line.time = uint32_t(r.be(b));
            v.lines.push_back(std::move(line));
        }
        return true;
    case field_form::frames: {
        // The embedded list's size form is decided on its own; undecided,
        // it takes the form of the list that holds the frame.
        v.embedded = read_embedded(r.rest(), major, frame.sizes, depth, options, frame.unsynchronised);
        r.pos = r.data.size();
        v.frames.reserve(v.embedded.size());
        for (const owned_frame &f : v.embedded) v.frames.push_back(decode_at(f, options, depth + 1));
        return true;
    }
    }
    return false;
}

// The UTF-16 texts of a frame that start without a byte order mark, read
// again in the order of the frame's first text that starts with one (each
// at most once more: the cost stays linear).  A list keeps the order of a
// marked value of its own for the values behind it, as the text rules give.
inline void reorder_unmarked(const std::vector<text_source> &sources, uint64_t encoding, unsigned major,
                             decoded_frame &out) {
    order first = order::none;
    for (const text_source &s : sources) {
        first = mark_of(s.bytes);
        if (first != order::none) break;
    }
    if (first == order::none) return;
    const unsigned char mark[2] = {first == order::big ? uint8_t(0xFE) : uint8_t(0xFF),
                                   first == order::big ? uint8_t(0xFF) : uint8_t(0xFE)};
    std::vector<unsigned char> marked;
    text_list flat;
    for (const text_source &s : sources) {
        if (s.bytes.empty() || mark_of(s.bytes) != order::none) continue;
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
    out.damaged = undecodable(frame);
    out.fields.resize(out.kind->count);
    field_reader r{frame.data, 0};
    uint64_t encoding = 0;
    bool ended = false;
    std::vector<text_source> sources;
    for (size_t i = 0; i < out.kind->count; ++i) {
        field_value &v = out.fields[i];
        // What an earlier frame left: only the list its field's form fills
        // can hold anything (the text forms overwrite their texts).
        if (v.field != nullptr) {
            switch (v.field->form) {
            case field_form::counter: v.big_number.clear(); break;
            case field_form::people: v.people.clear(); break;
            case field_form::channels: v.channels.clear(); break;
            case field_form::sync_lines: v.lines.clear(); break;
            case field_form::volume_values: v.numbers.clear(); break;
            case field_form::frames:
                v.frames.clear();
                v.embedded.clear();
                break;
            default: break;
            }
        }
        v.field = &out.kind->fields[i];
        const field_form form = v.field->form;
        if (form == field_form::child_ids || form == field_form::encoding || form == field_form::uint8 ||
            form == field_form::uint16 || form == field_form::uint32 || form == field_form::toc_flags ||
            form == field_form::counter || form == field_form::bytes || form == field_form::people ||
            form == field_form::channels || form == field_form::sync_lines || form == field_form::frames ||
            form == field_form::volume_values) {
            v.texts.clear();
        }
        v.number = 0;
        v.present = true;
        v.bytes = byte_view();
        if (ended) {
            v.present = false;
            v.texts.clear();
            continue;
        }
        bool ok = false;
        if (form == field_form::volume_values) {
            ok = i > 0 && read_volume_values(r, out.fields[i - 1].number, v.numbers);
        } else if (form == field_form::encoding && r.left() > 0) {
            // The two fields of most frames read here, as read_field reads them.
            v.number = encoding = r.data[r.pos++];
            ok = true;
        } else if (form == field_form::text_values && !utf16_encoding(encoding)) {
            decode_values(uint32_t(encoding), r.rest(), frame.major, v.texts);
            r.pos = r.data.size();
            ok = true;
        } else {
            ok = read_field(r, frame, encoding, options, depth, i, v, sources);
        }
        if (!ok) {
            out.damaged = true;
            if (v.texts.empty() && v.bytes.empty() && v.channels.empty() && v.lines.empty() && v.numbers.empty()) {
                v.present = false;
            }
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

// `v` moved from the bytes `from` to the same place in `to`, when it lies there.
inline byte_view rebase(byte_view v, byte_view from, byte_view to) noexcept {
    const std::less<const unsigned char *> before;
    if (v.data() == nullptr || before(v.data(), from.data()) || before(from.end(), v.data())) return v;
    return byte_view(to.data() + (v.data() - from.data()), v.size());
}

}  // namespace detail

inline field_value::field_value() = default;
inline field_value::field_value(field_value &&other) noexcept = default;
inline field_value &field_value::operator=(field_value &&other) noexcept = default;
inline field_value::~field_value() = default;
inline field_value &field_value::operator=(const field_value &other) {
    field_value copy(other);
    return *this = std::move(copy);
}

inline field_value::field_value(const field_value &other)
    : field(other.field),
      texts(other.texts),
      number(other.number),
      big_number(other.big_number),
      present(other.present),
      bytes(other.bytes),
      people(other.people),
      channels(other.channels),
      lines(other.lines),
      numbers(other.numbers),
      frames(other.frames),
      embedded(other.embedded) {
    // frames[i] was decoded from embedded[i]; deeper levels were fixed by
    // their own copies.
    for (size_t i = 0; i < frames.size() && i < embedded.size(); ++i) {
        const byte_view from = other.embedded[i].data;
        const byte_view to = embedded[i].data;
        decoded_frame &d = frames[i];
        d.frame.data = detail::rebase(d.frame.data, from, to);
        for (field_value &f : d.fields) f.bytes = detail::rebase(f.bytes, from, to);
    }
}

// Decodes one frame by its kind's description.  Views in the result (bytes
// fields, frame.data) point into frame.data, which the caller keeps alive;
// embedded frames view their own bytes (field_value::embedded), which moves
// and copies of the result keep.  Embedded frames are read with
// read_embedded and decoded in turn, to options.max_depth; `depth` is the
// nesting of `frame` (1 for a frame of the tag itself).  The embedded lists
// take their size form from frame.sizes (what the walk decided for the list
// that holds the frame); `sizes` is not needed and is kept for callers that
// pass it.  An encrypted frame, and a compressed one whose data was not
// inflated, is not decoded: it is damaged, of the unknown kind, with its
// bytes as its data field.  Cost: linear in the frame's data.
inline decoded_frame decode(const raw_frame &frame, frame_sizes sizes = frame_sizes::synchsafe,
                            const read_options &options = {}, unsigned depth = 1) {
    (void)sizes;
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
