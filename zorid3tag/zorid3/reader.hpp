// zorid3/reader.hpp: the complete frame reader.
//
// It reads every frame of the ID3v2 tags that start a buffer (several tags in
// a row included), with every tag-level and frame-level encoding undone, and
// recovers from the damage real files hold.  Unlike the library's walk it
// does not stop at an invalid identifier, reads frames of any size, undoes
// unsynchronisation, reads past extended headers and inflates compressed
// frames through a function the caller passes.  See the rules below.
//
// SKELETON: the types are settled; the bodies are filled in by the reader's
// implementation (do not rely on the stubs' results).
#ifndef ZORID3_READER_HPP
#define ZORID3_READER_HPP

#include "bytes.hpp"

#include <cstddef>
#include <cstdint>
#include <system_error>
#include <vector>

namespace zorid3 {

// ---- Options -------------------------------------------------------------------

// Inflates a zlib stream into `out` (replacing its contents), never beyond
// `limit` bytes.  Returns 0, or an errno value: EBADMSG for a stream that
// does not inflate, EFBIG when the data would exceed `limit`.
using inflate_fn = int (*)(void *context, byte_view in, size_t limit, std::vector<unsigned char> &out);

struct read_options {
    inflate_fn inflate = nullptr;     // null: compressed frames are given as stored, packing::no_inflater
    void *inflate_context = nullptr;  // passed to `inflate`
    size_t inflate_cap = size_t(16) << 20;  // no frame inflates beyond this (nor beyond its announced size)
    unsigned max_depth = 4;           // nesting of embedded frames (CHAP, CTOC) read at most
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
    frame_sizes sizes = frame_sizes::synchsafe;  // how the top-level frame sizes were read
    bool compressed = false;       // ID3v2.2 flag 0x40: a compressed tag, which no one can read
    bool capped = false;           // frames beyond the caller's cap were not read
};

// One frame as the walk gives it.  `data` is the frame's content with every
// encoding undone (unsynchronisation, the group byte, the data length
// indicator and the encryption method byte passed over, compression
// inflated).  It is a view: into the caller's buffer where nothing needed
// undoing, else into the scratch (see frame_walk for how long that lasts).
struct raw_frame {
    frame_id id;                   // ID3v2.3 form (ID3v2.2 identifiers converted)
    frame_id stored_id;            // as stored (three characters in the low 24 bits for ID3v2.2)
    uint16_t flags = 0;            // the frame's flags as stored (0 for ID3v2.2)
    unsigned tag = 0;              // which tag of a row it came from (0: the first)
    unsigned major = 0;            // the major version of that tag
    size_t offset = 0;             // of the frame's header, from the start of the bytes walked
    size_t size = 0;               // the size field as read
    byte_view data;
    bool unsynchronised = false;   // unsynchronisation was undone for it
    packing pack = packing::none;
    int group = -1;                // the group identifier byte, -1 for none
    int encryption_method = -1;    // the encryption method byte, -1 for none (the data stays encrypted)
    int64_t data_length = -1;      // the data length indicator, -1 for none
    bool cut_short = false;        // its size runs past the tag's end: data holds the bytes present
    bool valid_id = true;          // false: the identifier has characters outside A-Z and 0-9
};

// A frame that owns its bytes: what the collecting form gives.
struct owned_frame : raw_frame {
    std::vector<unsigned char> bytes;  // data points into these
    owned_frame() = default;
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

// ---- Reading ---------------------------------------------------------------------

// Scratch that the caller owns and may reuse between walks: `tag` holds a tag
// whose whole area was unsynchronised, `frame` the frame being undone.
struct reader_scratch {
    std::vector<unsigned char> tag;
    std::vector<unsigned char> frame;
};

// The iterating form: every frame of every tag that starts `bytes`, in file
// order, allocating nothing where nothing needs undoing.
class frame_walk {
public:
    frame_walk(byte_view bytes, reader_scratch &scratch, const read_options &options = {}) noexcept
        : bytes_(bytes), scratch_(&scratch), options_(options) {}
    // The next frame; false at the end.  A view into scratch.frame lasts until
    // the next call; one into scratch.tag until the walk moves to another tag.
    bool next(raw_frame &out) { (void)out; return false; }
    // The tag of the frame last given (or the first tag before any).
    const tag_info &tag() const noexcept { return tag_; }
    // Set when no tag could be read at all: EBADMSG when the bytes start no
    // ID3v2 tag, ENOTSUP for an unknown major version or a compressed ID3v2.2 tag.
    std::error_code error() const noexcept { return ec_; }

private:
    byte_view bytes_;
    reader_scratch *scratch_;
    read_options options_;
    tag_info tag_;
    std::error_code ec_;
};

// The collecting form: the tags that start `bytes` with frames that own their
// bytes.  ec as frame_walk::error().
inline std::vector<id3v2_tag> read_id3v2(byte_view bytes, std::error_code &ec, const read_options &options = {}) {
    (void)bytes;
    (void)options;
    ec.clear();
    return {};
}

// The frames embedded in a frame's data (CHAP and CTOC, behind their own
// fields), read by the same rules: the list's size form is decided on its
// own, and takes `parent` when undecided.  `depth` is the nesting of the
// frame that holds them (1 for a top-level frame); nothing deeper than
// options.max_depth is read.
inline std::vector<owned_frame> read_embedded(byte_view data, unsigned major, frame_sizes parent, unsigned depth,
                                              const read_options &options = {}) {
    (void)data;
    (void)major;
    (void)parent;
    (void)depth;
    (void)options;
    return {};
}

}  // namespace zorid3

#endif  // ZORID3_READER_HPP
