// What the C++ layer's text decoding allocates on hostile texts of about
// 1 MB: frames of many short values, with a byte order mark on every value,
// one mark and then none, no mark, UTF-16BE, TXXX, ID3v2.3 padding, and
// ISO-8859-1 and UTF-8 with a terminator every few bytes.  Each text must
// decode to its values, and one call must allocate no more than 2 bytes for
// each byte of the text plus 64 for each value (the vector's std::string a
// value is 32 of them).  A decoder whose values cost more than their own
// bytes goes far past that: before each value's string was sized from the
// value, this table needed tens of gigabytes.  Into a text_list (one buffer
// for all values), the bound is the values' own bytes and 4 for each value.
//
// The counting replaces the global operator new, so it lives in a test
// program of its own; it counts only inside a counting scope, and a call
// that goes four times past its bound is stopped there with std::bad_alloc.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "builder.h"
#include "utf8.h"
#include "zorid3tag.hpp"

namespace {

bool counting = false;
size_t counted = 0;
size_t limit = 0;

}  // namespace

void *operator new(size_t n) {
    if (counting) {
        if (n > limit - counted) throw std::bad_alloc();
        counted += n;
    }
    if (void *p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
void *operator new[](size_t n) { return ::operator new(n); }
void *operator new(size_t n, const std::nothrow_t &) noexcept {
    if (counting) {
        if (n > limit - counted) return nullptr;
        counted += n;
    }
    return std::malloc(n == 0 ? 1 : n);
}
void *operator new[](size_t n, const std::nothrow_t &t) noexcept { return ::operator new(n, t); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }
void operator delete[](void *p, size_t) noexcept { std::free(p); }

namespace {

using zt::Bytes;

// Counts what the operator new calls of its lifetime take.
class counting_scope {
public:
    explicit counting_scope(size_t most) {
        counted = 0;
        limit = most;
        counting = true;
    }
    counting_scope(const counting_scope &) = delete;
    counting_scope &operator=(const counting_scope &) = delete;
    ~counting_scope() { counting = false; }
    size_t bytes() const { return counted; }
};

constexpr size_t payload_target = size_t(1) << 20;

// The values a text is made of, as code points: value i has 1 to 23
// characters, Latin text with, in some values, U+00E9, U+6771 or U+1F600;
// latin1: code points below U+0100 only.
std::vector<std::vector<uint32_t>> values_of(size_t count, bool latin1) {
    std::vector<std::vector<uint32_t>> out(count);
    for (size_t i = 0; i < count; ++i) {
        const size_t length = (i * 7) % 23 + 1;
        for (size_t j = 0; j < length; ++j) out[i].push_back('a' + uint32_t((i + j) % 26));
        if (i % 3 == 0) out[i][0] = 0xE9;
        if (!latin1 && i % 5 == 0) out[i][length / 2] = 0x6771;
        if (!latin1 && i % 7 == 0) out[i].back() = 0x1F600;
    }
    return out;
}

// The forms a text takes.
enum class form { latin1, utf8, utf16_marks, utf16_first_mark, utf16_no_mark, utf16be_marks };

// The values in the form, a terminator behind each.  utf16_marks alternates
// little- and big-endian values; the unmarked forms are little-endian.
Bytes encode(const std::vector<std::vector<uint32_t>> &values, form f) {
    Bytes out;
    for (size_t i = 0; i < values.size(); ++i) {
        const bool utf16 = f != form::latin1 && f != form::utf8;
        bool big = f == form::utf16be_marks;
        if (f == form::utf16_marks) big = i % 2 == 1;
        if (f == form::utf16_marks || f == form::utf16be_marks || (f == form::utf16_first_mark && i == 0))
            zt::put_utf16(out, 0xFEFF, big);
        for (uint32_t cp : values[i]) {
            if (f == form::latin1) {
                out.push_back(uint8_t(cp));
            } else if (f == form::utf8) {
                std::string s;
                zt::put_utf8(s, cp);
                out.insert(out.end(), s.begin(), s.end());
            } else {
                zt::put_utf16(out, cp, big);
            }
        }
        out.push_back(0);
        if (utf16) out.push_back(0);
    }
    return out;
}

std::vector<std::string> utf8_of(const std::vector<std::vector<uint32_t>> &values) {
    std::vector<std::string> out;
    for (const auto &v : values) {
        std::string s;
        for (uint32_t cp : v) zt::put_utf8(s, cp);
        out.push_back(s);
    }
    return out;
}

struct Hostile {
    uint32_t encoding;
    unsigned major;
    Bytes text;
    std::vector<std::string> values;
    bool user_text = false;  // TXXX: values[0] is the description
};

// Values of the generator in a form, as many as make about 1 MB, then
// `padding` zero bytes.
Hostile made(uint32_t encoding, unsigned major, form f, size_t padding = 0) {
    const bool latin1 = f == form::latin1;
    // Each value takes at most 23 characters of 4 bytes and a terminator.
    const size_t per_value = encode(values_of(1000, latin1), f).size() / 1000;
    const auto values = values_of(payload_target / per_value, latin1);
    Hostile h{encoding, major, encode(values, f), utf8_of(values)};
    h.text.resize(h.text.size() + padding);
    return h;
}

// The same number of zero bytes, one terminator after another.
Hostile terminators(uint32_t encoding, unsigned major, Bytes head, size_t unit) {
    Hostile h{encoding, major, head, {}};
    h.text.resize(payload_target);
    h.values.assign((payload_target - head.size()) / unit, std::string());
    return h;
}

// The texts are made in the test that reads them, not when the tests are
// listed.
struct Row {
    const char *name;
    Hostile (*make)();
};

void PrintTo(const Row &r, std::ostream *os) { *os << r.name; }

const Row rows[] = {
    {"utf16_mark_on_every_value", [] { return made(ID3_ENC_UTF16, 4, form::utf16_marks); }},
    {"utf16_one_mark_then_none", [] { return made(ID3_ENC_UTF16, 4, form::utf16_first_mark); }},
    {"utf16_no_mark", [] { return made(ID3_ENC_UTF16, 4, form::utf16_no_mark); }},
    {"utf16be_mark_on_every_value", [] { return made(ID3_ENC_UTF16BE, 4, form::utf16be_marks); }},
    {"txxx_utf16_marks",
     [] {
         Hostile h = made(ID3_ENC_UTF16, 4, form::utf16_marks);
         h.user_text = true;
         return h;
     }},
    {"v23_utf16_marks_then_padding", [] { return made(ID3_ENC_UTF16, 3, form::utf16_marks, 65536); }},
    {"v23_utf16_one_mark_then_padding", [] { return made(ID3_ENC_UTF16, 3, form::utf16_first_mark, 65537); }},
    {"v23_latin1_then_padding", [] { return made(ID3_ENC_ISO8859, 3, form::latin1, 65536); }},
    {"utf8_many_terminators", [] { return made(ID3_ENC_UTF8, 4, form::utf8); }},
    {"latin1_many_terminators", [] { return made(ID3_ENC_ISO8859, 4, form::latin1); }},
    // ID3v2.4: every zero byte (unit) ends an empty value.
    {"latin1_zero_bytes_only", [] { return terminators(ID3_ENC_ISO8859, 4, {}, 1); }},
    {"utf16_mark_then_zero_units", [] { return terminators(ID3_ENC_UTF16, 4, {0xFF, 0xFE}, 2); }},
};

class TextCost : public ::testing::TestWithParam<Row> {};

// The bytes that operator new hands out while `call` runs (stopped with
// std::bad_alloc past `most`).
template <typename Call>
size_t allocated(size_t most, Call &&call) {
    const counting_scope scope(most);
    call();
    return scope.bytes();
}

TEST_P(TextCost, OneCallAllocatesFromTheValuesAlone) {
    const Hostile h = GetParam().make();
    const zorid3::byte_view text(h.text.data(), h.text.size());
    const size_t bound = 2 * h.text.size() + 64 * h.values.size();

    if (h.user_text) {
        zorid3::text t;
        EXPECT_LE(allocated(4 * bound, [&] { zorid3::decode_text("TXXX", h.encoding, text, h.major, t); }), bound)
            << h.values.size() << " values";
        ASSERT_TRUE(t.user_defined);
        EXPECT_EQ(t.description, h.values.front());
        ASSERT_EQ(t.values.size(), h.values.size() - 1);
        EXPECT_TRUE(std::equal(t.values.begin(), t.values.end(), h.values.begin() + 1));
        // Reused, the text's strings and list hold every value already.
        EXPECT_EQ(allocated(4 * bound, [&] { zorid3::decode_text("TXXX", h.encoding, text, h.major, t); }), 0u);
        EXPECT_EQ(t.values.size(), h.values.size() - 1);
        return;
    }

    std::vector<std::string> values;
    EXPECT_LE(allocated(4 * bound, [&] { values = zorid3::decode_values(h.encoding, text, h.major); }), bound)
        << h.values.size() << " values";
    EXPECT_EQ(values.size(), h.values.size());
    EXPECT_TRUE(values == h.values);
    EXPECT_EQ(allocated(4 * bound, [&] { zorid3::decode_values(h.encoding, text, h.major, values); }), 0u)
        << "the reusing form allocated again for the same text";
    EXPECT_TRUE(values == h.values);
}

// The values into one text_list, as the frame kinds and the properties hold
// them: the values' own bytes (at most doubled while the buffer grows, and
// once more for ISO-8859-1 above U+007F) and four bytes for each value.  A
// string for each value (32 bytes or more) goes past this on every row of
// many short values.
TEST_P(TextCost, AListCostsWhatItHolds) {
    const Hostile h = GetParam().make();
    const zorid3::byte_view text(h.text.data(), h.text.size());
    size_t utf8 = 0;
    for (const std::string &v : h.values) utf8 += v.size();
    const size_t bound = 4 * utf8 + 4 * h.values.size() + 64;

    zorid3::text_list values;
    EXPECT_LE(allocated(4 * bound, [&] { zorid3::decode_values(h.encoding, text, h.major, values); }), bound)
        << h.values.size() << " values, " << utf8 << " bytes";
    EXPECT_EQ(values.size(), h.values.size());
    EXPECT_TRUE(values == h.values);
    EXPECT_EQ(allocated(4 * bound, [&] { zorid3::decode_values(h.encoding, text, h.major, values); }), 0u)
        << "the reused list allocated again for the same text";
    EXPECT_TRUE(values == h.values);
}

INSTANTIATE_TEST_SUITE_P(Hostile, TextCost, ::testing::ValuesIn(rows),
                         [](const ::testing::TestParamInfo<Row> &info) { return info.param.name; });

}  // namespace
