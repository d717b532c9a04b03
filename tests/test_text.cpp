// The text rules of the C++ layer (zorid3tag.hpp), one row per rule and per
// damaged form: the bytes behind the encoding byte, and the UTF-8 values the
// layer must read from them.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "builder.h"
#include "zorid3tag.hpp"

namespace {

using zt::Bytes;
using zt::bytes;
using zt::cat;
using zt::str;

constexpr uint32_t latin1 = ID3_ENC_ISO8859;
constexpr uint32_t utf16 = ID3_ENC_UTF16;
constexpr uint32_t utf16be = ID3_ENC_UTF16BE;
constexpr uint32_t utf8 = ID3_ENC_UTF8;

// The byte order mark is U+FEFF; stored low byte first it gives FF FE, high byte first FE FF. A
// UTF-16 terminator is a whole unit of two zero bytes, which must start at an even offset of the
// text to count as one.
const Bytes le_mark = bytes({0xFF, 0xFE});
const Bytes be_mark = bytes({0xFE, 0xFF});
const Bytes zero_unit = bytes({0, 0});

// U+FFFD in UTF-8.
const std::string bad = "\xEF\xBF\xBD";

// `text` starts behind the encoding byte, since that value is passed separately in `encoding`.
// `major` is the tag version, with 1 standing for ID3v1; it decides how zero bytes at the end are
// read.
struct Row {
    const char *rule;
    uint32_t encoding;
    unsigned major;
    Bytes text;
    std::vector<std::string> values;
};

// It has to stay in the namespace of Row, where GoogleTest finds it by argument-dependent lookup.
// A failing row is then reported by its rule instead of a dump of its bytes.
std::ostream &operator<<(std::ostream &os, const Row &r) { return os << r.rule; }

// Strings with a zero inside are given with their length, as a plain literal would be cut at the
// first zero. The table must stay below the marks and `bad`, which are initialised in order of
// definition. As a worked row, take 67 71, a zero unit, then 78 00 79 00, with no mark: the second
// value looks like little-endian Latin text, so the first is read as U+7167 (E7 85 A7). Without
// that hint the same two bytes read big-endian as U+6771 (E6 9D B1), as the undecided row shows.
const std::vector<Row> rows{
    // Splitting.
    {"one value, no terminator", latin1, 4, str("abc"), {"abc"}},
    {"a terminator at the very end opens no value", latin1, 4, str(std::string("abc\0", 4)), {"abc"}},
    {"an empty text has no value", latin1, 4, {}, {}},
    {"ID3v2.4: values split at zero bytes", latin1, 4, str(std::string("a\0b", 3)), {"a", "b"}},
    {"ID3v2.4: two terminators hold an empty value", latin1, 4, str(std::string("a\0\0b", 4)), {"a", "", "b"}},
    {"ID3v2.4: a zero after the last terminator is an empty value", latin1, 4, str(std::string("a\0\0", 3)), {"a", ""}},
    {"ID3v2.4: zero bytes only are empty values", latin1, 4, bytes({0, 0, 0}), {"", "", ""}},
    {"ID3v2.3: zero bytes after a terminator are padding", latin1, 3, str(std::string("a\0\0\0\0", 5)), {"a"}},
    {"ID3v2.3: padding after the second value", utf8, 3, str(std::string("a\0b\0\0\0", 6)), {"a", "b"}},
    {"ID3v2.3: zeros followed by text are not padding", latin1, 3, str(std::string("a\0\0b", 4)), {"a", "", "b"}},
    {"ID3v2.3: zero bytes only are one empty value", latin1, 3, bytes({0, 0, 0}), {""}},
    {"ID3v2.2: padding as in ID3v2.3", latin1, 2, str(std::string("a\0\0", 3)), {"a"}},
    {"ID3v2.0: padding as in ID3v2.2", latin1, 0, str(std::string("a\0\0", 3)), {"a"}},
    {"UTF-16: a zero unit ends a value", utf16, 4, cat({be_mark, bytes({0, 'A'}), zero_unit, be_mark, bytes({0, 'B'})}),
     {"A", "B"}},
    {"UTF-16: zero bytes across two units are no terminator", utf16, 4, cat({le_mark, bytes({'A', 0, 0, 1})}),
     {"A\xC4\x80"}},
    {"UTF-16: a zero unit at the very end opens no value", utf16, 4, cat({le_mark, bytes({'A', 0}), zero_unit}), {"A"}},
    {"UTF-16, ID3v2.3: zero padding of odd length", utf16, 3, cat({le_mark, bytes({'A', 0, 0, 0, 0})}), {"A"}},
    {"UTF-16: a mark alone is an empty value", utf16, 4, le_mark, {""}},
    // (Long enough for the layer to read Latin text four units at a time.)
    {"UTF-16: Latin text, a zero unit among four", utf16, 4,
     cat({le_mark, bytes({'a', 0, 'b', 0, 'c', 0, 0, 0, 'd', 0, 'e', 0, 'f', 0, 'g', 0})}), {"abc", "defg"}},
    {"UTF-16: Latin text, then other text, then a second value", utf16, 4,
     cat({be_mark, bytes({0, 'a', 0, 'b', 0, 'c', 0, 'd', 0, 'e', 0, 'f', 0xD8, 0x3D, 0xDE, 0x00, 0, 'g', 0, 0, 0, 'h'})}),
     {"abcdef\xF0\x9F\x98\x80g", "h"}},

    // ISO-8859-1.
    {"ISO-8859-1: each byte is its code point", latin1, 4, bytes({'C', 'a', 'f', 0xE9, 0x80, 0xFF}),
     {"Caf\xC3\xA9\xC2\x80\xC3\xBF"}},
    {"an encoding byte above 3 reads as ISO-8859-1", 7, 4, bytes({0xE9}), {"\xC3\xA9"}},

    // UTF-8.
    {"UTF-8: well-formed text as it stands", utf8, 4, str("\xC3\xA9\xE6\x9D\xB1\xF0\x9F\x98\x80"),
     {"\xC3\xA9\xE6\x9D\xB1\xF0\x9F\x98\x80"}},
    {"UTF-8: a lone continuation byte", utf8, 4, bytes({'a', 0x80, 'b'}), {"a" + bad + "b"}},
    {"UTF-8: a sequence cut short by a letter is one U+FFFD", utf8, 4, bytes({0xE6, 0x9D, 'A'}), {bad + "A"}},
    {"UTF-8: a sequence cut short by the end", utf8, 4, bytes({'a', 0xF0, 0x9F, 0x98}), {"a" + bad}},
    {"UTF-8: a sequence cut short by a terminator", utf8, 4, bytes({0xC3, 0, 'b'}), {bad, "b"}},
    {"UTF-8: overlong two bytes", utf8, 4, bytes({0xC0, 0xAF}), {bad + bad}},
    {"UTF-8: overlong three bytes", utf8, 4, bytes({0xE0, 0x80, 0xAF}), {bad + bad + bad}},
    {"UTF-8: an encoded surrogate", utf8, 4, bytes({0xED, 0xA0, 0x80}), {bad + bad + bad}},
    {"UTF-8: above U+10FFFF", utf8, 4, bytes({0xF4, 0x90, 0x80, 0x80}), {bad + bad + bad + bad}},
    {"UTF-8: a byte that starts nothing", utf8, 4, bytes({0xF5, 'a', 0xFF}), {bad + "a" + bad}},
    {"UTF-8: maximal subparts, Unicode's own example", utf8, 4,
     bytes({0x61, 0xF1, 0x80, 0x80, 0xE1, 0x80, 0xC2, 0x62, 0x80, 0x63, 0x80, 0xBF, 0x64}),
     {"a" + bad + bad + bad + "b" + bad + "c" + bad + bad + "d"}},

    // UTF-16 byte order.
    {"UTF-16: a little-endian mark", utf16, 4, cat({le_mark, bytes({0xE9, 0, 0x71, 0x67})}), {"\xC3\xA9\xE6\x9D\xB1"}},
    {"UTF-16: a big-endian mark", utf16, 4, cat({be_mark, bytes({0, 0xE9, 0x67, 0x71})}), {"\xC3\xA9\xE6\x9D\xB1"}},
    {"UTF-16: each value has its own mark", utf16, 4,
     cat({le_mark, bytes({'A', 0}), zero_unit, be_mark, bytes({0, 'B'})}), {"A", "B"}},
    // (CJK text, so that the text itself does not show the order.)
    {"UTF-16: a value without a mark takes the first value's order", utf16, 4,
     cat({le_mark, bytes({0x71, 0x67}), zero_unit, bytes({0x71, 0x67})}), {"\xE6\x9D\xB1", "\xE6\x9D\xB1"}},
    {"UTF-16: ... or that of the first value that has one", utf16, 4,
     cat({bytes({0x71, 0x67}), zero_unit, le_mark, bytes({0x71, 0x67})}), {"\xE6\x9D\xB1", "\xE6\x9D\xB1"}},
    {"UTF-16, no mark: Latin text shows little-endian", utf16, 4, bytes({'A', 0, 'b', 0, 0xE9, 0}),
     {"Ab\xC3\xA9"}},
    {"UTF-16, no mark: Latin text shows big-endian", utf16, 4, bytes({0, 'A', 0, 'b', 0, 0xE9}), {"Ab\xC3\xA9"}},
    {"UTF-16, no mark: the guess covers every value", utf16, 4,
     cat({bytes({0x67, 0x71}), zero_unit, bytes({'x', 0, 'y', 0})}), {"\xE7\x85\xA7", "xy"}},
    {"UTF-16, no mark, undecided: big-endian", utf16, 4, bytes({0x67, 0x71, 0x4E, 0xAC}), {"\xE6\x9D\xB1\xE4\xBA\xAC"}},
    {"UTF-16BE, no mark: big-endian", utf16be, 4, bytes({'A', 0}), {"\xE4\x84\x80"}},
    {"UTF-16BE: a big-endian mark is no text", utf16be, 4, cat({be_mark, bytes({0, 'A'})}), {"A"}},
    {"UTF-16BE: a little-endian mark says otherwise", utf16be, 4, cat({le_mark, bytes({'A', 0})}), {"A"}},
    {"UTF-16: a mark inside a value is text", utf16, 4, cat({le_mark, bytes({'A', 0}), le_mark, bytes({'B', 0})}),
     {"A\xEF\xBB\xBF" "B"}},

    // UTF-16 damage.
    {"UTF-16: a surrogate pair is one character", utf16, 4, cat({be_mark, bytes({0xD8, 0x3D, 0xDE, 0x00})}),
     {"\xF0\x9F\x98\x80"}},
    {"UTF-16: a high surrogate at the end", utf16, 4, cat({be_mark, bytes({0, 'a', 0xD8, 0x3D})}), {"a" + bad}},
    {"UTF-16: a high surrogate before a letter", utf16, 4, cat({be_mark, bytes({0xD8, 0x3D, 0, 'a'})}), {bad + "a"}},
    {"UTF-16: a lone low surrogate", utf16, 4, cat({le_mark, bytes({0x00, 0xDE, 'a', 0})}), {bad + "a"}},
    {"UTF-16: a pair in the wrong order", utf16, 4, cat({be_mark, bytes({0xDE, 0x00, 0xD8, 0x3D})}), {bad + bad}},
    {"UTF-16: a high surrogate before a terminator", utf16, 4, cat({be_mark, bytes({0xD8, 0x3D}), zero_unit, bytes({0, 'b'})}),
     {bad, "b"}},
    {"UTF-16: an odd trailing byte is dropped", utf16, 4, cat({be_mark, bytes({0, 'A', 'B'})}), {"A"}},
    {"UTF-16: an odd byte after the last terminator", utf16, 4, cat({be_mark, bytes({0, 'A'}), zero_unit, bytes({'B'})}),
     {"A", ""}},

    // ID3v1.
    {"ID3v1: trailing spaces go", latin1, 1, str("Title   "), {"Title"}},
    {"ID3v1: trailing zeros go", latin1, 1, str(std::string("Title\0\0", 7)), {"Title"}},
    {"ID3v1: the field ends at its first zero", latin1, 1, str(std::string("comment\0\0\x02", 10)), {"comment"}},
    {"ID3v1: spaces before the zeros go too", latin1, 1, str(std::string("ab  \0\0", 6)), {"ab"}},
    {"ID3v1: leading spaces stay", latin1, 1, str("  x"), {"  x"}},
    {"ID3v1: ISO-8859-1", latin1, 1, bytes({'G', 'r', 0xFC, 0xDF, 'e'}), {"Gr\xC3\xBC\xC3\x9F" "e"}},
    {"ID3v1: an empty field is one empty value", latin1, 1, bytes({0, 0, 0, 0}), {""}},
};

class TextRules : public ::testing::TestWithParam<Row> {};

// Runs once per row and checks two things that must agree: the decoded values, and the size bound
// computed from the same bytes without decoding them.
TEST_P(TextRules, Decode) {
    const Row &r = GetParam();
    const zorid3::byte_view payload(r.text.data(), r.text.size());
    const std::vector<std::string> values = zorid3::decode_values(r.encoding, payload, r.major);
    EXPECT_EQ(values, r.values);
    // What the budgets count a text at before decoding it is never less than it decodes to.
    size_t decoded = 0;
    // Only the bytes of the values are added up, with nothing for terminators. The result can be
    // larger than the input: the four bytes F4 90 80 80 turn into four U+FFFD of three bytes each,
    // 12 in all, so a bound equal to the input size would fail here.
    for (const std::string &v : values) decoded += v.size();
    EXPECT_LE(decoded, zorid3::utf8_size_at_most(r.encoding, payload));
}

// GoogleTest accepts only letters, digits and underscores in these names, so the rule texts cannot
// serve. The index is the position in `rows`, counted from 0, so a row inserted in the middle
// renames those after it.
INSTANTIATE_TEST_SUITE_P(Rows, TextRules, ::testing::ValuesIn(rows), [](const auto &info) {
    return "row" + std::to_string(info.index);
});

// A text frame's description and values as the complete reader (the frame
// kinds) decodes them from the frame's data.
struct Decoded {
    // Stays empty both for a frame without a description and for one whose description is empty;
    // the comparisons below do not tell the two apart.
    std::string description;
    std::vector<std::string> values;
};
// Builds the raw frame by hand, so no tag has to be written or parsed first. `data` is the frame's
// whole content, encoding byte included, unlike the text that decode_text takes.
Decoded complete_reader(zorid3::frame_id id, const Bytes &data, unsigned major) {
    zorid3::raw_frame f;
    f.id = f.stored_id = id;
    f.major = major;
    // This is a view, not a copy, so `data` has to stay alive until decoding is done.
    f.data = zorid3::byte_view(data.data(), data.size());
    const zorid3::decoded_frame d = zorid3::decode(f);
    Decoded out;
    // The field may be missing or hold no text, and front() on an empty list is not allowed, so
    // both are checked before it is read.
    if (const zorid3::field_value *v = d.field("description"); v != nullptr && !v->texts.empty())
        out.description = std::string(v->texts.front());
    // Each value is copied into a string of its own, because the result outlives the decoded
    // frame, which ends with this function.
    if (const zorid3::field_value *v = d.field("text"))
        for (const auto &t : v->texts) out.values.emplace_back(t);
    return out;
}

// TXXX: the first value is the description; other frames have none.  The
// complete reader, which reads the description on its own, gives the same.
TEST(TextFrames, UserTextSplitsDescriptionFromValues) {
    struct Case {
        unsigned major;
        uint32_t encoding;
        Bytes text;
        std::string description;
        std::vector<std::string> values;
    };
    // The version matters once the description is taken off. For "key", zero, zero, the first zero
    // ends the description and one zero is left: in ID3v2.4 that is one empty value, in ID3v2.2 it
    // is padding and gives none. A letter after the zeros changes this even in ID3v2.3: "key",
    // zero, zero, "b" gives an empty value and "b". In the UTF-16 row the first of three zero
    // units ends the description and the other two are padding.
    const std::vector<Case> cases{
        {4, latin1, str(std::string("key\0one\0two", 11)), "key", {"one", "two"}},
        {4, latin1, str(std::string("key\0", 4)), "key", {}},
        {4, latin1, str(std::string("key\0\0", 5)), "key", {""}},
        {3, latin1, str(std::string("key\0\0\0", 6)), "key", {}},
        // ID3v2.3: zero bytes alone behind the description are padding, no value.
        {3, latin1, str(std::string("Composer\0\0\0", 11)), "Composer", {}},
        {3, latin1, str(std::string("Composer\0\0", 10)), "Composer", {}},
        {3, utf16, cat({le_mark, bytes({'k', 0}), zero_unit, zero_unit, zero_unit}), "k", {}},
        {2, latin1, str(std::string("key\0\0", 5)), "key", {}},
        {3, latin1, str(std::string("key\0\0b", 6)), "key", {"", "b"}},
        {4, latin1, {}, "", {}},
    };
    for (const Case &c : cases) {
        // This path takes the text without its encoding byte and splits off the description
        // because the id is TXXX.
        const zorid3::text t = zorid3::decode_text("TXXX", c.encoding, zorid3::byte_view(c.text.data(), c.text.size()), c.major);
        EXPECT_TRUE(t.user_defined);
        EXPECT_EQ(t.description, c.description);
        EXPECT_EQ(t.values, c.values);
        // `raw` points into the caller's bytes, so they must outlive any use of it.
        EXPECT_EQ(t.raw.data(), c.text.data());
        // The same case goes through the other reader, with the encoding put back in front of the
        // text, since that reader expects the frame's full data.
        const Decoded d = complete_reader("TXXX", zt::text(uint8_t(c.encoding), c.text), c.major);
        EXPECT_EQ(d.description, c.description) << c.description;
        EXPECT_EQ(d.values, c.values) << c.description << " v2." << c.major;
    }
    // With another id the first value is not set apart: the bytes that would give TXXX the
    // description "a" and the value "b" give TIT2 two values.
    const Bytes two = str(std::string("a\0b", 3));
    const zorid3::text tit2 = zorid3::decode_text("TIT2", latin1, zorid3::byte_view(two.data(), two.size()), 4);
    EXPECT_FALSE(tit2.user_defined);
    EXPECT_EQ(tit2.values, (std::vector<std::string>{"a", "b"}));
}

// The complete reader and the records view (the library's records, read by
// decode_text) give every text frame the same values: random ID3v2.3 and
// ID3v2.4 frames of each encoding, made of the pieces texts are made of.
TEST(TextFrames, TheTwoReadersGiveTheSameValues) {
    // Single bytes such as E9 or FF shift what follows to an odd offset, so UTF-16 payloads also
    // get split units, misplaced marks and halves of surrogate pairs. Zeros in one-byte and
    // two-byte pieces vary the terminators and the padding in the same way.
    const std::vector<Bytes> pieces{
        str("a"), str("Zq"), bytes({0xE9}), bytes({0xC3, 0xA9}), bytes({0}), zero_unit, le_mark, be_mark,
        bytes({0, 'b'}), bytes({'c', 0}), bytes({0xD8, 0x3D, 0xDE, 0x00}), bytes({0x71, 0x67}), bytes({0xFF}),
    };
    std::mt19937 random(26);  // a fixed seed: a failure shows again
    // Each draw below is a statement of its own or the only draw in its expression, so their order
    // is fixed. Adding, removing or reordering a draw, or a piece, changes the frames that this
    // seed produces.
    for (int i = 0; i < 20000; ++i) {
        const unsigned major = random() % 2 == 0 ? 3 : 4;
        const zorid3::frame_id id = random() % 2 == 0 ? zorid3::frame_id("TXXX") : zorid3::frame_id("TPE1");
        const uint8_t encoding = uint8_t(random() % 4);
        Bytes payload;
        // Joins 0 to 8 pieces. With 0 the payload is empty and the frame holds nothing but its
        // encoding.
        for (unsigned n = random() % 9; n > 0; --n) {
            const Bytes &p = pieces[random() % pieces.size()];
            payload.insert(payload.end(), p.begin(), p.end());
        }
        const Bytes data = zt::text(encoding, payload);
        // The records path needs a complete tag around the frame, while the complete reader is
        // given `data` directly. Both therefore start from identical frame bytes.
        const Bytes tag = zt::Tag(uint8_t(major)).frame(id.str(), data).bytes();
        const zorid3::parse_result r = zorid3::parse(tag.data(), tag.size());
        // Damaged text is no reason to reject a tag: whatever the pieces spell, parsing must
        // succeed and yield one frame with readable text. These checks stop the test, as the lines
        // after them use the result.
        ASSERT_TRUE(r.ok()) << i;
        const std::vector<zorid3::frame> frames = r.value().frames();
        ASSERT_EQ(frames.size(), 1u) << i;
        const std::optional<zorid3::text> records = frames[0].text();
        ASSERT_TRUE(records) << i;
        const Decoded complete = complete_reader(id, data, major);
        // Bytes, version and frame id are all it takes to rebuild a failing frame, for instance as
        // a new row of the table.
        const std::string what = ::testing::PrintToString(data) + " v2." + std::to_string(major) + " " + id.str();
        EXPECT_EQ(complete.description, records->description) << what;
        EXPECT_EQ(complete.values, records->values) << what;
    }
}

TEST(TextFrames, DataWithItsEncodingByte) {
    // The data has 7 bytes: 1 for the encoding, 2 for the mark and 4 for "hi". `raw` covers the
    // last 6, so it leaves out the encoding byte but keeps the mark, while the mark does not
    // appear in the decoded value.
    const Bytes data = cat({{utf16}, le_mark, bytes({'h', 0, 'i', 0})});
    const zorid3::text t = zorid3::decode_text_data("TIT2", zorid3::byte_view(data.data(), data.size()), 3);
    EXPECT_EQ(t.encoding, utf16);
    EXPECT_EQ(t.raw.size(), data.size() - 1);
    EXPECT_EQ(t.values, std::vector<std::string>{"hi"});
    // Empty data has no encoding byte to read. The result falls back to ISO-8859-1 with no values.
    const zorid3::text none = zorid3::decode_text_data("TIT2", zorid3::byte_view(), 3);
    EXPECT_EQ(none.encoding, latin1);
    EXPECT_TRUE(none.values.empty());
}

// The conversion of any string field, on its own.
TEST(TextFrames, FieldToUtf8) {
    // The length of 3 is needed to keep the E9 behind the zero. The field below borrows this
    // buffer instead of owning it, so the string must not be changed or destroyed while the field
    // is in use.
    std::string payload("a\0\xE9", 3);
    id3_field field{};
    field.type = ID3_FIELD_STRING;
    field.string.data = payload.data();
    field.string.encoding = latin1;
    field.string.length = 3;
    EXPECT_EQ(zorid3::utf8_values(field), (std::vector<std::string>{"a", "\xC3\xA9"}));
    // Values are joined by " / " unless the caller gives another separator, as the next line does.
    EXPECT_EQ(zorid3::to_utf8(field), "a / \xC3\xA9");
    EXPECT_EQ(zorid3::to_utf8(field, 4, ", "), "a, \xC3\xA9");
    // With 1 the result ends before the zero byte, so the second value and the separator are both
    // absent.
    EXPECT_EQ(zorid3::to_utf8(field, 1), "a");
    id3_field number{};
    number.type = ID3_FIELD_UINT;
    number.number.value = 3;
    // The type is checked before any text is read, so a number gives an empty list and no error.
    EXPECT_TRUE(zorid3::utf8_values(number).empty());
}

// The checks a caller makes on text of its own, by the decoder's rules: the
// length of the UTF-8 sequence at an offset, and the bytes of an ID3v1 field.
TEST(TextFrames, Utf8SequenceAndId3v1Text) {
    // A length of 0 means that no well-formed sequence starts at `at`. The bad rows sit at the
    // edges of the ranges: E0 9F BF would be U+07FF, which fits in two bytes, ED A0 80 would be
    // U+D800, the first surrogate, and F4 90 80 80 would be U+110000, one above the last code
    // point. An offset equal to the size is allowed and gives 0.
    const struct {
        Bytes bytes;
        size_t at;
        size_t length;
    } sequences[] = {
        {str("a"), 0, 1},
        {bytes({0xC3, 0xA9}), 0, 2},
        {bytes({0xE6, 0x9D, 0xB1}), 0, 3},
        {bytes({0xF0, 0x9F, 0x98, 0x80}), 0, 4},
        {bytes({'x', 0xF0, 0x9F, 0x98, 0x80}), 1, 4},
        {bytes({0xF0, 0x9F, 0x98}), 0, 0},  // cut short by the end
        {bytes({0xC0, 0x80}), 0, 0},        // overlong
        {bytes({0xE0, 0x9F, 0xBF}), 0, 0},  // overlong
        {bytes({0xED, 0xA0, 0x80}), 0, 0},  // a surrogate
        {bytes({0xF4, 0x90, 0x80, 0x80}), 0, 0},  // above U+10FFFF
        {bytes({0xE6, 0x9D, 'A'}), 0, 0},
        {bytes({0x80}), 0, 0},
        {str("a"), 1, 0},  // past the end
    };
    for (const auto &c : sequences) {
        EXPECT_EQ(zorid3::utf8_sequence(zorid3::byte_view(c.bytes.data(), c.bytes.size()), c.at), c.length)
            << ::testing::PrintToString(c.bytes) << " at " << c.at;
    }

    // The order of the two cuts matters: first at the first zero, then the spaces before it.
    // "Title", two spaces and three zeros would keep its spaces if they were looked for only at
    // the very end. Bytes after the first zero are dropped even when they are letters.
    const struct {
        std::string field;
        std::string text;
    } fields[] = {
        {std::string("Title  \0\0\0", 10), "Title"},
        {std::string(" lead\0junk", 10), " lead"},
        {"   ", ""},
        {std::string("\0abc", 4), ""},
        {"full width", "full width"},
    };
    for (const auto &c : fields) {
        const zorid3::byte_view field(reinterpret_cast<const unsigned char *>(c.field.data()), c.field.size());
        const zorid3::byte_view text = zorid3::id3v1_text(field);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(text.data()), text.size()), c.text);
        // The result is a part of the field itself, starting at its first byte even when nothing
        // is left. Leading spaces are kept for that reason, and the field must outlive the result.
        EXPECT_EQ(text.data(), field.data());
    }
}

}  // namespace

// A text_list reads like a vector of its values, however it was built: a
// large list appended by move joins as a part of its own (not copied), and
// indexing, iteration, copies, equality and clearing see one list.
TEST(TextList, ReadsAsOneListAcrossTheListsMovedIntoIt) {
    const std::string big(100000, 'b');  // above the size from which a moved list joins whole
    std::vector<std::string> want;
    zorid3::text_list list;
    // Applies the same step to `list` and to the plain vector `want`, which serves as the
    // reference for all later comparisons.
    auto add_moved = [&](std::vector<std::string> values) {
        zorid3::text_list other;
        for (const std::string &v : values) other.push_back(v);
        list.append(std::move(other));
        // The source must end up empty whichever way its values were taken over, by moving or by
        // copying.
        EXPECT_TRUE(other.empty());
        want.insert(want.end(), values.begin(), values.end());
    };
    add_moved({"first", ""});           // into an empty list: taken whole
    add_moved({big, "x"});              // joins as a part
    list.push_back("behind");           // into a new last part
    want.push_back("behind");
    add_moved({"", "small"});           // small: copied behind
    add_moved({big + "2"});
    // Stops the test on a mismatch, because the loop below indexes `list` up to the size of
    // `want`.
    ASSERT_EQ(list.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(list[i], want[i]) << i;
    EXPECT_EQ(list.strings(), want);
    EXPECT_EQ(std::vector<std::string>(list.begin(), list.end()), want);
    EXPECT_EQ(list.back(), big + "2");
    // The terms are the two big strings, then "x", "first", the "2" behind the second big string,
    // "behind" and "small". Empty values add nothing, and neither do borders between values.
    EXPECT_EQ(list.text_size(), 2 * big.size() + 1 + 5 + 1 + 6 + 5);

    const zorid3::text_list copy = list;  // a copy holds its own parts
    // Values dropped in place, in every part, the rest kept in order.
    zorid3::text_list thinned = list;
    // One flag per value, indexed across the whole list and not per part.
    std::vector<bool> drop(want.size());
    std::vector<std::string> left;
    for (size_t i = 0; i < want.size(); ++i) {
        // Of the eight values, 0, 2, 3, 4 and 6 are dropped. Index 3 is added so that both values
        // of the second moved list, the big one and "x", go together and nothing of it is left.
        // Two empty values and the last big one remain.
        drop[i] = i % 2 == 0 || i == 3;
        if (!drop[i]) left.push_back(want[i]);
    }
    thinned.erase_flagged(drop);
    EXPECT_EQ(thinned.strings(), left);
    // Appending must still work after values were removed, and must land behind the last one kept.
    thinned.push_back("end");
    EXPECT_EQ(thinned.back(), "end");
    EXPECT_EQ(thinned.size(), left.size() + 1);
    list.clear();
    EXPECT_TRUE(list.empty());
    // The copy was taken before `list` was cleared, so it still has to hold all eight values.
    EXPECT_TRUE(copy == want);
    // Holds the same values but is built by push_back alone, without any moved list. Equality has
    // to depend on the values and their order, not on how they are divided into parts.
    zorid3::text_list flat;
    for (const std::string &v : want) flat.push_back(v);
    EXPECT_TRUE(copy == flat);
    flat.push_back("more");
    EXPECT_FALSE(copy == flat);
}
