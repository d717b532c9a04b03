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
// Part of the C++ layer of zorid3tag (zorid3tag.hpp includes every header of
// this folder); the decoders are in the layer's library (src/text.cpp).
#ifndef ZORID3_TEXT_HPP
#define ZORID3_TEXT_HPP

#include "zorid3tag.h"
#include "bytes.hpp"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zorid3 {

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

constexpr unsigned major_id3v1 = 1;  // the major version ID3v1 text is read by
struct list_writer;

// ISO-8859-1 bytes as UTF-8 into `out`, replacing its contents.
void latin1(std::string &out, byte_view b);

}  // namespace detail

// The length of the well-formed UTF-8 sequence that starts at b[i], 0 when the
// bytes there start none (ill-formed, or cut short by the end).  For callers
// that check text of their own (file names, say) by the rules the decoder uses.
size_t utf8_sequence(byte_view b, size_t i) noexcept;

// The text of an ID3v1 field as its readers take it: up to its first zero
// byte, trailing spaces trimmed.  decode_values reads these bytes as
// ISO-8859-1; a caller that knows the collection's code page converts them.
byte_view id3v1_text(byte_view field) noexcept;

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
    text_list(std::initializer_list<std::string_view> values);
    text_list(const text_list &other);
    text_list(text_list &&other) noexcept = default;
    text_list &operator=(const text_list &other);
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
    size_t text_size() const noexcept;

    void push_back(std::string_view v);
    void emplace_back(std::string_view v = {}) { push_back(v); }
    // Every value of `other`, behind these: copied.
    void append(const text_list &other);
    // The same by move, `other` left empty: a large list joins as parts of
    // its own, not copied.
    void append(text_list &&other);
    // Emptied, the storage of its first part kept for the next values.
    void clear() noexcept;
    // Emptied, the storage given back.
    void release() noexcept;
    // Drops value i wherever drop[i] is set (drop holds size() flags), in
    // place: the values kept move towards the front of their part.
    void erase_flagged(const std::vector<bool> &drop);
    // Room for `values` values and `bytes` bytes of text in the part written to.
    void reserve(size_t values, size_t bytes = 0);
    // The storage held, in bytes.
    size_t capacity_bytes() const noexcept;
    void swap(text_list &other) noexcept;
    std::vector<std::string> strings() const;

    friend bool operator==(const text_list &a, const text_list &b) noexcept { return equal(a, b); }
    friend bool operator!=(const text_list &a, const text_list &b) noexcept { return !equal(a, b); }
    friend bool operator==(const text_list &a, const std::vector<std::string> &b) noexcept { return equal(a, b); }
    friend bool operator==(const std::vector<std::string> &a, const text_list &b) noexcept { return equal(b, a); }
    friend bool operator!=(const text_list &a, const std::vector<std::string> &b) noexcept { return !equal(a, b); }
    friend bool operator!=(const std::vector<std::string> &a, const text_list &b) noexcept { return !equal(b, a); }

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

    static bool equal(const text_list &a, const text_list &b) noexcept;
    static bool equal(const text_list &a, const std::vector<std::string> &b) noexcept;
    static std::string_view value(const std::string &chars, const std::vector<uint32_t> &ends, size_t i) noexcept {
        const size_t from = i == 0 ? 0 : ends[i - 1];
        return std::string_view(chars.data() + from, ends[i] - from);
    }
    // Value i of the parts: in the last whose first value is at or before it.
    std::string_view in_parts(size_t i) const noexcept;
    void clear_parts() noexcept;
    // A part's values without the flagged ones, which the flags from `at` on
    // are for; the index behind the part.
    static size_t compact(std::string &chars, std::vector<uint32_t> &ends, const std::vector<bool> &drop, size_t at);
    // Values given as a part's bytes and ends, copied behind these.
    void add(const std::string &chars, const std::vector<uint32_t> &ends);
    // The values written so far become a part, so that what follows starts a new one.
    void seal();

    std::string chars_;
    std::vector<uint32_t> ends_;
    size_t before_ = 0;                        // values in parts_
    std::unique_ptr<std::vector<part>> parts_;  // none until a list joins by move (rare)
};

// The values of a text (the bytes behind the encoding byte) as UTF-8, by the
// rules at the top of this header.  major: 1 for ID3v1, else the ID3v2 major
// version (0 to 4; 0 to 3 treat trailing zero bytes as padding).
// Into `out`, whose strings are reused (so a caller decoding many frames with
// one vector allocates only when a value outgrows its string).
void decode_values(uint32_t encoding, byte_view payload, unsigned major, std::vector<std::string> &out);

// The same into a text_list (one buffer for every value), whose storage is
// reused.
void decode_values(uint32_t encoding, byte_view payload, unsigned major, text_list &out);

// The most bytes of UTF-8 the text `payload` decodes to, all its values
// together, by the rules above: its size where it is ISO-8859-1 or UTF-8 of
// ASCII bytes alone; else two bytes for each ISO-8859-1 byte, three (U+FFFD)
// for each byte of ill-formed UTF-8, three for each UTF-16 unit (a pair gives
// four for its two).  Saturated at SIZE_MAX.
size_t utf8_size_at_most(uint32_t encoding, byte_view payload) noexcept;

std::vector<std::string> decode_values(uint32_t encoding, byte_view payload, unsigned major);

struct text {
    uint32_t encoding = 0;            // the encoding byte as stored
    byte_view raw;                    // the text as stored, behind the encoding byte
    bool user_defined = false;        // TXXX: `description` holds its first value
    std::string description;          // TXXX's description, UTF-8
    std::vector<std::string> values;  // UTF-8, always valid
};

// A text frame's values into `out`, reusing its strings; for TXXX the first
// value goes to `description`.
void decode_text(frame_id id, uint32_t encoding, byte_view payload, unsigned major, text &out);
text decode_text(frame_id id, uint32_t encoding, byte_view payload, unsigned major);

// The same for frame data as in the file: the encoding byte, then the text
// (the data of an inflated compressed frame, for one).  Empty data has
// encoding 0 and no text.
text decode_text_data(frame_id id, byte_view frame_data, unsigned major);

// A string field's values, and the values joined; other fields give none.
std::vector<std::string> utf8_values(const id3_field &field, unsigned major = 4);
std::string to_utf8(const id3_field &field, unsigned major = 4, std::string_view separator = " / ");

}  // namespace zorid3

#endif  // ZORID3_TEXT_HPP
