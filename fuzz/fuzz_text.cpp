// libFuzzer target: the C++ layer's text decoder (zorid3::decode_values).
//
// Input: a control byte, then the data.
//   control bit 7 clear: the data is a payload.  It is decoded as ID3v1 text
//     and in each of the four encodings as ID3v2.3 and ID3v2.4 text, from a
//     heap copy of exactly its size (AddressSanitizer sees any read past it).  Every value
//     must be well-formed UTF-8; ISO-8859-1 and UTF-8 values must be as many
//     as the terminators say, and well-formed UTF-8 must come back as it is.
//   control bit 7 set: the data spells values of code points (see
//     values_from).  They are written as ISO-8859-1, UTF-8, UTF-16 with a
//     mark on every value, UTF-16 with a mark on the first value only, and
//     UTF-16BE without marks, a terminator after each value (bit 0: none
//     after the last), and must decode to the same values.
// The decodes in one encoding (by the input's size) are also made into one
// vector that they all reuse, and must give the same values.  Every decode
// must allocate no more than 2 bytes for each byte of the payload (3 for
// UTF-8, where one ill-formed byte becomes a three-byte U+FFFD) plus 64 for
// each value, as counted by the operator new below: a decoder whose cost for
// each value grows with the rest of the payload fails here.
// Only the first 16 KiB of an input are used.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "utf8.h"
#include "zorid3tag.hpp"
#include "check.h"

// ---- Counting what a decode allocates ---------------------------------------------------

namespace {
bool counting = false;
size_t counted = 0;

void *allocate(size_t n) {
    if (counting) counted += n;
    if (void *p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}

void *allocate(size_t n, std::align_val_t a) {
    if (counting) counted += n;
    const auto align = static_cast<size_t>(a);
    void *p = nullptr;
    if (posix_memalign(&p, align < sizeof(void *) ? sizeof(void *) : align, n == 0 ? 1 : n) == 0) return p;
    throw std::bad_alloc();
}
}  // namespace

// Every form, so that none comes from the sanitizer's runtime: what one
// allocates, the other's delete must release.
void *operator new(size_t n) { return allocate(n); }
void *operator new[](size_t n) { return allocate(n); }
void *operator new(size_t n, std::align_val_t a) { return allocate(n, a); }
void *operator new[](size_t n, std::align_val_t a) { return allocate(n, a); }
void *operator new(size_t n, const std::nothrow_t &) noexcept {
    if (counting) counted += n;
    return std::malloc(n == 0 ? 1 : n);
}
void *operator new[](size_t n, const std::nothrow_t &t) noexcept { return ::operator new(n, t); }
void *operator new(size_t n, std::align_val_t a, const std::nothrow_t &) noexcept {
    void *p = nullptr;
    const auto align = static_cast<size_t>(a);
    if (counting) counted += n;
    return posix_memalign(&p, align < sizeof(void *) ? sizeof(void *) : align, n == 0 ? 1 : n) == 0 ? p : nullptr;
}
void *operator new[](size_t n, std::align_val_t a, const std::nothrow_t &t) noexcept { return ::operator new(n, a, t); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }
void operator delete[](void *p, size_t) noexcept { std::free(p); }
void operator delete(void *p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void *p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void *p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void *p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete(void *p, std::align_val_t, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, std::align_val_t, const std::nothrow_t &) noexcept { std::free(p); }

namespace {

using Values = std::vector<std::string>;

// The encoding whose decodes are made a second time into the strings of the
// input's earlier decodes (`reused`); one an input, chosen by its size.  (The
// strings are the input's own: a block kept from one input to the next would
// look like a leak to libFuzzer, which then runs the input again to check.)
uint32_t reuse_encoding = 0;
Values *reused = nullptr;

Values decode(uint32_t encoding, const std::vector<unsigned char> &bytes, unsigned major) {
    // An exact-size heap copy: a read past the payload is a heap overflow.
    std::unique_ptr<unsigned char[]> copy(new unsigned char[bytes.size()]);
    if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
    const zorid3::byte_view payload(copy.get(), bytes.size());
    counted = 0;
    counting = true;
    Values values = zorid3::decode_values(encoding, payload, major);
    counting = false;
    const size_t per_byte = encoding == ID3_ENC_UTF8 && major != 1 ? 3 : 2;
    FZ_CHECK(counted <= per_byte * bytes.size() + 64 * values.size());
    size_t decoded = 0;
    for (const std::string &v : values) decoded += v.size();
    FZ_CHECK(decoded <= zorid3::utf8_size_at_most(encoding, payload));  // what the budgets count it at
    if (encoding == reuse_encoding && reused != nullptr) {
        zorid3::decode_values(encoding, payload, major, *reused);
        FZ_CHECK(*reused == values);
    }
    return values;
}

void any_payload(const std::vector<unsigned char> &data) {
    size_t zeros = 0;
    for (unsigned char c : data) zeros += c == 0 ? 1 : 0;
    const bool ends_in_zero = !data.empty() && data.back() == 0;
    for (uint32_t encoding = 0; encoding <= ID3_ENC_UTF8; ++encoding) {
        for (unsigned major : {1u, 3u, 4u}) {
            if (major == 1 && encoding != ID3_ENC_ISO8859) continue;  // ID3v1 has no encoding byte
            const Values values = decode(encoding, data, major);
            for (const std::string &v : values) FZ_CHECK(well_formed_utf8(v));
            if (major == 1) FZ_CHECK(values.size() == 1);
            if (major == 4 && (encoding == ID3_ENC_ISO8859 || encoding == ID3_ENC_UTF8)) {
                // Each zero byte ends one value; text behind the last is one more.
                FZ_CHECK(values.size() == zeros + (data.empty() || ends_in_zero ? 0 : 1));
            }
        }
    }
    const std::string text(data.begin(), data.end());
    if (zeros == 0 && !data.empty() && well_formed_utf8(text)) {
        FZ_CHECK(decode(ID3_ENC_UTF8, data, 4) == Values{text});
    }
}

// ---- Round trips -------------------------------------------------------------------------

// The data as values of code points: byte 0xFF ends a value; any other byte
// b starts a code point, of b alone when b < 0x80, else of b and the next
// two bytes, reduced to U+0001..U+10FFFF without surrogates.  A value never
// starts with U+FEFF or U+FFFE, which UTF-16 without a mark would read as one.
std::vector<std::vector<uint32_t>> values_from(const uint8_t *p, size_t n) {
    std::vector<std::vector<uint32_t>> out;
    std::vector<uint32_t> cur;
    bool open = false;
    for (size_t i = 0; i < n; ++i) {
        if (p[i] == 0xFF) {
            out.push_back(cur);
            cur.clear();
            open = false;
            continue;
        }
        uint32_t cp = p[i];
        if (cp >= 0x80) {
            const uint32_t b1 = i + 1 < n ? p[i + 1] : 0;
            const uint32_t b2 = i + 2 < n ? p[i + 2] : 0;
            i += 2;
            cp = ((cp & 0x7F) << 16 | b1 << 8 | b2) % 0x110000;
        }
        if (cp == 0) cp = 1;
        if (cp >= 0xD800 && cp <= 0xDFFF) cp -= 0x800;
        if (cur.empty() && (cp == 0xFEFF || cp == 0xFFFE)) cp = 0xFFFD;
        cur.push_back(cp);
        open = true;
    }
    if (open) out.push_back(cur);
    return out;
}


enum class Form { latin1, utf8, utf16_marks, utf16_first_mark, utf16be };

std::vector<unsigned char> encode(const std::vector<std::vector<uint32_t>> &values, Form form, bool last_terminated) {
    std::vector<unsigned char> out;
    for (size_t i = 0; i < values.size(); ++i) {
        const bool utf16 = form != Form::latin1 && form != Form::utf8;
        const bool big = form == Form::utf16be;
        if (form == Form::utf16_marks || (form == Form::utf16_first_mark && i == 0)) zt::put_utf16(out, 0xFEFF, false);
        for (uint32_t cp : values[i]) {
            if (form == Form::latin1) {
                out.push_back(static_cast<unsigned char>(cp & 0xFF ? cp & 0xFF : 1));
            } else if (form == Form::utf8) {
                std::string s;
                zt::put_utf8(s, cp);
                out.insert(out.end(), s.begin(), s.end());
            } else {
                zt::put_utf16(out, cp, big);
            }
        }
        // The last value keeps its terminator when it is empty: without one
        // it would not be there at all.
        if (i + 1 < values.size() || last_terminated || values[i].empty()) {
            out.push_back(0);
            if (utf16) out.push_back(0);
        }
    }
    return out;
}

Values expected(const std::vector<std::vector<uint32_t>> &values, Form form) {
    Values out;
    for (const auto &v : values) {
        std::string s;
        for (uint32_t cp : v) zt::put_utf8(s, form == Form::latin1 ? (cp & 0xFF ? cp & 0xFF : 1) : cp);
        out.push_back(s);
    }
    return out;
}

void round_trips(uint8_t control, const uint8_t *p, size_t n) {
    const auto values = values_from(p, n);
    const bool last_terminated = (control & 1) == 0;
    const struct {
        Form form;
        uint32_t encoding;
    } forms[] = {
        {Form::latin1, ID3_ENC_ISO8859}, {Form::utf8, ID3_ENC_UTF8},         {Form::utf16_marks, ID3_ENC_UTF16},
        {Form::utf16_first_mark, ID3_ENC_UTF16}, {Form::utf16be, ID3_ENC_UTF16BE},
    };
    for (const auto &f : forms) {
        const std::vector<unsigned char> bytes = encode(values, f.form, last_terminated);
        const Values want = expected(values, f.form);
        FZ_CHECK(decode(f.encoding, bytes, 4) == want);
        // ID3v2.3 reads trailing empty values as padding.
        if (values.empty() || !values.back().empty()) FZ_CHECK(decode(f.encoding, bytes, 3) == want);
    }
}

}  // namespace

// The seeds are whole tags, pictures included; text frames are short, so
// only the first bytes of a long input are used.
constexpr size_t max_input = 16384;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    if (size > max_input) size = max_input;
    const uint8_t control = data[0];
    reuse_encoding = uint32_t(size % 4);
    Values strings;
    reused = &strings;
    if (control & 0x80) {
        round_trips(control, data + 1, size - 1);
    } else {
        any_payload(std::vector<unsigned char>(data + 1, data + size));
    }
    reused = nullptr;
    return 0;
}
