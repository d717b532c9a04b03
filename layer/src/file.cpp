// Reading the tags of a file (zorid3/file.hpp): the bytes of its tags in few
// bounded reads.  The library's parses of them (read_tags) are in records.cpp.
#include "file_io.hpp"
#include "text_decode.hpp"
#include "zorid3/genres.hpp"
#include "zorid3/id3v1.hpp"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace zorid3 {

namespace detail {


// 64-bit file offsets whatever _FILE_OFFSET_BITS says: the ID3v1 block of a
// file above 2 GiB lies beyond a 32-bit off_t.
#if defined(__GLIBC__) && defined(_LARGEFILE64_SOURCE)
using file_offset = off64_t;
using file_stat = struct stat64;
int open_file(const char *path) noexcept { return ::open64(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); }
inline int stat_file(int fd, file_stat *st) noexcept { return ::fstat64(fd, st); }
inline ssize_t read_at(int fd, void *buf, size_t n, file_offset at) noexcept { return ::pread64(fd, buf, n, at); }
#else
using file_offset = off_t;
using file_stat = struct stat;
static_assert(sizeof(off_t) >= 8, "the layer is built with 64-bit file offsets");
int open_file(const char *path) noexcept { return ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); }
inline int stat_file(int fd, file_stat *st) noexcept { return ::fstat(fd, st); }
inline ssize_t read_at(int fd, void *buf, size_t n, file_offset at) noexcept { return ::pread(fd, buf, n, at); }
#endif

// Reads exactly n bytes at `at`; 0, errno, or EIO when the file ends first.
int read_exact(int fd, unsigned char *buf, size_t n, uint64_t at) noexcept {
    size_t got = 0;
    while (got < n) {
        const ssize_t r = read_at(fd, buf + got, n - got, file_offset(at + got));
        if (r < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (r == 0) return EIO;
        got += size_t(r);
    }
    return 0;
}

fd_closer::~fd_closer() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace detail

namespace detail {

// Grows the scratch to hold `n` bytes of the file's start and reads the
// ones it lacks; 0 or read_exact's error.
int hold_bytes(int fd, std::vector<unsigned char> &scratch, tag_bytes &out, size_t n) {
    if (n <= out.scratch_bytes) return 0;
    if (scratch.size() < n) scratch.resize(n);
    if (const int err = read_exact(fd, scratch.data() + out.scratch_bytes, n - out.scratch_bytes, out.scratch_bytes))
        return err;
    out.scratch_bytes = n;
    return 0;
}

}  // namespace detail

// Reads the bytes of an open regular file's tags and parses nothing: the
// first 14 bytes, the ID3v2 tag that starts the file sized by the frame
// reader's header rule (read_id3v2_header), any further ID3v2 tags right
// behind it, and the last 128 bytes.  No more than `cap` bytes of ID3v2
// tags are read (id3v2_capped says when they announce more).  The scratch
// holds the ID3v2 bytes and is only ever grown, so a scan of many files
// allocates no buffer once it is large enough.  ec: the errno of fstat or
// pread; EISDIR for a folder, EINVAL for any other file that is not
// regular, EIO when the file shrank under the read.  The descriptor stays
// open.
tag_bytes read_tag_bytes(int fd, std::vector<unsigned char> &scratch, std::error_code &ec,
                                size_t cap) {
    tag_bytes out;
    out.cap = cap;
    ec.clear();
    const auto fail = [&ec](int err) {
        ec = std::error_code(err, std::generic_category());
    };
    detail::file_stat st{};
    if (detail::stat_file(fd, &st) != 0) {
        fail(errno);
        return out;
    }
    if (!S_ISREG(st.st_mode)) {
        fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
        return out;
    }
    out.size = st.st_size > 0 ? uint64_t(st.st_size) : 0;

    const size_t head = out.size < detail::head_bytes ? size_t(out.size) : detail::head_bytes;
    if (scratch.size() < detail::head_bytes) scratch.resize(detail::head_bytes);
    if (const int err = detail::hold_bytes(fd, scratch, out, head)) {
        fail(err);
        return out;
    }
    // A header of an unknown version still goes to the frame reader, which
    // says why it reads none of its frames; its stated size leads to the
    // tags behind it.
    const std::optional<id3v2_header> first = read_id3v2_header(byte_view(scratch.data(), head));
    if (first) {
        out.id3v2_tags = 1;
        out.id3v2_run_bytes = head;
    }
    size_t at = 0;        // where a further tag may start, 0 for none
    uint64_t end = 0;     // where the last tag of the row ends, as stated
    bool follow = false;  // tags may lie behind it, unread: the cap stopped the row
    if (first) {
        end = std::min<uint64_t>(first->length, out.size);
    }
    if (first) {
        out.id3v2_truncated = uint64_t(first->length) > out.size;
        size_t want = out.id3v2_truncated ? size_t(out.size) : first->length;
        if (want > cap) {
            want = cap > head ? cap : head;
            out.id3v2_capped = true;
        }
        // The ten bytes behind the tag come with it, when the file has them
        // and the cap allows: the header of a tag that may follow, for no
        // further read.
        const bool whole = !out.id3v2_truncated && !out.id3v2_capped;
        const size_t peek = whole && out.size - want >= 10 && cap - want >= 10 ? 10 : 0;
        if (const int err = detail::hold_bytes(fd, scratch, out, want + peek)) {
            fail(err);
            return out;
        }
        out.id3v2_run_bytes = want;
        if (whole) at = want;
        follow = out.id3v2_capped;
    }

    // A tag header's bytes at `pos`: from those held, else by one read.
    const auto header_at = [&](uint64_t pos, std::array<unsigned char, tables::tag_header_size> &h) {
        if (out.scratch_bytes >= pos + h.size()) {
            std::copy(scratch.begin() + std::ptrdiff_t(pos), scratch.begin() + std::ptrdiff_t(pos + h.size()), h.begin());
            return 0;
        }
        return detail::read_exact(fd, h.data(), h.size(), pos);
    };

    // Further tags right behind the first, within the cap.
    while (at != 0 && out.size - at >= 10 && at < cap) {
        const size_t room = cap - at;
        std::array<unsigned char, tables::tag_header_size> h{};
        if (const int err = header_at(at, h)) {
            fail(err);
            return out;
        }
        const std::optional<id3v2_header> next = read_id3v2_header(byte_view(h.data(), h.size()));
        if (!next) break;
        size_t want = uint64_t(next->length) > out.size - at ? size_t(out.size - at) : next->length;
        const bool cut = want < next->length;
        end = at + uint64_t(want);
        if (want > room) {
            want = room;
            out.id3v2_capped = true;
            follow = !cut;
        }
        if (want < h.size()) break;
        if (out.scratch_bytes < at + h.size()) {
            if (scratch.size() < at + h.size()) scratch.resize(at + h.size());
            std::copy(h.begin(), h.end(), scratch.begin() + std::ptrdiff_t(at));
            out.scratch_bytes = at + h.size();
        }
        if (const int err = detail::hold_bytes(fd, scratch, out, at + want)) {
            fail(err);
            return out;
        }
        ++out.id3v2_tags;
        at += want;
        out.id3v2_run_bytes = at;
        if (cut || out.id3v2_capped) break;
    }
    if (at != 0 && at >= cap) follow = true;

    // Tags behind those read (past the cap) are not read, but the audio starts behind them: their
    // headers alone, for a few.
    for (unsigned k = 0; follow && k < detail::followed_headers && out.size - end >= tables::tag_header_size; ++k) {
        std::array<unsigned char, tables::tag_header_size> h{};
        if (const int err = header_at(end, h)) {
            fail(err);
            return out;
        }
        const std::optional<id3v2_header> next = read_id3v2_header(byte_view(h.data(), h.size()));
        if (!next) break;
        end += std::min<uint64_t>(next->length, out.size - end);
    }
    out.id3v2_end = end;

    if (out.size >= detail::id3v1_bytes) {
        if (const int err = detail::read_exact(fd, out.id3v1_block.data(), out.id3v1_block.size(),
                                               out.size - out.id3v1_block.size())) {
            fail(err);
            return out;
        }
        out.id3v1_read = true;
    }
    return out;
}

// The same for a path: opened read-only (without blocking on a FIFO or a
// device), closed before the call returns; ec is the errno of open as well.
tag_bytes read_tag_bytes(const char *path, std::vector<unsigned char> &scratch, std::error_code &ec,
                                size_t cap) {
    const int fd = detail::open_file(path);
    if (fd < 0) {
        ec = std::error_code(errno, std::generic_category());
        return tag_bytes();
    }
    const detail::fd_closer closer(fd);
    return read_tag_bytes(fd, scratch, ec, cap);
}

// Every frame of the ID3v2 tags that read_tags read into `scratch` (all of
// a row), by the complete frame reader (reader.hpp); tags cut at the cap
// say so (tag_info::capped), and the cap is the budget of the bytes their
// frames inflate to.  ec as read_id3v2's.
std::vector<id3v2_tag> read_id3v2(const tag_bytes &tags, const std::vector<unsigned char> &scratch,
                                         std::error_code &ec, read_options options) {
    options.capped = tags.id3v2_capped;
    options.inflate_budget = tags.cap;
    const size_t n = tags.id3v2_run_bytes < scratch.size() ? tags.id3v2_run_bytes : scratch.size();
    return read_id3v2(byte_view(scratch.data(), n), ec, options);
}

// ---- ID3v1 ------------------------------------------------------------------------

namespace detail {

// Whether an ID3v1 field's text is UTF-8: 1 with a sequence beyond ASCII, 0
// for ASCII alone, -1 when it is not UTF-8.  A field that fills its width
// (`full`) may end inside a sequence, where its writer cut it.
inline int id3v1_utf8(byte_view text, bool full) noexcept {
    int wide = 0;
    for (size_t i = 0; i < text.size();) {
        if (const size_t n = utf8_sequence(text, i)) {
            wide |= n > 1 ? 1 : 0;
            i += n;
            continue;
        }
        // What is left must be the start of a sequence that the width cut.
        const utf8_lead lead = utf8_lead_of(text[i]);
        const size_t rest = text.size() - i - 1;
        if (!full || lead.follow == 0 || rest >= lead.follow) return -1;
        if (rest >= 1 && (text[i + 1] < lead.lo || text[i + 1] > lead.hi)) return -1;
        for (size_t k = 2; k <= rest; ++k) {
            if (text[i + k] < 0x80 || text[i + k] > 0xBF) return -1;
        }
        return 1;
    }
    return wide;
}

}  // namespace detail

const char *id3v1_block::genre_name() const noexcept {
    return genre < tables::genres.size() ? tables::genres[genre] : nullptr;
}

std::optional<id3v1_block> read_id3v1(byte_view block) noexcept {
    if (!is_id3v1(block)) return std::nullopt;
    id3v1_block out;
    out.v1_1 = is_id3v1_1(block);
    for (size_t i = 0; i < out.fields.size(); ++i) {
        const tables::id3v1::field &f = tables::id3v1::texts[i];
        const size_t width = out.v1_1 && i == tables::id3v1::comment ? tables::id3v1::v11_comment_width : f.width;
        out.fields[i] = {frame_id(f.id), block.subview(f.offset, width)};
    }
    if (out.v1_1) out.track = block[tables::id3v1::track];
    out.genre = block[tables::id3v1::genre];
    // Text that is all UTF-8, some of it beyond ASCII, was most likely
    // written as UTF-8: ISO-8859-1 shows "Façade" as "FaÃ§ade".
    int utf8 = 0;
    for (const id3v1_block::field &f : out.fields) {
        const byte_view text = f.text();
        const int u = detail::id3v1_utf8(text, text.size() == f.bytes.size());
        if (u < 0) return out;
        utf8 |= u;
    }
    if (utf8 > 0) out.findings.add(finding::v1_text_utf8);
    return out;
}

// ---- What a folder walk takes, and why a tag is unreadable ----------------------

namespace detail {

// The endings of the audio files a folder walk takes (zorid3-dump's and
// the Python package's), in lower case, at most four letters.
constexpr std::string_view audio_endings[] = {
    "mp3", "mp2", "mp1", "mpga", "mpa", "id3", "aac", "m4a", "wav",  "aif", "aiff", "aifc",
    "flac", "ogg", "oga", "opus", "ape", "wv", "mpc", "tta", "dsf", "dff", "wma"};
constexpr bool endings_well_formed() {
    for (std::string_view e : audio_endings) {
        if (e.empty() || e.size() > 4) return false;
        for (char c : e)
            if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}
static_assert(endings_well_formed(), "an ending is one to four lower-case letters or digits");

}  // namespace detail

// Whether a file name (its last component) ends in an audio ending, in any
// case: "song.MP3" does, ".mp3" and "song.mp3.part" do not.
bool audio_name(std::string_view name) noexcept {
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string_view ext = name.substr(dot + 1);
    if (ext.empty() || ext.size() > 4) return false;
    char low[4];
    for (size_t i = 0; i < ext.size(); ++i) {
        const char c = ext[i];
        low[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    const std::string_view lower(low, ext.size());
    for (std::string_view e : detail::audio_endings)
        if (e == lower) return true;
    return false;
}

// Why the tag that starts `v2` cannot be read at all, when the walk's error
// `ec` (ENOTSUP) comes from its header: "a compressed ID3v2.2 tag, which no
// reader can read" or "unknown version 2.5.0"; empty for other errors.
std::string unreadable_reason(byte_view v2, std::error_code ec) {
    const std::optional<id3v2_header> h = read_id3v2_header(v2);
    if (ec != std::errc::not_supported || !h) return std::string();
    if (h->known()) return "a compressed ID3v2." + std::to_string(h->stored_major) + " tag, which no reader can read";
    return "unknown version 2." + std::to_string(h->stored_major) + '.' + std::to_string(h->revision);
}

std::optional<tag_info> unread_tag(const frame_walk &walk, byte_view bytes) {
    if (walk.error() != std::errc::bad_message || !spells(bytes, 0, "ID3")) return std::nullopt;
    tag_info t;
    const auto at = [&](size_t i) -> unsigned { return i < bytes.size() ? bytes[i] : 0u; };
    t.stored_major = at(3);
    t.major = t.stored_major <= 2 ? 2 : t.stored_major;
    t.revision = at(4);
    t.flags = uint8_t(at(5));
    t.length = std::min(bytes.size(), tables::tag_header_size);
    t.truncated = bytes.size() < tables::tag_header_size;
    t.findings.add(t.truncated ? finding::tag_cut_short : finding::tag_header_damaged);
    return t;
}

}  // namespace zorid3
