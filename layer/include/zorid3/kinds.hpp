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
// Part of the C++ layer of zorid3tag (zorid3tag.hpp includes every header of
// this folder); the rows and decode() are in the layer's library (src/kinds.cpp).
#ifndef ZORID3_KINDS_HPP
#define ZORID3_KINDS_HPP

#include "bytes.hpp"
#include "reader.hpp"
#include "text.hpp"

#include <cstddef>
#include <cstdint>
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
std::string_view frame_description(frame_id id) noexcept;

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

field_holder holder_of(field_form f) noexcept;

// The form's name, for diagnostics and tests; null past the last form.
const char *form_name(field_form f) noexcept;

// Whether the form takes a width, and which widths it takes.
bool width_fits(field_form f, unsigned width) noexcept;

namespace detail {

// The identifiers of a kind, and the first letter of those it takes by
// that letter alone (T***, W***).
struct id_list {
    std::array<frame_id, 4> ids{};
    size_t count = 0;
    char prefix = 0;
};

// Every identifier of the rows with its kind, sorted by identifier (src/kinds.cpp).
struct id_kind {
    frame_id id;
    frame_kind kind;
};
struct id_kind_list {
    const id_kind *data;
    size_t size;
    const id_kind *begin() const noexcept { return data; }
    const id_kind *end() const noexcept { return data + size; }
};
extern const id_kind_list id_kinds;

}  // namespace detail

// One row per kind: the kind, its name, its identifiers, its fields (and
// those of its ID3v2.2 form where they differ).
struct kind_row {
    kind_spec desc;
    detail::id_list ids;
    kind_spec v22;  // count 0: as `desc`
};

// The kinds: one row each, indexed by frame_kind (src/kinds.cpp).
constexpr size_t kind_count = size_t(frame_kind::unknown) + 1;

// The row of a kind.
const kind_row &row_of(frame_kind k) noexcept;

// The description of a frame's kind, by its (ID3v2.3) identifier.  PIC and
// LNK have descriptions of their own, which decode() picks by the frame's
// major version.
const kind_spec &kind_of(frame_id id) noexcept;

// A name for each kind, for listings and diagnostics.
const char *kind_name(frame_kind k) noexcept;

// Whether a frame's data can be decoded: false for an encrypted frame, and
// for a compressed one whose data did not inflate (its data is as stored).
// The kinds, the properties and the tool's listing all go by this.
bool decodable(const raw_frame &f) noexcept;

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
    void push_back(std::string_view role, std::string_view name);
    void emplace_back(std::string_view role, std::string_view name) { push_back(role, name); }
    void clear() noexcept { flat_.clear(); }
    // The values as stored: role, name, ...  A role without a name gets an
    // empty one.
    const text_list &flat() const noexcept { return flat_; }
    void assign_flat(text_list &flat);
    friend bool operator==(const people_list &a, const people_list &b) noexcept { return a.flat_ == b.flat_; }
    friend bool operator!=(const people_list &a, const people_list &b) noexcept { return !(a == b); }

private:
    text_list flat_;
};

struct decoded_frame;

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
    byte_view list_;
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
    const field_value *field(std::string_view name) const noexcept;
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
    iterator(iterator &&other) noexcept : state_(other.state_) { other.state_ = nullptr; }
    iterator &operator=(iterator &&other) noexcept;
    ~iterator();

    const decoded_frame &operator*() const noexcept { return state_->current; }
    const decoded_frame *operator->() const noexcept { return &state_->current; }
    iterator &operator++();
    friend bool operator==(const iterator &i, sentinel) noexcept { return i.state_ == nullptr || i.state_->ended; }
    friend bool operator!=(const iterator &i, sentinel s) noexcept { return !(i == s); }

private:
    friend class embedded_frames;
    struct state {
        explicit state(const embedded_frames &list);
        raw_walk walk;
        unsigned depth;
        raw_frame raw;
        decoded_frame current;
        bool ended = false;
    };
    state *state_ = nullptr;  // owned: one allocation a pass, which a move keeps (views point into it)
};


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
decoded_frame decode(const raw_frame &frame, const read_options &options = {}, unsigned depth = 1);

// The same into `out`, reusing the strings and lists an earlier decode left
// there (a scan of many frames then allocates only where a value outgrows
// them).  Views in `out` are as decode's.
void decode(const raw_frame &frame, decoded_frame &out, const read_options &options = {}, unsigned depth = 1);

}  // namespace zorid3

#endif  // ZORID3_KINDS_HPP