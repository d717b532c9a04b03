// Conversion of UTF-8 and UTF-16 string fields to 8-bit text.
#include <gtest/gtest.h>
#include <zorid3slab.h>
#include <zorid3tag.h>

#include <cstring>
#include <optional>
#include <string>

#include "builder.h"
#include "slab_check.h"
#include "tree.h"

namespace {

using namespace zt;

// A field built the way the readers build them: header and payload in one
// allocator block, the payload zero-terminated behind `length` bytes.
struct FieldDeleter {
    void operator()(id3_field *f) const { id3_field_free(f); }
};
using FieldPtr = std::unique_ptr<id3_field, FieldDeleter>;

// The type picks which union member is filled: the encoding goes only into a string field, and a
// type that is neither string nor blob takes no pointer to the payload at all.
FieldPtr make_field(uint32_t type, uint32_t encoding, const Bytes &payload) {
    const size_t n = payload.size();
    // The extra byte holds the terminator, so a payload of 2 bytes asks for the header's size plus
    // 3.
    auto *f = static_cast<id3_field *>(slab_dmalloc(sizeof(id3_field) + n + 1, "test", __LINE__));
    // Clears the header only; the payload and its terminator are written separately below.
    std::memset(f, 0, sizeof *f);
    f->type = type;
    auto *data = reinterpret_cast<unsigned char *>(f) + sizeof *f;
    // An empty vector may hand back a null pointer, which memcpy must not be given even for a
    // length of zero.
    if (n != 0) std::memcpy(data, payload.data(), n);
    data[n] = 0;
    if (type == ID3_FIELD_STRING) {
        f->string.data = reinterpret_cast<char *>(data);
        f->string.encoding = encoding;
        // The length leaves out the terminator, so a conversion that reads past it shows up as an
        // extra character.
        f->string.length = static_cast<uint32_t>(n);
    } else if (type == ID3_FIELD_BLOB) {
        f->blob.data = data;
        f->blob.length = static_cast<uint32_t>(n);
    } else {
        // 0x41 would print as 'A', yet the Number row expects no string from it.
        f->number.value = 0x41;
    }
    return FieldPtr(f);
}

constexpr uint32_t utf8 = ID3_ENC_UTF8, utf16 = ID3_ENC_UTF16, utf16be = ID3_ENC_UTF16BE;

struct Case {
    const char *name;
    uint32_t type;
    uint32_t encoding;
    Bytes in;
    // The two kinds of nothing differ: an empty optional expects a null pointer, an empty Bytes
    // expects an allocated string of length zero.
    std::optional<Bytes> out;  // the C string that comes back, or no string
};

// The UTF-8 results follow from five low bits of the lead byte and six of the second. C3 A9 gives
// 3 << 6 | 0x29 = 0xE9, and C3 41 gives 3 << 6 | 1 = 0xC1, since the second byte need not be a
// continuation. C0 80 gives zero, which ends the C string before the 0x41 behind it. A sequence of
// three or four bytes, or one cut short, rejects the whole field, even after good text.
std::vector<Case> cases() {
    const uint32_t S = ID3_FIELD_STRING;
    // In the UTF-16 rows a unit above 0xFF becomes 0xB7 and a surrogate is dropped. The range
    // edges show both: D7FF and E000 give 0xB7 each, D800 and DFFF between them give nothing, and
    // 0041 stays 0x41. FF 00 41 00 has no mark, so it reads big-endian as FF00 and 4100, two times
    // 0xB7.
    return {
        // UTF-8: two bytes per sequence, U+0100..U+07FF as '{'.
        {"Utf8Ascii", S, utf8, str("abc"), str("abc")},
        {"Utf8Latin1Range", S, utf8, bytes({0xC3, 0xA9}), bytes({0xE9})},
        {"Utf8U0100", S, utf8, bytes({0xC4, 0x80}), bytes({0x7B})},
        {"Utf8U07FF", S, utf8, bytes({0xDF, 0xBF}), bytes({0x7B})},
        {"Utf8MixedWord", S, utf8, str("Caf\xC3\xA9 \xC5\x93uvre"), str("Caf\xE9 {uvre")},
        {"Utf8ThreeByteEuro", S, utf8, bytes({0xE2, 0x82, 0xAC}), std::nullopt},
        {"Utf8FourByteEmoji", S, utf8, bytes({0x61, 0xF0, 0x9F, 0x98, 0x80}), std::nullopt},
        {"Utf8LeadByteLast", S, utf8, bytes({0x61, 0xC3}), std::nullopt},
        {"Utf8LoneContinuation", S, utf8, bytes({0x80}), std::nullopt},
        {"Utf8SecondByteNotContinuation", S, utf8, bytes({0xC3, 0x41}), bytes({0xC1})},
        {"Utf8OverlongZero", S, utf8, bytes({0xC0, 0x80, 0x41}), Bytes{}},
        {"Utf8Empty", S, utf8, {}, Bytes{}},
        // UTF-16: a mark in the first two bytes decides, else big-endian.
        {"Utf16LittleEndianMark", S, utf16, bytes({0xFF, 0xFE, 0x41, 0x00, 0x42, 0x00}), str("AB")},
        {"Utf16BigEndianMark", S, utf16, bytes({0xFE, 0xFF, 0x00, 0x41, 0x00, 0x42}), str("AB")},
        {"Utf16NoMarkIsBigEndian", S, utf16, bytes({0x00, 0x41, 0x00, 0x42}), str("AB")},
        {"Utf16Latin1Unit", S, utf16, bytes({0xFF, 0xFE, 0xE9, 0x00}), bytes({0xE9})},
        {"Utf16UnitAboveFF", S, utf16, bytes({0xFF, 0xFE, 0x01, 0x01}), bytes({0xB7})},
        {"Utf16FFWithoutFEIsNoMark", S, utf16, bytes({0xFF, 0x00, 0x41, 0x00}), bytes({0xB7, 0xB7})},
        {"Utf16SurrogatePairLittleEndian", S, utf16, bytes({0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE}), Bytes{}},
        {"Utf16SurrogatePairBigEndian", S, utf16, bytes({0xFE, 0xFF, 0xD8, 0x3D, 0xDE, 0x00}), Bytes{}},
        {"Utf16SurrogateAmongText", S, utf16, bytes({0x00, 0x41, 0xD8, 0x3D, 0xDE, 0x00, 0x00, 0x42}), str("AB")},
        {"Utf16SurrogateRangeEdges", S, utf16, bytes({0xFE, 0xFF, 0xD7, 0xFF, 0xD8, 0x00, 0xDF, 0xFF, 0xE0, 0x00, 0x00, 0x41}),
         bytes({0xB7, 0xB7, 0x41})},
        {"Utf16TrailingOddByte", S, utf16, bytes({0xFF, 0xFE, 0x41, 0x00, 0x42}), str("A")},
        {"Utf16EmptyPayload", S, utf16, {}, std::nullopt},
        {"Utf16OneByte", S, utf16, bytes({0x41}), std::nullopt},
        {"Utf16OnlyLittleEndianMark", S, utf16, bytes({0xFF, 0xFE}), Bytes{}},
        {"Utf16OnlyBigEndianMark", S, utf16, bytes({0xFE, 0xFF}), Bytes{}},
        {"Utf16LaterMarksAreUnits", S, utf16, bytes({0xFE, 0xFF, 0x00, 0x41, 0xFF, 0xFE, 0x00, 0x42}),
         bytes({0x41, 0xB7, 0x42})},
        {"Utf16ZeroUnitEndsTheString", S, utf16, bytes({0xFE, 0xFF, 0x00, 0x41, 0x00, 0x00, 0x00, 0x42}), str("A")},
        {"Utf16BeWithLittleEndianMark", S, utf16be, bytes({0xFF, 0xFE, 0x41, 0x00}), str("A")},
        {"Utf16BeWithoutMark", S, utf16be, bytes({0x00, 0x41, 0x00, 0xE9}), bytes({0x41, 0xE9})},
        // No conversion.
        {"Iso8859IsNotCopied", S, ID3_ENC_ISO8859, str("abc"), std::nullopt},
        {"UnknownEncoding", S, 4, str("abc"), std::nullopt},
        {"Blob", ID3_FIELD_BLOB, 0, bytes({0xFF, 0xFE, 0x41, 0x00}), std::nullopt},
        {"Number", ID3_FIELD_UINT, 0, {}, std::nullopt},
    };
}

// Found by GoogleTest through the argument's namespace; without it a failing case would be printed
// as raw bytes.
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

// WithParamInterface adds only the parameter, because SlabTest already brings the test base class
// that TestWithParam would bring a second time.
class ToIso8859 : public SlabTest, public ::testing::WithParamInterface<Case> {};

TEST_P(ToIso8859, Converts) {
    const Case &c = GetParam();
    FieldPtr field = make_field(c.type, c.encoding, c.in);
    // Counted once the field exists, so that any difference later comes from the conversion alone.
    const size_t live = slab_live_blocks();
    char *s = zorid3_field_to_iso8859(field.get());
    if (!c.out) {
        EXPECT_EQ(s, nullptr);
        // A refused conversion must not leave a block behind.
        EXPECT_EQ(slab_live_blocks(), live);
        return;
    }
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(slab_live_blocks(), live + 1) << "the string comes from the allocator";
    // strlen stops at the first zero, so whatever was converted after a zero unit is not compared.
    EXPECT_EQ(Bytes(s, s + std::strlen(s)), *c.out);
    slab_cbcontext_free(s, "test", __LINE__);

    // The same conversion with the allocator exhausted.
    slab_fail_nth(1);
    // The field was built before the failure was armed, so the allocation that fails is the
    // conversion's own.
    EXPECT_EQ(zorid3_field_to_iso8859(field.get()), nullptr);
    slab_fail_nth(0);
    EXPECT_EQ(slab_live_blocks(), live);
}

INSTANTIATE_TEST_SUITE_P(Field, ToIso8859, ::testing::ValuesIn(cases()),
                         [](const auto &info) { return std::string(info.param.name); });

class Convert : public SlabTest {};

TEST_F(Convert, NullFieldAndUtf16WithoutPayload) {
    EXPECT_EQ(zorid3_field_to_iso8859(nullptr), nullptr);
    for (uint32_t enc : {utf16, utf16be}) {
        id3_field f{};
        f.type = ID3_FIELD_STRING;
        f.string.data = nullptr;
        f.string.encoding = enc;
        f.string.length = 4;
        // Reset for each encoding, after which a count of zero shows that the missing payload is
        // noticed before anything is allocated.
        slab_reset_counters();
        EXPECT_EQ(zorid3_field_to_iso8859(&f), nullptr);
        EXPECT_EQ(slab_allocations(), 0u);
    }
}

TEST_F(Convert, ParsedUtf16FrameConvertsToItsText) {
    // A UTF-16 TXXX payload holds description, terminator and value: the
    // conversion writes the zero unit too, so the string shows the
    // description only.
    const Bytes txxx = cat({bytes({0xFF, 0xFE}), bytes({'K', 0, 'e', 0, 'y', 0, 0, 0}), bytes({0xFF, 0xFE}),
                            bytes({'V', 0, 0xE9, 0})});
    // The title's unit 0x0101 has no 8-bit form and comes back as 0xB7, while the artist's C3 B6
    // comes back as 0xF6.
    const Bytes buf = tag_v23()
                          .frame("TIT2", text(1, bytes({0xFF, 0xFE, 'H', 0, 0x01, 0x01, 'i', 0})))
                          .frame("TXXX", text(1, txxx))
                          .frame("TPE1", text(3, str("Bj\xC3\xB6rk")))
                          .bytes();
    zorid3_tag *out = nullptr;
    ASSERT_GT(zorid3_tag_parse(buf.data(), buf.size(), &out, nullptr), 0);
    TagPtr tag(out);
    struct Expect {
        const char *id;
        std::string text;
    } expect[] = {{"TIT2", "H\xB7i"}, {"TXXX", "Key"}, {"TPE1", "Bj\xF6rk"}};
    for (const Expect &e : expect) {
        // The same checks run for three frames, so a failure has to name its frame.
        SCOPED_TRACE(e.id);
        const id3_frame *f = find_frame(tag.get(), e.id);
        ASSERT_NE(f, nullptr);
        char *s = zorid3_field_to_iso8859(f->fields);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(std::string(s), e.text);
        slab_cbcontext_free(s, "test", __LINE__);
    }
}

TEST(ToUtf8, AlwaysNull) {
    const Bytes buf = tag_v23().frame("TIT2", text(3, "abc")).bytes();
    zorid3_tag *out = nullptr;
    ASSERT_GT(zorid3_tag_parse(buf.data(), buf.size(), &out, nullptr), 0);
    TagPtr tag(out);
    // Parsing allocates too, so the counters restart here. The first call gets a real text field,
    // which shows that the null result does not depend on bad input.
    slab_reset_counters();
    EXPECT_EQ(zorid3_field_to_utf8(tag->frames->fields), nullptr);
    EXPECT_EQ(zorid3_field_to_utf8(nullptr), nullptr);
    EXPECT_EQ(slab_allocations(), 0u);
}

}  // namespace
