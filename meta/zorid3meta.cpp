// libzorid3meta: the C++ layer's complete reader, properties and frame kinds
// behind a C interface (zorid3meta.h).
//
// A read builds everything the accessors give, once: the layer's results
// are copied into the handle as plain records (strings NUL-terminated, in an
// arena whose blocks never move), so that no accessor allocates or fails.
// The layer's containers throw std::bad_alloc here (this library is built
// with exceptions, unlike the layer's other users); every entry point that
// allocates catches it and gives -ENOMEM, and everything made so far is
// released by its owner on the way out.
#include "zorid3meta.h"

#include "zorid3/audio.hpp"
#include "zorid3/file.hpp"
#include "zorid3/id3v1.hpp"
#include "zorid3/kinds.hpp"
#include "zorid3/properties.hpp"
#include "zorid3/reader.hpp"
#if ZORID3_HAVE_ZLIB
#include "zorid3/zlib.hpp"
#endif

#include <algorithm>
#include <cstdlib>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// C linkage keeps the names unmangled for C callers, and the visibility attribute exports them
// even when the rest of the library is built with hidden symbols.
#define ZORID3_META_API extern "C" __attribute__((visibility("default")))

namespace {

using zorid3::byte_view;

// The shared answer for every empty or missing string: its pointer is never null, so a caller may
// read s without testing it first.
constexpr zorid3_meta_string no_string{"", 0};
// Stands for an empty run of bytes, so that data pointers are not null when their size is 0.
// Nothing may be read through it on the strength of a size of 0.
const unsigned char no_bytes[1] = {0};

// Storage whose addresses stay put: strings (NUL-terminated) and bytes.
class arena {
public:
    // An empty string costs no room and gives the shared no_string. A string of 3 bytes takes 4;
    // NULs inside it are copied too, so the length and not strlen tells where it ends.
    zorid3_meta_string text(std::string_view s) {
        if (s.empty()) return no_string;
        unsigned char *p = take(s.size() + 1);
        std::memcpy(p, s.data(), s.size());
        p[s.size()] = 0;
        return {reinterpret_cast<const char *>(p), s.size()};
    }
    // No NUL is added and no alignment is kept: the run starts wherever the last one ended.
    const unsigned char *bytes(byte_view b) {
        if (b.empty()) return no_bytes;
        unsigned char *p = take(b.size());
        std::memcpy(p, b.data(), b.size());
        return p;
    }
    // Room for n records of a plain type, uninitialised, aligned for it
    // (a block starts at operator new's alignment).
    template <class T>
    T *array(size_t n) {
        // The arena runs no constructors or destructors for its records, which only plain types
        // allow; a stricter alignment than max_align_t could not be met by a fresh block.
        static_assert(std::is_trivially_copyable_v<T> && alignof(T) <= alignof(std::max_align_t), "plain records");
        if (n == 0) return nullptr;
        // Tested by division, because the product on the next line could wrap and give a run far
        // shorter than n records.
        if (n > size_t(-1) / sizeof(T)) throw std::bad_alloc();
        const size_t bytes = n * sizeof(T);
        // The bytes needed to reach the next multiple of T's alignment. With alignment 8 and an
        // address ending in 5, 8 - 5 gives 3; an address already aligned gives 8, which the last
        // mask turns into 0.
        const size_t skip = size_t(alignof(T) - (reinterpret_cast<uintptr_t>(at_) & (alignof(T) - 1))) & (alignof(T) - 1);
        if (skip + bytes <= left_) {
            at_ += skip;
            left_ -= skip;
        } else {
            // With nothing left, take() must go to grab(), whose bytes start aligned. What
            // remained of the current block is given up, also when the run then gets a block of
            // its own.
            left_ = 0;  // a fresh block
        }
        return reinterpret_cast<T *>(take(bytes));
    }

    arena() = default;
    // at_ may point into first_ and blocks_ is owned: a copied arena would write into the other's
    // storage and free its blocks a second time. Deleting these also leaves the class without a
    // move.
    arena(const arena &) = delete;
    arena &operator=(const arena &) = delete;
    ~arena() {
        while (blocks_ != nullptr) {
            // The link lies inside the block, so it is read before the block is released. first_
            // is not in the chain and goes with the object itself.
            block *next = blocks_->next;
            ::operator delete(blocks_);
            blocks_ = next;
        }
    }

private:
    // The first block lies in the arena itself (so in the handle): the
    // properties of a typical tag need no allocation of their own.  Later
    // blocks are chained through a header in front of their bytes.
    static constexpr size_t first_block = 1024;
    // The size at which doubling stops: shared blocks take 4, 8, 16, 32 and then always 64 KiB.
    static constexpr size_t largest_block = 64 * 1024;
    struct block {
        block *next;
    };
    // The larger of the two, so that the bytes behind the header keep operator new's alignment:
    // with an alignment of 16 and a pointer of 8 bytes the header takes 16.
    static constexpr size_t header = alignof(std::max_align_t) > sizeof(block) ? alignof(std::max_align_t) : sizeof(block);

    // Hands out the next n bytes, unaligned and uninitialised. array() has already moved at_ to an
    // aligned place, or emptied the block, before it comes here.
    unsigned char *take(size_t n) {
        // Nothing is ever given back: when a new shared block starts, the tail of the old one
        // stays unused until the arena goes.
        if (n > left_) {
            // A large run gets a block of its own; the current block stays
            // in use for the small ones.
            if (n > next_ / 4) return grab(n);
            // A request that comes here is at most a quarter of next_, so it fits the new block.
            // With next_ at 4096, 1024 bytes start a shared block and 1025 get their own.
            at_ = grab(next_);
            left_ = next_;
            if (next_ < largest_block) next_ *= 2;
        }
        unsigned char *p = at_;
        at_ += n;
        left_ -= n;
        return p;
    }
    // Allocates a block with room for n bytes behind its header and puts it at the head of the
    // chain, by which the destructor finds it. at_ and left_ are left alone.
    unsigned char *grab(size_t n) {
        if (n > size_t(-1) - header) throw std::bad_alloc();
        void *p = ::operator new(header + n);
        // The old head is read into the new header before blocks_ is overwritten, which links the
        // new block in front of the others.
        blocks_ = ::new (p) block{blocks_};
        return static_cast<unsigned char *>(p) + header;
    }

    // Aligned like a heap block, so array() can serve any type it accepts from here too.
    alignas(std::max_align_t) unsigned char first_[first_block];
    // Points into the object itself, so an arena must stay where it was made; the handle holding
    // it is allocated once and passed on by pointer.
    unsigned char *at_ = first_;
    size_t left_ = first_block;
    size_t next_ = 4 * first_block;
    block *blocks_ = nullptr;
};

// A tag's findings are a slice of the handle's shared strings: findings_first and the info's
// finding_count. An index is kept because the vector moves while it grows.
struct tag_entry {
    zorid3_meta_tag_info info;
    size_t findings_first;  // in zorid3_meta::strings
};

// ---- Structs versioned by size ------------------------------------------------
//
// A caller's struct is as its header has it: an older header's is shorter
// than this library's, a newer one's longer.  The least size taken is the
// end of the struct's last member in version 1.0 of the header (members
// added since lie behind it); the most, 16 times this library's sizeof,
// above which a size left unset most likely lies.

template <class Struct>
struct since_1_0;  // each struct the library fills or reads has one
#define ZORID3_META_SINCE_1_0(Struct, last)                                   \
    template <>                                                               \
    struct since_1_0<Struct> {                                                \
        static constexpr size_t size = offsetof(Struct, last) + sizeof(Struct::last); \
    }
ZORID3_META_SINCE_1_0(zorid3_meta_options, parts);
ZORID3_META_SINCE_1_0(zorid3_meta_pair, total);
ZORID3_META_SINCE_1_0(zorid3_meta_date, day);
ZORID3_META_SINCE_1_0(zorid3_meta_rating, email);
ZORID3_META_SINCE_1_0(zorid3_meta_gain, album_peak);
ZORID3_META_SINCE_1_0(zorid3_meta_picture, data_size);
ZORID3_META_SINCE_1_0(zorid3_meta_chapter, title);
ZORID3_META_SINCE_1_0(zorid3_meta_audio, finding_count);
ZORID3_META_SINCE_1_0(zorid3_meta_state, damaged_frames);
ZORID3_META_SINCE_1_0(zorid3_meta_tag_info, finding_count);
ZORID3_META_SINCE_1_0(zorid3_meta_frame_info, finding_count);
ZORID3_META_SINCE_1_0(zorid3_meta_field_info, adjustment_count);
ZORID3_META_SINCE_1_0(zorid3_meta_channel, peak_bits);
ZORID3_META_SINCE_1_0(zorid3_meta_adjustment, gain);
#undef ZORID3_META_SINCE_1_0

template <class Struct>
bool size_taken(const Struct *s) noexcept {
    return s != nullptr && s->size >= since_1_0<Struct>::size && s->size <= 16 * sizeof(Struct);
}

// Copies `have` into the caller's struct of `size` bytes: the members both
// know, the rest of the caller's zeroed, nothing past it written.
template <class Struct>
int give(const Struct &have, Struct *out) noexcept {
    if (!size_taken(out)) return -EINVAL;
    const size_t size = out->size;
    const size_t known = std::min(size, sizeof have);
    unsigned char *to = reinterpret_cast<unsigned char *>(out);
    std::memcpy(to, &have, known);
    std::memset(to + known, 0, size - known);
    out->size = size;
    return 1;
}

// The answer "none": numbers 0, every string "" and every byte run empty,
// none of them NULL.
template <class Struct>
void no_pointers(Struct &) noexcept {}
void no_pointers(zorid3_meta_rating &r) noexcept { r.email = no_string; }
void no_pointers(zorid3_meta_picture &p) noexcept {
    p.mime = p.description = no_string;
    p.data = no_bytes;
}
void no_pointers(zorid3_meta_chapter &c) noexcept { c.element_id = c.title = no_string; }
void no_pointers(zorid3_meta_audio &a) noexcept {
    a.version = a.channel_mode = a.bitrate_mode = a.vbr_header = "";
    a.encoder = no_string;
}
void no_pointers(zorid3_meta_frame_info &f) noexcept {
    f.kind = f.packing = no_string;
    f.data = no_bytes;
}
void no_pointers(zorid3_meta_field_info &f) noexcept {
    f.name = f.form = no_string;
    f.bytes = no_bytes;
}

template <class Struct>
int none(Struct *out) noexcept {
    Struct empty{};
    empty.size = sizeof empty;
    no_pointers(empty);
    const int r = give(empty, out);
    return r < 0 ? r : 0;
}

}  // namespace

// A field's values lie in the handle's shared vectors. Each slice is a first index here and a
// count in info, so the two must be set together by add_field.
struct zorid3_meta_field {
    // Lets the accessors work from the field alone. It is not owned and ends with the handle, as
    // does the field itself.
    const zorid3_meta *owner;
    zorid3_meta_field_info info;
    size_t texts_first;     // in owner->strings
    size_t numbers_first;   // in owner->numbers
    size_t channels_first;  // in owner->channels
    size_t adjustments_first;  // in owner->adjustments
    size_t frames_first;    // in owner->frame_refs
};

// Frames of the tags and frames embedded in fields share this record and the same vector;
// fields_first with info.field_count gives a frame's run in owner->fields.
struct zorid3_meta_frame {
    const zorid3_meta *owner;
    zorid3_meta_frame_info info;
    size_t fields_first;    // in owner->fields
    size_t findings_first;  // in owner->strings
};

struct zorid3_meta {
    arena store;
    // Filled before the builder runs and not to be changed after: keep() hands out pointers into
    // it. A read from memory leaves it empty.
    std::vector<unsigned char> file_bytes;  // the tags' bytes as read from a file; frames' data may lie here
    // One pool for the findings of tags and frames and for the texts of fields. A slice must be
    // appended in one go, as anything pushed in between would fall inside it.
    std::vector<zorid3_meta_string> strings;

    // Properties.
    // The layer's properties stay: the typed accessors read them (the
    // cover's bytes and the keys lie there).
    std::optional<zorid3::properties> props;
    // Points into props, so props must be in its final place before this is set and must not be
    // assigned anew.
    const std::vector<zorid3::property> *keys = nullptr;  // props->all(), whose keys are NUL-terminated
    // Keys with 2, 1 and 3 values give firsts 0, 2, 3; the second value of the third key is then
    // values[3 + 1].
    const size_t *firsts = nullptr;               // each key's first value, in the arena
    const zorid3_meta_string *values = nullptr;   // the values, NUL-terminated, in the arena
    std::optional<zorid3_meta_rating> rating;
    std::optional<zorid3_meta_picture> cover;
    std::vector<zorid3_meta_picture> pictures;
    std::vector<zorid3_meta_chapter> chapters;

    // The state of the tags.
    zorid3_meta_state state{};
    zorid3::finding_set id3v1_findings;  // the ID3v1 block's
    // The tags of the row: the first here (most files have one), the rest behind.
    tag_entry first_tag{};
    std::vector<tag_entry> more_tags;
    size_t tag_count = 0;
    // Null past the end. Tag 0 is first_tag and tag i lies at more_tags[i - 1].
    const tag_entry *tag(size_t i) const noexcept {
        return i >= tag_count ? nullptr : i == 0 ? &first_tag : &more_tags[i - 1];
    }

    // Frames: the top-level ones by index into `frames`, which also holds
    // the embedded ones.
    std::vector<size_t> top;
    // Grows while embedded frames are added, which moves its elements. During the build frames are
    // therefore known by index; pointers are given out only once the read is done.
    std::vector<zorid3_meta_frame> frames;
    std::vector<zorid3_meta_field> fields;
    std::vector<uint64_t> numbers;
    std::vector<zorid3_meta_channel> channels;
    std::vector<zorid3_meta_adjustment> adjustments;
    // The embedded frames of fields, as indices into frames: a field's own ones are consecutive
    // here though the frames themselves need not be.
    std::vector<size_t> frame_refs;

    // The audio (ZORID3_META_AUDIO).
    std::optional<zorid3::audio_properties> audio;
    // A copy of the encoder's name as a std::string, which gives the accessor a NUL-terminated
    // pointer that lasts as long as the handle.
    std::string audio_encoder;
};

namespace {

// ---- Options ----------------------------------------------------------------------

struct settings {
    // These values hold when the caller passes no options, or leaves the member concerned at 0 or
    // null.
    size_t cap = zorid3::default_tag_cap;
    std::optional<zorid3::frame_filter> filter;  // none: every frame
    bool properties = true;
    bool frames = true;
    bool audio = false;
    bool exact_length = false;
};

// Bits handed out as the header's table has them: each a bit of its own.
template <size_t n>
constexpr bool apart(const unsigned (&bits)[n]) noexcept {
    unsigned seen = 0;
    for (unsigned b : bits) {
        if (b == 0 || (b & (b - 1)) != 0 || (seen & b) != 0) return false;
        seen |= b;
    }
    return true;
}
template <size_t n>
constexpr unsigned all_of(const unsigned (&bits)[n]) noexcept {
    unsigned all = 0;
    for (unsigned b : bits) all |= b;
    return all;
}
constexpr unsigned part_bits[] = {ZORID3_META_PROPERTIES, ZORID3_META_FRAMES, ZORID3_META_AUDIO,
                                  ZORID3_META_EXACT_LENGTH};
constexpr unsigned feature_bits[] = {ZORID3_META_FEATURE_ZLIB};
static_assert(apart(part_bits) && apart(feature_bits), "two flags share a bit");

constexpr unsigned known_parts = all_of(part_bits);

int settings_of(const zorid3_meta_options *caller, settings &s) {
    if (caller == nullptr) return 0;
    if (!size_taken(caller)) return -EINVAL;
    // The caller's members; those of a later header than the caller's, 0.
    zorid3_meta_options options{};
    std::memcpy(&options, caller, std::min(caller->size, sizeof options));
    const zorid3_meta_options *o = &options;
    if ((o->parts & ~known_parts) != 0) return -EINVAL;
    if (o->read_cap != 0) s.cap = o->read_cap;
    if (o->frames != nullptr) {
        s.filter.emplace();
        for (const uint32_t *id = o->frames; *id != 0; ++id) s.filter->add(zorid3::frame_id(*id));
    }
    if (o->parts != 0) {
        s.properties = (o->parts & ZORID3_META_PROPERTIES) != 0;
        s.frames = (o->parts & ZORID3_META_FRAMES) != 0;
        s.audio = (o->parts & (ZORID3_META_AUDIO | ZORID3_META_EXACT_LENGTH)) != 0;
        s.exact_length = (o->parts & ZORID3_META_EXACT_LENGTH) != 0;
    }
    return 0;
}

#if ZORID3_HAVE_ZLIB
// The layer's zlib adapter; zlib out of memory is out of memory.
int inflate_frame(void *context, byte_view in, size_t limit, std::vector<unsigned char> &out) {
    const int r = zorid3::zlib_inflate(context, in, limit, out);
    if (r == ENOMEM) throw std::bad_alloc();
    return r;
}
constexpr zorid3::inflate_fn inflater = inflate_frame;
#else
constexpr zorid3::inflate_fn inflater = nullptr;
#endif

// ---- Building ----------------------------------------------------------------------

const char *packing_name(zorid3::packing p) noexcept {
    // Without a default case a compiler can warn of a packing added to the layer but not named
    // here; the last return serves values outside the enumeration.
    switch (p) {
    case zorid3::packing::none: return "none";
    case zorid3::packing::inflated: return "inflated";
    case zorid3::packing::damaged: return "damaged";
    case zorid3::packing::no_inflater: return "compressed";
    case zorid3::packing::over_cap: return "too_large";
    case zorid3::packing::encrypted: return "encrypted";
    case zorid3::packing::over_budget: return "over_budget";
    }
    return "none";
}

// How a field's values read in C, by the member of the layer's field_value
// that holds them.
int value_type(zorid3::field_form form) noexcept {
    using h = zorid3::field_holder;
    // add_field switches on this result to choose which member of the field_value to copy, so a
    // wrong pairing here would read a member that the decoder did not fill.
    switch (zorid3::holder_of(form)) {
    case h::number: return ZORID3_META_VALUE_NUMBER;
    case h::texts: return ZORID3_META_VALUE_TEXTS;
    case h::counter: return ZORID3_META_VALUE_COUNTER;
    case h::bytes: return ZORID3_META_VALUE_BYTES;
    case h::people: return ZORID3_META_VALUE_PEOPLE;
    case h::channels: return ZORID3_META_VALUE_CHANNELS;
    case h::lines: return ZORID3_META_VALUE_LINES;
    case h::numbers: return ZORID3_META_VALUE_NUMBERS;
    case h::events: return ZORID3_META_VALUE_EVENTS;
    case h::adjustments: return ZORID3_META_VALUE_ADJUSTMENTS;
    case h::frames: return ZORID3_META_VALUE_FRAMES;
    }
    return ZORID3_META_VALUE_BYTES;
}

// The text is not copied: s must be non-null and outlive the handle, as the layer's constant names
// do.
zorid3_meta_string literal(const char *s) noexcept { return {s, std::strlen(s)}; }

// An identifier as text: four characters, or three for an ID3v2.2 one.
void id_text(zorid3::frame_id id, char (&out)[5]) noexcept {
    const std::array<char, 5> c = id.chars();
    // out is a reference to an array, so sizeof gives its 5 bytes and not the size of a pointer.
    std::memcpy(out, c.data(), sizeof out);
}

// A frame the reader could not read whole: cut short, or with data that
// could not be undone.
bool damaged_by_reader(const zorid3::raw_frame &f) noexcept { return f.cut_short || !zorid3::decodable(f); }

class builder {
public:
    // Keeps references only, so handle and settings must outlive the builder. run() adds to the
    // handle's counts and vectors and is meant for one call on a new handle.
    builder(zorid3_meta &m, const settings &s) : m_(m), s_(s) {}

    // The tags that start `v2` and the ID3v1 block `v1` (empty for none);
    // `capped`: the bytes stop at the read cap.  0 or a negative errno.
    int run(byte_view v2, bool capped, byte_view v1) {
        zorid3::read_options ro;
        ro.capped = capped;
        ro.inflate = inflater;
        ro.inflate_cap = std::min(ro.inflate_cap, s_.cap);
        ro.inflate_budget = s_.cap;  // the read cap is the file's inflation budget too
        zorid3::reader_scratch scratch;
        zorid3::frame_walk walk(v2, scratch, ro);
        // The walk's options count what embedded frames inflate against the
        // same budget: decode with those.
        const zorid3::read_options &wo = walk.options();
        std::optional<zorid3::properties_builder> props;
        if (s_.properties) props.emplace(wo);
        zorid3::raw_frame f;
        zorid3::decoded_frame d;
        zorid3_meta_state &state = m_.state;
        while (walk.next_tag()) {
            size_t frames = 0;
            while (walk.next_frame(f)) {
                ++frames;
                if (damaged_by_reader(f)) ++state.damaged_frames;
                if (f.cut_short) state.cut_short = 1;
                if (s_.filter && !s_.filter->holds(f.id) && !s_.filter->holds(f.stored_id)) continue;
                bool decoded = false;
                if (s_.frames) {
                    zorid3::decode(f, d, wo);
                    decoded = true;
                    m_.top.push_back(add_frame(d));
                }
                if (props) {
                    if (decoded) props->add(f, d);  // a chapter's titles inflated once, for both
                    else props->add(f);
                    if (f.id == zorid3::frame_id("APIC")) {
                        if (!decoded) zorid3::decode(f, d, wo);
                        add_picture(d);
                    }
                }
            }
            if (props) props->add_tag(walk.tag());
            add_tag(walk.tag(), frames);
        }
        // A tag no reader can read (a version unknown, a damaged header) is
        // one of the row, with no frames and the finding that says why; the
        // ID3v1 block and the audio are read all the same.
        if (const std::optional<zorid3::tag_info> unread = zorid3::unread_tag(walk, v2)) add_tag(*unread, 0);
        if (const std::optional<zorid3::id3v1_block> block = zorid3::read_id3v1(v1)) {
            state.id3v1 = block->v1_1 ? 2 : 1;
            m_.id3v1_findings = block->findings;
            block->findings.each([&](zorid3::finding) { ++state.id3v1_finding_count; });
        }
        if (props) {
            props->add_id3v1(v1);
            m_.props = props->done();
            index_properties(*m_.props);
        }
        state.size = sizeof state;
        state.id3v2_tags = unsigned(m_.tag_count);
        if (m_.tag_count != 0) {
            state.major = m_.first_tag.info.major;
            state.revision = m_.first_tag.info.revision;
        }
        return 0;
    }

private:
    // Bytes the handle keeps: where they lie in the file's bytes it holds,
    // those; else a copy.
    const unsigned char *keep(byte_view b) {
        const unsigned char *start = m_.file_bytes.data();
        // std::less orders any two pointers, while a plain < between pointers into different
        // objects has no defined result.
        const std::less<const unsigned char *> before;
        // Both ends must lie inside. For file bytes at 100 up to 200, a run from 190 to 200 is
        // kept where it is; one from a scratch buffer elsewhere is copied.
        if (!b.empty() && start != nullptr && !before(b.data(), start) &&
            !before(start + m_.file_bytes.size(), b.end())) {
            return b.data();
        }
        return m_.store.bytes(b);
    }
    zorid3_meta_string text(std::string_view s) { return m_.store.text(s); }
    // A string of the layer's that the handle keeps: as it is; a view, copied.
    static zorid3_meta_string as_string(const std::string &s) noexcept { return {s.c_str(), s.size()}; }
    zorid3_meta_string as_string(std::string_view s) { return text(s); }

    void add_tag(const zorid3::tag_info &t, size_t frames) {
        tag_entry e{};
        zorid3_meta_tag_info &i = e.info;
        i.size = sizeof i;
        i.major = t.major;
        i.revision = t.revision;
        i.stored_major = t.stored_major;
        i.flags = t.flags;
        i.offset = t.offset;
        i.length = t.length;
        i.extended_header = t.extended_header;
        i.unsynchronised = t.unsynchronised;
        i.cut_short = t.truncated;
        i.capped = t.capped;
        i.compressed = t.compressed;
        i.frames = frames;
        // Noted before add_findings pushes, which makes it the index of this tag's first finding.
        e.findings_first = m_.strings.size();
        i.finding_count = add_findings(t.findings);
        m_.state.frames += frames;
        // Either sign is enough, and the flag is only ever set: one tag cut short marks the whole
        // file.
        if (t.truncated || t.findings.has(zorid3::finding::tag_cut_short)) m_.state.cut_short = 1;
        if (t.capped) m_.state.capped = 1;
        if (m_.tag_count == 0) {
            m_.first_tag = e;
        } else {
            m_.more_tags.push_back(e);
        }
        ++m_.tag_count;
    }

    // Appends the names in the set's order and gives their number. The caller must have noted
    // m_.strings.size() just before, as the names start there.
    size_t add_findings(zorid3::finding_set set) {
        size_t n = 0;
        set.each([&](zorid3::finding f) {
            m_.strings.push_back(text(zorid3::finding_name(f)));
            ++n;
        });
        return n;
    }

    void add_picture(const zorid3::decoded_frame &d) {
        using zorid3::field_form;
        // The fields are found by their form, not by name, so this suits only a picture frame,
        // where each form asked for stands for one thing.
        const zorid3::field_value *data = zorid3::props::field_of(d, field_form::bytes);
        const zorid3::field_value *type = zorid3::props::field_of(d, field_form::integer);
        // Without data or a type there is no picture to list; the frame itself may still be in the
        // frame list.
        if (data == nullptr || type == nullptr) return;
        // A PIC's format as the cover gives it: its MIME type where known.
        const zorid3::field_value *mime = zorid3::props::field_of(d, field_form::latin1);
        const std::string_view format =
            mime == nullptr ? zorid3::props::first_text(zorid3::props::field_of(d, field_form::fixed_latin1)) : "";
        const std::string_view known = zorid3::image_format_mime(format);
        zorid3_meta_picture p{};
        p.size = sizeof p;
        // The frame's own MIME type comes first, then the one known for its short format; a format
        // that is not known is given as it stands.
        p.mime = text(mime != nullptr ? zorid3::props::first_text(mime) : !known.empty() ? known : format);
        p.type = unsigned(type->number);
        p.description = text(zorid3::props::first_text(zorid3::props::field_of(d, field_form::text)));
        p.data = keep(data->bytes);
        p.data_size = data->bytes.size();
        m_.pictures.push_back(p);
    }

    // A decoded frame and its fields (embedded frames in turn); its index in m_.frames.
    size_t add_frame(const zorid3::decoded_frame &d) {
        const zorid3::raw_frame &f = d.frame;
        // The frame's place is taken before its fields are filled in, so embedded frames come
        // behind it and this index stays right.
        const size_t index = m_.frames.size();
        m_.frames.emplace_back();
        {
            // The reference lives only in this block. add_field may add embedded frames and so
            // move m_.frames, after which it would dangle.
            zorid3_meta_frame &r = m_.frames.back();
            r.owner = &m_;
            zorid3_meta_frame_info &i = r.info;
            i.size = sizeof i;
            id_text(f.id, i.id);
            id_text(f.stored_id, i.stored_id);
            i.id_value = f.id.value();
            i.tag = f.tag;
            i.major = f.major;
            i.flags = f.flags;
            i.offset = f.offset;
            // A frame without a known kind is named as the unknown kind, so the name is there for
            // every frame.
            i.kind = literal(zorid3::kind_name(d.kind != nullptr ? d.kind->kind : zorid3::frame_kind::unknown));
            // Damage found in decoding and a frame that was cut short both count here, while the
            // state's damaged_frames rests on the raw frame alone.
            i.damaged = d.damaged || f.cut_short;
            i.cut_short = f.cut_short;
            i.valid_id = f.valid_id;
            i.unsynchronised = f.unsynchronised;
            i.packing = literal(packing_name(f.pack));
            i.group = f.group;
            i.encryption_method = f.encryption_method;
            i.data_length = f.data_length;
            i.data_size = f.data.size();
            i.field_count = d.fields.size();
            // add_findings must be the next thing to push strings; keep() in between writes only
            // to the arena.
            r.findings_first = m_.strings.size();
        }
        const unsigned char *data = keep(f.data);
        const size_t findings = add_findings(f.findings);
        const size_t first = m_.fields.size();
        // The whole run is made before any field is filled, since embedded frames append fields of
        // their own. Four fields starting at 10 take 10 to 13, and those of an embedded frame
        // start at 14 or later.
        m_.fields.resize(first + d.fields.size());
        {
            // Looked up again by index, now that the earlier reference is gone.
            zorid3_meta_frame &r = m_.frames[index];
            r.info.data = data;
            r.info.finding_count = findings;
            r.fields_first = first;
        }
        for (size_t k = 0; k < d.fields.size(); ++k) add_field(first + k, d.fields[k]);
        return index;
    }

    void add_field(size_t at, const zorid3::field_value &v) {
        zorid3_meta_field r{};
        r.owner = &m_;
        zorid3_meta_field_info &i = r.info;
        i.size = sizeof i;
        i.name = v.field != nullptr ? literal(v.field->name) : no_string;
        const char *form = v.field != nullptr ? zorid3::form_name(v.field->form) : nullptr;
        i.form = form != nullptr ? literal(form) : no_string;
        i.type = v.field != nullptr ? value_type(v.field->form) : ZORID3_META_VALUE_BYTES;
        i.present = v.present;
        i.bytes = no_bytes;
        r.texts_first = m_.strings.size();
        r.numbers_first = m_.numbers.size();
        r.channels_first = m_.channels.size();
        r.adjustments_first = m_.adjustments.size();
        r.frames_first = m_.frame_refs.size();
        switch (i.type) {
        case ZORID3_META_VALUE_NUMBER: i.number = v.number; break;
        case ZORID3_META_VALUE_COUNTER:
            i.number = v.number;
            i.bytes = keep(v.bytes);
            i.bytes_size = v.bytes.size();
            if (!v.big_number.empty()) {
                m_.strings.push_back(text(v.big_number));
                i.text_count = 1;
            }
            break;
        case ZORID3_META_VALUE_TEXTS:
            for (const auto &t : v.texts) m_.strings.push_back(text(std::string_view(t)));
            i.text_count = v.texts.size();
            break;
        case ZORID3_META_VALUE_BYTES:
            i.bytes = keep(v.bytes);
            i.bytes_size = v.bytes.size();
            break;
        case ZORID3_META_VALUE_PEOPLE:
            for (const auto &p : v.people) {
                m_.strings.push_back(text(std::string_view(p.first)));
                m_.strings.push_back(text(std::string_view(p.second)));
                i.text_count += 2;
            }
            break;
        case ZORID3_META_VALUE_LINES:
            for (const zorid3::sync_line &l : v.lines) {
                m_.strings.push_back(text(std::string_view(l.text)));
                m_.numbers.push_back(l.time);
            }
            i.text_count = i.number_count = v.lines.size();
            break;
        case ZORID3_META_VALUE_NUMBERS:
            m_.numbers.insert(m_.numbers.end(), v.numbers.begin(), v.numbers.end());
            i.number_count = v.numbers.size();
            break;
        case ZORID3_META_VALUE_EVENTS:
            for (const zorid3::event &e : v.events) {
                m_.numbers.push_back(e.type);
                m_.numbers.push_back(e.time);
            }
            i.number_count = 2 * v.events.size();
            break;
        case ZORID3_META_VALUE_ADJUSTMENTS:
            for (const zorid3::adjustment &a : v.adjustments) {
                m_.adjustments.push_back(zorid3_meta_adjustment{sizeof(zorid3_meta_adjustment), a.frequency, a.gain});
            }
            i.adjustment_count = v.adjustments.size();
            break;
        case ZORID3_META_VALUE_CHANNELS:
            for (const zorid3::channel &c : v.channels) {
                m_.channels.push_back(zorid3_meta_channel{sizeof(zorid3_meta_channel), c.type, c.gain, c.peak, c.peak_bits});
            }
            i.channel_count = v.channels.size();
            break;
        case ZORID3_META_VALUE_FRAMES: {
            // The places of the embedded frames first, then each frame (whose
            // own embedded frames come behind).
            const size_t first = m_.frame_refs.size();
            m_.frame_refs.resize(first + v.frames.size());
            size_t k = 0;
            for (const zorid3::decoded_frame &e : v.frames) m_.frame_refs[first + k++] = add_frame(e);
            i.frame_count = v.frames.size();
            break;
        }
        default: break;
        }
        m_.fields[at] = r;
    }

    void index_properties(const zorid3::properties &p) {
        // Keys are the layer's strings, NUL-terminated; values are copied
        // out of their lists, each with its NUL.
        const std::vector<zorid3::property> &all = p.all();
        size_t count = 0, bytes = 0;
        for (const zorid3::property &e : all) {
            count += e.values.size();
            bytes += e.values.text_size() + e.values.size();
        }
        // The values in one run of the arena, each behind the one before
        // with its NUL; the keys stay the layer's strings.
        size_t *firsts = m_.store.array<size_t>(all.size());
        zorid3_meta_string *values = m_.store.array<zorid3_meta_string>(count);
        char *chars = bytes != 0 ? m_.store.array<char>(bytes) : nullptr;
        size_t v = 0;
        for (size_t k = 0; k < all.size(); ++k) {
            firsts[k] = v;
            for (std::string_view value : all[k].values) {
                std::memcpy(chars, value.data(), value.size());
                chars[value.size()] = 0;
                values[v++] = value.empty() ? no_string : zorid3_meta_string{chars, value.size()};
                chars += value.size() + 1;
            }
        }
        m_.keys = &all;
        m_.firsts = firsts;
        m_.values = values;
        if (const std::optional<zorid3::rating> &r = p.rating()) {
            m_.rating = zorid3_meta_rating{sizeof(zorid3_meta_rating), r->value, r->stars, text(r->email)};
        }
        if (const std::optional<zorid3::cover> c = p.cover()) {
            zorid3_meta_picture pic{};
            pic.size = sizeof pic;
            pic.mime = text(c->mime);
            pic.type = c->type;
            pic.description = text(c->description);
            pic.data = c->data.empty() ? no_bytes : c->data.data();  // in m_.props, which stays
            pic.data_size = c->data.size();
            m_.cover = pic;
        }
        m_.chapters.reserve(p.chapters().size());
        for (const zorid3::chapter &c : p.chapters()) {
            size_t findings = 0;
            c.findings.each([&](zorid3::finding) { ++findings; });
            m_.chapters.push_back(zorid3_meta_chapter{sizeof(zorid3_meta_chapter), text(c.element_id), c.start, c.end,
                                                      text(c.title), findings});
        }
    }

    zorid3_meta &m_;
    const settings &s_;
};

// ---- Entry points ---------------------------------------------------------------------

// Runs `read` on a new handle: 0 and the handle in *out, or a negative
// errno and NULL; out of memory anywhere is -ENOMEM, with nothing kept.
template <class Read>
int guarded(zorid3_meta **out, Read &&read) noexcept {
    // Without a place for the handle nothing is read. Otherwise the place is cleared first, so a
    // caller finds NULL after any failure.
    if (out == nullptr) return -EINVAL;
    *out = nullptr;
    try {
        // Owned here until the read has succeeded: an early return or an exception deletes the
        // handle with all it has gathered.
        std::unique_ptr<zorid3_meta> m(new zorid3_meta);
        const int r = read(*m);
        if (r < 0) return r;
        *out = m.release();
        return 0;
    } catch (const std::bad_alloc &) {
        return -ENOMEM;
    } catch (...) {
        return -ENOMEM;  // std::length_error and the like: more than can be held
    }
}

// The audio's facts in hand, the properties' replay gain falls back to it.
void keep_audio(zorid3_meta &m) {
    // Nothing to do where no audio was found or read.
    if (!m.audio) return;
    m.audio_encoder = std::string(m.audio->encoder());
    // Needs the properties too; when they were not asked for, the gain of the audio is reached
    // only through zorid3_meta_audio_gain.
    if (m.props) m.props->set_audio(m.audio);
}

int from_file(zorid3_meta &m, int fd, const zorid3::tag_bytes &t, const settings &s) {
    // The row of tags (for a header of an unknown version, its first bytes,
    // so that the reader says what starts the file; when no header can be
    // read, the first bytes too, which say whether a damaged one is there).
    const size_t row = t.id3v2_run_bytes != 0 ? t.id3v2_run_bytes : t.scratch_bytes;
    const byte_view v2(m.file_bytes.data(), std::min(row, m.file_bytes.size()));
    const byte_view v1 = t.id3v1_read ? byte_view(t.id3v1_block.data(), t.id3v1_block.size()) : byte_view();
    builder b(m, s);
    const int r = b.run(v2, t.id3v2_capped, v1);
    if (r < 0 || !s.audio) return r;
    std::error_code ec;
    std::vector<unsigned char> window;
    zorid3::audio_options ao;
    ao.exact_length = s.exact_length;
    zorid3::read_audio(fd, t, window, ec, ao, m.audio);
    if (ec) return -ec.value();
    keep_audio(m);
    return r;
}

}  // namespace

ZORID3_META_API int zorid3_meta_read_path(const char *path, const zorid3_meta_options *options, zorid3_meta **out) {
    return guarded(out, [&](zorid3_meta &m) {
        settings s;
        if (path == nullptr) return -EINVAL;
        if (const int r = settings_of(options, s)) return r;
        std::error_code ec;
        const int fd = zorid3::detail::open_file(path);
        // errno is taken at once, before another call can change it.
        if (fd < 0) return -errno;
        // Closes the descriptor on every way out, exceptions included, but not before from_file
        // has read the audio through it.
        const zorid3::detail::fd_closer closer(fd);
        const zorid3::tag_bytes t = zorid3::read_tag_bytes(fd, m.file_bytes, ec, s.cap);
        if (ec) return -ec.value();
        return from_file(m, fd, t, s);
    });
}

// The descriptor stays the caller's and is not closed here.
ZORID3_META_API int zorid3_meta_read_fd(int fd, const zorid3_meta_options *options, zorid3_meta **out) {
    return guarded(out, [&](zorid3_meta &m) {
        settings s;
        if (const int r = settings_of(options, s)) return r;
        std::error_code ec;
        const zorid3::tag_bytes t = zorid3::read_tag_bytes(fd, m.file_bytes, ec, s.cap);
        if (ec) return -ec.value();
        return from_file(m, fd, t, s);
    });
}

ZORID3_META_API int zorid3_meta_read_memory(const void *data, size_t size, const zorid3_meta_options *options,
                                            zorid3_meta **out) {
    // file_bytes stays empty on this path, so keep() copies the data of frames and pictures into
    // the arena instead of pointing into the caller's buffer.
    return guarded(out, [&](zorid3_meta &m) {
        settings s;
        // A null pointer is accepted with a size of 0, as an input without bytes.
        if (data == nullptr && size != 0) return -EINVAL;
        if (const int r = settings_of(options, s)) return r;
        const byte_view all(static_cast<const unsigned char *>(data), size);
        constexpr size_t v1_size = zorid3::tables::id3v1::size;
        // The last bytes of the input, if there are enough of them. Whether they are an ID3v1 tag
        // is decided in run().
        const byte_view v1 = size >= v1_size ? all.subview(size - v1_size) : byte_view();
        builder b(m, s);
        // Only the tags are held to the cap: the audio further down is read from all the bytes. An
        // input of exactly the cap's size does not count as capped.
        const int r = b.run(all.subview(0, s.cap), size > s.cap, v1);
        if (r < 0 || !s.audio) return r;
        std::error_code ec;
        zorid3::audio_options ao;
        ao.exact_length = s.exact_length;
        m.audio = zorid3::read_audio(all, ec, ao);
        keep_audio(m);
        return r;
    });
}

// Ends every string, frame, field and data pointer obtained from the handle. Null is accepted, as
// delete does nothing with it.
ZORID3_META_API void zorid3_meta_free(zorid3_meta *meta) { delete meta; }

ZORID3_META_API const char *zorid3_meta_strerror(int code) {
    // By the negative code itself: negating one (INT_MIN) could overflow.
    switch (code) {
    case 0: return "success";
    case -ENOENT: return "no such file or folder";
    case -EISDIR: return "is a folder";
    case -EINVAL: return "not a regular file, or an invalid argument";
    case -ENOMEM: return "out of memory";
    case -EBADMSG: return "unreadable ID3v2 tag";
    case -ENOTSUP: return "an ID3v2 tag of a version or form no reader can read";
    case -EIO: return "input or output error (or the file shrank while read)";
    case -EACCES: return "permission denied";
    case -EPERM: return "operation not permitted";
    case -ENOTDIR: return "a part of the path is not a folder";
    case -ELOOP: return "too many symbolic links";
    case -ENAMETOOLONG: return "file name too long";
    case -EMFILE: return "too many open files";
    case -ENFILE: return "too many open files in the system";
    case -EBADF: return "not an open file descriptor";
    case -EOVERFLOW: return "file too large for this system";
    case -ENXIO: return "no such device";
    case -ETXTBSY: return "file busy";
    case -EAGAIN: return "resource temporarily unavailable";
    case -EINTR: return "interrupted";
    default: return code > 0 ? "not a result code" : "system error";
    }
}

ZORID3_META_API unsigned zorid3_meta_features(void) { return ZORID3_HAVE_ZLIB ? ZORID3_META_FEATURE_ZLIB : 0u; }

// ---- Properties ---------------------------------------------------------------------------

namespace {

// The one test the property accessors rest on: a null handle and a read without properties both
// give 0, so any index is then out of range and keys is not followed.
size_t key_count(const zorid3_meta *m) noexcept { return m != nullptr && m->keys != nullptr ? m->keys->size() : 0; }

}  // namespace

ZORID3_META_API size_t zorid3_meta_property_count(const zorid3_meta *m) { return key_count(m); }

ZORID3_META_API zorid3_meta_string zorid3_meta_property_key(const zorid3_meta *m, size_t index) {
    if (index >= key_count(m)) return no_string;
    const std::string &key = (*m->keys)[index].key;
    return {key.c_str(), key.size()};
}

ZORID3_META_API size_t zorid3_meta_value_count(const zorid3_meta *m, size_t index) {
    return index < key_count(m) ? (*m->keys)[index].values.size() : 0;
}

ZORID3_META_API zorid3_meta_string zorid3_meta_value(const zorid3_meta *m, size_t index, size_t value) {
    if (index >= key_count(m) || value >= (*m->keys)[index].values.size()) return no_string;
    // firsts gives the start of this key's run in the flat list, and the test above keeps value
    // within the run.
    return m->values[m->firsts[index] + value];
}

// Gives the key's index, or -1 where it is not there. The match is exact, so upper and lower case
// differ.
ZORID3_META_API long zorid3_meta_find(const zorid3_meta *m, const char *key) {
    if (key == nullptr || key_count(m) == 0) return -1;
    const std::string_view k(key);
    const std::vector<zorid3::property> &all = *m->keys;
    // A binary search, which needs the layer's list to be sorted by key in the order of
    // std::string_view.
    const auto it = std::lower_bound(all.begin(), all.end(), k,
                                     [](const zorid3::property &e, std::string_view x) { return std::string_view(e.key) < x; });
    // The search stops at the first key not less than k, which may be another one: with ALBUM,
    // ARTIST and TITLE, a search for DATE stops at TITLE and must give -1.
    return it != all.end() && std::string_view(it->key) == k ? long(it - all.begin()) : -1;
}

// The first value only. An empty result may mean a missing key or an empty value; zorid3_meta_find
// tells them apart.
ZORID3_META_API zorid3_meta_string zorid3_meta_get(const zorid3_meta *m, const char *key) {
    const long i = zorid3_meta_find(m, key);
    return i >= 0 ? zorid3_meta_value(m, size_t(i), 0) : no_string;
}

namespace {

int pair_of(const zorid3::number_pair &n, zorid3_meta_pair *out) noexcept {
    if (!n.number && !n.total) return none(out);
    // -1 marks the half that is missing: track 5 without a total gives 5 and -1.
    const zorid3_meta_pair p{sizeof p, n.number ? int32_t(*n.number) : -1, n.total ? int32_t(*n.total) : -1};
    return give(p, out);
}

// The tags' gain (the properties) and the audio's (its LAME header) alike:
// none when no value of the four is there.
int gain_of(const zorid3::replay_gain &g, zorid3_meta_gain *out) noexcept {
    if (!g.track_gain && !g.track_peak && !g.album_gain && !g.album_peak) return none(out);
    zorid3_meta_gain r{};
    r.size = sizeof r;
    // The has_ members are needed because a missing value reads as 0, which is also a gain that
    // can be there.
    r.has_track_gain = g.track_gain.has_value();
    r.track_gain = g.track_gain.value_or(0);
    r.has_track_peak = g.track_peak.has_value();
    r.track_peak = g.track_peak.value_or(0);
    r.has_album_gain = g.album_gain.has_value();
    r.album_gain = g.album_gain.value_or(0);
    r.has_album_peak = g.album_peak.has_value();
    r.album_peak = g.album_peak.value_or(0);
    return give(r, out);
}

}  // namespace

// A null handle and a read without properties both count as none; out is still checked in either
// case.
ZORID3_META_API int zorid3_meta_track(const zorid3_meta *m, zorid3_meta_pair *out) {
    return m != nullptr && m->props ? pair_of(m->props->track(), out) : none(out);
}

ZORID3_META_API int zorid3_meta_disc(const zorid3_meta *m, zorid3_meta_pair *out) {
    return m != nullptr && m->props ? pair_of(m->props->disc(), out) : none(out);
}

ZORID3_META_API int zorid3_meta_date_of(const zorid3_meta *m, zorid3_meta_date *out) {
    const std::optional<zorid3::date_parts> d = m != nullptr && m->props ? m->props->date() : std::nullopt;
    if (!d) return none(out);
    // A missing month or day is 0, so a date of the year 1999 alone gives 1999, 0, 0.
    return give(zorid3_meta_date{sizeof(zorid3_meta_date), d->year, d->month.value_or(0), d->day.value_or(0)}, out);
}

ZORID3_META_API int zorid3_meta_replay_gain(const zorid3_meta *m, zorid3_meta_gain *out) {
    return m != nullptr && m->props ? gain_of(m->props->gain(), out) : none(out);
}

ZORID3_META_API int zorid3_meta_rating_of(const zorid3_meta *m, zorid3_meta_rating *out) {
    return m != nullptr && m->rating ? give(*m->rating, out) : none(out);
}


// The struct is copied to the caller, but its texts and data still lie in the handle and end with
// it.
ZORID3_META_API int zorid3_meta_cover(const zorid3_meta *m, zorid3_meta_picture *out) {
    return m != nullptr && m->cover ? give(*m->cover, out) : none(out);
}

ZORID3_META_API size_t zorid3_meta_picture_count(const zorid3_meta *m) { return m != nullptr ? m->pictures.size() : 0; }

ZORID3_META_API int zorid3_meta_picture_at(const zorid3_meta *m, size_t index, zorid3_meta_picture *out) {
    return m != nullptr && index < m->pictures.size() ? give(m->pictures[index], out) : none(out);
}

namespace {

// The phrase of the `index`-th finding of `set`, "" past the last.
zorid3_meta_string finding_at(const zorid3::finding_set &set, size_t index) noexcept {
    zorid3_meta_string r{"", 0};
    size_t i = 0;
    set.each([&](zorid3::finding f) {
        if (i++ == index) {
            const std::string_view p = zorid3::finding_name(f);
            r = zorid3_meta_string{p.data(), p.size()};
        }
    });
    return r;
}

}  // namespace

ZORID3_META_API size_t zorid3_meta_chapter_count(const zorid3_meta *m) { return m != nullptr ? m->chapters.size() : 0; }

ZORID3_META_API int zorid3_meta_chapter_at(const zorid3_meta *m, size_t index, zorid3_meta_chapter *out) {
    return m != nullptr && index < m->chapters.size() ? give(m->chapters[index], out) : none(out);
}

ZORID3_META_API zorid3_meta_string zorid3_meta_chapter_finding(const zorid3_meta *m, size_t index, size_t finding) {
    // The handle's chapters are its properties', one for one.
    if (m == nullptr || !m->props || index >= m->props->chapters().size()) return zorid3_meta_string{"", 0};
    return finding_at(m->props->chapters()[index].findings, finding);
}

// ---- The state of the tags -----------------------------------------------------------------

ZORID3_META_API int zorid3_meta_state_of(const zorid3_meta *m, zorid3_meta_state *out) {
    return m != nullptr ? give(m->state, out) : none(out);
}

ZORID3_META_API zorid3_meta_string zorid3_meta_id3v1_finding(const zorid3_meta *m, size_t index) {
    return m != nullptr ? finding_at(m->id3v1_findings, index) : zorid3_meta_string{"", 0};
}

ZORID3_META_API size_t zorid3_meta_tag_count(const zorid3_meta *m) { return m != nullptr ? m->tag_count : 0; }

ZORID3_META_API int zorid3_meta_tag_at(const zorid3_meta *m, size_t index, zorid3_meta_tag_info *out) {
    const tag_entry *t = m != nullptr ? m->tag(index) : nullptr;
    return t != nullptr ? give(t->info, out) : none(out);
}

ZORID3_META_API zorid3_meta_string zorid3_meta_tag_finding(const zorid3_meta *m, size_t index, size_t finding) {
    const tag_entry *t = m != nullptr ? m->tag(index) : nullptr;
    // The strings are shared with frames and fields, so the tag's own count is the limit and not
    // the size of the vector.
    if (t == nullptr || finding >= t->info.finding_count) return no_string;
    return m->strings[t->findings_first + finding];
}

// ---- Frames ---------------------------------------------------------------------------------

ZORID3_META_API size_t zorid3_meta_frame_count(const zorid3_meta *m) { return m != nullptr ? m->top.size() : 0; }

// Counts the tags' own frames only. An embedded frame has no index here and is reached through
// zorid3_meta_field_frame.
ZORID3_META_API const zorid3_meta_frame *zorid3_meta_frame_at(const zorid3_meta *m, size_t index) {
    return m != nullptr && index < m->top.size() ? &m->frames[m->top[index]] : nullptr;
}

ZORID3_META_API int zorid3_meta_frame_info_of(const zorid3_meta_frame *f, zorid3_meta_frame_info *out) {
    return f != nullptr ? give(f->info, out) : none(out);
}

ZORID3_META_API zorid3_meta_string zorid3_meta_frame_finding(const zorid3_meta_frame *f, size_t finding) {
    if (f == nullptr || finding >= f->info.finding_count) return no_string;
    return f->owner->strings[f->findings_first + finding];
}

ZORID3_META_API const zorid3_meta_field *zorid3_meta_frame_field(const zorid3_meta_frame *f, size_t index) {
    if (f == nullptr || index >= f->info.field_count) return nullptr;
    return &f->owner->fields[f->fields_first + index];
}

ZORID3_META_API const zorid3_meta_field *zorid3_meta_frame_field_named(const zorid3_meta_frame *f, const char *name) {
    if (f == nullptr || name == nullptr) return nullptr;
    for (size_t i = 0; i < f->info.field_count; ++i) {
        const zorid3_meta_field &field = f->owner->fields[f->fields_first + i];
        // The name is never null, as add_field sets no_string where there is none. The first field
        // of that name wins.
        if (std::strcmp(field.info.name.s, name) == 0) return &field;
    }
    return nullptr;
}

ZORID3_META_API int zorid3_meta_field_info_of(const zorid3_meta_field *field, zorid3_meta_field_info *out) {
    return field != nullptr ? give(field->info, out) : none(out);
}

ZORID3_META_API zorid3_meta_string zorid3_meta_field_text(const zorid3_meta_field *field, size_t index) {
    if (field == nullptr || index >= field->info.text_count) return no_string;
    return field->owner->strings[field->texts_first + index];
}

ZORID3_META_API uint64_t zorid3_meta_field_number(const zorid3_meta_field *field, size_t index) {
    // 0 is also a value that can be there, so number_count is what tells. A plain number field has
    // none here: its value is in the info's number.
    if (field == nullptr || index >= field->info.number_count) return 0;
    return field->owner->numbers[field->numbers_first + index];
}

ZORID3_META_API int zorid3_meta_field_channel(const zorid3_meta_field *field, size_t index, zorid3_meta_channel *out) {
    if (field == nullptr || index >= field->info.channel_count) return none(out);
    return give(field->owner->channels[field->channels_first + index], out);
}

ZORID3_META_API int zorid3_meta_field_adjustment(const zorid3_meta_field *field, size_t index,
                                                zorid3_meta_adjustment *out) {
    if (field == nullptr || index >= field->info.adjustment_count) return none(out);
    return give(field->owner->adjustments[field->adjustments_first + index], out);
}

ZORID3_META_API const zorid3_meta_frame *zorid3_meta_field_frame(const zorid3_meta_field *field, size_t index) {
    if (field == nullptr || index >= field->info.frame_count) return nullptr;
    // Two steps: the field's slice of frame_refs gives an index, and that index gives the frame.
    return &field->owner->frames[field->owner->frame_refs[field->frames_first + index]];
}

// The C++ runtime linked in would print a demangled name on std::terminate,
// which brings the demangler along (about 40 KB).  Nothing here terminates
// (every entry point catches), so the handler that stays just aborts.
namespace __gnu_cxx {
// Name and namespace must be those of libstdc++ itself, as this definition serves only by taking
// the place of the runtime's.
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

// ---- Audio ------------------------------------------------------------------------------

ZORID3_META_API int zorid3_meta_audio_of(const zorid3_meta *m, zorid3_meta_audio *out) {
    if (m == nullptr || !m->audio) return none(out);
    const zorid3::audio_properties &a = *m->audio;
    zorid3_meta_audio r{};
    r.size = sizeof r;
    r.version = zorid3::mpeg::version_number(a.version).data();
    r.layer = a.layer;
    r.sample_rate = a.sample_rate;
    r.channels = a.channels;
    r.channel_mode = zorid3::mpeg::channel_mode_name(a.channel_mode).data();
    r.bitrate = a.bitrate;
    r.bitrate_mode = zorid3::bitrate_mode_name(a.bitrate_mode).data();
    r.samples = a.samples;
    r.length_seconds = a.length_seconds();
    r.frames = a.frames;
    r.audio_offset = a.audio_offset;
    r.audio_bytes = a.audio_bytes;
    r.vbr_header = a.vbr_header == zorid3::vbr_header::none ? "" : zorid3::vbr_header_name(a.vbr_header).data();
    r.encoder = zorid3_meta_string{m->audio_encoder.c_str(), m->audio_encoder.size()};
    r.encoder_delay = a.encoder_delay;
    r.encoder_padding = a.encoder_padding;
    r.estimated = a.estimated ? 1 : 0;
    a.findings.each([&](zorid3::finding) { ++r.finding_count; });
    return give(r, out);
}

// Gives the audio's own gain alone, apart from that of the tags.
ZORID3_META_API int zorid3_meta_audio_gain(const zorid3_meta *m, zorid3_meta_gain *out) {
    return m != nullptr && m->audio ? gain_of(m->audio->gain, out) : none(out);
}

ZORID3_META_API zorid3_meta_string zorid3_meta_audio_finding(const zorid3_meta *m, size_t index) {
    zorid3_meta_string r{"", 0};
    if (m == nullptr || !m->audio) return r;
    size_t i = 0;
    m->audio->findings.each([&](zorid3::finding f) {
        // i counts every finding met, so index 1 matches the second. The walk goes on to the end,
        // and an index past it leaves r the empty string.
        if (i++ == index) {
            const std::string_view p = zorid3::finding_name(f);
            r = zorid3_meta_string{p.data(), p.size()};
        }
    });
    return r;
}
