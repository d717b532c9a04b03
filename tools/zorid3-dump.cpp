// zorid3-dump: print the ID3 tags of audio files, for people or as JSON.
//
// For each file it reads the ID3v2 tag at the start (the first 14 bytes, the
// tag's length from zorid3_tag_query, then just the tag) and the last 128
// bytes for an ID3v1 block, parses both with zorid3_tag_parse and prints
// what the library kept.  The audio itself is never read.

#include <dirent.h>
#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "zorid3tag.h"

#if __has_include("zorid3slab.h")
#include "zorid3slab.h"
#else
// The platform's allocator: strings from zorid3_field_to_iso8859 go back here.
extern "C" void slab_cbcontext_free(void *ptr, const char *unit, int line);
#endif

#ifndef ZORID3_DUMP_VERSION
// A build can define this on its command line; without that, -V prints "zorid3-dump unknown".
#define ZORID3_DUMP_VERSION "unknown"
#endif

namespace {

// Used as the prefix of messages on stderr and in the usage and version text, so the name is
// changed in one place.
constexpr const char *kProg = "zorid3-dump";
// read_file reads this many bytes, or the whole file when it is shorter, before it knows how long
// the tag is.
constexpr size_t kHeadBytes = 14;  // enough for zorid3_tag_query on an ID3v2 header
// An ID3v1 block has this fixed size and sits at the very end of the file, so a shorter file
// cannot hold one.
constexpr size_t kV1Bytes = 128;

enum class Mode { Human, Json, Dump };

// main fills this from the command line before the first file is touched; from then on it is
// passed around by const reference.
struct Options {
    Mode mode = Mode::Human;
    bool recursive = false;
    bool all_files = false;
    bool quiet = false;
    std::vector<uint32_t> filter;  // zero-terminated when in use
};

// ---- Names ----------------------------------------------------------------

const char *errno_name(int e) {
    // A null return means the number is not listed here; errno_label then falls back to the bare
    // number, so a missing entry costs readability but not correctness.
    switch (e) {
    case EINVAL: return "EINVAL";
    case ENOMEM: return "ENOMEM";
    case EBADMSG: return "EBADMSG";
    case EBADF: return "EBADF";
    case ERANGE: return "ERANGE";
    case ENOENT: return "ENOENT";
    case EACCES: return "EACCES";
    case EPERM: return "EPERM";
    case EISDIR: return "EISDIR";
    case ENOTDIR: return "ENOTDIR";
    case ELOOP: return "ELOOP";
    case EIO: return "EIO";
    case EMFILE: return "EMFILE";
    case ENFILE: return "ENFILE";
    case ENAMETOOLONG: return "ENAMETOOLONG";
    case EOVERFLOW: return "EOVERFLOW";
    case ENXIO: return "ENXIO";
    case ENODEV: return "ENODEV";
    case EFBIG: return "EFBIG";
    default: return nullptr;
    }
}

std::string errno_label(int e) {
    const char *n = errno_name(e);
    return n != nullptr ? std::string(n) : "errno " + std::to_string(e);
}

// What a negative or zero parse result means, in words.
const char *result_meaning(int r, size_t len) {
    // The library gives negative errno values for failures and 0 for a tag whose bytes run out.
    // The length matters for -EINVAL alone, where it separates an empty file from one that is
    // merely too short.
    switch (r) {
    case 0: return "the tag is cut short";
    case -EINVAL: return len == 0 ? "empty file" : "too short to hold a tag";
    case -ENOMEM: return "out of memory";
    case -EBADMSG: return "no tag signature";
    case -EBADF: return "unsupported version or damaged frames";
    case -ERANGE: return "a frame of size 0 or above 524288 bytes";
    default: return "unexpected result";
    }
}

// Puts number, symbol and meaning together: with Linux numbering -EBADMSG becomes "-74 EBADMSG (no
// tag signature)". A result of 0 has no errno, so it reads "0 (the tag is cut short)".
std::string result_label(int r, size_t len) {
    std::string s = std::to_string(r);
    if (r < 0) s += " " + errno_label(-r);
    s += " (";
    s += result_meaning(r, len);
    s += ")";
    return s;
}

const char *picture_type_name(uint32_t t) {
    // The index is the ID3v2 picture type byte, so the order of the strings must not change: 3
    // gives "front cover", 20 gives "publisher logotype".
    static const char *const names[] = {
        "other", "file icon", "other file icon", "front cover", "back cover", "leaflet page",
        "media", "lead artist", "artist", "conductor", "band", "composer", "lyricist",
        "recording location", "during recording", "during performance", "video screen capture",
        "bright coloured fish", "illustration", "band logotype", "publisher logotype"};
    // The number comes from the file and may be past the table, so it is checked against the
    // table's length first; 21 gives "unknown".
    return t < sizeof names / sizeof names[0] ? names[t] : "unknown";
}

// The identifier is packed with its first character in the highest byte, hence the shift from 24
// down to 0: 0x54495432 prints as TIT2. Bytes outside printable ASCII become '?', so the result is
// four characters long whatever the value.
void put_id(std::string &out, uint32_t id) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        unsigned char c = static_cast<unsigned char>(id >> shift);
        out += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
    }
}

// The version holds three numbers in its low 24 bits, highest first: 0x020300 gives "2.3.0".
std::string version_text(uint32_t v) {
    return std::to_string((v >> 16) & 0xFF) + "." + std::to_string((v >> 8) & 0xFF) + "." +
           std::to_string(v & 0xFF);
}

// ---- Text ------------------------------------------------------------------

// One 8-bit (ISO-8859-1) byte as UTF-8.
inline void put_latin1(std::string &out, unsigned char b) {
    if (b < 0x80) {
        out += static_cast<char>(b);
    } else {
        // Code points 0x80 to 0xFF need two bytes in UTF-8: the top two bits go into the lead byte
        // and the low six into the second. For 0xE9, 0xC0 | 3 is 0xC3 and 0x80 | 0x29 is 0xA9.
        out += static_cast<char>(0xC0 | (b >> 6));
        out += static_cast<char>(0x80 | (b & 0x3F));
    }
}

const char kHex[] = "0123456789abcdef";

// 8-bit text for the terminal: UTF-8, control bytes shown as \xNN.
void put_human(std::string &out, std::string_view s) {
    for (unsigned char b : s) {
        // Besides the ASCII controls and DEL, the range 0x80 to 0x9F holds the C1 controls of
        // ISO-8859-1, and some terminals act on them. Byte 0x1B comes out as the four characters
        // \x1b.
        if (b < 0x20 || b == 0x7F || (b >= 0x80 && b < 0xA0)) {
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 15];
        } else {
            put_latin1(out, b);
        }
    }
}

// 8-bit text as a JSON string literal, UTF-8 encoded.
void put_json_string(std::string &out, std::string_view s) {
    out += '"';
    // The loop variable is unsigned on purpose: with a signed char, bytes from 0x80 up would be
    // negative and would pass the test for control bytes below.
    for (unsigned char b : s) {
        switch (b) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (b < 0x20 || b == 0x7F) {
                out += "\\u00";
                out += kHex[b >> 4];
                out += kHex[b & 15];
            } else {
                put_latin1(out, b);
            }
        }
    }
    out += '"';
}

// A path as JSON: file names are bytes; pass valid UTF-8 through and show
// other bytes as U+FFFD so that the line stays valid JSON.
void put_json_path(std::string &out, std::string_view p) {
    // Unlike put_json_string, which takes ISO-8859-1, this must not convert bytes above 0x7F: a
    // name already in UTF-8 would come out encoded twice.
    out += '"';
    size_t i = 0;
    while (i < p.size()) {
        unsigned char b = static_cast<unsigned char>(p[i]);
        if (b < 0x80) {
            if (b == '"' || b == '\\') {
                out += '\\';
                out += static_cast<char>(b);
            } else if (b < 0x20 || b == 0x7F) {
                out += "\\u00";
                out += kHex[b >> 4];
                out += kHex[b & 15];
            } else {
                out += static_cast<char>(b);
            }
            ++i;
            continue;
        }
        // The lead byte tells the length of the sequence: 0xC3 gives 2, 0xE2 gives 3, 0xF0 gives
        // 4. A stray continuation byte such as 0x80, or 0xC0 and 0xC1, gives 0 and is replaced.
        size_t n = b >= 0xF0 && b < 0xF5 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
        // The length is checked before the continuation bytes are looked at, so a sequence cut off
        // by the end of the name is not read past its end. A name ending in a lone 0xE9 wants 3
        // bytes, finds 1 and gets U+FFFD.
        bool ok = n != 0 && i + n <= p.size();
        for (size_t k = 1; ok && k < n; ++k)
            ok = (static_cast<unsigned char>(p[i + k]) & 0xC0) == 0x80;
        if (ok) {
            out.append(p.substr(i, n));
            i += n;
        } else {
            out += "\xEF\xBF\xBD";
            // Just one byte is passed over, not the length the lead byte promised, so a valid
            // character right behind a bad byte is still recognised.
            ++i;
        }
    }
    out += '"';
}

// A string payload split into its zero-separated values (TXXX description and
// value, ID3v2.4 value lists).  UTF-16 values end at an aligned zero unit.  A
// terminator at the very end closes the last value instead of opening another.
std::vector<std::string_view> split_values(const id3_field *f) {
    // The views point into the field's own data and are good only as long as the tag that holds
    // it.
    std::vector<std::string_view> parts;
    const char *d = f->string.data;
    const size_t n = f->string.length;
    const bool wide = f->string.encoding == ID3_ENC_UTF16 || f->string.encoding == ID3_ENC_UTF16BE;
    // Stepping by whole units keeps the zero test aligned. In the little-endian bytes 41 00 00 01
    // the two middle bytes are zero but belong to different characters, so they must not end a
    // value.
    const size_t step = wide ? 2 : 1;
    size_t start = 0;
    for (size_t i = 0; i + step <= n; i += step) {
        if (d[i] == 0 && (!wide || d[i + 1] == 0)) {
            parts.emplace_back(d + start, i - start);
            start = i + step;
        }
    }
    // Bytes after the last terminator form a value of their own. "a\0b" and "a\0b\0" both give a
    // and b, while "a\0\0" gives a and an empty value. An empty payload still gives one empty
    // part, so callers may use front().
    if (start < n || parts.empty()) parts.emplace_back(d + start, n - start);
    return parts;
}

bool has_bom(std::string_view v) {
    // FF FE marks little-endian UTF-16 and FE FF big-endian.
    return v.size() >= 2 && ((v[0] == '\xFF' && v[1] == '\xFE') || (v[0] == '\xFE' && v[1] == '\xFF'));
}

// One value as 8-bit text.  ISO-8859-1 is used as it stands; UTF-8 and UTF-16
// go through zorid3_field_to_iso8859.  A later UTF-16 value without a byte
// order mark takes that of the first value.  False when the library cannot
// convert the value (UTF-8 beyond U+07FF, malformed text).
bool value_to_8bit(uint32_t encoding, std::string_view v, std::string_view first, std::string &text) {
    // Cleared first so that a failed conversion leaves an empty string rather than the caller's
    // previous value, as field_values passes the same string for each part.
    text.clear();
    if (encoding == ID3_ENC_ISO8859) {
        text.assign(v);
        return true;
    }
    // Declared outside the block below because v may be made to point into it and is used until
    // the conversion is done.
    std::string with_bom;
    const bool wide = encoding == ID3_ENC_UTF16 || encoding == ID3_ENC_UTF16BE;
    // Comparing data pointers tells whether v is the first value itself, which has nothing to
    // borrow from. For FF FE 41 00 followed by a value 42 00, the second is converted as FF FE 42
    // 00.
    if (wide && v.data() != first.data() && !has_bom(v) && has_bom(first)) {
        with_bom.assign(first.substr(0, 2));
        with_bom.append(v);
        v = with_bom;
    }
    // A field is built on the stack around this one value, since the library converts whole
    // fields. The const_cast is there because the struct's pointer is not const.
    id3_field tmp{};
    tmp.type = ID3_FIELD_STRING;
    tmp.next = nullptr;
    tmp.string.data = const_cast<char *>(v.data());
    tmp.string.encoding = encoding;
    tmp.string.length = static_cast<uint32_t>(v.size());
    if (wide && v.empty()) return true;  // an empty value converts to nothing
    char *s = zorid3_field_to_iso8859(&tmp);
    if (s == nullptr) return false;
    text.assign(s);
    // The string came from the library's allocator, so it must go back to that one and not to
    // free().
    slab_cbcontext_free(s, __FILE__, __LINE__);
    return true;
}

// The values of a string field as 8-bit text; ok[i] false for one the
// library could not convert.
struct Values {
    // Both vectors grow together, one entry per value in file order, so an index into one fits the
    // other.
    std::vector<std::string> text;
    std::vector<bool> ok;
};

Values field_values(const id3_field *f, bool v1) {
    Values out;
    if (v1) {
        // ID3v1 fields are fixed-width ISO-8859-1, ended by zero bytes or padded with spaces.
        std::string_view s(f->string.data);
        while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
        out.text.emplace_back(s);
        out.ok.push_back(true);
        return out;
    }
    std::vector<std::string_view> parts = split_values(f);
    std::string t;
    for (std::string_view p : parts) {
        bool ok = value_to_8bit(f->string.encoding, p, parts.front(), t);
        // A value that failed is still added, as an empty string with ok false. Dropping it would
        // shift the later ones, and a TXXX value could then be taken for its description.
        out.text.push_back(t);
        out.ok.push_back(ok);
    }
    return out;
}

// ---- Reading ---------------------------------------------------------------

struct Parsed {
    // Stays false for ID3v1 when the file is under 128 bytes or could not be read that far; JSON
    // then shows null instead of a result.
    bool ran = false;       // the parse was run
    int result = 0;         // its result
    size_t len = 0;         // bytes handed to it
    // Null unless result is positive, so the rest of the code tests this pointer to learn whether
    // there is a tag.
    zorid3_tag *tag = nullptr;
};

// What read_file learned about one file. If read_errno or not_regular is set, the file counts as
// not read, although v2 may already hold a tag when the later read of the tail failed. handle owns
// both tags and frees them.
struct FileResult {
    int read_errno = 0;     // open/fstat/pread failure
    bool not_regular = false;
    bool is_dir = false;
    uint64_t size = 0;
    Parsed v2, v1;
};

bool pread_all(int fd, unsigned char *buf, size_t n, off_t off, int &err) {
    size_t got = 0;
    // pread may return fewer bytes than asked for or be interrupted by a signal, so it is repeated
    // from where it stopped. With n of 0, as for an empty file, nothing is read and the call
    // succeeds.
    while (got < n) {
        ssize_t r = pread(fd, buf + got, n - got, off + static_cast<off_t>(got));
        if (r < 0) {
            if (errno == EINTR) continue;
            err = errno;
            return false;
        }
        if (r == 0) {
            err = EIO;  // the file shrank under us
            return false;
        }
        got += static_cast<size_t>(r);
    }
    return true;
}

void read_file(const std::string &path, const Options &opt, std::vector<unsigned char> &buf, FileResult &fr) {
    const uint32_t *filter = opt.filter.empty() ? nullptr : opt.filter.data();
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer, and O_NOCTTY keeps a
    // terminal device from becoming the controlling terminal. Such paths are then turned away by
    // the fstat check below.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        fr.read_errno = errno;
        return;
    }
    struct stat st;
    // The open descriptor is examined, not the path, so the type and size belong to the very file
    // that is read next.
    if (fstat(fd, &st) != 0) {
        fr.read_errno = errno;
        close(fd);
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        fr.not_regular = true;
        fr.is_dir = S_ISDIR(st.st_mode);
        close(fd);
        return;
    }
    fr.size = static_cast<uint64_t>(st.st_size);
    int err = 0;

    // ID3v2: the first bytes, the tag's length, then just the tag.
    unsigned char head[kHeadBytes];
    // An empty file gives 0 here; the parse is still run, so its result can say why there is no
    // tag.
    size_t head_len = static_cast<size_t>(std::min<uint64_t>(fr.size, kHeadBytes));
    if (!pread_all(fd, head, head_len, 0, err)) {
        fr.read_errno = err;
        close(fd);
        return;
    }
    const unsigned char *v2buf = head;
    size_t v2len = head_len;
    int tag_len = zorid3_tag_query(head, head_len);
    if (tag_len > 0) {
        // The length is what the header claims. Capping it at the file size keeps a cut-off tag
        // from failing as a read error: the parser gets the bytes there are and judges them. A
        // claim of 5000 bytes in a 3000-byte file reads 3000.
        size_t want = static_cast<size_t>(std::min<uint64_t>(fr.size, static_cast<uint64_t>(tag_len)));
        if (want > head_len) {
            // The buffer is shared by the whole run and grows to the largest tag met, so it may be
            // longer than this tag; v2len, not buf.size(), says how much of it is valid.
            if (buf.size() < want) buf.resize(want);
            // The head is already in memory, so it is copied and the file is read from offset 14
            // on.
            std::memcpy(buf.data(), head, head_len);
            if (!pread_all(fd, buf.data() + head_len, want - head_len, static_cast<off_t>(head_len), err)) {
                fr.read_errno = err;
                close(fd);
                return;
            }
            v2buf = buf.data();
            v2len = want;
        }
    }
    fr.v2.ran = true;
    fr.v2.len = v2len;
    fr.v2.result = zorid3_tag_parse(v2buf, v2len, &fr.v2.tag, filter);
    // Makes the pointer null for failures and for the cut-short result 0, whatever the parse left
    // in it.
    if (fr.v2.result <= 0) fr.v2.tag = nullptr;

    // ID3v1: the last 128 bytes.
    if (fr.size >= kV1Bytes) {
        unsigned char tail[kV1Bytes];
        if (!pread_all(fd, tail, kV1Bytes, static_cast<off_t>(fr.size - kV1Bytes), err)) {
            fr.read_errno = err;
            close(fd);
            return;
        }
        fr.v1.ran = true;
        fr.v1.len = kV1Bytes;
        // No filter is passed here; human_tag and json_tag leave out unwanted ID3v1 frames when
        // printing. The whole block is needed because human_tag looks for the track frame to tell
        // ID3v1.1 from ID3v1, even if -f did not ask for it.
        fr.v1.result = zorid3_tag_parse(tail, kV1Bytes, &fr.v1.tag, nullptr);
        if (fr.v1.result <= 0) fr.v1.tag = nullptr;
    }
    close(fd);
}

// ---- Output ----------------------------------------------------------------

bool frame_wanted(const Options &opt, uint32_t id) {
    if (opt.filter.empty()) return true;
    // The last element is the terminating zero for the library and no frame identifier, so the
    // search stops before it. main adds it whenever the filter is not empty, which makes end() - 1
    // valid.
    return std::find(opt.filter.begin(), opt.filter.end() - 1, id) != opt.filter.end() - 1;
}

// Frames in file order (the tag's list runs from the last frame read).
std::vector<const id3_frame *> file_order(const zorid3_tag *tag) {
    // The pointers are borrowed from the tag, so the vector must not be used after
    // zorid3_tag_free.
    std::vector<const id3_frame *> v;
    for (const id3_frame *f = tag->frames; f != nullptr; f = f->next) v.push_back(f);
    std::reverse(v.begin(), v.end());
    return v;
}

bool has_frame(const zorid3_tag *tag, uint32_t id) {
    for (const id3_frame *f = tag->frames; f != nullptr; f = f->next)
        if (f->id == id) return true;
    return false;
}

// The four characters as one number, first character highest: 'A' 'P' 'I' 'C' is 41 50 49 43.
// parse_filter packs its identifiers the same way.
constexpr uint32_t kAPIC = 0x41504943, kTXXX = 0x54585858, kTRCK = 0x5452434B;

void human_values(std::string &out, const id3_frame *fr, const id3_field *f, bool v1) {
    Values vals = field_values(f, v1);
    for (size_t i = 0; i < vals.text.size(); ++i) {
        // The first two values of a TXXX frame are description and value, shown as "description =
        // value"; further ones are split by " | " as in other frames.
        if (i > 0) out += (fr->id == kTXXX && i == 1) ? " = " : " | ";
        if (vals.ok[i]) put_human(out, vals.text[i]);
        else out += "[not convertible to 8-bit text]";
    }
}

void human_tag(std::string &out, const zorid3_tag *tag, bool v1, const Options &opt) {
    out += "  ";
    // ID3v1.1 differs from ID3v1 by its track number, so a track frame decides the heading.
    if (v1) out += has_frame(tag, kTRCK) ? "ID3v1.1" : "ID3v1";
    else out += "ID3v" + version_text(tag->version);
    out += ", " + std::to_string(tag->length) + " bytes\n";
    for (const id3_frame *fr : file_order(tag)) {
        // ID3v2 frames were already filtered while parsing; the ID3v1 ones are left out here.
        if (v1 && !frame_wanted(opt, fr->id)) continue;
        out += "    ";
        put_id(out, fr->id);
        if (const char *d = zorid3_field_description(fr->id)) {
            out += ' ';
            out += d;
        }
        out += ": ";
        const id3_field *f = fr->fields;
        // The shape of the field list is checked link by link before the fields are used, because
        // the identifier alone does not prove it. A picture frame of another shape takes the
        // general branch at the end.
        if (fr->id == kAPIC && f && f->type == ID3_FIELD_STRING && f->next && f->next->type == ID3_FIELD_UINT &&
            f->next->next && f->next->next->type == ID3_FIELD_BLOB) {
            put_human(out, f->string.data);
            uint32_t t = f->next->number.value;
            out += ", type " + std::to_string(t) + " (" + picture_type_name(t) + "), " +
                   std::to_string(f->next->next->blob.length) + " bytes";
        } else if (f && f->type == ID3_FIELD_UINT && f->next && f->next->type == ID3_FIELD_STRING) {
            // ID3v1 genre: the number and its name.
            human_values(out, fr, f->next, v1);
            // The name comes first and the number follows, so number 17 with the name Rock prints
            // as "Rock (17)".
            out += " (" + std::to_string(f->number.value) + ")";
        } else {
            // General case: the fields in list order, split by commas. Binary data is shown by its
            // length alone, so its bytes do not reach the terminal.
            for (const id3_field *g = f; g != nullptr; g = g->next) {
                if (g != f) out += ", ";
                if (g->type == ID3_FIELD_STRING) human_values(out, fr, g, v1);
                else if (g->type == ID3_FIELD_UINT) out += std::to_string(g->number.value);
                else if (g->type == ID3_FIELD_BLOB) out += std::to_string(g->blob.length) + " bytes";
            }
        }
        out += '\n';
    }
}

void json_frame(std::string &out, const id3_frame *fr, bool v1) {
    out += "{\"id\":\"";
    put_id(out, fr->id);
    out += "\",\"flags\":" + std::to_string(fr->flags) + ",\"size\":" + std::to_string(fr->size);
    const id3_field *f = fr->fields;
    // The same shape check as in human_tag. This branch closes the object itself and returns, so
    // the closing brace at the end of the function is not written twice.
    if (fr->id == kAPIC && f && f->type == ID3_FIELD_STRING && f->next && f->next->type == ID3_FIELD_UINT &&
        f->next->next && f->next->next->type == ID3_FIELD_BLOB) {
        out += ",\"mime\":";
        put_json_string(out, f->string.data);
        out += ",\"picture_type\":" + std::to_string(f->next->number.value);
        out += ",\"picture_length\":" + std::to_string(f->next->next->blob.length) + "}";
        return;
    }
    bool have_texts = false;
    for (const id3_field *g = f; g != nullptr; g = g->next) {
        if (g->type == ID3_FIELD_UINT) {
            out += ",\"number\":" + std::to_string(g->number.value);
        } else if (g->type == ID3_FIELD_BLOB) {
            out += ",\"blob_length\":" + std::to_string(g->blob.length);
        } else if (g->type == ID3_FIELD_STRING && !have_texts) {
            // Later string fields are passed over, since a second "encoding" or "texts" member
            // would repeat a key in the same object.
            have_texts = true;
            out += ",\"encoding\":" + std::to_string(g->string.encoding) + ",\"texts\":[";
            Values vals = field_values(g, v1);
            for (size_t i = 0; i < vals.text.size(); ++i) {
                if (i > 0) out += ',';
                if (vals.ok[i]) put_json_string(out, vals.text[i]);
                else out += "null";
            }
            out += ']';
        }
    }
    out += '}';
}

void json_tag(std::string &out, const Parsed &p, bool v1, const Options &opt, uint64_t file_size) {
    // null means the block was not looked for; a block that was parsed and found missing is an
    // object with a negative result.
    if (!p.ran) {
        out += "null";
        return;
    }
    out += "{\"result\":" + std::to_string(p.result);
    if (p.result < 0) out += ",\"errno\":\"" + errno_label(-p.result) + "\"";
    if (p.tag != nullptr) {
        const zorid3_tag *t = p.tag;
        out += ",\"version\":\"" + version_text(t->version) + "\",\"flags\":" + std::to_string(t->flags) +
               ",\"length\":" + std::to_string(t->length);
        // Compares the length the tag gives with the size of the file: 5000 against 3000 gives
        // true. An ID3v1 block is parsed only when its 128 bytes are there, so the member is left
        // out for it.
        if (!v1) out += std::string(",\"truncated\":") + (static_cast<uint64_t>(t->length) > file_size ? "true" : "false");
        out += ",\"frames\":[";
        bool first = true;
        for (const id3_frame *fr : file_order(t)) {
            if (v1 && !frame_wanted(opt, fr->id)) continue;
            if (!first) out += ',';
            first = false;
            json_frame(out, fr, v1);
        }
        out += ']';
    }
    out += '}';
}

// ---- Progress --------------------------------------------------------------

double now_seconds() {
    // The monotonic clock does not jump when the system time is set, so the rate and the 0.1
    // second limit stay right.
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct Progress {
    bool enabled = false;
    bool shown = false;
    size_t total = 0;
    double start = 0, last = 0;

    void clear() {
        if (shown) {
            // Goes back to the first column and erases to the end of the line, so that other
            // output starts on an empty one.
            fputs("\r\033[K", stderr);
            shown = false;
        }
    }
    void tick(size_t done) {
        if (!enabled) return;
        // The clock is read for the first file, the last and each sixteenth in between, which
        // keeps the cost low with many small files. 32 & 15 is 0 and goes on; 33 & 15 is 1 and
        // returns.
        if ((done & 15) != 0 && done != 1 && done != total) return;
        double t = now_seconds();
        // At most about ten updates a second; the first and the last file are exempt, so the line
        // appears at once and ends on the full count.
        if (done != 1 && done != total && t - last < 0.1) return;
        last = t;
        double rate = t > start ? static_cast<double>(done) / (t - start) : 0.0;
        fprintf(stderr, "\r\033[K%zu/%zu files, %.0f files/s", done, total, rate);
        fflush(stderr);
        shown = true;
    }
};

// Global because error_line must be able to wipe the progress line from anywhere, including the
// folder walk.
Progress g_progress;
bool g_stdout_tty = false;

// The progress line has no newline, so it is erased first; the message would otherwise be appended
// to it.
void error_line(const std::string &msg) {
    g_progress.clear();
    fprintf(stderr, "%s: %s\n", kProg, msg.c_str());
}

// ---- Files -----------------------------------------------------------------

bool audio_name(std::string_view name) {
    static const char *const endings[] = {"mp3", "mp2", "mp1", "mpga", "mpa", "id3", "aac", "m4a", "wav", "aif",
                                          "aiff", "aifc", "flac", "ogg", "oga", "opus", "ape", "wv", "mpc",
                                          "tta", "dsf", "dff", "wma"};
    size_t dot = name.rfind('.');
    // A name whose last dot is its first character, such as ".mp3", is a hidden file without an
    // ending.
    if (dot == std::string_view::npos || dot == 0) return false;
    std::string_view ext = name.substr(dot + 1);
    if (ext.size() > 4) return false;
    // Zero-filled and one longer than the longest ending taken, so the copied letters are ended by
    // a zero for strcmp.
    char low[5] = {};
    for (size_t i = 0; i < ext.size(); ++i) {
        char c = ext[i];
        low[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    for (const char *e : endings)
        if (std::strcmp(low, e) == 0) return true;
    return false;
}

// Collects the files under a folder in name order.  Links to folders are not
// followed (no cycles); links to files are taken like files.
void walk(const std::string &dir, const Options &opt, std::vector<std::string> &files, bool &failed) {
    DIR *d = opendir(dir.c_str());
    if (d == nullptr) {
        error_line(dir + ": cannot open folder: " + errno_label(errno) + " (" + std::strerror(errno) + ")");
        failed = true;
        return;
    }
    struct Entry {
        // Names and types are copied because readdir may overwrite its entry on the next call.
        std::string name;
        unsigned char type;
    };
    std::vector<Entry> entries;
    while (struct dirent *e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        entries.push_back({e->d_name, e->d_type});
    }
    // Closed before going into subfolders, so a deep tree does not hold one descriptor per level.
    closedir(d);
    // Compares bytes, not by locale: "B.mp3" comes before "a.mp3". readdir gives no order of its
    // own, so this is what makes the output repeatable.
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.name < b.name; });
    const std::string base = (!dir.empty() && dir.back() == '/') ? dir : dir + "/";
    for (Entry &e : entries) {
        std::string path = base + e.name;
        unsigned char type = e.type;
        // Links must be resolved, and some file systems give no type; the other entries are spared
        // the stat call.
        if (type == DT_UNKNOWN || type == DT_LNK) {
            struct stat st;
            bool link = type == DT_LNK;
            if (type == DT_UNKNOWN) {
                // lstat does not follow links, which is what lets a link be told from the folder
                // it leads to. An entry that cannot be examined is passed over without failing the
                // walk.
                if (lstat(path.c_str(), &st) != 0) continue;
                link = S_ISLNK(st.st_mode);
            }
            if (link) {
                // stat follows the link. Whatever does not lead to a regular file is dropped here:
                // folders, which could form a cycle, and broken links.
                if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
                type = DT_REG;
            } else {
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
            }
        }
        // A subfolder that cannot be opened sets failed and the walk goes on with the next entry;
        // nothing in here sets failed back to false.
        if (type == DT_DIR) walk(path, opt, files, failed);
        else if (type == DT_REG && (opt.all_files || audio_name(e.name))) files.push_back(std::move(path));
    }
}

// Reads one file and writes its report; false when it could not be read
// fully (unreadable, no tag, damaged tag).
bool handle(const std::string &path, const Options &opt, std::vector<unsigned char> &buf, std::string &out) {
    FileResult fr;
    read_file(path, opt, buf, fr);
    bool ok = true;

    if (fr.read_errno != 0) {
        error_line(path + ": cannot read: " + errno_label(fr.read_errno) + " (" + std::strerror(fr.read_errno) + ")");
        ok = false;
    } else if (fr.not_regular) {
        error_line(path + (fr.is_dir ? ": is a folder (walk it with -r)" : ": not a regular file"));
        ok = false;
    } else {
        const bool v2_tag = fr.v2.tag != nullptr;
        const bool v1_tag = fr.v1.tag != nullptr;
        const bool v2_absent = fr.v2.result == -EBADMSG;
        // -EINVAL on fewer than 10 bytes, the size of an ID3v2 header, means there was no room for
        // a tag, not that one is damaged. Such a file falls to the "no ID3 tag" case below.
        if (!v2_tag && !v2_absent && !(fr.v2.result == -EINVAL && fr.v2.len < 10)) {
            error_line(path + ": damaged ID3v2 tag: " + result_label(fr.v2.result, fr.v2.len));
            ok = false;
        }
        if (fr.v1.ran && !v1_tag && fr.v1.result != -EBADMSG) {
            error_line(path + ": damaged ID3v1 block: " + result_label(fr.v1.result, fr.v1.len));
            ok = false;
        }
        // Asked only while ok still holds, so a file already reported as damaged does not get a
        // second line. A file with just one of the two tags passes.
        if (ok && !v2_tag && !v1_tag) {
            error_line(path + ": no ID3 tag: " + result_label(fr.v2.result, fr.v2.len));
            ok = false;
        }
    }

    if (opt.mode == Mode::Json) {
        out += "{\"path\":";
        put_json_path(out, path);
        // The keys stay the same as for a file that was read, with null in place of what is
        // unknown.
        if (fr.read_errno != 0 || fr.not_regular) {
            out += ",\"size\":null,\"id3v2\":null,\"id3v1\":null,\"error\":\"";
            out += fr.read_errno != 0 ? errno_label(fr.read_errno) : (fr.is_dir ? "EISDIR" : "not a regular file");
            out += "\"}\n";
        } else {
            out += ",\"size\":" + std::to_string(fr.size) + ",\"id3v2\":";
            json_tag(out, fr.v2, false, opt, fr.size);
            out += ",\"id3v1\":";
            json_tag(out, fr.v1, true, opt, fr.size);
            // "not read" is a summary; the result and errno members of the two tag objects tell
            // which one failed and how.
            out += ok ? ",\"error\":null}\n" : ",\"error\":\"not read\"}\n";
        }
    } else if (fr.v2.tag != nullptr || fr.v1.tag != nullptr) {
        if (opt.mode == Mode::Human) {
            put_human(out, path);
            out += ":\n";
            if (fr.v2.tag) human_tag(out, fr.v2.tag, false, opt);
            if (fr.v1.tag) human_tag(out, fr.v1.tag, true, opt);
            out += '\n';
        } else {
            out += "==> ";
            out += path;
            out += " <==\n";
            // The library prints straight to stdout, so the text collected so far must be written
            // first or the heading would come after the dump. The closing newline is left in out
            // for main to write.
            fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
            zorid3_tag_print(stdout, fr.v2.tag);
            zorid3_tag_print(stdout, fr.v1.tag);
            out += '\n';
        }
    }
    // Either pointer may be null here. The output above has copied what it needs, so nothing
    // refers to the tags any more.
    zorid3_tag_free(fr.v2.tag);
    zorid3_tag_free(fr.v1.tag);
    return ok;
}

void usage(FILE *to) {
    fprintf(to,
            "Usage: %s [OPTION]... PATH...\n"
            "Print the ID3v2 tag at the start and the ID3v1 block at the end of each file.\n"
            "\n"
            "  -r, --recursive     walk folders given as PATH, taking files with audio endings\n"
            "                      (.mp3, .mp2, .aac, .flac, .wav, .aiff, .ogg, .id3, ...)\n"
            "  -a, --all           with -r, take every file, whatever its ending\n"
            "  -j, --json          one JSON object a line per file, for scripts\n"
            "  -d, --dump          the library's own dump of each tag's records\n"
            "  -f, --frames=LIST   keep only these frames, e.g. TIT2,TPE1,TALB\n"
            "  -q, --quiet         no progress line on stderr\n"
            "  -h, --help          show this help and exit\n"
            "  -V, --version       show the version and exit\n"
            "\n"
            "Frames are listed in file order with their identifier, description and value;\n"
            "text is shown as 8-bit (ISO-8859-1) text written as UTF-8.  With many files and\n"
            "stderr a terminal, a progress line (files done, total, files per second) is\n"
            "shown on stderr unless -q is given.\n"
            "\n"
            "Exit status: 0 when every file was read, 1 when some could not be (unreadable,\n"
            "no tag, damaged tag), 2 for wrong usage.\n",
            kProg);
}

bool parse_filter(const char *arg, std::vector<uint32_t> &filter) {
    std::string_view s(arg);
    while (true) {
        // At the last item find gives npos, and substr(0, npos) then takes the rest of the text.
        size_t comma = s.find(',');
        std::string_view item = s.substr(0, comma);
        // This also turns down an empty list, a doubled comma and a trailing one: "TIT2," leaves
        // an empty second item of size 0.
        if (item.size() != 4) return false;
        uint32_t id = 0;
        for (char c : item) {
            if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
            // Shifts in one character at a time, so TIT2 becomes 0x54495432, the form in which
            // frames carry their identifier.
            id = (id << 8) | static_cast<unsigned char>(c);
        }
        filter.push_back(id);
        if (comma == std::string_view::npos) break;
        s.remove_prefix(comma + 1);
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    Options opt;
    static const struct option longopts[] = {
        {"recursive", no_argument, nullptr, 'r'}, {"all", no_argument, nullptr, 'a'},
        {"json", no_argument, nullptr, 'j'},      {"dump", no_argument, nullptr, 'd'},
        {"frames", required_argument, nullptr, 'f'}, {"quiet", no_argument, nullptr, 'q'},
        {"help", no_argument, nullptr, 'h'},      {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0}};
    bool json = false, dump = false;
    int c;
    while ((c = getopt_long(argc, argv, "rajdf:qhV", longopts, nullptr)) != -1) {
        switch (c) {
        case 'r': opt.recursive = true; break;
        case 'a': opt.all_files = true; break;
        case 'j': json = true; break;
        case 'd': dump = true; break;
        case 'f':
            // Identifiers are appended, so several -f options add up to one filter.
            if (!parse_filter(optarg, opt.filter)) {
                fprintf(stderr, "%s: --frames wants four-character frame identifiers separated by commas, "
                                "e.g. TIT2,TALB; got '%s'\n", kProg, optarg);
                return 2;
            }
            break;
        case 'q': opt.quiet = true; break;
        case 'h': usage(stdout); return 0;
        case 'V': printf("%s %s\n", kProg, ZORID3_DUMP_VERSION); return 0;
        // getopt_long has already printed what was wrong with the option, so only the hint is
        // added.
        default:
            fprintf(stderr, "Try '%s --help' for more information.\n", kProg);
            return 2;
        }
    }
    if (json && dump) {
        fprintf(stderr, "%s: --json and --dump exclude each other\n", kProg);
        return 2;
    }
    if (optind >= argc) {
        fprintf(stderr, "%s: no PATH given\nTry '%s --help' for more information.\n", kProg, kProg);
        return 2;
    }
    opt.mode = json ? Mode::Json : dump ? Mode::Dump : Mode::Human;
    // The terminator the library expects is added after the last option is read; adding it in
    // parse_filter would end the list early when -f is given twice.
    if (!opt.filter.empty()) opt.filter.push_back(0);

    g_stdout_tty = isatty(STDOUT_FILENO) != 0;
    // Static because stdout goes on using the buffer until the program exits, after main's own
    // variables are gone.
    static char outbuf[1 << 16];
    // Must come before the first write to stdout. On a terminal the default buffering stays.
    if (!g_stdout_tty) setvbuf(stdout, outbuf, _IOFBF, sizeof outbuf);

    bool failed = false;
    std::vector<std::string> files;
    for (int i = optind; i < argc; ++i) {
        std::string path = argv[i];
        struct stat st;
        // stat follows links, so a link to a folder given as PATH is walked, unlike one met inside
        // a folder. Without -r a folder is queued like a file, and handle then reports it with a
        // hint to use -r.
        if (opt.recursive && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            size_t before = files.size();
            walk(path, opt, files, failed);
            if (files.size() == before) {
                error_line(path + ": no audio files in this folder" +
                           (opt.all_files ? "" : " (--all takes every file)"));
                failed = true;
            }
        } else {
            // Paths that do not exist are queued too; the error appears when read_file tries to
            // open them. A path given twice is reported twice.
            files.push_back(std::move(path));
        }
    }

    // The files are collected before reading starts, so the total is known here. Short runs and a
    // redirected stderr get no progress line.
    g_progress.enabled = !opt.quiet && files.size() >= 50 && isatty(STDERR_FILENO) != 0;
    g_progress.total = files.size();
    g_progress.start = g_progress.last = now_seconds();

    // Both buffers live outside the loop so that their memory is reused from file to file.
    std::vector<unsigned char> buf;
    std::string out;
    out.reserve(1 << 14);
    for (size_t i = 0; i < files.size(); ++i) {
        // A failure is remembered and the loop goes on; it shows up in the exit status.
        if (!handle(files[i], opt, buf, out)) failed = true;
        if (!out.empty()) {
            // The progress line needs wiping only when the report goes to the terminal as well.
            if (g_stdout_tty) g_progress.clear();
            fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
        g_progress.tick(i + 1);
    }
    g_progress.clear();
    // Output is buffered, so a full disk or a closed pipe may show up only at this flush; ferror
    // also catches a write that failed earlier. Without the check, lost output could end with
    // status 0.
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fprintf(stderr, "%s: write error: %s\n", kProg, std::strerror(errno));
        return 1;
    }
    return failed ? 1 : 0;
}
