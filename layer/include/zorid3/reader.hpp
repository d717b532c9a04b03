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
// - The tag header (read_id3v2_header): "ID3", a major version and a revision
//   byte other than FF, a flags byte and a synchsafe size of the bytes behind
//   the header.  A footer (flag 0x10) adds 10 bytes in ID3v2.4 alone, the
//   version that has one; in ID3v2.2 and 2.3 the flag is left unread.  This
//   is where the layer departs from the library, which counts the 10 bytes
//   for any version: read_tags sizes the row of tags by this rule and hands
//   the library's parse the length its query gives.
// - ID3v2.0 and 2.1 tags have the ID3v2.2 layout and are read as ID3v2.2.
//   ID3v2.2 flag 0x40 marks a compressed tag, which no one can read: it is
//   reported (tag_info::compressed and a finding, ENOTSUP for a first tag)
//   and not walked.  A tag of a later major version than 4 ends the walk
//   (ENOTSUP for a first tag); tag() then describes it, with a finding.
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
//   tie keeps the parent's way (synchsafe for a tag).  The two walks start at
//   the first frame whose size reads differently both ways (before it they
//   agree), once per list.  A size field with a high bit set cannot be
//   synchsafe and reads as plain in either way.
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
//   beyond the announced size nor read_options::inflate_cap.  A stream that
//   stops with no final block (sync-flushed, as some writers leave it) is
//   taken when it gave exactly the announced size (stream_unterminated).
// - A tag the end of the bytes cuts has tag_cut_short, and the frame the end
//   cuts frame_cut_short: it is damaged, and gives no value (kinds.hpp,
//   properties.hpp).
// - Every byte inflated, whatever comes of the frame, counts against one
//   budget for the whole walk (read_options::inflate_budget; the embedded
//   frames decode() reads with walk.options() count too).  A frame whose data
//   would pass it is kept as stored, packing::over_budget with the finding
//   over_budget; once the budget is spent no further frame is inflated, so
//   the work of inflating stays within the budget too.
// Cost: time and memory linear in the bytes, for any input.
// The walk is in the layer's library (src/reader.cpp).
#ifndef ZORID3_READER_HPP
#define ZORID3_READER_HPP

#include "bytes.hpp"
#include "findings.hpp"
#include "zorid3/tables.hpp"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <system_error>
#include <vector>

namespace zorid3 {

// ---- Options -------------------------------------------------------------------

// Inflates a zlib stream into `out` (replacing its contents), never beyond
// `limit` bytes.  Returns 0, or an errno value: EBADMSG for a stream that
// does not inflate, EFBIG when the data would exceed `limit`, and
// inflate_unended for one that stops cleanly with no final block (every byte
// of it taken, nothing wrong in it), with what it gave in `out`: the reader
// keeps that when it is exactly the length the frame announces.  On any
// error `out` may hold the bytes inflated before it, which count against the
// walk's budget like any others.  zorid3/zlib.hpp has one for callers who
// link zlib.
using inflate_fn = int (*)(void *context, byte_view in, size_t limit, std::vector<unsigned char> &out);
inline constexpr int inflate_unended = ENODATA;

struct read_options {
    inflate_fn inflate = nullptr;     // null: compressed frames are given as stored, packing::no_inflater
    void *inflate_context = nullptr;  // passed to `inflate`
    size_t inflate_cap = size_t(16) << 20;  // no frame inflates beyond this (nor beyond its announced size, nor
                                            // a quarter of inflate_budget: frame_inflate_cap)
    size_t inflate_budget = size_t(64) << 20;  // bytes all frames of a walk inflate together, at most: the
                                               // read cap (read_tags' `cap`) where a file is read
    size_t *budget_spent = nullptr;   // the bytes inflated so far against inflate_budget: frame_walk points it
                                      // at its scratch (walk.options()), so that the embedded frames decode()
                                      // reads with those options count against the same budget; null, each
                                      // read_embedded call counts on its own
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
    over_budget,  // would pass the walk's inflation budget (read_options::inflate_budget): data() is as stored
};

// An ID3v2 tag header as the rules above read it.
struct id3v2_header {
    unsigned stored_major = 0;  // the version byte as stored (0 and 1 for ID3v2.0 and 2.1)
    unsigned major = 0;         // 2, 3 or 4 (2.0 and 2.1 read as 2.2); a later version as stored
    unsigned revision = 0;
    uint8_t flags = 0;          // the flags byte as stored
    size_t size = 0;            // the synchsafe size: the bytes between the header and the footer
    size_t length = 0;          // bytes the tag occupies: 10 + size (+ 10 for an ID3v2.4 footer)
    // A version the reader reads (ID3v2.0 to 2.4).
    bool known() const noexcept { return major <= 4; }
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
    frame_sizes sizes = frame_sizes::synchsafe;  // how the top-level frame sizes were read (plain before ID3v2.4;
                                                 // in ID3v2.4 settled at the first frame whose size reads
                                                 // differently both ways, synchsafe until then)
    bool compressed = false;       // ID3v2.2 flag 0x40: a compressed tag, which no one can read
    bool capped = false;           // frames beyond the caller's cap were not read
    unsigned stored_major = 0;     // the version byte as stored (0 and 1 for ID3v2.0 and 2.1)
    finding_set findings;          // what the reader met in the tag as a whole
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
    finding_set findings;          // what the reader (and the decoder, in decoded_frame::frame) met in it
};

// A frame that owns its bytes: what the collecting form gives.
struct owned_frame : raw_frame {
    std::vector<unsigned char> bytes;  // data points into these
    owned_frame() = default;
    explicit owned_frame(const raw_frame &f);
    owned_frame(const owned_frame &other);
    owned_frame(owned_frame &&other) noexcept;
    owned_frame &operator=(owned_frame other) noexcept;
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
    size_t spent = 0;  // bytes inflated by the walk (read_options::budget_spent points here)
};

// The most one frame inflates to: options.inflate_cap, and no more than a
// quarter of the budget.  A frame costs its inflated bytes and its decoded
// values at once, so that what a reader holds stays within 1.25 times the
// budget (the default cap, 16 MiB, is a quarter of the default budget).
constexpr size_t frame_inflate_cap(const read_options &options) noexcept {
    const size_t quarter = options.inflate_budget / 4;
    return quarter < options.inflate_cap ? quarter : options.inflate_cap;
}

// Inflates a frame's compressed data, `stream`, into `out` by the options'
// inflate function, never beyond `announced` (the size the frame gives for
// its data, -1 for none) nor frame_inflate_cap(options), nor what is left of the
// budget (options.inflate_budget, less what *options.budget_spent counts;
// every byte inflated is counted there, whatever comes of the frame).  The
// packing it ends in: inflated (`out` holds the bytes), no_inflater (no
// function given), over_cap (the stream holds more than that), over_budget
// (more than the budget has left: the budget is then spent, so no later
// frame is inflated) or damaged (it does not inflate).  The walk judges every
// compressed frame by it, and so may a caller that reads compressed data from
// elsewhere (the library's records).
// A stream that stops with no final block (inflate_unended) is inflated when
// it gave exactly the announced size, and `findings` (when given) gets
// stream_unterminated.
packing inflate_data(byte_view stream, int64_t announced, const read_options &options,
                            std::vector<unsigned char> &out, finding_set *findings = nullptr);

// A share of a walk's inflation budget: options under which no more than
// `most` bytes inflate, nor more than the budget has left.  What they
// inflate counts in the budget the options carry (on the share's own when
// they carry none) once the share ends.  For frames read all at once, each
// inflated into bytes of its own (embedded frames), whose bytes together a
// caller must bound.
class budget_share {
public:
    budget_share(const read_options &options, size_t most) noexcept
        : spent_(options.budget_spent != nullptr ? options.budget_spent : &own_), options_(options) {
        floor_ = floor_of(options_.inflate_budget, *spent_, most);
        seen_ = floor_;
        options_.budget_spent = &seen_;
    }
    // The budget spent as a share sees it, `spent` being what its walk has
    // spent: `most` or less left.
    static constexpr size_t floor_of(size_t budget, size_t spent, size_t most) noexcept {
        const size_t left = spent < budget ? budget - spent : 0;
        return budget - (most < left ? most : left);
    }
    budget_share(const budget_share &) = delete;
    budget_share &operator=(const budget_share &) = delete;
    ~budget_share() { *spent_ += seen_ - floor_; }

    const read_options &options() const noexcept { return options_; }

private:
    size_t own_ = 0;
    size_t *spent_;
    read_options options_;
    size_t floor_ = 0;
    size_t seen_ = 0;
};

namespace detail {

// ---- One frame list ------------------------------------------------------------------

// Where a list's unsynchronisation is undone.
enum class unsync_at : uint8_t {
    per_frame,    // frame by frame, for the ID3v2.4 frames with flag 0x0002 (none before ID3v2.4)
    every_frame,  // frame by frame, every frame: the ID3v2.4 tag flag
    before_walk,  // nowhere here: the whole list was undone before the walk (the ID3v2.2 and 2.3 tag
                  // flag), or in the frame that holds it
};

// What next_stored() gives.
enum class stored_frame : uint8_t {
    end,      // the list has ended: no frame
    given,    // a frame whose bytes stand as stored
    to_undo,  // a frame whose bytes undo() must finish
};

// The loop next_stored() runs: the frame layout, whose value is its major
// version, and whether every frame goes to undo() (the list is
// unsynchronised as a whole), which adds undo_every_loops.
constexpr uint8_t undo_every_loops = 8;
enum class list_loop : uint8_t {
    none = 0,
    v22 = 2,
    v23 = 3,
    v24 = 4,
    v22_undo_every = v22 + undo_every_loops,
    v23_undo_every = v23 + undo_every_loops,
    v24_undo_every = v24 + undo_every_loops,
};

// A walk over one frame list: a tag's frame area or a frame's embedded list.
// The loop is the hot path of a scan: one pass over the headers, the size
// form settled at the first frame whose size reads differently both ways
// (before it the two readings agree, so the decision from there is the
// decision for the list), and the work of frame flags kept off it.
struct list_walk {
    byte_view area;
    size_t base = 0;           // offset of area[0] in the bytes walked
    unsigned major = 3;
    frame_sizes sizes = frame_sizes::plain;
    bool decided = true;       // ID3v2.4: false until the size form is settled (sizes holds the fallback)
    unsync_at unsync = unsync_at::per_frame;
    size_t cur = 0;            // where the next header starts; area.size() once the list has ended
    uint16_t undo_flags = 0;   // frame flags that send a frame to undo(), in the bytes' order (load_flags)
    bool undo_every = false;   // every frame goes to undo(): unsync is not per_frame (prepare())
    list_loop loop = list_loop::none;  // prepare()

    // The next frame's header and bytes as stored.
    stored_frame next_stored(raw_frame &out) noexcept;

    // ID3v2.2 lists and lists undone as a whole, out of the common loop.
    stored_frame next_rare(raw_frame &out) noexcept;

    // The loop keeps its state in locals and writes `out` last (`out` aliases
    // nothing of ours, but the compiler cannot know that).  Its first test
    // takes the common frame, a valid identifier and a size that fits; the
    // rest (padding, empty, invalid or cut short) comes behind it.
    template <unsigned Major, bool UndoEvery>
    stored_frame next_v2x(raw_frame &out) noexcept;

    // A frame off the common path: padding, an empty frame, an ID3v2.2 one
    // (its identifier mapped), an invalid identifier, or a size past the
    // end.  Out of line, so that the common path keeps its registers.
    struct uncommon_frame {
        enum action_t : uint8_t { give, skip, stop };
        uint32_t id;
        uint32_t size;
        action_t action;
        bool valid;
        bool cut;
    };
    static uncommon_frame read_uncommon(const unsigned char *h, unsigned major, uint32_t size, size_t room, bool valid) noexcept;

    // The ID3v2.3 form of an ID3v2.2 identifier (as stored when it has none).
    static uint32_t v22_lookup(uint32_t id) noexcept;

    // The size field of the header at `h`, as the list reads it.
    size_t load_size(const unsigned char *h) const noexcept;

    // Sets undo_flags, undo_every and the loop from the version and `unsync`.
    void prepare() noexcept;

    void settle() noexcept;

    // The next frame with its encodings undone.
    bool next(raw_frame &out, std::vector<unsigned char> &frame_scratch, std::vector<unsigned char> &inflated, const read_options &options);

    // What the frame's flags (and the tag's) say was done to its bytes, undone.
    void undo(raw_frame &out, std::vector<unsigned char> &frame_scratch, std::vector<unsigned char> &inflated, const read_options &options);
};

}  // namespace detail

// ---- The tag header --------------------------------------------------------------

// The ID3v2 tag header that starts `b`, by the rules above; nullopt when
// none does (fewer than 10 bytes, no "ID3", a version byte of FF, a size
// that is not synchsafe).  A later version than 2.4 is given (known() false).
std::optional<id3v2_header> read_id3v2_header(byte_view b) noexcept;

// ---- Reading ---------------------------------------------------------------------

// The iterating form: every frame of every tag that starts `bytes`, in file
// order, allocating nothing where nothing needs undoing.  next() gives the
// frames of all tags; next_tag() and next_frame() go tag by tag.
class frame_walk {
public:
    // The budget of inflated bytes is counted in `scratch` (from 0) unless
    // options.budget_spent points elsewhere already.
    frame_walk(byte_view bytes, reader_scratch &scratch, const read_options &options = {}) noexcept;

    // The walk's options, its budget's count included: decode a frame with
    // these, so that its embedded frames count against the same budget.
    const read_options &options() const noexcept { return options_; }

    // The next frame; false at the end.  A view into scratch.frame or
    // scratch.inflated lasts until the next call; one into scratch.tag until
    // the walk moves to another tag.
    bool next(raw_frame &out);

    // Moves to the next tag of the row (the first on the first call); false
    // when no further tag starts there.
    bool next_tag();

    // The next frame of the current tag; false at its end.
    bool next_frame(raw_frame &out);

    // The tag of the frame last given (after next_tag(): the tag it moved to;
    // before any call, an empty tag_info).
    const tag_info &tag() const noexcept { return tag_; }
    // Set when no tag could be read at all: EBADMSG when the bytes start no
    // ID3v2 tag, ENOTSUP for an unknown major version or a compressed ID3v2.2 tag.
    std::error_code error() const noexcept { return ec_; }

private:
    // What the walk knows of a frame beyond its list: its tag, and whether
    // the end of the bytes cut it.
    void given(raw_frame &out) noexcept {
        out.tag = index_;
        tag_.sizes = list_.sizes;
        if (out.cut_short && tag_.truncated) out.findings.add(finding::frame_cut_short);
    }

    // Bytes of extended header at the start of `area`; 0 when there is none
    // to read (a frame identifier is there, or the size cannot be).
    static size_t extended_header(byte_view area, unsigned major) noexcept;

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
std::vector<id3v2_tag> read_id3v2(byte_view bytes, std::error_code &ec, const read_options &options = {});

// The iterating form of read_embedded: the frames embedded in a frame's
// data (CHAP and CTOC, behind their own fields), one at a time, read by the
// same rules as a tag's.  The list's size form is decided on its own, and
// takes `parent` (the holding frame's raw_frame::sizes) when undecided.
// `depth` is the nesting of the frame that holds them (1 for a top-level
// frame); nothing deeper than options.max_depth is read.
// `parent_unsynchronised` (the holding frame's raw_frame::unsynchronised):
// the data was undone already, so no embedded frame is undone again.
// What a frame inflates counts in options.budget_spent (in the walk's own
// count when null), as the top-level walk's frames do: a caller bounds the
// list as a whole by a budget_share.  A frame's data views `data`, or the
// walk's own buffers until the next call, as frame_walk's do; its memory is
// the largest frame's, however many frames the list holds.
class embedded_walk {
public:
    embedded_walk(byte_view data, unsigned major, frame_sizes parent, unsigned depth, const read_options &options = {},
                  bool parent_unsynchronised = false) noexcept;
    embedded_walk(const embedded_walk &) = delete;
    embedded_walk &operator=(const embedded_walk &) = delete;

    // The next frame; false at the end.
    bool next(raw_frame &out);
    // Decode a frame with these, so that its own embedded frames count
    // against the same budget.
    const read_options &options() const noexcept { return options_; }
    // The bytes the walk's buffers hold (the frame being undone, the frame
    // being inflated), for a caller that counts what it holds.
    size_t held() const noexcept { return frame_.capacity() + inflated_.capacity(); }

private:
    read_options options_;
    size_t own_ = 0;
    detail::list_walk list_;  // none (loop none) unless prepared
    std::vector<unsigned char> frame_, inflated_;
};

// The collecting form: the embedded frames, each owning its bytes (each
// inflated into bytes of its own).  Together they inflate to no more than
// one frame does (frame_inflate_cap(options)); that counts against the
// budget like other frames.
std::vector<owned_frame> read_embedded(byte_view data, unsigned major, frame_sizes parent, unsigned depth,
                                       const read_options &options = {}, bool parent_unsynchronised = false);

}  // namespace zorid3

#endif  // ZORID3_READER_HPP
