// file_io.hpp: what file.cpp and records.cpp share of reading a file's
// start.  Not installed.
#ifndef ZORID3_SRC_FILE_IO_HPP
#define ZORID3_SRC_FILE_IO_HPP

#include "zorid3/file.hpp"

namespace zorid3 {
namespace detail {

constexpr size_t head_bytes = 14;  // enough for zorid3_tag_query on an ID3v2 header
constexpr unsigned followed_headers = 16;  // tags past the cap whose headers alone are read, at most
constexpr size_t id3v1_bytes = 128;

// Reads exactly n bytes at `at`; 0, errno, or EIO when the file ends first.
int read_exact(int fd, unsigned char *buf, size_t n, uint64_t at) noexcept;

// Grows the scratch to hold `n` bytes of the file's start and reads the
// ones it lacks; 0 or the errno of the read (EIO when the file ends first).
int hold_bytes(int fd, std::vector<unsigned char> &scratch, tag_bytes &out, size_t n);

}  // namespace detail
}  // namespace zorid3

#endif  // ZORID3_SRC_FILE_IO_HPP
