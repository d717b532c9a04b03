// zorid3tag.hpp: a header-only C++ layer over the C interface of zorid3tag.
//
// It gives C++ callers owned tags that release themselves, frames in file
// order, typed access to their fields, text decoded to UTF-8 by the rules
// below, and a reader for the tags of a file.  Everything here is inline:
// it adds no symbol to libzorid3tag, and a program that uses it links the
// library as a C program does.  It compiles as C++17 and C++20, with or
// without exceptions and RTTI, throws nothing itself (allocation failure is
// left to the standard library: with -fno-exceptions it ends the process),
// and keeps no global or static mutable state.  Errors are std::error_code
// values in std::generic_category(): the negated result of the C call.
//
// Text rules (decode_values, and everything built on it):
// - Every value decodes to valid UTF-8; no frame or value is dropped or emptied because of bad text.
// - Values end at a terminator (a zero byte; a zero unit aligned to the value's start for UTF-16).
// - A terminator at the very end of the text opens no empty value; an empty text has no value.
// - ID3v2.0 to 2.3: once a terminator has ended a value and only zero bytes follow, they are padding.
// - ID3v2.4: every terminator ends a value, so two in a row hold an empty value between them.
// - ISO-8859-1 (encoding 0, and any encoding byte above 3): each byte is its code point.
// - UTF-8: each maximal ill-formed subsequence becomes one U+FFFD; overlong forms and encoded surrogates are ill-formed.
// - UTF-16: a byte order mark at the start of a value sets that value's order and is not text, in either encoding.
// - UTF-16: a value without a mark takes the order of the frame's first value that has one.
// - UTF-16 (encoding 1) with no mark in any value: the order is guessed from where the zero bytes of the units fall (Latin text); undecided is big-endian.
// - UTF-16BE (encoding 2) with no mark in any value: big-endian.
// - UTF-16: a surrogate pair is one character; a lone surrogate becomes U+FFFD; an odd trailing byte is dropped.
// - ID3v1 (major 1): ISO-8859-1, the field ends at its first zero byte, trailing spaces are trimmed; always one value.
// - TXXX: its first value is the description, the rest are its values.
// Frame rules (frame::text):
// - ID3v2.3 frames flagged compressed (0x0080) or encrypted (0x0040) give no text: their stored bytes
//   are not text (frame::stored, frame::content_offset, decode_text_data for the inflated data).
// - The bytes the frame flags put before the data (ID3v2.3 group identifier 0x0020; ID3v2.4 group
//   identifier 0x0040 and data length indicator 0x0001) are not text: the encoding byte follows them.
//
// Where these rules read a file differently from mutagen, and why (no file of the test corpora is
// read differently; tests/test_corpus_text.cpp names any that would be):
// - UTF-16 without a mark: mutagen reads it little-endian.  Here a value of a list takes the order of
//   the frame's marked value (as the writers of such lists meant, and as TagLib reads it), and a frame
//   with no mark at all is read in the order its text shows, so big-endian writers are read right.
// - A mark in a UTF-16BE (encoding 2) value: mutagen keeps it as U+FEFF (or U+FFFE and swapped text);
//   here it is a mark, never text.
// - Ill-formed UTF-8, lone surrogates: mutagen drops the whole frame; here the bad part becomes U+FFFD.
// - An odd trailing UTF-16 byte: mutagen adds a zero byte to it and keeps a character; here it is dropped,
//   as it is half a unit.
// - ID3v2.3 and ID3v2.4 group identifiers: mutagen reads the group byte as the encoding byte (and the
//   text behind it garbled, or drops the frame); here the group byte is passed over.  (The ID3v2.4
//   data length indicator both pass over.)
// - ID3v1: mutagen also strips leading white space; here only trailing spaces go, as the field is
//   left-aligned and a leading space is part of the text.
#ifndef ZORID3TAG_HPP
#define ZORID3TAG_HPP

#include "zorid3tag.h"

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#if __cplusplus >= 202002L && defined(__has_include)
#if __has_include(<span>)
#include <span>
#define ZORID3_HAS_SPAN 1
#endif
#endif
#ifndef ZORID3_HAS_SPAN
#define ZORID3_HAS_SPAN 0
#endif

#if defined(__cpp_consteval) && __cpp_consteval >= 201811L
#define ZORID3_CONSTEVAL consteval
#else
#define ZORID3_CONSTEVAL constexpr
#endif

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
    // frame_id("TIT2"): four characters packed big-endian, as id3_frame.id holds them.
    ZORID3_CONSTEVAL frame_id(const char (&letters)[5]) noexcept
        : v_(uint32_t(uint8_t(letters[0])) << 24 | uint32_t(uint8_t(letters[1])) << 16 |
             uint32_t(uint8_t(letters[2])) << 8 | uint32_t(uint8_t(letters[3]))) {}
    // frame_id("CRM"): an ID3v2.2 identifier, in the low 24 bits.
    ZORID3_CONSTEVAL frame_id(const char (&letters)[4]) noexcept
        : v_(uint32_t(uint8_t(letters[0])) << 16 | uint32_t(uint8_t(letters[1])) << 8 |
             uint32_t(uint8_t(letters[2]))) {}
    constexpr uint32_t value() const noexcept { return v_; }
    // The four characters, zero-terminated; a byte outside 0x20..0x7E shows as '?'.
    std::array<char, 5> chars() const noexcept {
        std::array<char, 5> c{};
        for (int i = 0; i < 4; ++i) {
            const uint32_t b = (v_ >> (24 - 8 * i)) & 0xFFu;
            c[size_t(i)] = (b >= 0x20 && b <= 0x7E) ? char(b) : '?';
        }
        return c;
    }
    std::string str() const { return std::string(chars().data(), 4); }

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

inline std::string to_string(frame_id id) { return id.str(); }

// A filter for the parse: a zero-terminated array of identifiers.  Empty, it
// keeps no frame (the C filter { 0 }); pass a null filter to keep every one.
class frame_filter {
public:
    frame_filter() = default;
    frame_filter(std::initializer_list<frame_id> ids) {
        ids_.reserve(ids.size() + 1);
        for (frame_id id : ids) {
            if (id.value() != 0 && !holds(id)) ids_.insert(ids_.end() - 1, id.value());
        }
    }
    // Adds an identifier; 0 (which would end the array) and repeats are ignored.
    void add(frame_id id) {
        if (id.value() != 0 && !holds(id)) ids_.insert(ids_.end() - 1, id.value());
    }
    bool holds(frame_id id) const noexcept {
        for (size_t i = 0; i + 1 < ids_.size(); ++i) {
            if (ids_[i] == id.value()) return true;
        }
        return false;
    }
    size_t size() const noexcept { return ids_.size() - 1; }
    const uint32_t *get() const noexcept { return ids_.data(); }

private:
    std::vector<uint32_t> ids_{0};
};

// ---- Text decoding -------------------------------------------------------------

namespace detail {

constexpr uint32_t replacement = 0xFFFD;
constexpr unsigned major_id3v1 = 1;

constexpr size_t utf8_length(uint32_t c) noexcept { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

inline char *put_utf8(char *p, uint32_t c) noexcept {
    if (c < 0x80) {
        *p++ = char(c);
    } else if (c < 0x800) {
        *p++ = char(0xC0 | (c >> 6));
        *p++ = char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *p++ = char(0xE0 | (c >> 12));
        *p++ = char(0x80 | ((c >> 6) & 0x3F));
        *p++ = char(0x80 | (c & 0x3F));
    } else {
        *p++ = char(0xF0 | (c >> 18));
        *p++ = char(0x80 | ((c >> 12) & 0x3F));
        *p++ = char(0x80 | ((c >> 6) & 0x3F));
        *p++ = char(0x80 | (c & 0x3F));
    }
    return p;
}

// Whether every byte is below 0x80: eight at a time, the last bytes in one
// load that overlaps the ones before.
inline bool ascii(const unsigned char *p, size_t n) noexcept {
    constexpr uint64_t high8 = 0x8080808080808080u;
    if (n >= 8) {
        uint64_t any = 0;
        uint64_t w;
        for (size_t i = 0; i + 8 <= n; i += 8) {
            std::memcpy(&w, p + i, 8);
            any |= w;
        }
        std::memcpy(&w, p + n - 8, 8);
        return ((any | w) & high8) == 0;
    }
    if (n >= 4) {
        uint32_t a;
        uint32_t z;
        std::memcpy(&a, p, 4);
        std::memcpy(&z, p + n - 4, 4);
        return ((a | z) & uint32_t(high8)) == 0;
    }
    unsigned char any = 0;
    for (size_t i = 0; i < n; ++i) any |= p[i];
    return any < 0x80;
}

// Each decoder replaces the contents of `out`, so a string that is reused
// keeps its capacity.
inline void latin1(std::string &out, byte_view b) {
    if (ascii(b.data(), b.size())) {
        out.assign(reinterpret_cast<const char *>(b.data()), b.size());
        return;
    }
    size_t high = 0;
    for (unsigned char c : b) high += size_t(c >> 7);
    out.resize(b.size() + high);
    char *p = &out[0];
    for (unsigned char c : b) p = put_utf8(p, c);
}

// The well-formed UTF-8 sequences by lead byte: how many continuation bytes
// follow and the range the first of them must lie in (the later ones lie in
// 0x80..0xBF).  The ranges leave out overlong forms, encoded surrogates and
// code points above U+10FFFF.
struct utf8_lead {
    uint8_t follow;  // continuation bytes; 0 for a byte that starts no sequence
    uint8_t lo;
    uint8_t hi;
};

constexpr utf8_lead utf8_lead_of(unsigned char b) noexcept {
    if (b >= 0xC2 && b <= 0xDF) return {1, 0x80, 0xBF};
    if (b == 0xE0) return {2, 0xA0, 0xBF};
    if (b == 0xED) return {2, 0x80, 0x9F};
    if (b >= 0xE1 && b <= 0xEF) return {2, 0x80, 0xBF};
    if (b == 0xF0) return {3, 0x90, 0xBF};
    if (b == 0xF4) return {3, 0x80, 0x8F};
    if (b >= 0xF1 && b <= 0xF3) return {3, 0x80, 0xBF};
    return {0, 0, 0};
}

static_assert(utf8_lead_of(0xC0).follow == 0 && utf8_lead_of(0xC1).follow == 0, "C0 and C1 only start overlong forms");
static_assert(utf8_lead_of(0xE0).lo == 0xA0, "E0 80..9F would be overlong");
static_assert(utf8_lead_of(0xED).hi == 0x9F, "ED A0..BF would encode a surrogate");
static_assert(utf8_lead_of(0xF4).hi == 0x8F && utf8_lead_of(0xF5).follow == 0, "nothing above U+10FFFF");

}  // namespace detail

// The length of the well-formed UTF-8 sequence that starts at b[i], 0 when the
// bytes there start none (ill-formed, or cut short by the end).  For callers
// that check text of their own (file names, say) by the rules the decoder uses.
constexpr size_t utf8_sequence(byte_view b, size_t i) noexcept {
    if (i >= b.size()) return 0;
    if (b[i] < 0x80) return 1;
    const detail::utf8_lead lead = detail::utf8_lead_of(b[i]);
    if (lead.follow == 0 || b.size() - i <= lead.follow) return 0;
    if (b[i + 1] < lead.lo || b[i + 1] > lead.hi) return 0;
    for (size_t k = 2; k <= lead.follow; ++k) {
        if (b[i + k] < 0x80 || b[i + k] > 0xBF) return 0;
    }
    return size_t(lead.follow) + 1;
}

// The text of an ID3v1 field as its readers take it: up to its first zero
// byte, trailing spaces trimmed.  decode_values reads these bytes as
// ISO-8859-1; a caller that knows the collection's code page converts them.
constexpr byte_view id3v1_text(byte_view field) noexcept {
    size_t n = 0;
    while (n < field.size() && field[n] != 0) ++n;
    while (n > 0 && field[n - 1] == ' ') --n;
    return field.subview(0, n);
}

namespace detail {

// UTF-8 with each maximal ill-formed subsequence replaced by U+FFFD.
inline void utf8(std::string &out, byte_view b) {
    static constexpr char fffd[] = "\xEF\xBF\xBD";
    const auto *text = reinterpret_cast<const char *>(b.data());
    const size_t n = b.size();
    if (ascii(b.data(), n)) {
        out.assign(text, n);
        return;
    }
    out.clear();
    size_t run = 0;  // start of the well-formed bytes not yet copied
    size_t i = 0;
    while (i < n) {
        const unsigned char c = b[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        const utf8_lead lead = utf8_lead_of(c);
        size_t j = i + 1;
        bool whole = lead.follow != 0;
        for (unsigned k = 0; whole && k < lead.follow; ++k, ++j) {
            const unsigned char lo = k == 0 ? lead.lo : 0x80;
            const unsigned char hi = k == 0 ? lead.hi : 0xBF;
            whole = j < n && b[j] >= lo && b[j] <= hi;
        }
        if (whole) {
            i = j;
            continue;
        }
        // The loop stopped one past the byte that broke the sequence (or past
        // the end): the ill-formed subsequence is every byte before that one.
        out.append(text + run, i - run);
        out.append(fffd, 3);
        i = lead.follow == 0 ? i + 1 : j - 1;
        if (i > n) i = n;
        run = i;
    }
    out.append(text + run, n - run);
}

enum class order : uint8_t { none, big, little };

inline order mark_of(byte_view v) noexcept {
    if (v.size() >= 2 && v[0] == 0xFE && v[1] == 0xFF) return order::big;
    if (v.size() >= 2 && v[0] == 0xFF && v[1] == 0xFE) return order::little;
    return order::none;
}

// The code points of UTF-16 units in the given order: a surrogate pair is
// one, a lone surrogate U+FFFD, an odd trailing byte nothing.
template <typename Emit>
void utf16_walk(byte_view b, bool big, Emit &&emit) {
    const size_t units = b.size() / 2;
    const unsigned char *p = b.data();
    auto unit = [p, big](size_t k) -> uint32_t {
        const uint32_t x = p[2 * k];
        const uint32_t y = p[2 * k + 1];
        return big ? (x << 8 | y) : (y << 8 | x);
    };
    for (size_t k = 0; k < units; ++k) {
        const uint32_t u = unit(k);
        if (u < 0xD800 || u > 0xDFFF) {
            emit(u);
        } else if (u <= 0xDBFF && k + 1 < units && unit(k + 1) >= 0xDC00 && unit(k + 1) <= 0xDFFF) {
            emit(0x10000 + ((u - 0xD800) << 10) + (unit(k + 1) - 0xDC00));
            ++k;
        } else {
            emit(replacement);
        }
    }
}

inline void utf16(std::string &out, byte_view b, bool big) {
    // Latin text below U+0080: one byte a unit.
    const size_t units = b.size() / 2;
    if (units == 0) {
        out.clear();
        return;
    }
    const unsigned char *p0 = b.data() + (big ? 1 : 0);  // the low byte of each unit
    const unsigned char *p1 = b.data() + (big ? 0 : 1);  // the high byte
    unsigned char low = 0;
    unsigned char high = 0;
    for (size_t k = 0; k < units; ++k) {
        low |= p0[2 * k];
        high |= p1[2 * k];
    }
    if (high == 0 && low < 0x80) {
        out.resize(units);
        char *q = &out[0];
        for (size_t k = 0; k < units; ++k) q[k] = char(p0[2 * k]);
        return;
    }
    size_t n = 0;
    utf16_walk(b, big, [&n](uint32_t c) { n += utf8_length(c); });
    out.resize(n);
    char *p = &out[0];
    utf16_walk(b, big, [&p](uint32_t c) { p = put_utf8(p, c); });
}

// One UTF-16 value from `start` (at or behind the value's mark) up to the
// next zero unit aligned to it, into `out`; returns the offset of that unit,
// or the text's size when there is none.  Latin text below U+0080 is
// written as it is read, four units at a time where the host is
// little-endian; anything else goes to utf16() once the value's end is known.
template <bool Big>
size_t utf16_value(std::string &out, byte_view text, size_t start) {
    const size_t n = text.size();
    const unsigned char *p = text.data();
    out.resize((n - start) / 2);
    char *q = &out[0];
    size_t i = 0;
    size_t k = start;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    constexpr uint64_t lanes_low = 0x0001000100010001u;
    constexpr uint64_t lanes_top = 0x8000800080008000u;
    constexpr uint64_t not_latin = 0xFF80FF80FF80FF80u;
    for (; k + 8 <= n; k += 8, i += 4) {
        uint64_t w;
        std::memcpy(&w, p + k, 8);
        if (Big) w = ((w & 0x00FF00FF00FF00FFu) << 8) | ((w >> 8) & 0x00FF00FF00FF00FFu);
        // Four units, each in 1..0x7F: no zero unit and nothing above.
        if (((w - lanes_low) & ~w & lanes_top) != 0 || (w & not_latin) != 0) break;
        // The low byte of each unit, packed into four bytes.
        w = (w | (w >> 8)) & 0x0000FFFF0000FFFFu;
        const auto four = uint32_t(w | (w >> 16));
        std::memcpy(q + i, &four, 4);
    }
#endif
    for (; k + 1 < n; k += 2) {
        const uint32_t u = Big ? (uint32_t(p[k]) << 8 | p[k + 1]) : (uint32_t(p[k + 1]) << 8 | p[k]);
        if (u == 0) {
            out.resize(i);
            return k;
        }
        if (u >= 0x80) break;
        q[i++] = char(u);
    }
    if (k + 1 >= n) {
        out.resize(i);
        return n;
    }
    size_t end = n;
    for (; k + 1 < n; k += 2) {
        if (p[k] == 0 && p[k + 1] == 0) {
            end = k;
            break;
        }
    }
    utf16(out, text.subview(start, end - start), Big);
    return end;
}

// Where a value lies in the text, its terminator left out.
struct piece {
    size_t at;
    size_t size;
};

// Where the text ends for the splitting: with padding, the zero bytes behind
// the last other byte are padding, so no value starts among them.
inline size_t used_size(byte_view text, bool padding) noexcept {
    size_t used = text.size();
    if (padding) {
        while (used > 0 && text[used - 1] == 0) --used;
    }
    return used;
}

template <typename Sink>
void split(byte_view text, size_t unit, bool padding, Sink &&sink) {
    const size_t n = text.size();
    const size_t used = used_size(text, padding);
    size_t pos = 0;
    while (pos < n) {
        size_t end = n;
        if (unit == 1) {
            const void *z = std::memchr(text.data() + pos, 0, n - pos);
            if (z != nullptr) end = size_t(static_cast<const unsigned char *>(z) - text.data());
        } else {
            for (size_t k = pos; k + 1 < n; k += 2) {
                if (text[k] == 0 && text[k + 1] == 0) {
                    end = k;
                    break;
                }
            }
        }
        sink(piece{pos, end - pos});
        if (end == n) break;
        pos = end + unit;
        if (padding && pos >= used) break;
    }
}

// Decodes each value of a text into the string next() hands out, in order.
template <typename Next>
void decode_each(uint32_t encoding, byte_view payload, unsigned major, Next &&next) {
    if (major == major_id3v1) {
        latin1(next(), id3v1_text(payload));
        return;
    }
    const bool padding = major < 4;
    if (encoding != ID3_ENC_UTF16 && encoding != ID3_ENC_UTF16BE) {
        const bool as_utf8 = encoding == ID3_ENC_UTF8;
        split(payload, 1, padding, [&](piece p) {
            const byte_view v = payload.subview(p.at, p.size);
            if (as_utf8) {
                utf8(next(), v);
            } else {
                latin1(next(), v);
            }
        });
        return;
    }

    const order first = mark_of(payload);
    if (first != order::none) {
        // The first value has a mark, so it gives the order of every value
        // without one: each value is decoded as it is found.  (A mark is
        // never a zero unit, so a value starts with one exactly when the
        // text at its start does.)
        const size_t n = payload.size();
        const size_t used = used_size(payload, padding);
        size_t pos = 0;
        while (pos < n) {
            order o = mark_of(payload.subview(pos));
            const size_t start = o != order::none ? pos + 2 : pos;
            if (o == order::none) o = first;
            const size_t end = o == order::big ? utf16_value<true>(next(), payload, start)
                                               : utf16_value<false>(next(), payload, start);
            if (end == n) break;
            pos = end + 2;
            if (padding && pos >= used) break;
        }
        return;
    }

    // UTF-16 with no mark on the first value: split first (a zero unit is a
    // terminator in either order), then settle the order of the values
    // without a mark.
    std::array<piece, 8> few;  // only the first `count` are read, each written first
    std::vector<piece> many;
    size_t count = 0;
    split(payload, 2, padding, [&](piece p) {
        if (count < few.size()) {
            few[count] = p;
        } else {
            if (many.empty()) many.assign(few.begin(), few.end());
            many.push_back(p);
        }
        ++count;
    });
    const piece *pieces = many.empty() ? few.data() : many.data();

    order frame_order = order::none;
    for (size_t i = 0; i < count && frame_order == order::none; ++i) {
        frame_order = mark_of(payload.subview(pieces[i].at, pieces[i].size));
    }
    if (frame_order == order::none && encoding == ID3_ENC_UTF16BE) frame_order = order::big;
    if (frame_order == order::none) {
        // No mark anywhere: Latin text has a zero byte in each unit, first in
        // big-endian, second in little-endian.
        size_t big = 0;
        size_t little = 0;
        for (size_t i = 0; i < count; ++i) {
            const byte_view v = payload.subview(pieces[i].at, pieces[i].size);
            for (size_t k = 0; k + 1 < v.size(); k += 2) {
                big += v[k] == 0 && v[k + 1] != 0 ? 1u : 0u;
                little += v[k] != 0 && v[k + 1] == 0 ? 1u : 0u;
            }
        }
        frame_order = little > big ? order::little : order::big;
    }
    for (size_t i = 0; i < count; ++i) {
        byte_view v = payload.subview(pieces[i].at, pieces[i].size);
        order o = mark_of(v);
        if (o != order::none) {
            v = v.subview(2);
        } else {
            o = frame_order;
        }
        utf16(next(), v, o == order::big);
    }
}

}  // namespace detail

// The values of a text (the bytes behind the encoding byte) as UTF-8, by the
// rules at the top of this header.  major: 1 for ID3v1, else the ID3v2 major
// version (0 to 4; 0 to 3 treat trailing zero bytes as padding).
// Into `out`, whose strings are reused (so a caller decoding many frames with
// one vector allocates only when a value outgrows its string).
inline void decode_values(uint32_t encoding, byte_view payload, unsigned major, std::vector<std::string> &out) {
    size_t n = 0;
    detail::decode_each(encoding, payload, major, [&out, &n]() -> std::string & {
        if (n == out.size()) out.emplace_back();
        return out[n++];
    });
    out.resize(n);
}

inline std::vector<std::string> decode_values(uint32_t encoding, byte_view payload, unsigned major) {
    std::vector<std::string> out;
    decode_values(encoding, payload, major, out);
    return out;
}

struct text {
    uint32_t encoding = 0;            // the encoding byte as stored
    byte_view raw;                    // the text as stored, behind the encoding byte
    bool user_defined = false;        // TXXX: `description` holds its first value
    std::string description;          // TXXX's description, UTF-8
    std::vector<std::string> values;  // UTF-8, always valid
};

// A text frame's values into `out`, reusing its strings; for TXXX the first
// value goes to `description`.
inline void decode_text(frame_id id, uint32_t encoding, byte_view payload, unsigned major, text &out) {
    out.encoding = encoding;
    out.raw = payload;
    out.user_defined = id == frame_id("TXXX");
    out.description.clear();
    size_t n = 0;
    bool first = true;
    detail::decode_each(encoding, payload, major, [&]() -> std::string & {
        if (first && out.user_defined) {
            first = false;
            return out.description;
        }
        if (n == out.values.size()) out.values.emplace_back();
        return out.values[n++];
    });
    out.values.resize(n);
}

inline text decode_text(frame_id id, uint32_t encoding, byte_view payload, unsigned major) {
    text t;
    decode_text(id, encoding, payload, major, t);
    return t;
}

// The same for frame data as in the file: the encoding byte, then the text
// (the data of an inflated compressed frame, for one).  Empty data has
// encoding 0 and no text.
inline text decode_text_data(frame_id id, byte_view frame_data, unsigned major) {
    const uint32_t encoding = frame_data.empty() ? 0 : frame_data[0];
    return decode_text(id, encoding, frame_data.subview(1), major);
}

// A string field's values, and the values joined; other fields give none.
inline std::vector<std::string> utf8_values(const id3_field &field, unsigned major = 4) {
    if (field.type != ID3_FIELD_STRING || field.string.data == nullptr) return {};
    return decode_values(field.string.encoding,
                         byte_view(reinterpret_cast<const unsigned char *>(field.string.data), field.string.length),
                         major);
}

inline std::string to_utf8(const id3_field &field, unsigned major = 4, std::string_view separator = " / ") {
    std::string out;
    bool first = true;
    for (const std::string &v : utf8_values(field, major)) {
        if (!first) out.append(separator.data(), separator.size());
        out += v;
        first = false;
    }
    return out;
}

// ---- Pictures --------------------------------------------------------------------

namespace detail {
constexpr std::array<const char *, 21> picture_types{
    "Other",
    "32x32 pixels 'file icon' (PNG only)",
    "Other file icon",
    "Cover (front)",
    "Cover (back)",
    "Leaflet page",
    "Media (e.g. label side of CD)",
    "Lead artist/lead performer/soloist",
    "Artist/performer",
    "Conductor",
    "Band/Orchestra",
    "Composer",
    "Lyricist/text writer",
    "Recording Location",
    "During recording",
    "During performance",
    "Movie/video screen capture",
    "A bright coloured fish",
    "Illustration",
    "Band/artist logotype",
    "Publisher/Studio logotype",
};
}  // namespace detail

// The name of an APIC picture type, null above 20.
inline const char *picture_type_name(uint32_t type) noexcept {
    return type < detail::picture_types.size() ? detail::picture_types[type] : nullptr;
}

struct picture {
    std::string_view mime;  // MIME type, or the three-letter image format of an ID3v2.2 PIC
    uint32_t type = 0;      // picture type byte
    byte_view data;         // the picture, no copy
    const char *type_name() const noexcept { return picture_type_name(type); }
};

// ---- Frames ------------------------------------------------------------------------

namespace detail {
// ID3v2.3 format flags.
constexpr uint32_t v23_compressed = 0x0080;
constexpr uint32_t v23_encrypted = 0x0040;
constexpr uint32_t v23_grouped = 0x0020;
// ID3v2.4 format flags.
constexpr uint32_t v24_grouped = 0x0040;
constexpr uint32_t v24_compressed = 0x0008;
constexpr uint32_t v24_encrypted = 0x0004;
constexpr uint32_t v24_data_length = 0x0001;
// Bytes the flags put before the frame data.
constexpr size_t decompressed_size_bytes = 4;
constexpr size_t method_bytes = 1;
constexpr size_t group_bytes = 1;
constexpr size_t data_length_bytes = 4;

constexpr uint32_t family_id3v1 = 1;

// The major version the text rules use: 1 for ID3v1, 2 for ID3v2.0 to 2.2
// (laid out alike), 3 and 4.
constexpr unsigned text_major(uint32_t version) noexcept {
    if ((version >> 16) == family_id3v1) return major_id3v1;
    const unsigned m = (version >> 8) & 0xFFu;
    return m < 2 ? 2u : m;
}
static_assert(text_major(0x00010000) == 1 && text_major(0x00020100) == 2 && text_major(0x00020300) == 3);

inline const id3_field *first_of(const id3_frame *f, uint32_t type) noexcept {
    for (const id3_field *d = f->fields; d != nullptr; d = d->next) {
        if (d->type == type) return d;
    }
    return nullptr;
}
}  // namespace detail

// A view of one frame of a tag; valid while the tag lives.
class frame {
public:
    frame(const id3_frame *f, uint32_t tag_version) noexcept : f_(f), version_(tag_version) {}
    const id3_frame *get() const noexcept { return f_; }
    frame_id id() const noexcept { return frame_id(f_->id); }
    uint32_t flags() const noexcept { return f_->flags; }
    uint32_t size() const noexcept { return f_->size; }
    const char *description() const noexcept { return zorid3_field_description(f_->id); }
    // The major version its text is read by: 1 for ID3v1, 2 for ID3v2.0 to 2.2, 3, 4.
    unsigned major() const noexcept { return detail::text_major(version_); }
    bool compressed() const noexcept {
        return (major() == 3 && (f_->flags & detail::v23_compressed)) ||
               (major() == 4 && (f_->flags & detail::v24_compressed));
    }
    bool encrypted() const noexcept {
        return (major() == 3 && (f_->flags & detail::v23_encrypted)) ||
               (major() == 4 && (f_->flags & detail::v24_encrypted));
    }
    // Bytes of stored() that the frame flags put before the frame's content:
    // ID3v2.3 decompressed size, encryption method, group; ID3v2.4 group,
    // encryption method, data length.
    size_t content_offset() const noexcept {
        const uint32_t fl = f_->flags;
        size_t n = 0;
        if (major() == 3) {
            if (fl & detail::v23_compressed) n += detail::decompressed_size_bytes;
            if (fl & detail::v23_encrypted) n += detail::method_bytes;
            if (fl & detail::v23_grouped) n += detail::group_bytes;
        } else if (major() == 4) {
            if (fl & detail::v24_grouped) n += detail::group_bytes;
            if (fl & detail::v24_encrypted) n += detail::method_bytes;
            if (fl & (detail::v24_data_length | detail::v24_compressed)) n += detail::data_length_bytes;
        }
        return n;
    }
    // The text of a frame with a string field (every one but APIC; for an
    // ID3v1 genre, its name); nullopt for other frames and for compressed or
    // encrypted ones.
    std::optional<zorid3::text> text() const {
        std::optional<zorid3::text> t;
        uint32_t encoding = 0;
        byte_view raw;
        if (text_bytes(encoding, raw)) {
            t.emplace();
            decode_text(id(), encoding, raw, major(), *t);
        }
        return t;
    }
    // The same into `out`, reusing its strings (for scans of many frames);
    // false, and `out` as it was, when text() would be nullopt.
    bool text(zorid3::text &out) const {
        uint32_t encoding = 0;
        byte_view raw;
        if (!text_bytes(encoding, raw)) return false;
        decode_text(id(), encoding, raw, major(), out);
        return true;
    }
    // An APIC (or ID3v2.2 PIC) frame's picture.
    std::optional<zorid3::picture> picture() const {
        if (id() != frame_id("APIC")) return std::nullopt;
        const id3_field *mime = f_->fields;
        const id3_field *type = mime != nullptr ? mime->next : nullptr;
        const id3_field *blob = type != nullptr ? type->next : nullptr;
        if (mime == nullptr || type == nullptr || blob == nullptr || mime->type != ID3_FIELD_STRING ||
            type->type != ID3_FIELD_UINT || blob->type != ID3_FIELD_BLOB)
            return std::nullopt;
        zorid3::picture p;
        p.mime = std::string_view(mime->string.data != nullptr ? mime->string.data : "", mime->string.length);
        p.type = type->number.value;
        p.data = byte_view(blob->blob.data, blob->blob.length);
        return p;
    }
    // The first number field (ID3v1 track and genre).
    std::optional<uint32_t> number() const {
        const id3_field *d = detail::first_of(f_, ID3_FIELD_UINT);
        if (d == nullptr) return std::nullopt;
        return d->number.value;
    }
    // A text frame's data as in the file: the encoding byte, then the payload
    // (for a compressed frame: its decompressed size and the zlib stream).
    // Empty for frames whose first field is not a string, and for APIC.
    std::vector<unsigned char> stored() const {
        std::vector<unsigned char> out;
        const id3_field *s = f_->fields;
        if (s == nullptr || s->type != ID3_FIELD_STRING || id() == frame_id("APIC")) return out;
        out.reserve(size_t(s->string.length) + 1);
        out.push_back(static_cast<unsigned char>(s->string.encoding));
        const auto *p = reinterpret_cast<const unsigned char *>(s->string.data);
        if (p != nullptr) out.insert(out.end(), p, p + s->string.length);
        return out;
    }

private:
    // The encoding byte and the text behind it, past the bytes the flags put
    // before the data; false when the frame has no text to decode.
    bool text_bytes(uint32_t &encoding, byte_view &raw) const noexcept {
        if (f_->id == frame_id("APIC").value() || (f_->flags != 0 && (compressed() || encrypted()))) return false;
        const id3_field *s = detail::first_of(f_, ID3_FIELD_STRING);
        if (s == nullptr || s->string.data == nullptr) return false;
        const byte_view payload(reinterpret_cast<const unsigned char *>(s->string.data), s->string.length);
        encoding = s->string.encoding;
        raw = payload;
        if (const size_t skip = f_->flags != 0 ? content_offset() : 0; skip > 0) {
            // stored() is the encoding field and then the payload: its byte
            // `skip` is payload[skip - 1].
            encoding = skip <= payload.size() ? payload[skip - 1] : 0;
            raw = payload.subview(skip);
        }
        return true;
    }

    const id3_frame *f_;
    uint32_t version_;
};

// ---- Tags ------------------------------------------------------------------------

struct tag_deleter {
    void operator()(zorid3_tag *t) const noexcept { zorid3_tag_free(t); }
};
using tag_ptr = std::unique_ptr<zorid3_tag, tag_deleter>;

// An owned tag: move-only, released with the library's zorid3_tag_free.
class tag {
public:
    tag() noexcept = default;
    explicit tag(zorid3_tag *owned) noexcept : p_(owned) {}
    explicit operator bool() const noexcept { return p_ != nullptr; }
    const zorid3_tag *get() const noexcept { return p_.get(); }
    zorid3_tag *release() noexcept { return p_.release(); }
    uint32_t version() const noexcept { return p_ ? p_->version : 0; }
    // 1 for ID3v1, else the ID3v2 major version (0 to 4).
    unsigned major() const noexcept {
        if (!p_) return 0;
        return is_id3v1() ? detail::major_id3v1 : (p_->version >> 8) & 0xFFu;
    }
    bool is_id3v1() const noexcept { return p_ && (p_->version >> 16) == detail::family_id3v1; }
    uint32_t flags() const noexcept { return p_ ? p_->flags : 0; }
    int32_t length() const noexcept { return p_ ? p_->length : 0; }
    bool unsynchronised() const noexcept { return p_ && !is_id3v1() && (p_->flags & unsync_flag) != 0; }

    // The frames in file order (the first frame read first).
    std::vector<frame> frames() const {
        std::vector<frame> v;
        frames(v);
        return v;
    }
    // The same into `out`, reusing its storage (for scans of many tags).
    void frames(std::vector<frame> &out) const {
        out.clear();
        if (!p_) return;
        size_t n = 0;
        for (const id3_frame *f = p_->frames; f != nullptr; f = f->next) ++n;
        out.reserve(n);
        for (const id3_frame *f = p_->frames; f != nullptr; f = f->next) out.emplace_back(f, p_->version);
        for (size_t i = 0, j = out.size(); i + 1 < j; ++i, --j) std::swap(out[i], out[j - 1]);
    }
    // The frames in list order, as the C list runs (the last frame read first).
    std::vector<frame> list() const {
        std::vector<frame> v;
        if (!p_) return v;
        size_t n = 0;
        for (const id3_frame *f = p_->frames; f != nullptr; f = f->next) ++n;
        v.reserve(n);
        for (const id3_frame *f = p_->frames; f != nullptr; f = f->next) v.emplace_back(f, p_->version);
        return v;
    }
    // The first frame with this identifier in file order.
    std::optional<frame> find(frame_id id) const {
        std::optional<frame> found;
        if (!p_) return found;
        for (const id3_frame *f = p_->frames; f != nullptr; f = f->next) {
            if (f->id == id.value()) found.emplace(f, p_->version);
        }
        return found;
    }

private:
    static constexpr uint32_t unsync_flag = 0x80;
    tag_ptr p_;
};

// ---- Results -----------------------------------------------------------------------

enum class parse_status { parsed, cut_short, failed };

class parse_result {
public:
    // Not run: failed, as for a buffer that holds no tag (EBADMSG).
    parse_result() noexcept = default;
    // From the result of zorid3_tag_parse and the tag it gave.
    parse_result(int code, zorid3::tag t) noexcept : code_(code), tag_(std::move(t)) {
        status_ = code > 0 && tag_ ? parse_status::parsed : code == 0 ? parse_status::cut_short : parse_status::failed;
        if (status_ != parse_status::parsed) tag_ = zorid3::tag();
    }
    parse_status status() const noexcept { return status_; }
    bool ok() const noexcept { return status_ == parse_status::parsed; }
    explicit operator bool() const noexcept { return ok(); }
    bool cut_short() const noexcept { return status_ == parse_status::cut_short; }
    std::error_code error() const noexcept {
        if (status_ != parse_status::failed) return {};
        return std::error_code(code_ < 0 ? -code_ : EBADMSG, std::generic_category());
    }
    int code() const noexcept { return code_; }
    size_t length() const noexcept { return ok() ? size_t(code_) : 0; }
    const zorid3::tag &value() const & noexcept { return tag_; }
    zorid3::tag &value() & noexcept { return tag_; }
    // Not on a temporary result: its tag would go with it, and every frame
    // view into it.  Keep the result, or take() the tag.
    void value() && = delete;
    zorid3::tag take() noexcept { return std::move(tag_); }

private:
    parse_status status_ = parse_status::failed;
    int code_ = -EBADMSG;
    zorid3::tag tag_;
};

// Parses the tag that starts the bytes; a null filter keeps every frame.
inline parse_result parse(const void *data, size_t size, const frame_filter *filter = nullptr) {
    zorid3_tag *out = nullptr;
    const int r = zorid3_tag_parse(static_cast<const unsigned char *>(data), size, &out,
                                   filter != nullptr ? filter->get() : nullptr);
    return parse_result(r, zorid3::tag(r > 0 ? out : nullptr));
}

inline parse_result parse(byte_view bytes, const frame_filter *filter = nullptr) {
    return parse(bytes.data(), bytes.size(), filter);
}

#if ZORID3_HAS_SPAN
inline parse_result parse(std::span<const std::byte> bytes, const frame_filter *filter = nullptr) {
    return parse(bytes.data(), bytes.size(), filter);
}
#endif

class query_result {
public:
    query_result() noexcept = default;
    explicit query_result(int code) noexcept : code_(code) {}
    bool found() const noexcept { return code_ > 0; }
    size_t length() const noexcept { return code_ > 0 ? size_t(code_) : 0; }
    std::error_code error() const noexcept {
        return code_ < 0 ? std::error_code(-code_, std::generic_category()) : std::error_code();
    }
    int code() const noexcept { return code_; }

private:
    int code_ = 0;
};

// The length of the tag that starts the bytes (14 bytes suffice for ID3v2).
inline query_result query(const void *data, size_t size) noexcept {
    return query_result(zorid3_tag_query(static_cast<const unsigned char *>(data), size));
}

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

#endif  // ZORID3TAG_HPP
