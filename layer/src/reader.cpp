// The complete frame reader (zorid3/reader.hpp): the walk over a frame list,
// its byte reads and size forms, and the collecting forms.
#include "zorid3/reader.hpp"

#include <cstring>

namespace zorid3 {

std::array<char, 5> frame_id::chars() const noexcept {
    std::array<char, 5> c{};
    const bool three = three_characters();
    const uint32_t v = three ? v_ << 8 : v_;
    for (int i = 0; i < 4; ++i) {
        const uint32_t b = (v >> (24 - 8 * i)) & 0xFFu;
        c[size_t(i)] = (b >= 0x20 && b <= 0x7E) ? char(b) : '?';
    }
    if (three) c[3] = 0;
    return c;
}

namespace {

// inflate_data's rule, with `plain` the other reading of a data length
// whose four bytes read both ways (-1 when they do not): a stream that
// inflates past `announced` to exactly `plain` is taken, and *plain_taken
// says so.  The cap and the budget bound the larger reading.
packing inflate_within(byte_view stream, int64_t announced, int64_t plain, const read_options &options,
                       std::vector<unsigned char> &out, finding_set *findings, bool *plain_taken) {
    if (options.inflate == nullptr) return packing::no_inflater;
    size_t limit = frame_inflate_cap(options);
    const int64_t most = plain > announced ? plain : announced;
    if (most >= 0 && uint64_t(most) < limit) limit = size_t(most);
    size_t uncounted = 0;
    size_t &spent = options.budget_spent != nullptr ? *options.budget_spent : uncounted;
    const size_t left = spent < options.inflate_budget ? options.inflate_budget - spent : 0;
    const bool budgeted = left < limit;
    if (budgeted) limit = left;
    if (budgeted && limit == 0) {
        out.clear();
        return packing::over_budget;
    }
    const int r = options.inflate(options.inflate_context, stream, limit, out);
    spent += out.size() < limit ? out.size() : limit;
    const bool past = plain > announced && announced >= 0 && out.size() > uint64_t(announced);
    if (past && (r == 0 || r == inflate_unended) && out.size() == uint64_t(plain)) {
        if (plain_taken != nullptr) *plain_taken = true;
        if (r == inflate_unended && findings != nullptr) findings->add(finding::stream_unterminated);
        return packing::inflated;
    }
    if (past && (r == 0 || r == inflate_unended)) return packing::over_cap;  // past the size it announces
    if (r == inflate_unended && announced >= 0 && out.size() == uint64_t(announced)) {
        if (findings != nullptr) findings->add(finding::stream_unterminated);
        return packing::inflated;
    }
    if (r == 0) return packing::inflated;
    if (r != EFBIG) return packing::damaged;
    if (!budgeted) return packing::over_cap;
    if (spent < options.inflate_budget) spent = options.inflate_budget;
    return packing::over_budget;
}

}  // namespace

packing inflate_data(byte_view stream, int64_t announced, const read_options &options,
                            std::vector<unsigned char> &out, finding_set *findings) {
    return inflate_within(stream, announced, -1, options, out, findings, nullptr);
}

namespace detail {

#if defined(__GNUC__)
#define ZORID3_READER_COLD __attribute__((noinline, cold))
#define ZORID3_READER_UNLIKELY(x) __builtin_expect(!!(x), 0)
#else
#define ZORID3_READER_COLD
#define ZORID3_READER_UNLIKELY(x) (x)
#endif

// ---- Byte reads --------------------------------------------------------------------

// Every read goes through these, on views whose size the caller has checked.
inline uint32_t read_be(byte_view b, size_t at, size_t width) noexcept {
    uint32_t v = 0;
    for (size_t i = 0; i < width; ++i) v = v << 8 | b[at + i];
    return v;
}
// The same at a pointer the caller has checked has the bytes behind it.
inline uint32_t load_be32(const unsigned char *p) noexcept {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
inline uint32_t load_be24(const unsigned char *p) noexcept {
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[2]);
}
inline uint16_t load_be16(const unsigned char *p) noexcept { return uint16_t(p[0] << 8 | p[1]); }
// Two bytes in the machine's order: for testing flags against a mask read
// the same way, one load.
inline uint16_t load_flags(const unsigned char *p) noexcept {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline bool synchsafe_bytes(byte_view b, size_t at) noexcept {
    return ((b[at] | b[at + 1] | b[at + 2] | b[at + 3]) & 0x80) == 0;
}
inline uint32_t read_synchsafe(byte_view b, size_t at) noexcept {
    return uint32_t(b[at]) << 21 | uint32_t(b[at + 1]) << 14 | uint32_t(b[at + 2]) << 7 | uint32_t(b[at + 3]);
}
// An ID3v2.4 size: synchsafe unless the list was found to hold plain ones, or
// a byte has its high bit set (which no synchsafe size has).
inline uint32_t read_v24_size(byte_view b, size_t at, frame_sizes sizes) noexcept {
    return sizes == frame_sizes::synchsafe && synchsafe_bytes(b, at) ? read_synchsafe(b, at) : read_be(b, at, 4);
}

// Identifier characters (tables.hpp), and pairs of them for the walk's hot
// path: two lookups test four characters.  The table is built in every unit
// that includes this header: only its 36 × 36 valid pairs are written, which
// keeps that cheap for the compiler.
using tables::id_char;
using tables::id_chars;
struct id_pair_table {
    bool ok[65536];
    constexpr id_pair_table() noexcept : ok() {
        for (unsigned hi = 0; hi < 256; ++hi)
            if (id_char(hi))
                for (unsigned lo = 0; lo < 256; ++lo)
                    if (id_char(lo)) ok[hi << 8 | lo] = true;
    }
    constexpr bool operator[](uint32_t pair) const noexcept { return ok[pair & 0xFFFF]; }
};
constexpr id_pair_table id_pairs{};
static_assert(id_pairs[uint32_t('T') << 8 | 'I'] && id_pairs[uint32_t('T') << 8 | '2'] && !id_pairs[uint32_t('T') << 8] &&
                  !id_pairs[uint32_t('a') << 8 | 'A'],
              "a pair passes when both characters do");
inline bool valid_id_at(byte_view b, size_t at, size_t n) noexcept {
    bool ok = true;
    for (size_t i = 0; i < n; ++i) ok &= id_chars[b[at + i]];
    return ok;
}

namespace frame_flag = tables::frame_flag;
namespace tag_flag = tables::tag_flag;

// Undoes unsynchronisation (FF 00 back to FF) into `out`; a trailing FF stays.
inline byte_view undo_unsync(byte_view in, std::vector<unsigned char> &out) {
    out.resize(in.size());
    size_t n = 0;
    const unsigned char *p = in.data();
    const unsigned char *const end = in.end();
    while (p != end) {
        const void *next_ff = std::memchr(p, 0xFF, size_t(end - p));
        const unsigned char *stop = next_ff ? static_cast<const unsigned char *>(next_ff) + 1 : end;
        std::memcpy(out.data() + n, p, size_t(stop - p));
        n += size_t(stop - p);
        p = stop;
        if (next_ff && p != end && *p == 0x00) ++p;
    }
    out.resize(n);
    return byte_view(out.data(), n);
}

// ---- ID3v2.2 identifiers --------------------------------------------------------------

// An index over both ID3v2.2 tables of tables.hpp, built from them at
// compile time: an open-addressed hash of 128 slots, so that a frame's
// identifier maps in a probe or two rather than a search by halves.
class v22_index {
public:
    constexpr v22_index() noexcept {
        for (const tables::v22_row &r : tables::v22_ids) put(r);
        for (const tables::v22_row &r : tables::v22_ids_more) put(r);
    }
    // The ID3v2.3 identifier of an ID3v2.2 one (low 24 bits), 0 for none.
    constexpr uint32_t find(uint32_t id) const noexcept {
        for (unsigned i = hash(id);; i = (i + 1) % size) {
            if (ids_[i] == id) return to_[i];
            if (ids_[i] == 0) return 0;
        }
    }

private:
    static constexpr unsigned size = 128;
    static constexpr unsigned hash(uint32_t id) noexcept { return unsigned((id * 2654435761u) >> 25); }
    constexpr void put(tables::v22_row r) noexcept {
        unsigned i = hash(r.id);
        while (ids_[i] != 0) i = (i + 1) % size;
        ids_[i] = r.id;
        to_[i] = r.to;
    }
    uint32_t ids_[size] = {};
    uint32_t to_[size] = {};
};
constexpr v22_index v22_map{};

constexpr bool v22_map_agrees() noexcept {
    for (const tables::v22_row &r : tables::v22_ids) {
        if (v22_map.find(r.id) != r.to || tables::v22_to_v23(r.id) != r.to) return false;
    }
    for (const tables::v22_row &r : tables::v22_ids_more) {
        if (v22_map.find(r.id) != r.to) return false;
    }
    return v22_map.find(tables::id("CRM")) == 0 && v22_map.find(tables::id("XYZ")) == 0 && v22_map.find(0xFFFFFF) == 0;
}
static_assert(v22_map_agrees(), "the index maps every row of both tables and nothing else");

// ---- Plain or synchsafe ID3v2.4 sizes ------------------------------------------------

// How a walk of a frame list ends, the worst first: decide_sizes prefers
// the way that ends later in this order.
enum class list_end : uint8_t {
    broken,         // at a frame that cannot be (an invalid identifier, or a size past the list)
    stray_padding,  // at padding with a byte other than zero within a frame header's length of its start
    clean,          // at the list's end, or at padding of zero bytes
};

struct list_score {
    list_end end = list_end::broken;
    size_t frames = 0;  // frames with a valid identifier before that
};

inline list_score score_walk(byte_view area, frame_sizes sizes) noexcept {
    list_score s;
    size_t cur = 0;
    for (;;) {
        const size_t rest = area.size() - cur;
        if (rest == 0) {
            s.end = list_end::clean;
            return s;
        }
        if (area[cur] == 0) {
            // Padding: the next bytes (at most a header's worth) are zero too.
            const size_t n = rest < tables::frame_header ? rest : tables::frame_header;
            s.end = list_end::clean;
            for (size_t i = 1; i < n; ++i) {
                if (area[cur + i] != 0) s.end = list_end::stray_padding;
            }
            return s;
        }
        if (rest < tables::frame_header || !valid_id_at(area, cur, 4)) return s;
        const uint32_t size = read_v24_size(area, cur + 4, sizes);
        if (size > rest - tables::frame_header) return s;
        ++s.frames;
        cur += tables::frame_header + size;
    }
}

// The size form of an ID3v2.4 frame list; `parent` when both walks fare
// the same (as they do when every size is below 128).
inline frame_sizes decide_sizes(byte_view area, frame_sizes parent) noexcept {
    const list_score safe = score_walk(area, frame_sizes::synchsafe);
    const list_score plain = score_walk(area, frame_sizes::plain);
    if (safe.end != plain.end) return safe.end > plain.end ? frame_sizes::synchsafe : frame_sizes::plain;
    if (safe.frames != plain.frames) return safe.frames > plain.frames ? frame_sizes::synchsafe : frame_sizes::plain;
    return parent;
}


inline stored_frame list_walk::next_stored(raw_frame &out) noexcept {
    if (loop == list_loop::v23) return next_v2x<3, false>(out);
    if (loop == list_loop::v24) return next_v2x<4, false>(out);
    return next_rare(out);
}

inline stored_frame list_walk::next_rare(raw_frame &out) noexcept {
    switch (loop) {
        case list_loop::v22: return next_v2x<2, false>(out);
        case list_loop::v23_undo_every: return next_v2x<3, true>(out);
        case list_loop::v24_undo_every: return next_v2x<4, true>(out);
        case list_loop::v22_undo_every: return next_v2x<2, true>(out);
        default: return stored_frame::end;  // none; v23 and v24 run in next_stored
    }
}

template <unsigned Major, bool UndoEvery>
inline stored_frame list_walk::next_v2x(raw_frame &out) noexcept {
    constexpr size_t header = Major == 2 ? tables::v22_frame_header : tables::frame_header;
    const unsigned char *const begin = area.data();
    const size_t n = area.size();
    size_t at = cur;
    for (;;) {
        const size_t rest = n - at;
        if (rest < header) break;  // the end, or not even a header left
        const unsigned char *const h = begin + at;
        const size_t room = rest - header;
        frame_id stored, id;
        size_t size;
        bool valid;
        if (Major == 2) {
            stored = id = frame_id(load_be24(h));
            size = load_be24(h + 3);
            valid = (unsigned(id_chars[h[0]]) & unsigned(id_chars[h[1]]) & unsigned(id_chars[h[2]])) != 0;
        } else {
            stored = id = frame_id(load_be32(h));
            const uint32_t raw = load_be32(h + 4);
            size = raw;
            if (Major == 4 && raw >= 0x80 && (raw & 0x80808080u) == 0) {
                // Synchsafe bytes that read differently as a plain
                // integer: the list's form decides (settled here, at the
                // first such frame, when it is not yet).
                if (!decided) {
                    cur = at;
                    settle();
                }
                if (sizes == frame_sizes::synchsafe) size = read_synchsafe(area, at + 4);
            }
            valid = (unsigned(id_pairs[stored.value() >> 16]) & unsigned(id_pairs[stored.value()])) != 0;
        }
        bool cut = false;
        if (Major == 2) id = frame_id(v22_lookup(stored.value()));
        if (ZORID3_READER_UNLIKELY(!valid || size - 1 >= room)) {
            const uncommon_frame uncommon = read_uncommon(h, Major, uint32_t(size), room, valid);
            if (uncommon.action == uncommon_frame::stop) break;
            if (uncommon.action == uncommon_frame::skip) {
                at += header;  // empty frames are dropped
                continue;
            }
            id = frame_id(uncommon.id);
            size = uncommon.size;
            valid = uncommon.valid;
            cut = uncommon.cut;
        }
        cur = cut ? n : at + header + size;
        out = raw_frame();
        out.id = id;
        out.stored_id = stored;
        out.flags = Major == 2 ? 0 : load_be16(h + 8);
        out.major = Major;
        out.offset = base + at;
        out.size = cut ? load_size(h) : size;
        out.data = byte_view(h + header, size);
        out.cut_short = cut;
        out.valid_id = valid;
        out.sizes = sizes;
        return UndoEvery || (Major != 2 && (load_flags(h + 8) & undo_flags) != 0) ? stored_frame::to_undo
                                                                                      : stored_frame::given;
    }
    cur = n;
    return stored_frame::end;
}

ZORID3_READER_COLD list_walk::uncommon_frame list_walk::read_uncommon(const unsigned char *h, unsigned major, uint32_t size, size_t room, bool valid) noexcept {
    uncommon_frame r{major == 2 ? load_be24(h) : load_be32(h), size, uncommon_frame::give, valid, false};
    if (h[0] == 0) {
        r.action = uncommon_frame::stop;  // padding
        return r;
    }
    if (size == 0) {
        r.action = uncommon_frame::skip;
        return r;
    }
    if (major == 2) {
        r.id = v22_lookup(r.id);
    } else if (!valid && h[3] == 0 && id_chars[h[0]] && id_chars[h[1]] && id_chars[h[2]]) {
        // An ID3v2.2 identifier and a zero byte, as some writers store them.
        const uint32_t to = v22_map.find(r.id >> 8);
        if (to != 0) {
            r.id = to;
            r.valid = true;
        }
    }
    if (size > room) {
        // Past the end of the list: the last frame, cut short, unless its
        // identifier says it is no frame at all.
        if (!r.valid) {
            r.action = uncommon_frame::stop;
            return r;
        }
        r.size = uint32_t(room);
        r.cut = true;
    }
    return r;
}

ZORID3_READER_COLD uint32_t list_walk::v22_lookup(uint32_t id) noexcept {
    const uint32_t to = v22_map.find(id);
    return to != 0 ? to : id;
}

inline size_t list_walk::load_size(const unsigned char *h) const noexcept {
    if (major == 2) return load_be24(h + 3);
    const uint32_t raw = load_be32(h + 4);
    if (major == 4 && sizes == frame_sizes::synchsafe && (raw & 0x80808080u) == 0) return read_synchsafe(byte_view(h, 8), 4);
    return raw;
}

inline void list_walk::prepare() noexcept {
    const uint16_t flags = major == 3 ? (frame_flag::v23_compressed | frame_flag::v23_encrypted | frame_flag::v23_grouped)
                         : major == 4 ? (frame_flag::v24_grouped | frame_flag::v24_compressed | frame_flag::v24_encrypted |
                                         frame_flag::v24_unsynchronised | frame_flag::v24_data_length)
                                      : 0;
    const unsigned char stored[2] = {uint8_t(flags >> 8), uint8_t(flags)};
    undo_flags = load_flags(stored);
    undo_every = unsync != unsync_at::per_frame;
    loop = list_loop(major + (undo_every ? undo_every_loops : 0));  // major is 2, 3 or 4
}

inline void list_walk::settle() noexcept {
    sizes = decide_sizes(area.subview(cur), sizes);
    decided = true;
}

inline bool list_walk::next(raw_frame &out, std::vector<unsigned char> &frame_scratch, std::vector<unsigned char> &inflated, const read_options &options) {
    const stored_frame r = next_stored(out);
    if (r == stored_frame::to_undo) undo(out, frame_scratch, inflated, options);
    return r != stored_frame::end;
}

inline void list_walk::undo(raw_frame &out, std::vector<unsigned char> &frame_scratch, std::vector<unsigned char> &inflated, const read_options &options) {
    byte_view d = out.data;
    bool compressed = false;
    int64_t announced = -1;
    int64_t plain = -1;  // a data length that reads synchsafe, read as a plain number
    if (major == 3) {
        if (out.flags & frame_flag::v23_compressed) {
            compressed = true;
            if (d.size() >= 4) announced = out.data_length = read_be(d, 0, 4);
            d = d.subview(4);
        }
        if ((out.flags & frame_flag::v23_encrypted) && !d.empty()) {
            out.encryption_method = d[0];
            d = d.subview(1);
        }
        if ((out.flags & frame_flag::v23_grouped) && !d.empty()) {
            out.group = d[0];
            d = d.subview(1);
        }
    } else if (major == 4) {
        if ((out.flags & frame_flag::v24_grouped) && !d.empty()) {
            out.group = d[0];
            d = d.subview(1);
        }
        if ((out.flags & frame_flag::v24_encrypted) && !d.empty()) {
            out.encryption_method = d[0];
            d = d.subview(1);
        }
        if (out.flags & frame_flag::v24_data_length) {
            if (d.size() >= 4) {
                announced = out.data_length = synchsafe_bytes(d, 0) ? read_synchsafe(d, 0) : read_be(d, 0, 4);
                // Some writers store it as a plain number: the two
                // readings part from 128 bytes up.
                if (read_be(d, 0, 4) != uint64_t(announced)) plain = read_be(d, 0, 4);
            }
            d = d.subview(4);
        }
        compressed = (out.flags & frame_flag::v24_compressed) != 0;
        if (((out.flags & frame_flag::v24_unsynchronised) || unsync == unsync_at::every_frame) &&
            unsync != unsync_at::before_walk) {
            d = undo_unsync(d, frame_scratch);
            out.unsynchronised = true;
        }
    }
    if (unsync == unsync_at::before_walk) out.unsynchronised = true;
    if (compressed) {
        if (out.encryption_method >= 0) {
            out.pack = packing::encrypted;
        } else {
            bool plain_taken = false;
            out.pack = inflate_within(d, announced, plain, options, inflated, &out.findings, &plain_taken);
            if (plain_taken) {
                out.data_length = plain;
                out.findings.add(finding::data_length_plain);
            }
            if (out.pack == packing::damaged && major == 4 && !(out.flags & frame_flag::v24_data_length) &&
                d.size() > 4) {
                // Some writers put the 4-byte length in front without
                // the flag that says so: the stream behind it.
                const packing behind = inflate_data(d.subview(4), announced, options, inflated, &out.findings);
                if (behind == packing::inflated) {
                    out.pack = behind;
                    d = d.subview(4);
                }
            }
            if (out.pack == packing::inflated) d = byte_view(inflated.data(), inflated.size());
            if (out.pack == packing::over_budget) out.findings.add(finding::over_budget);
        }
    }
    out.data = d;
}

}  // namespace detail

std::optional<id3v2_header> read_id3v2_header(byte_view b) noexcept {
    if (b.size() < tables::tag_header_size || b[0] != 'I' || b[1] != 'D' || b[2] != '3' || b[3] == 0xFF || b[4] == 0xFF ||
        !detail::synchsafe_bytes(b, 6)) {
        return std::nullopt;
    }
    id3v2_header h;
    h.stored_major = b[3];
    h.major = b[3] <= 2 ? 2 : b[3];
    h.revision = b[4];
    h.flags = b[5];
    h.size = detail::read_synchsafe(b, 6);
    h.length = tables::tag_header_size + h.size +
               (h.major == 4 && (h.flags & tables::tag_flag::footer) ? tables::footer_size : 0);
    return h;
}

frame_walk::frame_walk(byte_view bytes, reader_scratch &scratch, const read_options &options) noexcept
    : bytes_(bytes), scratch_(&scratch), options_(options) {
    if (options_.budget_spent == nullptr) {
        scratch.spent = 0;
        options_.budget_spent = &scratch.spent;
    }
}

bool frame_walk::next(raw_frame &out) {
    while (open_ || next_tag()) {
        if (list_.next(out, scratch_->frame, scratch_->inflated, options_)) {
            given(out);
            return true;
        }
        open_ = false;
    }
    return false;
}

bool frame_walk::next_frame(raw_frame &out) {
    if (!open_) return false;
    if (!list_.next(out, scratch_->frame, scratch_->inflated, options_)) return false;
    given(out);
    return true;
}

bool frame_walk::next_tag() {
    if (ended_) return false;
    size_t at = 0;
    if (started_) {
        // The next tag of a row starts where this one ends, when it was whole.
        if (tag_.truncated || tag_.capped || tag_.length > bytes_.size() - tag_.offset) {
            ended_ = true;
            return false;
        }
        at = tag_.offset + tag_.length;
        ++index_;
    }
    const bool first = !started_;
    started_ = true;
    open_ = false;
    const byte_view b = bytes_.subview(at);
    const std::optional<id3v2_header> header = read_id3v2_header(b);
    if (!header) {
        if (first) ec_ = std::make_error_code(std::errc::bad_message);
        ended_ = true;
        return false;
    }
    tag_info t;
    t.offset = at;
    t.stored_major = header->stored_major;
    t.major = header->major;
    t.revision = header->revision;
    t.flags = header->flags;
    const size_t size = header->size;
    t.length = header->length;
    t.unsynchronised = (t.flags & tables::tag_flag::unsynchronised) != 0;
    t.sizes = t.major == 4 ? frame_sizes::synchsafe : frame_sizes::plain;
    tag_ = t;
    byte_view area = b.subview(tables::tag_header_size, size);
    if (area.size() < size) {
        if (options_.capped) {
            tag_.capped = true;
        } else {
            tag_.truncated = true;
            tag_.findings.add(finding::tag_cut_short);
        }
    }
    // A version no reader knows has no layout to walk, but its header's size
    // is stated like any other's: a tag of the row with no frames, and the
    // tags behind it are read.
    if (!header->known()) {
        if (first) ec_ = std::make_error_code(std::errc::not_supported);
        tag_.findings.add(finding::tag_unknown_version);
        list_ = detail::list_walk();  // nothing to walk
        open_ = true;
        return true;
    }
    if (t.major == 2 && (t.flags & tables::tag_flag::v22_compressed)) {
        tag_.compressed = true;
        tag_.findings.add(finding::tag_compressed);
        if (first) ec_ = std::make_error_code(std::errc::not_supported);
        list_ = detail::list_walk();  // nothing to walk
        open_ = true;
        return true;
    }
    detail::list_walk w;
    w.base = at + tables::tag_header_size;
    w.major = t.major;
    if (t.unsynchronised && t.major < 4) {
        area = detail::undo_unsync(area, scratch_->tag);
        w.unsync = detail::unsync_at::before_walk;
    } else if (t.unsynchronised) {
        w.unsync = detail::unsync_at::every_frame;
    }
    if ((t.flags & tables::tag_flag::extended) && t.major >= 3) tag_.extended_header = extended_header(area, t.major);
    area = area.subview(tag_.extended_header);
    w.base += tag_.extended_header;
    w.area = area;
    w.sizes = tag_.sizes;
    w.decided = t.major != 4;
    w.prepare();
    list_ = w;
    open_ = true;
    return true;
}

size_t frame_walk::extended_header(byte_view area, unsigned major) noexcept {
    if (area.size() < 6 || detail::valid_id_at(area, 0, 4)) return 0;
    if (major == 3) {
        const uint32_t size = detail::read_be(area, 0, 4);  // 6 or 10, without its own 4 bytes
        return size >= 6 && size <= area.size() - 4 ? size_t(size) + 4 : 0;
    }
    if (!detail::synchsafe_bytes(area, 0)) return 0;
    const uint32_t size = detail::read_synchsafe(area, 0);  // counts itself
    return size >= 6 && size <= area.size() ? size_t(size) : 0;
}

std::vector<id3v2_tag> read_id3v2(byte_view bytes, std::error_code &ec, const read_options &options) {
    std::vector<id3v2_tag> tags;
    reader_scratch scratch;
    frame_walk walk(bytes, scratch, options);
    raw_frame f;
    while (walk.next_tag()) {
        id3v2_tag t;
        while (walk.next_frame(f)) t.frames.emplace_back(f);
        t.info = walk.tag();
        tags.push_back(std::move(t));
    }
    if (tags.empty() && walk.tag().major > 0 && walk.error()) {
        id3v2_tag t;  // an unknown version: its header, and no frames
        t.info = walk.tag();
        tags.push_back(std::move(t));
    }
    ec = walk.error();
    return tags;
}

embedded_walk::embedded_walk(byte_view data, unsigned major, frame_sizes parent, unsigned depth,
                             const read_options &options, bool parent_unsynchronised) noexcept
    : options_(options) {
    if (options_.budget_spent == nullptr) options_.budget_spent = &own_;
    if (depth >= options.max_depth || major < 2 || major > 4) return;  // nothing is read
    list_.area = data;
    list_.major = major;
    list_.sizes = major == 4 ? parent : frame_sizes::plain;
    list_.decided = major != 4;
    if (parent_unsynchronised) list_.unsync = detail::unsync_at::before_walk;
    list_.prepare();
}

bool embedded_walk::next(raw_frame &out) { return list_.next(out, frame_, inflated_, options_); }

std::vector<owned_frame> read_embedded(byte_view data, unsigned major, frame_sizes parent, unsigned depth,
                                       const read_options &options, bool parent_unsynchronised) {
    std::vector<owned_frame> out;
    const budget_share share(options, frame_inflate_cap(options));
    embedded_walk w(data, major, parent, depth, share.options(), parent_unsynchronised);
    raw_frame f;
    while (w.next(f)) out.emplace_back(f);
    return out;
}

// ---- Frame identifiers and filters (zorid3/bytes.hpp) ---------------------------

std::string frame_id::str() const { return std::string(chars().data()); }

std::string to_string(frame_id id) { return id.str(); }

frame_filter::frame_filter() : ids_{0} {}

frame_filter::frame_filter(std::initializer_list<frame_id> ids) : ids_{0} {
    ids_.reserve(ids.size() + 1);
    for (frame_id id : ids) {
        if (id.value() != 0 && !holds(id)) ids_.insert(ids_.end() - 1, id.value());
    }
}

void frame_filter::add(frame_id id) {
    if (id.value() != 0 && !holds(id)) ids_.insert(ids_.end() - 1, id.value());
}

bool frame_filter::holds(frame_id id) const noexcept {
    for (size_t i = 0; i + 1 < ids_.size(); ++i) {
        if (ids_[i] == id.value()) return true;
    }
    return false;
}

// ---- Frames that own their bytes -----------------------------------------------

owned_frame::owned_frame(const raw_frame &f) : raw_frame(f), bytes(f.data.begin(), f.data.end()) {
    data = byte_view(bytes.data(), bytes.size());
}
owned_frame::owned_frame(const owned_frame &other) : raw_frame(other), bytes(other.bytes) {
    data = byte_view(bytes.data(), bytes.size());
}
owned_frame::owned_frame(owned_frame &&other) noexcept : raw_frame(other), bytes(std::move(other.bytes)) {
    data = byte_view(bytes.data(), bytes.size());
}
owned_frame &owned_frame::operator=(owned_frame other) noexcept {
    static_cast<raw_frame &>(*this) = other;
    bytes = std::move(other.bytes);
    data = byte_view(bytes.data(), bytes.size());
    return *this;
}

}  // namespace zorid3
