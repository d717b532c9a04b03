// zorid3-dump's units share these declarations: the options, what is read
// from a file, and the pieces that turn it into a listing or JSON.
#ifndef ZORID3_DUMP_H
#define ZORID3_DUMP_H

#include <array>
#include <cstring>
#include <cmath>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

#include "zorid3tag.hpp"

namespace dump {

inline constexpr const char *prog = "zorid3-dump";

// Appends text and numbers to an output line, without temporary strings.
inline void put_piece(std::string &out, std::string_view s) { out.append(s); }
inline void put_piece(std::string &out, char c) { out += c; }
template <typename N, std::enable_if_t<std::is_integral_v<N>, int> = 0>
void put_piece(std::string &out, N n) {
    char buf[24];
    const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, n);
    out.append(buf, r.ptr);
}
template <typename... P>
void put(std::string &out, const P &...pieces) {
    (put_piece(out, pieces), ...);
}
// "2.4.0" from a tag's version.
inline void put_version(std::string &out, uint32_t v) {
    put(out, (v >> 16) & 0xFF, '.', (v >> 8) & 0xFF, '.', v & 0xFF);
}

enum class mode { human, json, dump };

// How much of a file's leading ID3v2 tags is read at most (--max-tag-size).
inline constexpr size_t default_max_tag_size = size_t(64) << 20;

struct options {
    mode out = mode::human;
    bool records = false;         // --records: the library's records view, as before the complete reader
    size_t max_tag_size = default_max_tag_size;
    bool all_files = false;
    bool quiet = false;
    unsigned jobs = 1;
    bool filtered = false;
    zorid3::frame_filter filter;  // used when `filtered`
    std::string v1_encoding;      // empty: ISO-8859-1, as the C++ layer decodes it
    bool properties = false;      // -p: the properties (KEY=value) in place of the frames; in JSON beside them
    std::string cover_dir;        // --extract-cover=DIR: each file's cover written below DIR
    std::vector<std::string> arguments;  // the paths given, for the covers' names below DIR
    bool audio = true;            // --no-audio: false, the audio is not read
    bool exact_length = false;    // --exact-length: every frame of a VBR file without a header counted
};

// ---- code pages (codepage.cpp) ------------------------------------------------

// An iconv conversion from a character set to UTF-8.  One per thread: a
// conversion holds state while it runs.
class codepage {
public:
    codepage() = default;
    codepage(const codepage &) = delete;
    codepage &operator=(const codepage &) = delete;
    ~codepage();
    // False, with errno set by iconv_open, when iconv does not know `name`.
    bool open(const std::string &name);
    bool is_open() const noexcept { return cd_ != nullptr; }
    // Bytes in the character set as UTF-8; a byte sequence that is not text
    // in it, or is cut short, becomes U+FFFD.
    std::string to_utf8(zorid3::byte_view bytes);

private:
    void *cd_ = nullptr;
};

// ---- inflation of compressed frames (inflate.cpp) -------------------------------

// No compressed frame is inflated past this many bytes, whatever it
// announces: the C++ layer's cap (less where --max-tag-size is smaller:
// zorid3::frame_inflate_cap).  All of a file's frames together inflate to
// no more than --max-tag-size (the reader's budget).
inline constexpr size_t inflate_cap = zorid3::read_options{}.inflate_cap;

// Whether this build inflates (zlib was found), and zlib's version.
bool can_inflate() noexcept;
const char *zlib_version_text() noexcept;

// How every view reads compressed frames: the layer's zlib inflater (none in
// a build without zlib), never past inflate_cap, and a walk's frames
// together never past `budget` (--max-tag-size).  `capped`: the bytes were
// cut at --max-tag-size (file_tags::id3v2_capped).
zorid3::read_options reader_options(bool capped = false, size_t budget = default_max_tag_size);

// A frame's packing as JSON names it: zorid3::packing_name (describe.hpp).
using zorid3::packing_name;

// ---- the library's allocator (alloc.cpp) ----------------------------------------

// Where a thread's library records come from while it renders one file.
class record_arena {
public:
    record_arena() = default;
    record_arena(const record_arena &) = delete;
    record_arena &operator=(const record_arena &) = delete;
    ~record_arena();
    void *take(size_t n);
    bool holds(const void *p) const noexcept;
    void empty() noexcept;  // every record released: start again

private:
    struct block {
        unsigned char *data;
        size_t size;
    };
    std::vector<block> blocks_;
    size_t used_ = 0;  // of the last block
};

// The library allocates from `arena` on this thread while the scope lasts;
// every record must be released before it ends.
class record_scope {
public:
    explicit record_scope(record_arena &arena) noexcept;
    record_scope(const record_scope &) = delete;
    record_scope &operator=(const record_scope &) = delete;
    ~record_scope();

private:
    record_arena &arena_;
};

// ---- reading (read.cpp) --------------------------------------------------------

// The start of the last audio line, before its length, and what it was
// made of (audio.cpp).
struct audio_line_cache {
    uint64_t key = 0;
    std::string encoder;
    std::string start;
};

// What a thread keeps from one file to the next.
struct scratch {
    std::vector<unsigned char> tag_bytes;  // read_tags' buffer
    std::vector<unsigned char> inflated;   // the last inflated frame
    codepage v1;                           // --v1-encoding, when given
    record_arena records;                  // the library's records of one file
    std::vector<zorid3::frame> frames;     // a tag's frames in file order
    zorid3::text text;                     // the text of the frame being shown
    zorid3::reader_scratch reader;         // the complete reader's undone tags and frames
    zorid3::decoded_frame decoded;         // the frame being shown, decoded by its kind
    std::vector<unsigned char> audio;      // the audio reader's window
    audio_line_cache audio_line;           // the listing's audio line, but its length
    zorid3::text_list genres;              // the genres a TCON being shown names
    // Where a file's output goes while it is rendered, whenever it holds
    // more than spill_at bytes (--jobs=1 writes it out; null: it waits in
    // `rendered` for its turn).
    std::function<void(std::string &)> spill;
    size_t spilled = 0;  // bytes spilled so far
    size_t frame_cap = inflate_cap;  // the most a frame of the file being shown inflates to (frame_inflate_cap)
    // How --records inflates the file being shown: the complete reader's
    // options, its budget (--max-tag-size) spent in inflate_spent.
    zorid3::read_options records_inflate;
    size_t inflate_spent = 0;
    bool hold = false;   // set while output goes somewhere other than the file's output (a chapter's frames)

    // The library's description of a frame identifier, remembered: a scan
    // asks for the same few identifiers again and again.
    std::string_view description(zorid3::frame_id id) {
        name &n = names[(id.value() * 0x9E3779B1u) >> 27];
        if (n.id != id.value() || !n.known) {
            const char *d = zorid3_field_description(id.value());
            n = {id.value(), true, d != nullptr ? std::string_view(d) : std::string_view()};
        }
        return n.text;
    }

    // The start of the listing's line of a top-level frame with a valid
    // identifier ("    TIT2 Title/songname/content description:"), made once
    // per identifier by `make` and remembered like the descriptions.
    template <typename Make>
    std::string_view line_start(zorid3::frame_id id, Make &&make) {
        start &n = starts[(id.value() * 0x9E3779B1u) >> 25];
        if (n.id != id.value() || n.text.empty()) {
            n.id = id.value();
            n.text.clear();
            make(n.text);
        }
        return n.text;
    }

private:
    struct name {
        uint32_t id = 0;
        bool known = false;
        std::string_view text;  // empty: none
    };
    std::array<name, 32> names{};
    struct start {
        uint32_t id = 0;
        std::string text;
    };
    std::array<start, 128> starts{};  // room for the identifiers of a collection, with few collisions
};

// One frame of the library's records as it is shown: its text, picture or
// number, whatever its packing.  A compressed ID3v2.3 text frame is
// inflated by the layer's rule (zorid3::inflate_data); a compressed picture
// stays packed, as no_inflater (its records cannot give the stream back
// whole), and any encrypted frame is `encrypted`.
struct content {
    zorid3::packing pack = zorid3::packing::none;
    uint32_t announced = 0;               // a compressed frame's decompressed size
    size_t inflated = 0;                  // bytes it inflated to
    const zorid3::text *text = nullptr;   // the frame's string field, decoded (in the scratch)
    std::optional<zorid3::picture> picture;
    std::string mime;                     // the picture's MIME type as UTF-8
    std::optional<uint32_t> number;       // a number field (ID3v1 track, genre)
    uint32_t blob = 0;                    // bytes of a blob field that is no picture
    bool has_blob = false;
};

// A file's output is written out from this size on, where s.spill says how:
// the listing and JSON hold one frame's output or so, not the whole tag's.
inline constexpr size_t spill_at = size_t(256) << 10;
void spill_now(std::string &out, scratch &s);
inline void spill_output(std::string &out, scratch &s) {
    if (out.size() >= spill_at) spill_now(out, s);
}

// Long text in pieces of about spill_at bytes, cut where no UTF-8 sequence
// continues, each put by put(out, piece) and spilled behind it: a value of
// many megabytes goes out as it is escaped, not held whole.
template <typename Put>
void put_spilled(std::string &out, std::string_view text, scratch &s, Put &&put) {
    while (s.spill && !s.hold && text.size() > spill_at) {
        size_t cut = spill_at;
        while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
        put(out, text.substr(0, cut));
        spill_output(out, s);
        text.remove_prefix(cut);
    }
    put(out, text);
}
void put_terminal(std::string &out, std::string_view text, unsigned break_indent);
void put_string_body(std::string &out, std::string_view s);
void put_string(std::string &out, std::string_view s);
void put_long_terminal(std::string &out, std::string_view text, scratch &s, unsigned break_indent);
void put_long_string(std::string &out, std::string_view text, scratch &s);
// A value of the file's output: written out in pieces when it is long.
inline void put_terminal(std::string &out, std::string_view text, scratch &s, unsigned break_indent = 0) {
    if (text.size() > spill_at) put_long_terminal(out, text, s, break_indent);
    else put_terminal(out, text, break_indent);
    spill_output(out, s);
}
inline void put_string(std::string &out, std::string_view text, scratch &s) {
    if (text.size() > spill_at) put_long_string(out, text, s);
    else put_string(out, text);
    spill_output(out, s);
}

// Whether a list of values makes enough output to be written out as it goes.
inline bool long_list(const zorid3::text_list &values) noexcept {
    return values.size() > 1024 || values.text_size() > spill_at;
}

// A frame whose data is larger than this has its decoded values (and the
// walk's inflated bytes) given back once it is written, so that a file of
// large frames holds one of them at a time, and a scan keeps none.
inline constexpr size_t kept_frame = size_t(1) << 20;

// What a frame shows; its text stays valid until the next call with `s`.
content content_of(const zorid3::frame &f, scratch &s);

// The whole report on one file.
struct report {
    std::string_view path;
    std::error_code error;  // from reading the file
    zorid3::file_tags tags;
    bool ok = true;         // false: unreadable, no tag, damaged tag
};

report read_file(const std::string &path, const options &opt, scratch &s);

// A parse result in words: "-34 ERANGE (a frame of size 0 or above 524288 bytes)".
std::string result_label(const zorid3::parse_result &r, size_t bytes);
// "ENOENT", or "errno 1234" for a number glibc has no name for.
std::string errno_label(int e);

// The output of one file: what goes to stdout and to stderr.
struct rendered {
    std::string out;
    std::string err;
    bool ok = true;
    void clear() {
        out.clear();
        err.clear();
        ok = true;
    }
};

// Reads one file and renders it in the chosen mode.
void render_file(const std::string &path, const options &opt, scratch &s, rendered &r);

// ---- the complete reader (complete.cpp) ------------------------------------------

// What the complete reader gives of a file, told to a writer as it walks:
// each tag as it starts and ends, and each of its frames (those --frames
// keeps), decoded by its kind's description.
class frame_sink {
public:
    virtual void tag_start(const zorid3::tag_info &info, unsigned index) = 0;
    virtual void frame(const zorid3::decoded_frame &f) = 0;
    virtual void tag_end(const zorid3::tag_info &info, unsigned index) = 0;

protected:
    ~frame_sink() = default;
};

// Walks the ID3v2 tags at the start of `bytes` (`capped`: read_tags stopped
// them at --max-tag-size), every tag of the row told to the sink, those that
// hold no frame too; the reader's error (EBADMSG: no tag starts them,
// ENOTSUP: a tag no one can read).  `cut`, when given, gets the tag the end
// of the bytes cuts, if one does.
std::error_code walk_frames(zorid3::byte_view bytes, bool capped, const options &opt, scratch &s,
                            frame_sink &sink, zorid3::tag_info *cut = nullptr);

// The listing and JSON of one file from the complete reader (frames_listing.cpp,
// frames_json.cpp): `walk` runs the reader into the writer's sink.
struct complete_report {
    std::string_view path;
    std::error_code error;       // from reading the file
    zorid3::file_tags tags;      // the records parse (its result) and ID3v1
    zorid3::byte_view v2;        // the leading ID3v2 bytes as read
    std::error_code v2_error;    // from the walk
    zorid3::tag_info cut;        // the tag the end of the file cuts (truncated), as a walk found it
    std::optional<zorid3::properties> props;  // properties_of's, made once
    std::optional<zorid3::audio_properties> audio;  // none: no audio, or --no-audio
};
void put_complete_listing(std::string &out, complete_report &rep, const options &opt, scratch &s);
void put_complete_json(std::string &out, complete_report &rep, const options &opt, scratch &s);
// The JSON "error" of a file that was read: null, or why it counts as failed.
const char *complete_error(const complete_report &rep);
// Reads one file with the complete reader and renders it (listing or JSON).
void render_complete(const std::string &path, const options &opt, scratch &s, rendered &r);

// ---- the audio (audio.cpp) -----------------------------------------------------------

// "  MPEG-1 Layer III, 44.1 kHz, joint stereo, 192 kb/s VBR (LAME3.100, Xing), 3:45.120"
void put_audio_line(std::string &out, const zorid3::audio_properties &a, audio_line_cache &cache);
// ,"audio":{...} or ,"audio":null
void put_audio_json(std::string &out, const std::optional<zorid3::audio_properties> &audio);

// ---- properties (properties.cpp) ---------------------------------------------------

// The file's properties, made on first use (the walk's error goes to rep.v2_error).
const zorid3::properties &properties_of(complete_report &rep, scratch &s);
// -p: "KEY=value" lines in place of the frames; in JSON, "properties" and "typed".
void put_properties_listing(std::string &out, complete_report &rep, scratch &s);
void put_properties_json(std::string &out, complete_report &rep, scratch &s);
// --extract-cover: the cover written below opt.cover_dir, or a line on stderr.
void extract_cover(complete_report &rep, const options &opt, scratch &s, rendered &r);

// ---- output (listing.cpp, json.cpp) ----------------------------------------------

void put_listing(std::string &out, const report &rep, const options &opt, scratch &s);
void put_json(std::string &out, const report &rep, const options &opt, scratch &s);
// Text for the terminal: control characters and bytes that are not UTF-8 as
// \xNN.  With a `break_indent`, a line break in the text (LF, CR LF, CR)
// starts a new line indented by that many spaces instead (a multi-line value:
// lyrics, a comment); 0 escapes breaks too.
void put_terminal(std::string &out, std::string_view text, unsigned break_indent = 0);
// A tag of the records view as the listing shows it ("  ID3v1.1, 128 bytes" and
// its frames; v1_1 says which an ID3v1 record is).
void put_listing_tag(std::string &out, const zorid3::tag &t, const options &opt, scratch &s, bool v1_1 = false);
// The ID3v1 block as the default listing shows it, from the layer's reader.
void put_id3v1_listing(std::string &out, const zorid3::id3v1_block &v1, const options &opt, scratch &s);
// An identifier's characters ("TIT2", or "CRM" for an ID3v2.2 one).
inline void put_chars(std::string &out, zorid3::frame_id id) {
    out.append(id.chars().data(), id.three_characters() ? 3 : 4);
}
// The file's last 128 bytes as read_tags read them (empty when it has fewer).
inline zorid3::byte_view v1_bytes(const zorid3::tag_bytes &t) noexcept {
    return t.id3v1_read ? zorid3::byte_view(t.id3v1_block.data(), t.id3v1_block.size()) : zorid3::byte_view();
}
// JSON pieces: a string literal of valid UTF-8, the path (or path_bytes), bytes
// as a base64 string literal, and a tag object of the records view.
void put_string(std::string &out, std::string_view s);
void put_path(std::string &out, std::string_view path);
void put_base64(std::string &out, zorid3::byte_view bytes);
// `findings`: the layer's findings on the tag, given as "findings" (the ID3v1
// block's in the default output).
void put_json_tag(std::string &out, const zorid3::file_tags &t, bool v1, const options &opt, scratch &s,
                  zorid3::finding_set findings = {});
// The layer's findings on a file's ID3v1 block as the default output reads
// it: none with --v1-encoding, which reads the text in the code page named.
zorid3::finding_set id3v1_findings(const zorid3::file_tags &t, const scratch &s);

// The objects of zorid3/describe.hpp (frames, tags, the audio) as JSON text.
class json_writer {
public:
    // With `s`, the output is written out as it goes (long text in pieces).
    explicit json_writer(std::string &out, scratch *s = nullptr) : out_(out), s_(s) {}

    // ,"name": in one append (names need no escapes: describe.hpp).
    void key(std::string_view name) {
        char buf[64];
        size_t n = 0;
        if (sep_) buf[n++] = ',';
        if (name.size() > sizeof buf - 4) name = name.substr(0, sizeof buf - 4);
        buf[n++] = '"';
        std::memcpy(buf + n, name.data(), name.size());
        n += name.size();
        buf[n++] = '"';
        buf[n++] = ':';
        out_.append(buf, n);
        sep_ = false;  // the value follows its key directly
    }
    void text(std::string_view s) {
        separate();
        if (s_ != nullptr) put_string(out_, s, *s_);
        else put_string(out_, s);
    }
    void number(uint64_t n) {
        separate();
        put(out_, n);
    }
    void real(double d) {
        separate();
        if (!std::isfinite(d)) {
            out_ += "null";
            return;
        }
        char buf[32];
        const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, d);
        out_.append(buf, r.ptr);
    }
    void boolean(bool b) {
        separate();
        out_ += b ? "true" : "false";
    }
    void bytes(zorid3::byte_view b) {
        separate();
        put_base64(out_, b);
    }
    void begin_array() { open('['); }
    void end_array() { close(']'); }
    void begin_object() { open('{'); }
    void end_object() { close('}'); }

private:
    // A value behind another in the same array is behind a comma.
    void separate() {
        if (sep_) out_ += ',';
        sep_ = true;
    }
    void open(char c) {
        separate();
        out_ += c;
        sep_ = false;
    }
    void close(char c) {
        out_ += c;
        sep_ = true;
    }

    std::string &out_;
    scratch *s_;
    bool sep_ = false;  // a comma goes before the next key or value
};

// Whether an ID3v1 frame is kept by --frames (ID3v2 frames are filtered by the parse).
bool frame_wanted(const options &opt, const zorid3::frame &f);

// The length of the UTF-8 sequence that starts `s` at `i`, 0 when the bytes
// there are not one (the C++ layer's rule).
inline size_t utf8_sequence(std::string_view s, size_t i) noexcept {
    return zorid3::utf8_sequence(zorid3::byte_view(reinterpret_cast<const unsigned char *>(s.data()), s.size()), i);
}

// ---- the folder walk (walk.cpp) ------------------------------------------------

// Appends the files under `dir` in name order, calling `folder_done` after
// each folder; false when a folder could not be read (its line goes to
// `errors`).
bool walk(const std::string &dir, const options &opt, std::vector<std::string> &files, std::string &errors,
          const std::function<void()> &folder_done);
// The files named by the arguments, in order, folders walked.  False
// when something could not be walked (the lines are in `errors`).
bool collect(char **args, int count, const options &opt, std::vector<std::string> &files, std::string &errors,
             const std::function<void()> &folder_done);

}  // namespace dump

#endif
