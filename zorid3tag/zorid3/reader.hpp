// zorid3/reader.hpp: the complete frame reader.
//
// It reads every frame of the ID3v2 tags that start a buffer (several tags in
// a row included), with every tag-level and frame-level encoding undone, and
// recovers from the damage real files hold.  Unlike the library's walk it
// does not stop at an invalid identifier, reads frames of any size, undoes
// unsynchronisation, reads past extended headers and inflates compressed
// frames through a function the caller passes.
//
// The rules:
// - ID3v2.0 and 2.1 tags have the ID3v2.2 layout and are read as ID3v2.2.
//   ID3v2.2 flag 0x40 marks a compressed tag, which no one can read: it is
//   reported (tag_info::compressed, ENOTSUP for a first tag) and not walked.
// - Extended header: ID3v2.3 has a size without its own 4 bytes, ID3v2.4 a
//   synchsafe size that counts itself.  When the flag is set but the bytes
//   there spell a frame identifier, the frames start there; a size that
//   cannot be (below 6, past the tag) reads the tag as if it had none.
// - Unsynchronisation: the ID3v2.2/2.3 tag flag is undone over the whole area
//   behind the header (extended header included) before the walk; in
//   ID3v2.4 it is undone per frame, for frames with flag 0x0002 and for every
//   frame when the tag flag is set.  Never twice; a trailing FF is kept.
// - ID3v2.4 sizes written as plain integers: each frame list (the tag's, and
//   each embedded list on its own) is walked both ways, and the way that ends
//   cleanly (at the end of the list or at padding) with more frames wins; a
//   tie keeps the parent's way (synchsafe for a tag).  A size field with a
//   high bit set cannot be synchsafe and reads as plain in either way.
// - An invalid identifier (a character outside A-Z and 0-9) whose size stays
//   inside the tag is stepped over and given with valid_id false.  The walk
//   stops at padding (a zero byte where an identifier starts), where a
//   header no longer fits, or where an invalid frame's size runs past the
//   tag.  "TT2\0" in an ID3v2.3/2.4 tag (an ID3v2.2 identifier with a zero
//   byte) is read as the ID3v2.2 frame it names.
// - Zero-size frames are dropped; frames of any size that fits are read.  A
//   valid frame whose size runs past the tag ends the walk, given cut_short
//   with the bytes present.
// - The group byte, the encryption method byte and the data length
//   indicator are read, given and passed over; encrypted data is kept as
//   stored.  Compressed data is inflated by read_options::inflate, never
//   beyond the announced size nor read_options::inflate_cap.
// Cost: time and memory linear in the bytes, for any input.
#ifndef ZORID3_READER_HPP
#define ZORID3_READER_HPP

#include "bytes.hpp"
#include "tables.hpp"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <vector>

namespace zorid3 {

// ---- Options -------------------------------------------------------------------

// Inflates a zlib stream into `out` (replacing its contents), never beyond
// `limit` bytes.  Returns 0, or an errno value: EBADMSG for a stream that
// does not inflate, EFBIG when the data would exceed `limit`.
// zorid3/zlib.hpp has one for callers who link zlib.
using inflate_fn = int (*)(void *context, byte_view in, size_t limit, std::vector<unsigned char> &out);

struct read_options {
    inflate_fn inflate = nullptr;     // null: compressed frames are given as stored, packing::no_inflater
    void *inflate_context = nullptr;  // passed to `inflate`
    size_t inflate_cap = size_t(16) << 20;  // no frame inflates beyond this (nor beyond its announced size)
    unsigned max_depth = 4;           // nesting of embedded frames (CHAP, CTOC) read at most
    bool capped = false;              // the bytes were cut at the caller's memory cap (file_tags::id3v2_capped):
                                      // a tag they end inside is reported capped rather than truncated
};

// ---- What the reader found ---------------------------------------------------------

enum class frame_sizes : uint8_t { synchsafe, plain };

// What happened to a frame's compressed data.
enum class packing : uint8_t {
    none,         // not compressed
    inflated,     // inflated: data() is the inflated bytes
    damaged,      // the stream does not inflate (whatever size it announced): data() is as stored
    no_inflater,  // compressed, and no inflate function was given: data() is as stored
    over_cap,     // would inflate beyond the cap or its announced size: data() is as stored
    encrypted,    // compressed and encrypted: nothing can inflate it, data() is as stored
};

struct tag_info {
    size_t offset = 0;             // where the tag starts in the bytes
    unsigned major = 0;            // 2, 3 or 4 (2.0 and 2.1 read as 2.2)
    unsigned revision = 0;
    uint8_t flags = 0;             // the header's flags byte as stored
    size_t length = 0;             // bytes the tag occupies: 10 + its size (+ 10 for a footer)
    bool truncated = false;        // the bytes end before the tag does
    size_t extended_header = 0;    // bytes of extended header read over, 0 for none
    bool unsynchronised = false;   // the tag-level unsynchronisation flag
    frame_sizes sizes = frame_sizes::synchsafe;  // how the top-level frame sizes were read (plain before ID3v2.4)
    bool compressed = false;       // ID3v2.2 flag 0x40: a compressed tag, which no one can read
    bool capped = false;           // frames beyond the caller's cap were not read
    unsigned stored_major = 0;     // the version byte as stored (0 and 1 for ID3v2.0 and 2.1)
};

// One frame as the walk gives it.  `data` is the frame's content with every
// encoding undone (unsynchronisation, the group byte, the data length
// indicator and the encryption method byte passed over, compression
// inflated).  It is a view: into the caller's buffer where nothing needed
// undoing, else into the scratch (see frame_walk for how long that lasts).
struct raw_frame {
    frame_id id;                   // ID3v2.3 form (ID3v2.2 identifiers converted; one without a counterpart as stored)
    frame_id stored_id;            // as stored (three characters in the low 24 bits for ID3v2.2)
    uint16_t flags = 0;            // the frame's flags as stored (0 for ID3v2.2)
    unsigned tag = 0;              // which tag of a row it came from (0: the first)
    unsigned major = 0;            // the major version of that tag
    size_t offset = 0;             // of the frame's header, from the start of the bytes walked (in a tag
                                   // unsynchronised as a whole: the tag's area start plus the offset there)
    size_t size = 0;               // the size field as read
    byte_view data;
    bool unsynchronised = false;   // unsynchronisation was undone for it
    packing pack = packing::none;
    int group = -1;                // the group identifier byte, -1 for none
    int encryption_method = -1;    // the encryption method byte, -1 for none (the data stays encrypted)
    int64_t data_length = -1;      // the data length indicator (or ID3v2.3 decompressed size), -1 for none
    bool cut_short = false;        // its size runs past the tag's end: data holds the bytes present
    bool valid_id = true;          // false: the identifier has characters outside A-Z and 0-9
    frame_sizes sizes = frame_sizes::plain;  // how the sizes of its list were read: pass to read_embedded
};

// A frame that owns its bytes: what the collecting form gives.
struct owned_frame : raw_frame {
    std::vector<unsigned char> bytes;  // data points into these
    owned_frame() = default;
    explicit owned_frame(const raw_frame &f) : raw_frame(f), bytes(f.data.begin(), f.data.end()) {
        data = byte_view(bytes.data(), bytes.size());
    }
    owned_frame(const owned_frame &other) : raw_frame(other), bytes(other.bytes) { data = byte_view(bytes.data(), bytes.size()); }
    owned_frame(owned_frame &&other) noexcept : raw_frame(other), bytes(std::move(other.bytes)) { data = byte_view(bytes.data(), bytes.size()); }
    owned_frame &operator=(owned_frame other) noexcept {
        static_cast<raw_frame &>(*this) = other;
        bytes = std::move(other.bytes);
        data = byte_view(bytes.data(), bytes.size());
        return *this;
    }
};

struct id3v2_tag {
    tag_info info;
    std::vector<owned_frame> frames;  // file order
};

// Scratch that the caller owns and may reuse between walks: `tag` holds a tag
// whose whole area was unsynchronised, `frame` the frame being undone,
// `inflated` the frame being inflated.
struct reader_scratch {
    std::vector<unsigned char> tag;
    std::vector<unsigned char> frame;
    std::vector<unsigned char> inflated;
};

namespace detail {

// ---- Byte reads --------------------------------------------------------------------

// Every read goes through these, on views whose size the caller has checked.
inline uint32_t read_be(byte_view b, size_t at, size_t width) noexcept {
    uint32_t v = 0;
    for (size_t i = 0; i < width; ++i) v = v << 8 | b[at + i];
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

constexpr bool id_char(unsigned c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
inline bool valid_id_at(byte_view b, size_t at, size_t n) noexcept {
    for (size_t i = 0; i < n; ++i) {
        if (!id_char(b[at + i])) return false;
    }
    return true;
}

// Frame header sizes and flags.
namespace rf {
constexpr size_t v22_header = 6;
constexpr size_t v23_header = 10;
constexpr uint8_t tag_unsynchronised = 0x80;
constexpr uint8_t tag_extended = 0x40;  // ID3v2.2: compressed tag
constexpr uint8_t tag_footer = 0x10;
constexpr uint16_t v23_compressed = 0x0080;
constexpr uint16_t v23_encrypted = 0x0040;
constexpr uint16_t v23_grouped = 0x0020;
constexpr uint16_t v24_grouped = 0x0040;
constexpr uint16_t v24_compressed = 0x0008;
constexpr uint16_t v24_encrypted = 0x0004;
constexpr uint16_t v24_unsynchronised = 0x0002;
constexpr uint16_t v24_data_length = 0x0001;
}  // namespace rf

// Undoes unsynchronisation (FF 00 back to FF) into `out`; a trailing FF stays.
inline byte_view undo_unsync(byte_view in, std::vector<unsigned char> &out) {
    out.resize(in.size());
    size_t n = 0;
    const unsigned char *p = in.data();
    const unsigned char *const end = in.end();
    while (p != end) {
        const void *ff = std::memchr(p, 0xFF, size_t(end - p));
        const unsigned char *stop = ff ? static_cast<const unsigned char *>(ff) + 1 : end;
        std::memcpy(out.data() + n, p, size_t(stop - p));
        n += size_t(stop - p);
        p = stop;
        if (ff && p != end && *p == 0x00) ++p;
    }
    out.resize(n);
    return byte_view(out.data(), n);
}

// ---- Plain or synchsafe ID3v2.4 sizes ------------------------------------------------

struct list_score {
    int end = 0;        // 2: ends at the list's end or at padding; 0: at a broken frame
    size_t frames = 0;  // frames with a valid identifier before that
};

inline list_score score_walk(byte_view area, frame_sizes sizes) noexcept {
    list_score s;
    size_t cur = 0;
    for (;;) {
        const size_t rest = area.size() - cur;
        if (rest == 0) {
            s.end = 2;
            return s;
        }
        if (area[cur] == 0) {
            // Padding: the next bytes (at most a header's worth) are zero too.
            const size_t n = rest < rf::v23_header ? rest : rf::v23_header;
            s.end = 2;
            for (size_t i = 1; i < n; ++i) {
                if (area[cur + i] != 0) s.end = 1;
            }
            return s;
        }
        if (rest < rf::v23_header || !valid_id_at(area, cur, 4)) return s;
        const uint32_t size = read_v24_size(area, cur + 4, sizes);
        if (size > rest - rf::v23_header) return s;
        ++s.frames;
        cur += rf::v23_header + size;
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

// ---- One frame list ------------------------------------------------------------------

// A walk over one frame list: a tag's frame area or a frame's embedded list.
struct list_walk {
    byte_view area;
    size_t base = 0;           // offset of area[0] in the bytes walked
    unsigned major = 3;
    frame_sizes sizes = frame_sizes::plain;
    bool undo_each = false;    // ID3v2.4 tag flag: every frame is unsynchronised
    bool undone = false;       // the whole list was undone already (tag-level, or in its parent frame)
    size_t cur = 0;
    bool done = false;

    // The next frame's header and bytes as stored; false at the end.
    bool next_stored(raw_frame &out) noexcept {
        const size_t header = major == 2 ? rf::v22_header : rf::v23_header;
        while (!done) {
            const size_t rest = area.size() - cur;
            if (rest < header || area[cur] == 0) break;  // padding, or not even a header left
            raw_frame f;
            f.major = major;
            f.offset = base + cur;
            f.sizes = sizes;
            if (major == 2) {
                f.stored_id = frame_id(read_be(area, cur, 3));
                f.size = read_be(area, cur + 3, 3);
                f.valid_id = valid_id_at(area, cur, 3);
                const uint32_t to = tables::v22_to_v23(f.stored_id.value());
                f.id = to != 0 ? frame_id(to) : f.stored_id;
            } else {
                f.stored_id = frame_id(read_be(area, cur, 4));
                f.size = major == 4 ? read_v24_size(area, cur + 4, sizes) : read_be(area, cur + 4, 4);
                f.flags = uint16_t(read_be(area, cur + 8, 2));
                f.id = f.stored_id;
                f.valid_id = valid_id_at(area, cur, 4);
                if (!f.valid_id && area[cur + 3] == 0 && valid_id_at(area, cur, 3)) {
                    // An ID3v2.2 identifier and a zero byte, as some writers store them.
                    const uint32_t to = tables::v22_to_v23(read_be(area, cur, 3));
                    if (to != 0) {
                        f.id = frame_id(to);
                        f.valid_id = true;
                    }
                }
            }
            const size_t room = rest - header;
            if (f.size > room) {
                done = true;
                if (!f.valid_id) break;
                f.cut_short = true;
                f.data = area.subview(cur + header);
                cur = area.size();
            } else {
                f.data = area.subview(cur + header, f.size);
                cur += header + f.size;
                if (f.size == 0) continue;  // empty frames are dropped
            }
            out = f;
            return true;
        }
        done = true;
        return false;
    }

    // The next frame with its encodings undone.
    bool next(raw_frame &out, std::vector<unsigned char> &frame_scratch, std::vector<unsigned char> &inflated,
              const read_options &options) {
        if (!next_stored(out)) return false;
        byte_view d = out.data;
        bool compressed = false;
        int64_t announced = -1;
        if (major == 3) {
            if (out.flags & rf::v23_compressed) {
                compressed = true;
                if (d.size() >= 4) announced = out.data_length = read_be(d, 0, 4);
                d = d.subview(4);
            }
            if ((out.flags & rf::v23_encrypted) && !d.empty()) {
                out.encryption_method = d[0];
                d = d.subview(1);
            }
            if ((out.flags & rf::v23_grouped) && !d.empty()) {
                out.group = d[0];
                d = d.subview(1);
            }
        } else if (major == 4) {
            if ((out.flags & rf::v24_grouped) && !d.empty()) {
                out.group = d[0];
                d = d.subview(1);
            }
            if ((out.flags & rf::v24_encrypted) && !d.empty()) {
                out.encryption_method = d[0];
                d = d.subview(1);
            }
            if (out.flags & rf::v24_data_length) {
                if (d.size() >= 4) {
                    announced = out.data_length =
                        synchsafe_bytes(d, 0) ? read_synchsafe(d, 0) : read_be(d, 0, 4);
                }
                d = d.subview(4);
            }
            compressed = (out.flags & rf::v24_compressed) != 0;
            if (((out.flags & rf::v24_unsynchronised) || undo_each) && !undone) {
                d = undo_unsync(d, frame_scratch);
                out.unsynchronised = true;
            }
        }
        if (undone) out.unsynchronised = true;
        if (compressed) {
            if (out.encryption_method >= 0) {
                out.pack = packing::encrypted;
            } else if (options.inflate == nullptr) {
                out.pack = packing::no_inflater;
            } else {
                size_t limit = options.inflate_cap;
                if (announced >= 0 && uint64_t(announced) < limit) limit = size_t(announced);
                const int r = options.inflate(options.inflate_context, d, limit, inflated);
                if (r == 0) {
                    out.pack = packing::inflated;
                    d = byte_view(inflated.data(), inflated.size());
                } else {
                    out.pack = r == EFBIG ? packing::over_cap : packing::damaged;
                }
            }
        }
        out.data = d;
        return true;
    }
};

}  // namespace detail

// ---- Reading ---------------------------------------------------------------------

// The iterating form: every frame of every tag that starts `bytes`, in file
// order, allocating nothing where nothing needs undoing.  next() gives the
// frames of all tags; next_tag() and next_frame() go tag by tag.
class frame_walk {
public:
    frame_walk(byte_view bytes, reader_scratch &scratch, const read_options &options = {}) noexcept
        : bytes_(bytes), scratch_(&scratch), options_(options) {}

    // The next frame; false at the end.  A view into scratch.frame or
    // scratch.inflated lasts until the next call; one into scratch.tag until
    // the walk moves to another tag.
    bool next(raw_frame &out) {
        for (;;) {
            if (!open_ && !next_tag()) return false;
            if (next_frame(out)) return true;
            open_ = false;
        }
    }

    // Moves to the next tag of the row (the first on the first call); false
    // when no further tag starts there.
    bool next_tag() {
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
        if (b.size() < 10 || b[0] != 'I' || b[1] != 'D' || b[2] != '3' || b[3] == 0xFF || b[4] == 0xFF ||
            !detail::synchsafe_bytes(b, 6)) {
            if (first) ec_ = std::make_error_code(std::errc::bad_message);
            ended_ = true;
            return false;
        }
        tag_info t;
        t.offset = at;
        t.stored_major = b[3];
        t.major = b[3] <= 2 ? 2 : b[3];
        t.revision = b[4];
        t.flags = b[5];
        const size_t size = detail::read_synchsafe(b, 6);
        t.length = 10 + size + (t.major == 4 && (t.flags & detail::rf::tag_footer) ? 10 : 0);
        t.unsynchronised = (t.flags & detail::rf::tag_unsynchronised) != 0;
        t.sizes = t.major == 4 ? frame_sizes::synchsafe : frame_sizes::plain;
        tag_ = t;
        if (t.major > 4) {
            if (first) ec_ = std::make_error_code(std::errc::not_supported);
            ended_ = true;
            return false;
        }
        byte_view area = b.subview(10, size);
        if (area.size() < size) {
            if (options_.capped) tag_.capped = true;
            else tag_.truncated = true;
        }
        if (t.major == 2 && (t.flags & detail::rf::tag_extended)) {
            tag_.compressed = true;
            if (first) ec_ = std::make_error_code(std::errc::not_supported);
            list_ = detail::list_walk();
            list_.done = true;
            open_ = true;
            return true;
        }
        detail::list_walk w;
        w.base = at + 10;
        w.major = t.major;
        if (t.unsynchronised && t.major < 4) {
            area = detail::undo_unsync(area, scratch_->tag);
            w.undone = true;
        }
        w.undo_each = t.unsynchronised && t.major == 4;
        if ((t.flags & detail::rf::tag_extended) && t.major >= 3) tag_.extended_header = extended_header(area, t.major);
        area = area.subview(tag_.extended_header);
        w.base += tag_.extended_header;
        w.area = area;
        if (t.major == 4) tag_.sizes = detail::decide_sizes(area, frame_sizes::synchsafe);
        w.sizes = tag_.sizes;
        list_ = w;
        open_ = true;
        return true;
    }

    // The next frame of the current tag; false at its end.
    bool next_frame(raw_frame &out) {
        if (!open_) return false;
        if (!list_.next(out, scratch_->frame, scratch_->inflated, options_)) return false;
        out.tag = index_;
        return true;
    }

    // The tag of the frame last given (or the first tag before any).
    const tag_info &tag() const noexcept { return tag_; }
    // Set when no tag could be read at all: EBADMSG when the bytes start no
    // ID3v2 tag, ENOTSUP for an unknown major version or a compressed ID3v2.2 tag.
    std::error_code error() const noexcept { return ec_; }

private:
    // Bytes of extended header at the start of `area`; 0 when there is none
    // to read (a frame identifier is there, or the size cannot be).
    static size_t extended_header(byte_view area, unsigned major) noexcept {
        if (area.size() < 6 || detail::valid_id_at(area, 0, 4)) return 0;
        if (major == 3) {
            const uint32_t size = detail::read_be(area, 0, 4);  // 6 or 10, without its own 4 bytes
            return size >= 6 && size <= area.size() - 4 ? size_t(size) + 4 : 0;
        }
        if (!detail::synchsafe_bytes(area, 0)) return 0;
        const uint32_t size = detail::read_synchsafe(area, 0);  // counts itself
        return size >= 6 && size <= area.size() ? size_t(size) : 0;
    }

    byte_view bytes_;
    reader_scratch *scratch_;
    read_options options_;
    tag_info tag_;
    std::error_code ec_;
    detail::list_walk list_;
    unsigned index_ = 0;
    bool started_ = false;
    bool open_ = false;
    bool ended_ = false;
};

// The collecting form: the tags that start `bytes` with frames that own their
// bytes.  ec as frame_walk::error().
inline std::vector<id3v2_tag> read_id3v2(byte_view bytes, std::error_code &ec, const read_options &options = {}) {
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

// The frames embedded in a frame's data (CHAP and CTOC, behind their own
// fields), read by the same rules: the list's size form is decided on its
// own, and takes `parent` (the holding frame's raw_frame::sizes) when
// undecided.  `depth` is the nesting of the frame that holds them (1 for a
// top-level frame); nothing deeper than options.max_depth is read.
// `parent_unsynchronised` (the holding frame's raw_frame::unsynchronised):
// the data was undone already, so no embedded frame is undone again.
inline std::vector<owned_frame> read_embedded(byte_view data, unsigned major, frame_sizes parent, unsigned depth,
                                              const read_options &options = {}, bool parent_unsynchronised = false) {
    std::vector<owned_frame> out;
    if (depth >= options.max_depth || major < 2 || major > 4) return out;
    detail::list_walk w;
    w.area = data;
    w.major = major;
    w.sizes = major == 4 ? detail::decide_sizes(data, parent) : frame_sizes::plain;
    w.undone = parent_unsynchronised;
    std::vector<unsigned char> frame_scratch, inflated;
    raw_frame f;
    while (w.next(f, frame_scratch, inflated, options)) out.emplace_back(f);
    return out;
}

}  // namespace zorid3

#endif  // ZORID3_READER_HPP
