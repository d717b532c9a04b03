// zorid3/file.hpp: reading the tags of a file.
// Part of the header-only C++ layer of zorid3tag (zorid3tag.hpp includes every
// header of this folder).
#ifndef ZORID3_FILE_HPP
#define ZORID3_FILE_HPP

#include "../zorid3tag.h"
#include "records.hpp"

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace zorid3 {

// ---- Reading a file ------------------------------------------------------------

struct file_tags {
    uint64_t size = 0;              // the file's size
    parse_result id3v2;             // the parse of the file's first bytes (EBADMSG when no tag starts it)
    size_t id3v2_bytes = 0;         // bytes handed to that parse
    bool id3v2_truncated = false;   // the announced length reaches past the end of the file
    bool id3v1_read = false;        // the file has 128 bytes or more, so the last 128 were parsed
    parse_result id3v1;             // the parse of the last 128 bytes (EBADMSG when no "TAG")
};

namespace detail {

constexpr size_t head_bytes = 14;  // enough for zorid3_tag_query on an ID3v2 header
constexpr size_t id3v1_bytes = 128;

// 64-bit file offsets whatever _FILE_OFFSET_BITS says: the ID3v1 block of a
// file above 2 GiB lies beyond a 32-bit off_t.
#if defined(__GLIBC__) && defined(_LARGEFILE64_SOURCE)
using file_offset = off64_t;
using file_stat = struct stat64;
inline int open_file(const char *path) noexcept { return ::open64(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); }
inline int stat_file(int fd, file_stat *st) noexcept { return ::fstat64(fd, st); }
inline ssize_t read_at(int fd, void *buf, size_t n, file_offset at) noexcept { return ::pread64(fd, buf, n, at); }
#else
using file_offset = off_t;
using file_stat = struct stat;
static_assert(sizeof(off_t) >= 8, "zorid3tag.hpp needs 64-bit file offsets: build with -D_FILE_OFFSET_BITS=64");
inline int open_file(const char *path) noexcept { return ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); }
inline int stat_file(int fd, file_stat *st) noexcept { return ::fstat(fd, st); }
inline ssize_t read_at(int fd, void *buf, size_t n, file_offset at) noexcept { return ::pread(fd, buf, n, at); }
#endif

// Reads exactly n bytes at `at`; 0, errno, or EIO when the file ends first.
inline int read_exact(int fd, unsigned char *buf, size_t n, uint64_t at) noexcept {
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

class fd_closer {
public:
    explicit fd_closer(int fd) noexcept : fd_(fd) {}
    fd_closer(const fd_closer &) = delete;
    fd_closer &operator=(const fd_closer &) = delete;
    ~fd_closer() {
        if (fd_ >= 0) ::close(fd_);
    }

private:
    int fd_;
};

}  // namespace detail

// Reads the tags of an open regular file: the first 14 bytes, the ID3v2
// tag's length from zorid3_tag_query, just the tag (no more than the file
// holds) and the last 128 bytes.  The scratch buffer holds the ID3v2 bytes
// and is only ever grown, so a scan of many files allocates no buffer once it
// is large enough.  ec: the errno of fstat or pread; EISDIR for a folder,
// EINVAL for any other file that is not regular, EIO when the file shrank
// under the read.  The descriptor stays open.
inline file_tags read_tags(int fd, std::vector<unsigned char> &scratch, std::error_code &ec,
                           const frame_filter *filter = nullptr) {
    file_tags out;
    ec.clear();
    detail::file_stat st{};
    if (detail::stat_file(fd, &st) != 0) {
        ec = std::error_code(errno, std::generic_category());
        return out;
    }
    if (!S_ISREG(st.st_mode)) {
        ec = std::error_code(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, std::generic_category());
        return out;
    }
    out.size = st.st_size > 0 ? uint64_t(st.st_size) : 0;

    const size_t head = out.size < detail::head_bytes ? size_t(out.size) : detail::head_bytes;
    if (scratch.size() < detail::head_bytes) scratch.resize(detail::head_bytes);
    if (const int err = detail::read_exact(fd, scratch.data(), head, 0)) {
        ec = std::error_code(err, std::generic_category());
        return out;
    }
    size_t have = head;
    const int announced = zorid3_tag_query(scratch.data(), head);
    if (announced > 0) {
        out.id3v2_truncated = uint64_t(announced) > out.size;
        const size_t want = out.id3v2_truncated ? size_t(out.size) : size_t(announced);
        if (want > have) {
            if (scratch.size() < want) scratch.resize(want);
            if (const int err = detail::read_exact(fd, scratch.data() + have, want - have, have)) {
                ec = std::error_code(err, std::generic_category());
                return out;
            }
            have = want;
        }
    }
    out.id3v2_bytes = have;
    out.id3v2 = parse(scratch.data(), have, filter);

    if (out.size >= detail::id3v1_bytes) {
        std::array<unsigned char, detail::id3v1_bytes> block{};
        if (const int err = detail::read_exact(fd, block.data(), block.size(), out.size - block.size())) {
            ec = std::error_code(err, std::generic_category());
            return out;
        }
        out.id3v1_read = true;
        out.id3v1 = parse(block.data(), block.size(), nullptr);
    }
    return out;
}

inline file_tags read_tags(int fd, std::error_code &ec, const frame_filter *filter = nullptr) {
    std::vector<unsigned char> scratch;
    return read_tags(fd, scratch, ec, filter);
}

// The same for a path: opened read-only (without blocking on a FIFO or a
// device), closed before the call returns; ec is the errno of open as well.
inline file_tags read_tags(const char *path, std::vector<unsigned char> &scratch, std::error_code &ec,
                           const frame_filter *filter = nullptr) {
    const int fd = detail::open_file(path);
    if (fd < 0) {
        ec = std::error_code(errno, std::generic_category());
        return file_tags();
    }
    const detail::fd_closer closer(fd);
    return read_tags(fd, scratch, ec, filter);
}

inline file_tags read_tags(const char *path, std::error_code &ec, const frame_filter *filter = nullptr) {
    std::vector<unsigned char> scratch;
    return read_tags(path, scratch, ec, filter);
}

}  // namespace zorid3

#endif  // ZORID3_FILE_HPP
