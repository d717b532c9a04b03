// zorid3/bytes.hpp: byte views, frame identifiers and frame filters.
// Part of the C++ layer of zorid3tag (zorid3tag.hpp includes every header of
// this folder).
#ifndef ZORID3_BYTES_HPP
#define ZORID3_BYTES_HPP

#include "zorid3/config.hpp"
#include "zorid3/tables.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace zorid3 {

// ---- Bytes -------------------------------------------------------------------

// A non-owning view of bytes.  Element access is unchecked, as for a span;
// subview clamps, so it never reaches past the end.
class byte_view {
public:
    constexpr byte_view() noexcept = default;
    constexpr byte_view(const unsigned char *data, size_t size) noexcept : data_(data), size_(size) {}
#if ZORID3_HAS_SPAN
    constexpr byte_view(std::span<const unsigned char> s) noexcept : data_(s.data()), size_(s.size()) {}
    // Explicit: a span also builds itself from a byte_view (a contiguous range),
    // and one way is enough for -Wconversion.
    constexpr explicit operator std::span<const unsigned char>() const noexcept { return {data_, size_}; }
#endif
    constexpr const unsigned char *data() const noexcept { return data_; }
    constexpr size_t size() const noexcept { return size_; }
    constexpr bool empty() const noexcept { return size_ == 0; }
    constexpr const unsigned char *begin() const noexcept { return data_; }
    constexpr const unsigned char *end() const noexcept { return data_ + size_; }
    constexpr unsigned char operator[](size_t i) const noexcept { return data_[i]; }
    // The bytes from `offset` on, at most `count` of them; empty past the end.
    constexpr byte_view subview(size_t offset, size_t count = size_t(-1)) const noexcept {
        if (offset > size_) offset = size_;
        const size_t rest = size_ - offset;
        return byte_view(data_ + offset, count < rest ? count : rest);
    }

private:
    const unsigned char *data_ = nullptr;
    size_t size_ = 0;
};

// ---- Frame identifiers ---------------------------------------------------------

class frame_id {
public:
    constexpr frame_id() noexcept = default;
    constexpr explicit frame_id(uint32_t packed) noexcept : v_(packed) {}
    // frame_id("TIT2"): four characters packed big-endian, as id3_frame.id
    // holds them; frame_id("CRM"): an ID3v2.2 identifier, in the low 24 bits.
    ZORID3_CONSTEVAL frame_id(const char (&letters)[5]) noexcept : v_(tables::id(letters)) {}
    ZORID3_CONSTEVAL frame_id(const char (&letters)[4]) noexcept : v_(tables::id(letters)) {}
    // The same from a string known at run time: three or four characters
    // (any other length gives frame_id(), which is no identifier).
    constexpr explicit frame_id(std::string_view letters) noexcept : v_(tables::pack_id(letters.data(), letters.size())) {}
    constexpr uint32_t value() const noexcept { return v_; }
    // An ID3v2.2 identifier: three characters in the low 24 bits.
    constexpr bool three_characters() const noexcept { return v_ != 0 && v_ <= 0xFFFFFFu && (v_ >> 16) != 0; }
    // The characters, zero-terminated: four, or three for an ID3v2.2
    // identifier; a byte outside 0x20..0x7E shows as '?'.
    std::array<char, 5> chars() const noexcept;
    std::string str() const;

    friend constexpr bool operator==(frame_id a, frame_id b) noexcept { return a.v_ == b.v_; }
    friend constexpr bool operator!=(frame_id a, frame_id b) noexcept { return a.v_ != b.v_; }
    friend constexpr bool operator==(frame_id a, uint32_t b) noexcept { return a.v_ == b; }
    friend constexpr bool operator!=(frame_id a, uint32_t b) noexcept { return a.v_ != b; }
    friend constexpr bool operator==(uint32_t a, frame_id b) noexcept { return a == b.v_; }
    friend constexpr bool operator!=(uint32_t a, frame_id b) noexcept { return a != b.v_; }
    friend constexpr bool operator<(frame_id a, frame_id b) noexcept { return a.v_ < b.v_; }

private:
    uint32_t v_ = 0;
};

static_assert(frame_id("TIT2").value() == (uint32_t('T') << 24 | uint32_t('I') << 16 | uint32_t('T') << 8 | '2'),
              "identifiers pack their letters big-endian");
static_assert(frame_id("TT2").value() == (uint32_t('T') << 16 | uint32_t('T') << 8 | '2'),
              "ID3v2.2 identifiers fill the low 24 bits");

std::string to_string(frame_id id);

// A filter for the parse: a zero-terminated array of identifiers.  Empty, it
// keeps no frame (the C filter { 0 }); pass a null filter to keep every one.
class frame_filter {
public:
    frame_filter();
    frame_filter(std::initializer_list<frame_id> ids);
    // Adds an identifier; 0 (which would end the array) and repeats are ignored.
    void add(frame_id id);
    bool holds(frame_id id) const noexcept;
    size_t size() const noexcept { return ids_.size() - 1; }
    const uint32_t *get() const noexcept { return ids_.data(); }

private:
    std::vector<uint32_t> ids_;  // the identifiers, then 0
};

// ---- Numbers in bytes ------------------------------------------------------------

// Whether `count` bytes from `offset` lie within the view.
constexpr bool fits(byte_view v, size_t offset, size_t count) noexcept {
    return offset <= v.size() && count <= v.size() - offset;
}
// An unsigned number of `count` bytes (1 to 4) at `offset`, big- or
// little-endian; 0 when the bytes do not fit (check with fits() first where 0
// is a valid value).
constexpr uint32_t be_at(byte_view v, size_t offset, size_t count) noexcept {
    if (count > 4 || !fits(v, offset, count)) return 0;
    uint32_t n = 0;
    for (size_t i = 0; i < count; ++i) n = n << 8 | v[offset + i];
    return n;
}
constexpr uint32_t le_at(byte_view v, size_t offset, size_t count) noexcept {
    if (count > 4 || !fits(v, offset, count)) return 0;
    uint32_t n = 0;
    for (size_t i = count; i > 0; --i) n = n << 8 | v[offset + i - 1];
    return n;
}
// Whether the bytes at `offset` spell `text` (without its terminating zero).
template <size_t N>
constexpr bool spells(byte_view v, size_t offset, const char (&text)[N]) noexcept {
    if (!fits(v, offset, N - 1)) return false;
    for (size_t i = 0; i + 1 < N; ++i)
        if (v[offset + i] != uint8_t(text[i])) return false;
    return true;
}

}  // namespace zorid3

#endif  // ZORID3_BYTES_HPP
