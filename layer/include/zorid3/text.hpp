// zorid3/text.hpp: text decoded to UTF-8.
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
//
// Part of the header-only C++ layer of zorid3tag (zorid3tag.hpp includes every
// header of this folder).
#ifndef ZORID3_TEXT_HPP
#define ZORID3_TEXT_HPP

#include "zorid3tag.h"
#include "bytes.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace zorid3 {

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
// keeps its capacity.  `out` is a std::string, or a value being written at
// the end of a text_list (list_tail): anything with assign(p, n), resize(n)
// and operator[].
template <class Out>
void latin1(Out &out, byte_view b) {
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

// Walks UTF-8: run(at, size) for each stretch of well-formed bytes, bad() for
// each maximal ill-formed subsequence (one U+FFFD), in order.
template <typename Run, typename Bad>
void utf8_walk(byte_view b, Run &&run, Bad &&bad) {
    const size_t n = b.size();
    size_t from = 0;  // start of the well-formed bytes not yet handed out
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
        if (i > from) run(from, i - from);
        bad();
        i = lead.follow == 0 ? i + 1 : j - 1;
        if (i > n) i = n;
        from = i;
    }
    if (n > from) run(from, n - from);
}

// UTF-8 with each maximal ill-formed subsequence replaced by U+FFFD: the
// output's size is counted first, so the string gets exactly that.
template <class Out>
void utf8(Out &out, byte_view b) {
    static constexpr char fffd[] = "\xEF\xBF\xBD";
    const auto *text = reinterpret_cast<const char *>(b.data());
    const size_t n = b.size();
    if (ascii(b.data(), n)) {
        out.assign(text, n);
        return;
    }
    size_t bad = 0;
    size_t size = 0;
    utf8_walk(b, [&size](size_t, size_t len) { size += len; }, [&] {
        ++bad;
        size += 3;
    });
    if (bad == 0) {
        out.assign(text, n);
        return;
    }
    out.resize(size);
    char *p = &out[0];
    utf8_walk(
        b,
        [&p, text](size_t at, size_t len) {
            std::memcpy(p, text + at, len);
            p += len;
        },
        [&p] {
            std::memcpy(p, fffd, 3);
            p += 3;
        });
}

enum class order : uint8_t { none, big, little };

inline order mark_of(byte_view v) noexcept {
    if (v.size() >= 2 && v[0] == 0xFE && v[1] == 0xFF) return order::big;
    if (v.size() >= 2 && v[0] == 0xFF && v[1] == 0xFE) return order::little;
    return order::none;
}

// Eight bytes at p, in the host's order (any alignment).
inline uint64_t load8(const unsigned char *p) noexcept {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

// UTF-16 four units to a word: a unit is two neighbouring bytes, a 16-bit
// lane of the word whatever the host's byte order.
constexpr uint64_t lanes_low = 0x0001000100010001u;
constexpr uint64_t lanes_top = 0x8000800080008000u;

// Whether one of the word's four units is zero.
constexpr bool zero_lane(uint64_t w) noexcept { return ((w - lanes_low) & ~w & lanes_top) != 0; }

static_assert(zero_lane(0x4142000043440045u) && zero_lane(0x0000414243444546u), "a zero unit anywhere");
static_assert(!zero_lane(0x0100000101000001u) && !zero_lane(0x0080800000808000u),
              "zero bytes in two units are no zero unit");

#if defined(__BYTE_ORDER__) && defined(__ORDER_LITTLE_ENDIAN__) && defined(__ORDER_BIG_ENDIAN__)
constexpr bool host_little = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
constexpr bool host_known = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ || __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;
#else
constexpr bool host_little = false;
constexpr bool host_known = false;
#endif

// The bits of a loaded word that lie above U+007F in each of its units, for
// units in the given order (all bits where the host's order is unknown, so
// that no word passes for Latin text).
constexpr uint64_t above_latin(bool big) noexcept {
    if (!host_known) return ~uint64_t(0);
    return big != host_little ? 0xFF80FF80FF80FF80u : 0x80FF80FF80FF80FFu;
}

// The offset of the first zero unit aligned to `from` (at most the size),
// at or behind it; the size when there is none.
inline size_t zero_unit(byte_view text, size_t from) noexcept {
    const size_t n = text.size();
    const unsigned char *p = text.data();
    size_t k = from;
    while (n - k >= 8 && !zero_lane(load8(p + k))) k += 8;
    for (; n - k >= 2; k += 2) {
        if (p[k] == 0 && p[k + 1] == 0) return k;
    }
    return n;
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

// Any UTF-16 text: its UTF-8 size is counted first, so the string gets
// exactly that.
template <class Out>
void utf16(Out &out, byte_view b, bool big) {
    size_t n = 0;
    utf16_walk(b, big, [&n](uint32_t c) { n += utf8_length(c); });
    out.resize(n);
    if (n == 0) return;
    char *p = &out[0];
    utf16_walk(b, big, [&p](uint32_t c) { p = put_utf8(p, c); });
}

// Units of Latin text that utf16_value reads in one pass.
constexpr size_t short_latin = 64;

// Latin UTF-16 text (every unit in 1..0x7F) as one byte a unit, four units
// to a store where the host is little-endian.
template <bool Big, class Out>
void utf16_latin(Out &out, byte_view b) {
    const size_t units = b.size() / 2;
    out.resize(units);
    if (units == 0) return;
    const unsigned char *p = b.data();
    char *q = &out[0];
    size_t i = 0;
    if constexpr (host_known && host_little) {
        for (; units - i >= 4; i += 4) {
            uint64_t w = load8(p + 2 * i);
            if (Big) w >>= 8;  // each unit's low byte to the bottom of its lane (the byte above it is zero)
            w = (w | (w >> 8)) & 0x0000FFFF0000FFFFu;
            const auto four = uint32_t(w | (w >> 16));
            std::memcpy(q + i, &four, 4);
        }
    }
    for (; i < units; ++i) q[i] = char(p[2 * i + (Big ? 1 : 0)]);
}

// One UTF-16 value from `start` (at or behind the value's mark) up to the
// next zero unit aligned to it, into `out`; returns the offset of that unit,
// or the text's size when there is none.  The end is found first, four
// units at a time, and on the way whether the value is Latin text below
// U+0080, so the string is sized from the value alone.
template <bool Big, class Out>
size_t utf16_value(Out &out, byte_view text, size_t start) {
    const size_t n = text.size();
    const unsigned char *p = text.data();
    if constexpr (host_known && host_little) {
        // Short Latin text, the most common value, in one pass through a
        // buffer of its own; longer or other text takes the way below.
        char buf[short_latin];
        size_t i = 0;
        size_t k = start;
        for (; n - k >= 8 && short_latin - i >= 4; k += 8, i += 4) {
            uint64_t w = load8(p + k);
            if (Big) w = ((w & 0x00FF00FF00FF00FFu) << 8) | ((w >> 8) & 0x00FF00FF00FF00FFu);
            if (zero_lane(w) || (w & above_latin(false)) != 0) break;
            // The low byte of each unit, packed into four bytes.
            w = (w | (w >> 8)) & 0x0000FFFF0000FFFFu;
            const auto four = uint32_t(w | (w >> 16));
            std::memcpy(buf + i, &four, 4);
        }
        bool latin = true;
        for (; n - k >= 2 && i < short_latin; k += 2) {
            const uint32_t u = Big ? (uint32_t(p[k]) << 8 | p[k + 1]) : (uint32_t(p[k + 1]) << 8 | p[k]);
            if (u == 0) break;
            if (u >= 0x80) {
                latin = false;
                break;
            }
            buf[i++] = char(u);
        }
        // Done when the text ends here, or a zero unit does (also right
        // behind a full buffer).
        const bool ended = n - k < 2 || (p[k] == 0 && p[k + 1] == 0);
        if (latin && ended) {
            out.resize(i);
            if (i > 0) std::memcpy(&out[0], buf, i);
            return n - k < 2 ? n : k;
        }
    }
    size_t k = start;
    uint64_t words = 0;  // the bits of the units read four at a time
    while (n - k >= 8) {
        const uint64_t w = load8(p + k);
        if (zero_lane(w)) break;
        words |= w;
        k += 8;
    }
    uint32_t units = 0;  // the bits of the units read one at a time
    size_t end = n;
    for (; n - k >= 2; k += 2) {
        const uint32_t u = Big ? (uint32_t(p[k]) << 8 | p[k + 1]) : (uint32_t(p[k + 1]) << 8 | p[k]);
        if (u == 0) {
            end = k;
            break;
        }
        units |= u;
    }
    const byte_view v = text.subview(start, end - start);
    if ((words & above_latin(Big)) == 0 && units < 0x80) {
        utf16_latin<Big>(out, v);
    } else {
        utf16(out, v, Big);
    }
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

// Hands each value from the one that starts at `from` on to sink(piece),
// which returns false to stop; one pass over the text.
template <typename Sink>
void split(byte_view text, size_t unit, bool padding, size_t from, Sink &&sink) {
    const size_t n = text.size();
    const size_t used = used_size(text, padding);
    size_t pos = from;
    while (pos < n) {
        size_t end = n;
        if (unit == 1) {
            const void *z = std::memchr(text.data() + pos, 0, n - pos);
            if (z != nullptr) end = size_t(static_cast<const unsigned char *>(z) - text.data());
        } else {
            end = zero_unit(text, pos);
        }
        if (!sink(piece{pos, end - pos})) return;
        if (end == n) break;
        pos = end + unit;
        if (padding && pos >= used) break;
    }
}

inline bool is_utf16(uint32_t encoding) noexcept { return encoding == ID3_ENC_UTF16 || encoding == ID3_ENC_UTF16BE; }

// How many values the text holds from the one that starts at `from` on.
inline size_t count_values(uint32_t encoding, byte_view payload, unsigned major, size_t from) {
    if (major == major_id3v1) return 1;
    size_t count = 0;
    split(payload, is_utf16(encoding) ? 2 : 1, major < 4, from, [&count](piece) {
        ++count;
        return true;
    });
    return count;
}

// The order of the UTF-16 values that have no mark, when the first value has
// none: that of the first value with one; else big-endian for UTF-16BE, and
// for UTF-16 the order its Latin text shows.  One pass.
inline order utf16_order(uint32_t encoding, byte_view payload, bool padding) {
    order found = order::none;
    // Latin text has a zero byte in each unit, first in big-endian, second
    // in little-endian.
    size_t big = 0;
    size_t little = 0;
    split(payload, 2, padding, 0, [&](piece p) {
        const byte_view v = payload.subview(p.at, p.size);
        found = mark_of(v);
        if (found != order::none) return false;
        if (encoding == ID3_ENC_UTF16) {
            for (size_t k = 0; k + 1 < v.size(); k += 2) {
                big += v[k] == 0 && v[k + 1] != 0 ? 1u : 0u;
                little += v[k] != 0 && v[k + 1] == 0 ? 1u : 0u;
            }
        }
        return true;
    });
    if (found != order::none) return found;
    if (encoding == ID3_ENC_UTF16BE) return order::big;
    return little > big ? order::little : order::big;
}

// The string for the value at offset `at`: next(at), or next() from a
// caller that need not know where the value lies.
template <typename Next>
decltype(auto) string_for(Next &next, size_t at) {
    if constexpr (std::is_invocable_v<Next &, size_t>) {
        return next(at);
    } else {
        return next();
    }
}

// Decodes each value of a text into the string next(at) (or next()) hands
// out, in order; `at` is the offset of the value in the text.  Each value's
// string is sized from the value's own bytes, and the text is read a fixed
// number of times, however many values it holds.
template <typename Next>
void decode_each(uint32_t encoding, byte_view payload, unsigned major, Next &&next) {
    if (major == major_id3v1) {
        latin1(string_for(next, 0), id3v1_text(payload));
        return;
    }
    const bool padding = major < 4;
    if (!is_utf16(encoding)) {
        const bool as_utf8 = encoding == ID3_ENC_UTF8;
        split(payload, 1, padding, 0, [&](piece p) {
            const byte_view v = payload.subview(p.at, p.size);
            if (as_utf8) {
                utf8(string_for(next, p.at), v);
            } else {
                latin1(string_for(next, p.at), v);
            }
            return true;
        });
        return;
    }

    // UTF-16: each value is decoded as it is found, in its own order or the
    // frame's.  (A mark is never a zero unit, so a value starts with one
    // exactly when the text at its start does.)
    order frame_order = mark_of(payload);
    if (frame_order == order::none) frame_order = utf16_order(encoding, payload, padding);
    const size_t n = payload.size();
    const size_t used = used_size(payload, padding);
    size_t pos = 0;
    while (pos < n) {
        order o = mark_of(payload.subview(pos));
        const size_t start = o != order::none ? pos + 2 : pos;
        if (o == order::none) o = frame_order;
        auto &s = string_for(next, pos);
        const size_t end = o == order::big ? utf16_value<true>(s, payload, start) : utf16_value<false>(s, payload, start);
        if (end == n) break;
        pos = end + 2;
        if (padding && pos >= used) break;
    }
}

// The string for the next value of `out`, reusing the strings it holds.  A
// vector that is full grows to one string for the first value (most texts
// hold one), and after that once, to hold every value from the one at `at`
// on: its storage is sized from the values.
inline void make_room(std::vector<std::string> &out, uint32_t encoding, byte_view payload, unsigned major,
                      size_t at) {
    const size_t n = out.size();
    out.reserve(n == 0 ? 1 : n + count_values(encoding, payload, major, at));
}

inline std::string &next_value(std::vector<std::string> &out, size_t &n, uint32_t encoding, byte_view payload,
                               unsigned major, size_t at) {
    if (n == out.size()) {
        if (n == out.capacity()) make_room(out, encoding, payload, major, at);
        out.emplace_back();
    }
    return out[n++];
}

}  // namespace detail

// ---- A list of values -------------------------------------------------------------

#if defined(__GNUC__)
#define ZORID3_TEXT_COLD __attribute__((noinline, cold))
#else
#define ZORID3_TEXT_COLD
#endif

namespace detail {

// A random-access iterator over a list by index, giving list[i] by value.
template <class List, class Value>
class index_iterator {
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = Value;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Value;

    constexpr index_iterator() noexcept = default;
    constexpr index_iterator(const List *list, size_t i) noexcept : list_(list), i_(i) {}
    Value operator*() const noexcept { return (*list_)[i_]; }
    Value operator[](difference_type n) const noexcept { return (*list_)[size_t(difference_type(i_) + n)]; }
    index_iterator &operator++() noexcept { ++i_; return *this; }
    index_iterator operator++(int) noexcept { index_iterator t = *this; ++i_; return t; }
    index_iterator &operator--() noexcept { --i_; return *this; }
    index_iterator operator--(int) noexcept { index_iterator t = *this; --i_; return t; }
    index_iterator &operator+=(difference_type n) noexcept { i_ = size_t(difference_type(i_) + n); return *this; }
    index_iterator &operator-=(difference_type n) noexcept { i_ = size_t(difference_type(i_) - n); return *this; }
    friend index_iterator operator+(index_iterator a, difference_type n) noexcept { return a += n; }
    friend index_iterator operator+(difference_type n, index_iterator a) noexcept { return a += n; }
    friend index_iterator operator-(index_iterator a, difference_type n) noexcept { return a -= n; }
    friend difference_type operator-(index_iterator a, index_iterator b) noexcept {
        return difference_type(a.i_) - difference_type(b.i_);
    }
    friend bool operator==(index_iterator a, index_iterator b) noexcept { return a.i_ == b.i_; }
    friend bool operator!=(index_iterator a, index_iterator b) noexcept { return a.i_ != b.i_; }
    friend bool operator<(index_iterator a, index_iterator b) noexcept { return a.i_ < b.i_; }
    friend bool operator>(index_iterator a, index_iterator b) noexcept { return a.i_ > b.i_; }
    friend bool operator<=(index_iterator a, index_iterator b) noexcept { return a.i_ <= b.i_; }
    friend bool operator>=(index_iterator a, index_iterator b) noexcept { return a.i_ >= b.i_; }

private:
    const List *list_ = nullptr;
    size_t i_ = 0;
};

// The value being written at the end of a list's bytes, as the decoders
// write a std::string (assign, resize, operator[]).
struct list_tail {
    std::string *chars;
    size_t start;
    void clear() {
        if (chars->size() != start) chars->resize(start);
    }
    void assign(const char *p, size_t n) {
        clear();
        chars->append(p, n);
    }
    void resize(size_t n) { chars->resize(start + n); }
    char &operator[](size_t i) { return (*chars)[start + i]; }
};

struct list_writer;

}  // namespace detail

// Text values in one buffer: their bytes end to end, and where each ends.  A
// list of many short values costs its bytes and four more for each value
// (4,000,000 empty values: 16 MB, where a string for each would take 128 MB
// or more).  It reads like a vector of std::string_view, valid until the
// list changes.  A large list appended by move (the values of many frames
// for one key) joins as a part of its own rather than being copied, so that
// growing a list never holds two copies of it.  Each part holds at most
// 4 GiB of text, far beyond any tag: a value that would pass that is not
// added.
class text_list {
public:
    using value_type = std::string_view;
    using size_type = size_t;
    using difference_type = std::ptrdiff_t;
    using reference = std::string_view;
    using const_reference = std::string_view;
    using const_iterator = detail::index_iterator<text_list, std::string_view>;
    using iterator = const_iterator;

    text_list() = default;
    text_list(std::initializer_list<std::string_view> values) {
        for (std::string_view v : values) push_back(v);
    }
    text_list(const text_list &other)
        : chars_(other.chars_),
          ends_(other.ends_),
          before_(other.before_),
          parts_(other.parts_ ? new std::vector<part>(*other.parts_) : nullptr) {}
    text_list(text_list &&other) noexcept = default;
    text_list &operator=(const text_list &other) {
        if (this != &other) {
            text_list copy(other);
            swap(copy);
        }
        return *this;
    }
    text_list &operator=(text_list &&other) noexcept = default;
    ~text_list() = default;

    size_t size() const noexcept { return before_ + ends_.size(); }
    bool empty() const noexcept { return size() == 0; }
    std::string_view operator[](size_t i) const noexcept {
        if (i >= before_) return value(chars_, ends_, i - before_);
        return in_parts(i);
    }
    std::string_view front() const noexcept { return (*this)[0]; }
    std::string_view back() const noexcept { return (*this)[size() - 1]; }
    const_iterator begin() const noexcept { return const_iterator(this, 0); }
    const_iterator end() const noexcept { return const_iterator(this, size()); }
    // The bytes of all values together.
    size_t text_size() const noexcept {
        size_t n = chars_.size();
        if (parts_) {
            for (const part &p : *parts_) n += p.chars.size();
        }
        return n;
    }

    void push_back(std::string_view v) {
        if (v.size() > max_text - chars_.size()) return;
        chars_.append(v.data(), v.size());
        ends_.push_back(uint32_t(chars_.size()));
    }
    void emplace_back(std::string_view v = {}) { push_back(v); }
    // Every value of `other`, behind these: copied.
    void append(const text_list &other) {
        if (other.parts_) {
            for (const part &p : *other.parts_) add(p.chars, p.ends);
        }
        add(other.chars_, other.ends_);
    }
    // The same by move, `other` left empty: a large list joins as parts of
    // its own, not copied.
    void append(text_list &&other) {
        if (empty()) {
            swap(other);
            return;
        }
        if (!other.parts_ && other.chars_.size() < joined_part && other.ends_.size() < joined_part / 4) {
            append(static_cast<const text_list &>(other));
            other.clear();
            return;
        }
        seal();
        other.seal();
        for (part &p : *other.parts_) {
            p.first += before_;
            before_ += p.ends.size();
            parts_->push_back(std::move(p));
        }
        other.release();
    }
    // Emptied, the storage of its first part kept for the next values.
    void clear() noexcept {
        chars_.clear();
        ends_.clear();
        if (parts_) clear_parts();
    }
    // Emptied, the storage given back.
    void release() noexcept {
        std::string().swap(chars_);
        std::vector<uint32_t>().swap(ends_);
        parts_.reset();
        before_ = 0;
    }
    // Drops value i wherever drop[i] is set (drop holds size() flags), in
    // place: the values kept move towards the front of their part.
    void erase_flagged(const std::vector<bool> &drop) {
        size_t i = 0;  // the index in the list as it was
        if (parts_) {
            std::vector<part> &parts = *parts_;
            size_t first = 0;
            size_t kept = 0;
            for (size_t k = 0; k < parts.size(); ++k) {
                part &p = parts[k];
                i = compact(p.chars, p.ends, drop, i);
                p.first = first;
                first += p.ends.size();
                if (p.ends.empty()) continue;
                if (kept != k) parts[kept] = std::move(p);
                ++kept;
            }
            parts.resize(kept);
            before_ = first;
            if (kept == 0) parts_.reset();
        }
        compact(chars_, ends_, drop, i);
    }
    // Room for `values` values and `bytes` bytes of text in the part written to.
    void reserve(size_t values, size_t bytes = 0) {
        ends_.reserve(values);
        if (bytes > 0) chars_.reserve(bytes);
    }
    // The storage held, in bytes.
    size_t capacity_bytes() const noexcept {
        size_t n = chars_.capacity() + ends_.capacity() * sizeof(uint32_t);
        if (parts_) {
            n += parts_->capacity() * sizeof(part);
            for (const part &p : *parts_) n += p.chars.capacity() + p.ends.capacity() * sizeof(uint32_t);
        }
        return n;
    }
    void swap(text_list &other) noexcept {
        chars_.swap(other.chars_);
        ends_.swap(other.ends_);
        parts_.swap(other.parts_);
        std::swap(before_, other.before_);
    }
    std::vector<std::string> strings() const { return std::vector<std::string>(begin(), end()); }

    friend bool operator==(const text_list &a, const text_list &b) noexcept {
        if (!a.parts_ && !b.parts_) return a.ends_ == b.ends_ && a.chars_ == b.chars_;
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }
    friend bool operator!=(const text_list &a, const text_list &b) noexcept { return !(a == b); }
    friend bool operator==(const text_list &a, const std::vector<std::string> &b) noexcept {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < b.size(); ++i) {
            if (a[i] != b[i]) return false;
        }
        return true;
    }
    friend bool operator==(const std::vector<std::string> &a, const text_list &b) noexcept { return b == a; }
    friend bool operator!=(const text_list &a, const std::vector<std::string> &b) noexcept { return !(a == b); }
    friend bool operator!=(const std::vector<std::string> &a, const text_list &b) noexcept { return !(b == a); }

private:
    friend struct detail::list_writer;
    static constexpr size_t max_text = UINT32_MAX;
    static constexpr size_t joined_part = size_t(64) << 10;  // a list appended by move from this size joins whole

    // Values sealed before the ones of chars_ and ends_ (the part written to).
    struct part {
        std::string chars;
        std::vector<uint32_t> ends;
        size_t first = 0;  // the index of its first value in the list
    };

    static std::string_view value(const std::string &chars, const std::vector<uint32_t> &ends, size_t i) noexcept {
        const size_t from = i == 0 ? 0 : ends[i - 1];
        return std::string_view(chars.data() + from, ends[i] - from);
    }
    // Value i of the parts: in the last whose first value is at or before it.
    ZORID3_TEXT_COLD std::string_view in_parts(size_t i) const noexcept {
        const std::vector<part> &parts = *parts_;
        size_t lo = 0, hi = parts.size();
        while (hi - lo > 1) {
            const size_t mid = lo + (hi - lo) / 2;
            if (parts[mid].first <= i) lo = mid;
            else hi = mid;
        }
        const part &p = parts[lo];
        return value(p.chars, p.ends, i - p.first);
    }
    ZORID3_TEXT_COLD void clear_parts() noexcept {
        parts_.reset();
        before_ = 0;
    }
    // A part's values without the flagged ones, which the flags from `at` on
    // are for; the index behind the part.
    static size_t compact(std::string &chars, std::vector<uint32_t> &ends, const std::vector<bool> &drop, size_t at) {
        size_t to = 0, kept = 0, from = 0;
        for (size_t k = 0; k < ends.size(); ++k, ++at) {
            const size_t end = ends[k];
            if (!drop[at]) {
                if (to != from) std::memmove(&chars[to], chars.data() + from, end - from);
                to += end - from;
                ends[kept++] = uint32_t(to);
            }
            from = end;
        }
        ends.resize(kept);
        chars.resize(to);
        return at;
    }
    // Values given as a part's bytes and ends, copied behind these.
    void add(const std::string &chars, const std::vector<uint32_t> &ends) {
        if (chars.size() > max_text - chars_.size()) {
            for (size_t i = 0; i < ends.size(); ++i) push_back(value(chars, ends, i));
            return;
        }
        const auto base = uint32_t(chars_.size());
        chars_ += chars;
        // No reserve of the exact size: appends of a value at a time (a key
        // that many frames add to) then grow by doubling, not one by one.
        for (uint32_t e : ends) ends_.push_back(base + e);
    }
    // The values written so far become a part, so that what follows starts a new one.
    void seal() {
        if (ends_.empty()) return;
        part p;
        p.chars.swap(chars_);
        p.ends.swap(ends_);
        p.first = before_;
        before_ += p.ends.size();
        if (!parts_) parts_.reset(new std::vector<part>());
        parts_->push_back(std::move(p));
    }

    std::string chars_;
    std::vector<uint32_t> ends_;
    size_t before_ = 0;                        // values in parts_
    std::unique_ptr<std::vector<part>> parts_;  // none until a list joins by move (rare)
};

namespace detail {

// Writes values at the end of a list in place: next() starts one, whose
// bytes a decoder writes through the tail it gives, and ends the one before;
// close() ends the last.
struct list_writer {
    text_list &list;
    list_tail tail;
    bool open = false;

    explicit list_writer(text_list &l) noexcept : list(l), tail{&l.chars_, l.chars_.size()} {}
    list_tail &next() {
        close();
        tail.start = list.chars_.size();
        open = true;
        return tail;
    }
    void close() {
        if (!open) return;
        open = false;
        if (list.chars_.size() > text_list::max_text) {
            list.chars_.resize(tail.start);  // past what a list holds: not added
            return;
        }
        list.ends_.push_back(uint32_t(list.chars_.size()));
    }
    // Room for the values from the one at `at` on, once the list is full
    // (as make_room does for a vector of strings).
    void make_room(uint32_t encoding, byte_view payload, unsigned major, size_t at) {
        std::vector<uint32_t> &ends = list.ends_;
        const size_t held = ends.size() + (open ? 1 : 0);  // the open value ends there too
        if (held >= ends.capacity()) ends.reserve(held == 0 ? 1 : held + count_values(encoding, payload, major, at));
    }
};

// One value made by fill(tail), at the end of `list`.
template <class Fill>
void add_value(text_list &list, Fill &&fill) {
    list_writer w(list);
    fill(w.next());
    w.close();
}

// `list` holding the one value fill(tail) makes.
template <class Fill>
void one_value(text_list &list, Fill &&fill) {
    list.clear();
    add_value(list, fill);
}

}  // namespace detail

// The values of a text (the bytes behind the encoding byte) as UTF-8, by the
// rules at the top of this header.  major: 1 for ID3v1, else the ID3v2 major
// version (0 to 4; 0 to 3 treat trailing zero bytes as padding).
// Into `out`, whose strings are reused (so a caller decoding many frames with
// one vector allocates only when a value outgrows its string).
inline void decode_values(uint32_t encoding, byte_view payload, unsigned major, std::vector<std::string> &out) {
    size_t n = 0;
    detail::decode_each(encoding, payload, major, [&](size_t at) -> std::string & {
        return detail::next_value(out, n, encoding, payload, major, at);
    });
    out.resize(n);
}

// The same into a text_list (one buffer for every value), whose storage is
// reused.
inline void decode_values(uint32_t encoding, byte_view payload, unsigned major, text_list &out) {
    out.clear();
    detail::list_writer w(out);
    detail::decode_each(encoding, payload, major, [&](size_t at) -> detail::list_tail & {
        w.make_room(encoding, payload, major, at);
        return w.next();
    });
    w.close();
}

// The most bytes of UTF-8 the text `payload` decodes to, all its values
// together, by the rules above: its size where it is ISO-8859-1 or UTF-8 of
// ASCII bytes alone; else two bytes for each ISO-8859-1 byte, three (U+FFFD)
// for each byte of ill-formed UTF-8, three for each UTF-16 unit (a pair gives
// four for its two).  Saturated at SIZE_MAX.
inline size_t utf8_size_at_most(uint32_t encoding, byte_view payload) noexcept {
    const size_t n = payload.size();
    size_t per = 3;
    size_t of = n;
    if (detail::is_utf16(encoding)) {
        of = n / 2;
    } else if (detail::ascii(payload.data(), n)) {
        per = 1;
    } else if (encoding != ID3_ENC_UTF8) {
        per = 2;
    }
    return of > SIZE_MAX / per ? SIZE_MAX : of * per;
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
    detail::decode_each(encoding, payload, major, [&](size_t at) -> std::string & {
        if (first && out.user_defined) {
            first = false;
            return out.description;
        }
        return detail::next_value(out.values, n, encoding, payload, major, at);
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
    const std::vector<std::string> values = utf8_values(field, major);
    size_t size = 0;
    for (const std::string &v : values) size += v.size() + separator.size();
    std::string out;
    out.reserve(values.empty() ? 0 : size - separator.size());
    for (const std::string &v : values) {
        if (&v != &values.front()) out.append(separator.data(), separator.size());
        out += v;
    }
    return out;
}

}  // namespace zorid3

#endif  // ZORID3_TEXT_HPP
