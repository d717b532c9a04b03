// The text decoders and text_list (zorid3/text.hpp).
#include "text_decode.hpp"

#include <algorithm>
#include <cstring>

namespace zorid3 {

size_t utf8_sequence(byte_view b, size_t i) noexcept {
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
byte_view id3v1_text(byte_view field) noexcept {
    size_t n = 0;
    while (n < field.size() && field[n] != 0) ++n;
    while (n > 0 && field[n - 1] == ' ') --n;
    return field.subview(0, n);
}

namespace detail {

void latin1(std::string &out, byte_view b) { latin1<std::string>(out, b); }

}  // namespace detail

// ---- text_list ---------------------------------------------------------------

text_list::text_list(std::initializer_list<std::string_view> values) {
    for (std::string_view v : values) push_back(v);
}

text_list::text_list(const text_list &other)
    : chars_(other.chars_),
      ends_(other.ends_),
      before_(other.before_),
      parts_(other.parts_ ? new std::vector<part>(*other.parts_) : nullptr) {}

text_list &text_list::operator=(const text_list &other) {
    if (this != &other) {
        text_list copy(other);
        swap(copy);
    }
    return *this;
}

size_t text_list::text_size() const noexcept {
    size_t n = chars_.size();
    if (parts_) {
        for (const part &p : *parts_) n += p.chars.size();
    }
    return n;
}

std::vector<std::string> text_list::strings() const { return std::vector<std::string>(begin(), end()); }

void text_list::push_back(std::string_view v) {
    if (v.size() > max_text - chars_.size()) return;
    chars_.append(v.data(), v.size());
    ends_.push_back(uint32_t(chars_.size()));
}

void text_list::append(const text_list &other) {
    if (other.parts_) {
        for (const part &p : *other.parts_) add(p.chars, p.ends);
    }
    add(other.chars_, other.ends_);
}

void text_list::append(text_list &&other) {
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

void text_list::clear() noexcept {
    chars_.clear();
    ends_.clear();
    if (parts_) clear_parts();
}

void text_list::release() noexcept {
    std::string().swap(chars_);
    std::vector<uint32_t>().swap(ends_);
    parts_.reset();
    before_ = 0;
}

void text_list::erase_flagged(const std::vector<bool> &drop) {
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

void text_list::reserve(size_t values, size_t bytes) {
    ends_.reserve(values);
    if (bytes > 0) chars_.reserve(bytes);
}

size_t text_list::capacity_bytes() const noexcept {
    size_t n = chars_.capacity() + ends_.capacity() * sizeof(uint32_t);
    if (parts_) {
        n += parts_->capacity() * sizeof(part);
        for (const part &p : *parts_) n += p.chars.capacity() + p.ends.capacity() * sizeof(uint32_t);
    }
    return n;
}

void text_list::swap(text_list &other) noexcept {
    chars_.swap(other.chars_);
    ends_.swap(other.ends_);
    parts_.swap(other.parts_);
    std::swap(before_, other.before_);
}

bool text_list::equal(const text_list &a, const text_list &b) noexcept {
    if (!a.parts_ && !b.parts_) return a.ends_ == b.ends_ && a.chars_ == b.chars_;
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

bool text_list::equal(const text_list &a, const std::vector<std::string> &b) noexcept {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < b.size(); ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

std::string_view text_list::in_parts(size_t i) const noexcept {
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

void text_list::clear_parts() noexcept {
    parts_.reset();
    before_ = 0;
}

size_t text_list::compact(std::string &chars, std::vector<uint32_t> &ends, const std::vector<bool> &drop, size_t at) {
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

void text_list::add(const std::string &chars, const std::vector<uint32_t> &ends) {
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

void text_list::seal() {
    if (ends_.empty()) return;
    part p;
    p.chars.swap(chars_);
    p.ends.swap(ends_);
    p.first = before_;
    before_ += p.ends.size();
    if (!parts_) parts_.reset(new std::vector<part>());
    parts_->push_back(std::move(p));
}

// ---- Decoding ------------------------------------------------------------------

// rules at the top of this header.  major: 1 for ID3v1, else the ID3v2 major
// version (0 to 4; 0 to 3 treat trailing zero bytes as padding).
// Into `out`, whose strings are reused (so a caller decoding many frames with
// one vector allocates only when a value outgrows its string).
void decode_values(uint32_t encoding, byte_view payload, unsigned major, std::vector<std::string> &out) {
    size_t n = 0;
    detail::decode_each(encoding, payload, major, [&](size_t at) -> std::string & {
        return detail::next_value(out, n, encoding, payload, major, at);
    });
    out.resize(n);
}

// The same into a text_list (one buffer for every value), whose storage is
// reused.
void decode_values(uint32_t encoding, byte_view payload, unsigned major, text_list &out) {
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
size_t utf8_size_at_most(uint32_t encoding, byte_view payload) noexcept {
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

std::vector<std::string> decode_values(uint32_t encoding, byte_view payload, unsigned major) {
    std::vector<std::string> out;
    decode_values(encoding, payload, major, out);
    return out;
}


// A text frame's values into `out`, reusing its strings; for TXXX the first
// value goes to `description`.
void decode_text(frame_id id, uint32_t encoding, byte_view payload, unsigned major, text &out) {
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

text decode_text(frame_id id, uint32_t encoding, byte_view payload, unsigned major) {
    text t;
    decode_text(id, encoding, payload, major, t);
    return t;
}

// The same for frame data as in the file: the encoding byte, then the text
// (the data of an inflated compressed frame, for one).  Empty data has
// encoding 0 and no text.
text decode_text_data(frame_id id, byte_view frame_data, unsigned major) {
    const uint32_t encoding = frame_data.empty() ? 0 : frame_data[0];
    return decode_text(id, encoding, frame_data.subview(1), major);
}

// A string field's values, and the values joined; other fields give none.
std::vector<std::string> utf8_values(const id3_field &field, unsigned major) {
    if (field.type != ID3_FIELD_STRING || field.string.data == nullptr) return {};
    return decode_values(field.string.encoding,
                         byte_view(reinterpret_cast<const unsigned char *>(field.string.data), field.string.length),
                         major);
}

std::string to_utf8(const id3_field &field, unsigned major, std::string_view separator) {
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
