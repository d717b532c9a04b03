// zorid3/file.hpp: reading the tags of a file.
// Part of the C++ layer of zorid3tag (zorid3tag.hpp includes every header of
// this folder); the reads are in the layer's library (src/file.cpp).
#ifndef ZORID3_FILE_HPP
#define ZORID3_FILE_HPP

#include "zorid3tag.h"
#include "reader.hpp"
#include "records.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace zorid3 {

// ---- Reading a file ------------------------------------------------------------

// read_tags reads at most this many bytes of ID3v2 tags unless told
// otherwise: a header can announce 256 MB, and a video or WAV file with a
// stray one should not cost that much.
constexpr size_t default_tag_cap = size_t(64) << 20;

// The bytes of a file's tags as read_tag_bytes reads them, before any parse.
struct tag_bytes {
    uint64_t size = 0;              // the file's size
    size_t cap = default_tag_cap;   // the cap they were read with, also the budget of the bytes their
                                    // compressed frames inflate to (read_options::inflate_budget)
    bool id3v2_truncated = false;   // the first tag's length (by the frame reader's header rule) reaches past
                                    // the end of the file
    bool id3v2_capped = false;      // the tags announce more than the cap: the bytes stop at it
    unsigned id3v2_tags = 0;        // ID3v2 tags in a row at the start of the file (some writers leave an old
                                    // one in front of the audio)
    size_t id3v2_run_bytes = 0;     // the bytes of all of them, from the start of the scratch: the frame
                                    // reader's input (read_id3v2 below)
    uint64_t id3v2_end = 0;         // where the row ends as its headers state it (no further than the file):
                                    // the audio's start, past tags the cap left unread
    size_t scratch_bytes = 0;       // bytes of the file's start the scratch holds (the row, at least the
                                    // first 14 bytes when the file has them, and perhaps a header behind)
    bool id3v1_read = false;        // the file has 128 bytes or more, so the last 128 were read
    std::array<unsigned char, 128> id3v1_block{};  // those bytes as read
};

// The same with the library's parses: read_tags.
struct file_tags : tag_bytes {
    parse_result id3v2;             // the parse of the file's first bytes (EBADMSG when no tag starts it)
    size_t id3v2_bytes = 0;         // bytes handed to that parse: the length the library's query gives
    parse_result id3v1;             // the parse of the last 128 bytes (EBADMSG when no "TAG"; the records
                                    // drop a genre byte above 125, id3v1_block keeps it)
};

namespace detail {

// Opens a file read-only, without blocking on a FIFO or a device; the
// descriptor, or -1 with errno set.
int open_file(const char *path) noexcept;

class fd_closer {
public:
    explicit fd_closer(int fd) noexcept : fd_(fd) {}
    fd_closer(const fd_closer &) = delete;
    fd_closer &operator=(const fd_closer &) = delete;
    ~fd_closer();

private:
    int fd_;
};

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
                         size_t cap = default_tag_cap);

// The same for a path: opened read-only (without blocking on a FIFO or a
// device), closed before the call returns; ec is the errno of open as well.
tag_bytes read_tag_bytes(const char *path, std::vector<unsigned char> &scratch, std::error_code &ec,
                         size_t cap = default_tag_cap);

// read_tag_bytes, then the library's parses: the first ID3v2 tag's bytes,
// as many as zorid3_tag_query gives (its rule for the footer, which may
// differ from the frame reader's by 10 bytes), and the ID3v1 block.  The
// frame reader takes all of the row (read_id3v2 below).
file_tags read_tags(int fd, std::vector<unsigned char> &scratch, std::error_code &ec,
                    const frame_filter *filter = nullptr, size_t cap = default_tag_cap);

file_tags read_tags(int fd, std::error_code &ec, const frame_filter *filter = nullptr,
                    size_t cap = default_tag_cap);

// The same for a path: opened read-only (without blocking on a FIFO or a
// device), closed before the call returns; ec is the errno of open as well.
file_tags read_tags(const char *path, std::vector<unsigned char> &scratch, std::error_code &ec,
                    const frame_filter *filter = nullptr, size_t cap = default_tag_cap);

file_tags read_tags(const char *path, std::error_code &ec, const frame_filter *filter = nullptr,
                    size_t cap = default_tag_cap);

// Every frame of the ID3v2 tags that read_tags read into `scratch` (all of
// a row), by the complete frame reader (reader.hpp); tags cut at the cap
// say so (tag_info::capped), and the cap is the budget of the bytes their
// frames inflate to.  ec as read_id3v2's.
std::vector<id3v2_tag> read_id3v2(const tag_bytes &tags, const std::vector<unsigned char> &scratch,
                           std::error_code &ec, read_options options = {});

// ---- What a folder walk takes, and why a tag is unreadable ----------------------

// Whether a file name (its last component) ends in an audio ending, in any
// case: "song.MP3" does, ".mp3" and "song.mp3.part" do not.  The endings are
// those of the audio files a folder walk takes (zorid3-dump's and the Python
// package's).
bool audio_name(std::string_view name) noexcept;

// The tag that a walk over `bytes` (frame_walk, after next_tag() gave
// false) could not read, as a tag of the row with no frames and the finding
// that says why: a damaged header that starts the bytes ("ID3" and no
// header: a tag of 10 bytes, or fewer when the bytes end inside it, cut
// short).  A compressed ID3v2.2 tag and a version no reader knows are tags
// the walk gives itself, with no frames.  nullopt when the walk ended at no
// such tag.
std::optional<tag_info> unread_tag(const frame_walk &walk, byte_view bytes);

// Why the tag that starts `v2` cannot be read at all, when the walk's error
// `ec` (ENOTSUP) comes from its header: "a compressed ID3v2.2 tag, which no
// reader can read" or "unknown version 2.5.0"; empty for other errors.
std::string unreadable_reason(byte_view v2, std::error_code ec);

}  // namespace zorid3

#endif  // ZORID3_FILE_HPP
