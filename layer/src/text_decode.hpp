// text_decode.hpp: the text decoders behind zorid3/text.hpp, for the
// layer's units that decode values (text, kinds, properties).  Not installed.
#ifndef ZORID3_SRC_TEXT_DECODE_HPP
#define ZORID3_SRC_TEXT_DECODE_HPP

#include "zorid3/text.hpp"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace zorid3 {

namespace detail {

constexpr uint32_t replacement = 0xFFFD;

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

namespace detail {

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

}  // namespace zorid3

#endif  // ZORID3_SRC_TEXT_DECODE_HPP
