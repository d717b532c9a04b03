// The ID3v2 reader: header, frame walk, text and picture decoders, ID3v2.2
// identifiers, allocation failures.
#include <gtest/gtest.h>
#include <zorid3slab.h>
#include <zorid3tag.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "builder.h"
#include "slab_check.h"
#include "tree.h"

namespace {

using namespace zt;
using namespace std::string_view_literals;
using Ids = std::vector<std::string>;

// A copy of the first `n` bytes in a heap block of exactly that size, so
// that AddressSanitizer sees every read past the end.
std::unique_ptr<uint8_t[]> heap_copy(const Bytes &b, size_t n) {
    std::unique_ptr<uint8_t[]> p(new uint8_t[n]);
    if (n != 0) std::memcpy(p.get(), b.data(), n);
    return p;
}

// A raw frame header, for sizes the builder cannot write (v2.4 size bytes
// with top bits set, plain sizes in a v2.4 tag and the like).
Bytes frame_header(std::string_view fid, const Bytes &size_bytes, uint16_t flags = 0) {
    return cat({str(fid), size_bytes, bytes({flags >> 8, flags & 0xFF})});
}

// ---- Header -----------------------------------------------------------------

struct MatchCase {
    const char *name;
    Bytes header;
    int expected;
};

class MatchV2x : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MatchV2x, Signature) {
    const MatchCase &c = GetParam();
    const auto buf = heap_copy(c.header, c.header.size());
    EXPECT_EQ(id3_match_v2x(buf.get(), c.header.size()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, MatchV2x,
                         ::testing::Values(MatchCase{"v23", bytes({'I', 'D', '3', 3, 0, 0, 0, 0, 2, 1}), 1},
                                           MatchCase{"v22", bytes({'I', 'D', '3', 2, 0, 0, 0, 0, 0, 0}), 1},
                                           // Not examined here: unsupported versions and every flags byte.
                                           MatchCase{"major5", bytes({'I', 'D', '3', 5, 0, 0, 0, 0, 0, 0}), 1},
                                           MatchCase{"revision1", bytes({'I', 'D', '3', 3, 1, 0, 0, 0, 0, 0}), 1},
                                           MatchCase{"flagsFF",
                                                     bytes({'I', 'D', '3', 4, 0, 0xFF, 0x7F, 0x7F, 0x7F, 0x7F}), 1},
                                           MatchCase{"lowercase", bytes({'i', 'D', '3', 3, 0, 0, 0, 0, 0, 0}), 0},
                                           MatchCase{"ID2", bytes({'I', 'D', '2', 3, 0, 0, 0, 0, 0, 0}), 0},
                                           MatchCase{"majorFF", bytes({'I', 'D', '3', 0xFF, 0, 0, 0, 0, 0, 0}), 0},
                                           MatchCase{"revisionFF", bytes({'I', 'D', '3', 3, 0xFF, 0, 0, 0, 0, 0}), 0},
                                           MatchCase{"size6", bytes({'I', 'D', '3', 3, 0, 0, 0x80, 0, 0, 0}), 0},
                                           MatchCase{"size7", bytes({'I', 'D', '3', 3, 0, 0, 0, 0x80, 0, 0}), 0},
                                           MatchCase{"size8", bytes({'I', 'D', '3', 3, 0, 0, 0, 0, 0x80, 0}), 0},
                                           MatchCase{"size9", bytes({'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0x80}), 0},
                                           MatchCase{"TAG", str("TAG3\0\0\0\0\0\0"sv), 0}),
                         [](const auto &info) { return std::string(info.param.name); });

struct HeaderCase {
    const char *name;
    Bytes header;  // 10 bytes; the test adds four more
    int result;
    uint32_t version, flags;
    int32_t length;
    uint32_t header_size;
};

class ParseHeader : public ::testing::TestWithParam<HeaderCase> {};

constexpr int32_t untouched_length = -7;
constexpr uint32_t untouched_header_size = 0xABCD;

TEST_P(ParseHeader, Fields) {
    const HeaderCase &c = GetParam();
    const Bytes buf = cat({c.header, {0, 0, 0, 0}});
    const auto heap = heap_copy(buf, buf.size());
    zorid3_tag tag{};
    tag.length = untouched_length;
    tag.header_size = untouched_header_size;
    EXPECT_EQ(id3_parse_v2x_header(heap.get(), buf.size(), &tag), c.result);
    EXPECT_EQ(tag.version, c.version);
    EXPECT_EQ(tag.flags, c.flags);
    EXPECT_EQ(tag.length, c.length);
    EXPECT_EQ(tag.header_size, c.header_size);
    EXPECT_EQ(tag.frames, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseHeader,
    ::testing::Values(
        HeaderCase{"v23", bytes({'I', 'D', '3', 3, 0, 0, 0, 0, 2, 1}), 10, 0x00020300, 0, 267, 10},
        HeaderCase{"v23Footer", bytes({'I', 'D', '3', 3, 0, 0x10, 0, 0, 2, 1}), 10, 0x00020300, 0x10, 277, 10},
        HeaderCase{"v24Footer1000", bytes({'I', 'D', '3', 4, 0, 0x10, 0, 0, 7, 0x68}), 10, 0x00020400, 0x10, 1020,
                   10},
        HeaderCase{"v24AllFlags", bytes({'I', 'D', '3', 4, 0, 0xEF, 0, 0, 0, 5}), 10, 0x00020400, 0xEF, 15, 10},
        HeaderCase{"v20", bytes({'I', 'D', '3', 0, 0, 0, 0, 0, 0, 0}), 10, 0x00020000, 0, 10, 10},
        HeaderCase{"v21", bytes({'I', 'D', '3', 1, 0, 0, 0, 0, 0, 1}), 10, 0x00020100, 0, 11, 10},
        HeaderCase{"v22", bytes({'I', 'D', '3', 2, 0, 0x40, 0, 0, 1, 0}), 10, 0x00020200, 0x40, 138, 10},
        // Synchsafe: 28 bits in all.
        HeaderCase{"largest", bytes({'I', 'D', '3', 4, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F}), 10, 0x00020400, 0,
                   0x0FFFFFFF + 10, 10},
        // Refused: flags and version are stored, the rest is left alone.
        HeaderCase{"v231", bytes({'I', 'D', '3', 3, 1, 0x10, 0, 0, 2, 1}), 0, 0x00020301, 0x10, untouched_length,
                   untouched_header_size},
        HeaderCase{"major5", bytes({'I', 'D', '3', 5, 0, 0x80, 0, 0, 0, 9}), 0, 0x00020500, 0x80, untouched_length,
                   untouched_header_size}),
    [](const auto &info) { return std::string(info.param.name); });

// The extended header is not read: its size bytes stand where the walk
// expects a frame identifier.
TEST(ExtendedHeader, TagComesBackWithoutFrames) {
    const Bytes buf =
        tag_v24().flags(0x40).raw(bytes({0, 0, 0, 6, 1, 0})).frame("TIT2", text(0, "Title")).padding(10).bytes();
    zorid3_tag *raw = nullptr;
    const int r = zorid3_tag_parse(buf.data(), buf.size(), &raw, nullptr);
    TagPtr tag(raw);
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(r, 10);  // the buffer ends with the tag: the bytes walked
    EXPECT_EQ(tag->flags, 0x40u);
    EXPECT_EQ(tag->frames, nullptr);
}

// ---- The walk ---------------------------------------------------------------

// The header step and the walk, run as the driver runs them, on a heap copy
// of exactly the bytes given.
class Walk : public SlabTest {
protected:
    int walk(const Bytes &buf, const uint32_t *filter = nullptr) {
        tag_.reset(static_cast<zorid3_tag *>(slab_dcalloc(sizeof(zorid3_tag), 1, "test", __LINE__)));
        const auto heap = heap_copy(buf, buf.size());
        EXPECT_EQ(id3_match_v2x(heap.get(), buf.size()), 1);
        EXPECT_EQ(id3_parse_v2x_header(heap.get(), buf.size(), tag_.get()), 10);
        return id3_parse_v2x_body(heap.get() + 10, buf.size() - 10, tag_.get(), filter);
    }
    void TearDown() override {
        tag_.reset();
        SlabTest::TearDown();
    }
    const zorid3_tag *tag() const { return tag_.get(); }
    TagPtr tag_;
};

// Frame header bytes: 10 for v2.3/v2.4, 6 for v2.2.
size_t frame_len(int major, const Bytes &data) { return (major <= 2 ? 6 : 10) + data.size(); }

struct WalkCase {
    const char *name;
    Bytes tag;
    int result;
    Ids ids;  // list order
};

class WalkStops : public Walk, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(WalkStops, ResultAndFrames) {
    const WalkCase &c = GetParam();
    EXPECT_EQ(walk(c.tag), c.result);
    EXPECT_EQ(frame_ids(tag()), c.ids);
}

const Bytes title = text(0, "Title");  // 6 bytes, frames of 16 (v2.3/2.4) or 12 (v2.2)
const Bytes artist = text(0, "Band");  // 5 bytes

std::vector<WalkCase> walk_cases() {
    std::vector<WalkCase> v;
    // Stops at a bad identifier: zero padding, lower case, a space.
    v.push_back({"padding", tag_v23().frame("TIT2", title).padding(30).bytes(), 16, {"TIT2"}});
    v.push_back({"lowercase", tag_v23().frame("TIT2", title).frame("Tpe1", artist).padding(4).bytes(), 16, {"TIT2"}});
    v.push_back({"space", tag_v24().frame("TIT2", title).frame("TPE ", artist).bytes(), 16, {"TIT2"}});
    v.push_back({"v22Padding", tag_v22().frame("TT2", title).padding(30).bytes(), 12, {"TIT2"}});
    // Fewer than 10 bytes left: a 9-byte v2.3 header is not read, 10 bytes are
    // (the frame's data then runs past the end).
    v.push_back(
        {"nineLeft", tag_v23().size(100).frame("TIT2", title).raw(str("TPE1\0\0\0\1\0"sv)).bytes(), 16, {"TIT2"}});
    v.push_back(
        {"tenLeft", tag_v23().size(100).frame("TIT2", title).raw(str("TPE1\0\0\0\1\0\0"sv)).bytes(), -9, {"TIT2"}});
    // The same 10-byte rule in v2.2: a 6-byte header with 3 data bytes at the
    // very end is not read; with one more byte behind it, it is.
    v.push_back(
        {"v22NineLeft", tag_v22().size(100).frame("TT2", title).frame("TP1", text(0, "AB")).bytes(), 12, {"TIT2"}});
    v.push_back({"v22TenLeft",
                 tag_v22().size(100).frame("TT2", title).frame("TP1", text(0, "AB")).padding(1).bytes(),
                 21,
                 {"TPE1", "TIT2"}});
    // The frame area ends exactly behind a frame: what follows is not read.
    v.push_back({"areaEnd", tag_v23().size(16).frame("TIT2", title).frame("TPE1", artist).bytes(), 16, {"TIT2"}});
    v.push_back({"v22AreaEnd", tag_v22().size(12).frame("TT2", title).frame("TP1", artist).bytes(), 12, {"TIT2"}});
    // A frame crossing the frame area's end is read whole and the walk goes
    // on behind it: the area test is an equality.
    v.push_back({"crossesArea",
                 tag_v23().size(12).frame("TIT2", title).frame("TPE1", artist).padding(10).bytes(),
                 31,
                 {"TPE1", "TIT2"}});
    // Longer than what is left counted from its header: stop, no error.
    v.push_back(
        {"longerThanRest", tag_v23().frame("TIT2", title).frame("TPE1", artist, 0, 16).bytes(), 16, {"TIT2"}});
    // Fits counted from the header, not from the data: -9.
    v.push_back({"dataPastEnd", tag_v23().frame("TIT2", title).frame("TPE1", artist, 0, 15).bytes(), -9, {"TIT2"}});
    v.push_back(
        {"dataFiveBytesPastEnd", tag_v23().frame("TIT2", title).frame("TPE1", artist, 0, 10).bytes(), -9, {"TIT2"}});
    v.push_back({"v22DataPastEnd", tag_v22().frame("TT2", title).frame("TP1", artist, 0, 9).bytes(), -9, {"TIT2"}});
    // The last frame ends at the buffer's end.
    v.push_back({"endsAtBufferEnd",
                 tag_v23().size(1000).frame("TIT2", title).frame("TPE1", artist).bytes(),
                 31,
                 {"TPE1", "TIT2"}});
    // Size 0 or above 524288: -34, frames before it kept in the tag.
    v.push_back(
        {"sizeZero", tag_v23().frame("TIT2", title).frame("TPE1", {}).frame("TALB", artist).bytes(), -34, {"TIT2"}});
    v.push_back({"v22SizeZero", tag_v22().frame("TT2", {}).frame("TAL", artist).bytes(), -34, {}});
    // ID3v2.4 format flags: passed over whole, without size limits.
    for (uint16_t f : {0x0002, 0x0004, 0x0008, 0x000E, 0x400E}) {
        v.push_back({"formatFlag",
                     tag_v24().frame("TIT2", title).frame("TPE1", artist, f).frame("TALB", artist).bytes(),
                     46,
                     {"TALB", "TIT2"}});
    }
    v.push_back({"formatFlagSizeZero",
                 tag_v24().frame("TPE1", {}, 0x0002).frame("TALB", artist).padding(3).bytes(),
                 25,
                 {"TALB"}});
    v.push_back(
        {"formatFlagPastEnd", tag_v24().frame("TIT2", title).frame("TPE1", artist, 0x0008, 6).bytes(), -9, {"TIT2"}});
    // Without a format flag the same frame merely stops the walk.
    v.push_back(
        {"unflaggedPastEnd", tag_v24().frame("TIT2", title).frame("TPE1", artist, 0, 16).bytes(), 16, {"TIT2"}});
    // A huge size must not wrap: flagged -9, unflagged a plain stop.
    const Bytes huge = bytes({0xFF, 0xFF, 0xFF, 0xF6});
    v.push_back(
        {"v23HugeFlagged",
         tag_v23().frame("TIT2", title).raw(frame_header("TPE1", huge, 0x0002)).raw(artist).padding(20).bytes(),
         -9,
         {"TIT2"}});
    v.push_back({"v23HugeUnflagged",
                 tag_v23().frame("TIT2", title).raw(frame_header("TPE1", huge)).raw(artist).padding(20).bytes(),
                 16,
                 {"TIT2"}});
    // ID3v2.3 compression and encryption flags are not format flags: decoded.
    v.push_back({"v23Compressed",
                 tag_v23().frame("TIT2", title, 0x0080).frame("TPE1", artist, 0x0040).bytes(),
                 31,
                 {"TPE1", "TIT2"}});
    return v;
}

INSTANTIATE_TEST_SUITE_P(Cases, WalkStops, ::testing::ValuesIn(walk_cases()),
                         [](const auto &info) { return std::string(info.param.name) + std::to_string(info.index); });

TEST_F(Walk, SizeLimit) {
    constexpr uint32_t limit = 524288;
    struct Case {
        uint32_t size;
        int major;
        int result;
    };
    for (const Case c : {Case{limit, 4, int(10 + limit)}, Case{limit + 1, 4, -34}, Case{limit, 3, int(10 + limit)},
                         Case{limit + 1, 3, -34}, Case{limit, 2, int(6 + limit)}, Case{limit + 1, 2, -34}}) {
        SCOPED_TRACE(testing::Message() << "v2." << c.major << " size " << c.size);
        Bytes data(c.size, 'x');
        data[0] = 0;
        const Bytes buf = Tag(uint8_t(c.major)).frame(c.major == 2 ? "TT2" : "TIT2", data).padding(16).bytes();
        EXPECT_EQ(walk(buf), c.result);
        if (c.result > 0) {
            ASSERT_EQ(frame_ids(tag()), Ids{"TIT2"});
            EXPECT_EQ(tag()->frames->size, limit);
            EXPECT_EQ(tag()->frames->fields->string.length, limit - 1);
            EXPECT_EQ(payload(tag()->frames->fields), Bytes(data.begin() + 1, data.end()));
        } else {
            EXPECT_EQ(tag()->frames, nullptr);
        }
    }
    // Flagged frames are passed over whatever their size.
    EXPECT_EQ(walk(tag_v24().frame("TIT2", Bytes(limit + 1, 0), 0x0002).frame("TPE1", artist).bytes()),
              int(10 + limit + 1 + 15));
    EXPECT_EQ(frame_ids(tag()), Ids{"TPE1"});
}

// v2.4 sizes are synchsafe (top bits ignored), v2.3 sizes plain.
TEST_F(Walk, FrameSizeByVersion) {
    struct Case {
        int major;
        Bytes size_bytes;
        uint32_t size;
    };
    for (const Case &c : {Case{4, bytes({0, 0, 1, 0}), 128}, Case{3, bytes({0, 0, 1, 0}), 256},
                          Case{4, bytes({0x80, 0x80, 0x81, 0x80}), 128}, Case{4, bytes({0, 1, 0, 1}), 16385},
                          Case{3, bytes({0, 1, 0, 1}), 65537}}) {
        SCOPED_TRACE(testing::Message() << "v2." << c.major << " size " << c.size);
        Bytes data(c.size, 'a');
        data[0] = 0;
        const Bytes buf =
            Tag(uint8_t(c.major)).raw(frame_header("TIT2", c.size_bytes)).raw(data).frame("TPE1", artist).bytes();
        EXPECT_EQ(walk(buf), int(10 + c.size + 15));
        ASSERT_EQ(frame_ids(tag()), (Ids{"TPE1", "TIT2"}));
        EXPECT_EQ(tag()->frames->next->size, c.size);
        EXPECT_EQ(tag()->frames->next->fields->string.length, c.size - 1);
    }
}

TEST_F(Walk, ListRunsFromLastFrameDecodedAndKeepsHeaderFields) {
    const Bytes buf = tag_v23()
                          .frame("TIT2", title, 0x4000)
                          .frame("TPE1", artist, 0x2000)
                          .frame("COMM", cat({{0}, str("eng"), {0}, str("hi")}))
                          .frame("APIC", apic(0, "image/png", 3, str("d\0"sv), str("PNGDATA")))
                          .frame("TXXX", text(0, str("k\0v"sv)), 0x0020)
                          .frame("PRIV", str("owner\0xyz"sv))
                          .padding(8)
                          .bytes();
    EXPECT_EQ(walk(buf), int(buf.size() - 18));
    EXPECT_EQ(frame_ids(tag()), (Ids{"TXXX", "APIC", "TPE1", "TIT2"}));
    struct Expect {
        const char *id;
        uint32_t flags, size;
    };
    for (const Expect &e : {Expect{"TIT2", 0x4000, 6}, {"TPE1", 0x2000, 5}, {"APIC", 0, 21}, {"TXXX", 0x0020, 4}}) {
        SCOPED_TRACE(e.id);
        const id3_frame *f = find_frame(tag(), e.id);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->flags, e.flags);
        EXPECT_EQ(f->size, e.size);
    }
}

TEST_F(Walk, Filter) {
    const Bytes buf = tag_v24()
                          .frame("TIT2", title)
                          .frame("TALB", artist)
                          .frame("TPE1", artist)
                          .frame("APIC", apic(0, "image/png", 3, bytes({0}), str("DATA")))
                          .frame("TALB", title)
                          .padding(12)
                          .bytes();
    const int all = int(buf.size() - 10 - 12);
    const uint32_t some[] = {id("TALB"), id("TIT2"), 0};
    const uint32_t picture[] = {id("APIC"), 0};
    const uint32_t none[] = {0};
    struct Case {
        const uint32_t *filter;
        Ids ids;
    };
    for (const Case &c : {Case{nullptr, {"TALB", "APIC", "TPE1", "TALB", "TIT2"}},
                          Case{some, {"TALB", "TALB", "TIT2"}}, Case{picture, {"APIC"}}, Case{none, {}}}) {
        EXPECT_EQ(walk(buf, c.filter), all);
        EXPECT_EQ(frame_ids(tag()), c.ids);
    }
}

// ---- Text frames ------------------------------------------------------------

struct TextCase {
    const char *name;
    int major;
    const char *fid;
    Bytes data;
};

class TextFrame : public Walk, public ::testing::WithParamInterface<TextCase> {};

// The payload is the frame data behind the encoding byte, byte for byte.
TEST_P(TextFrame, PayloadAsStored) {
    const TextCase &c = GetParam();
    const Bytes buf = Tag(uint8_t(c.major)).frame(c.fid, c.data).padding(4).bytes();
    EXPECT_EQ(walk(buf), int(frame_len(c.major, c.data)));
    ASSERT_NE(tag()->frames, nullptr);
    EXPECT_EQ(tag()->frames->next, nullptr);
    EXPECT_EQ(tag()->frames->size, c.data.size());
    const auto fields = fields_of(tag()->frames);
    ASSERT_EQ(fields.size(), 1u);
    const id3_field *d = fields[0];
    EXPECT_EQ(d->type, ID3_FIELD_STRING);
    EXPECT_EQ(d->string.encoding, c.data[0]);
    EXPECT_EQ(d->string.length, c.data.size() - 1);
    EXPECT_EQ(payload(d), Bytes(c.data.begin() + 1, c.data.end()));
    EXPECT_EQ(d->string.data[d->string.length], '\0');
    EXPECT_EQ(reinterpret_cast<const unsigned char *>(d->string.data),
              reinterpret_cast<const unsigned char *>(d) + sizeof(id3_field));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextFrame,
    ::testing::Values(TextCase{"latin1", 3, "TIT2", text(0, str("Caf\xE9"))},
                      TextCase{"terminatorKept", 3, "TPE1", text(0, str("Band\0"sv))},
                      TextCase{"txxx", 3, "TXXX", text(3, str("desc\0value"sv))},
                      TextCase{"v24List", 4, "TCON", text(3, str("Rock\0Pop\0"sv))},
                      TextCase{"utf16Bom", 3, "TALB", text(1, bytes({0xFF, 0xFE, 'A', 0, 0, 0x01, 0, 0}))},
                      TextCase{"utf16BomList", 4, "TPE1",
                               text(1, bytes({0xFF, 0xFE, 'A', 0, 0, 0, 0xFE, 0xFF, 0, 'B'}))},
                      TextCase{"utf16be", 4, "TIT2", text(2, bytes({0x03, 0xA9, 0, 'x'}))},
                      TextCase{"onlyEncoding", 4, "TRCK", bytes({3})}, TextCase{"v22", 2, "TT2", text(0, "Old")},
                      TextCase{"v22Txx", 2, "TXX", text(0, str("k\0v"sv))}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Walk, EveryTextIdentifierIsDecodedAndOthersPassedOver) {
    const char *text_ids[] = {"TALB", "TBPM", "TCOM", "TCON", "TDAT", "TDRC", "TENC", "TEXT", "TIPL",
                              "TIT1", "TIT2", "TIT3", "TLEN", "TMCL", "TMOO", "TOAL", "TOLY", "TOPE",
                              "TORY", "TPE1", "TPE2", "TPE3", "TPE4", "TPOS", "TPRO", "TPUB", "TRCK",
                              "TRDA", "TRSN", "TRSO", "TSRC", "TSST", "TXXX", "TYER"};
    const char *others[] = {"COMM", "PRIV", "TCOP", "TSSE", "TDEN", "TDLY", "TDOR", "TDRL", "TDTG",
                            "TFLT", "TIME", "TKEY", "TLAN", "TMED", "TOFN", "TOWN", "TSIZ", "TSOA",
                            "TSOP", "TSOT", "WXXX", "WOAR", "UFID", "USLT", "GEOB", "IPLS", "AENC"};
    Tag t = tag_v24();
    Ids expected;
    size_t k = 0;
    for (const char *fid : text_ids) {
        t.frame(others[k++ % std::size(others)], text(0, "skip"));
        t.frame(fid, text(0, fid));
        expected.insert(expected.begin(), fid);
    }
    for (const char *fid : others) t.frame(fid, text(0, "skip"));
    const Bytes buf = t.padding(10).bytes();
    EXPECT_EQ(walk(buf), int(buf.size() - 20));
    EXPECT_EQ(frame_ids(tag()), expected);
    // Each frame holds its own identifier as text.
    const Ids ids = frame_ids(tag());
    size_t i = 0;
    for (const id3_frame *f = tag()->frames; f != nullptr; f = f->next, ++i) {
        ASSERT_NE(f->fields, nullptr);
        EXPECT_EQ(std::string(f->fields->string.data), ids[i]);
    }
}

TEST_F(Walk, UnknownEncodingDropsTheFrameOnly) {
    for (uint8_t enc : {4, 5, 0x80, 0xFF}) {
        SCOPED_TRACE(int(enc));
        const Bytes buf =
            tag_v23().frame("TIT2", title).frame("TPE1", text(enc, "Band")).frame("TALB", artist).padding(5).bytes();
        EXPECT_EQ(walk(buf), 16 + 15 + 15);
        EXPECT_EQ(frame_ids(tag()), (Ids{"TALB", "TIT2"}));
    }
}

// ---- Pictures ---------------------------------------------------------------

struct PictureCase {
    const char *name;
    int major;
    Bytes data;
    // Expected fields; an empty mime with type 0xFFFF means "declined".
    std::string mime;
    uint32_t type;
    Bytes picture;
};

constexpr uint32_t declined = 0xFFFF;

class Picture : public Walk, public ::testing::WithParamInterface<PictureCase> {};

TEST_P(Picture, Fields) {
    const PictureCase &c = GetParam();
    const char *fid = c.major == 2 ? "PIC" : "APIC";
    const char *next = c.major == 2 ? "TT2" : "TIT2";
    const Bytes buf = Tag(uint8_t(c.major)).frame(fid, c.data).frame(next, title).padding(4).bytes();
    // Declined or not, the walk goes on to the next frame.
    EXPECT_EQ(walk(buf), int(frame_len(c.major, c.data) + frame_len(c.major, title)));
    if (c.type == declined) {
        EXPECT_EQ(frame_ids(tag()), Ids{"TIT2"});
        return;
    }
    ASSERT_EQ(frame_ids(tag()), (Ids{"TIT2", "APIC"}));
    const id3_frame *f = tag()->frames->next;
    EXPECT_EQ(f->size, c.data.size());
    const auto d = fields_of(f);
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[0]->type, ID3_FIELD_STRING);
    EXPECT_EQ(d[0]->string.encoding, ID3_ENC_ISO8859);
    EXPECT_EQ(d[0]->string.length, c.mime.size());
    EXPECT_EQ(std::string(d[0]->string.data, d[0]->string.length + 1), c.mime + '\0');
    EXPECT_EQ(d[1]->type, ID3_FIELD_UINT);
    EXPECT_EQ(d[1]->number.value, c.type);
    EXPECT_EQ(d[2]->type, ID3_FIELD_BLOB);
    EXPECT_EQ(d[2]->next, nullptr);
    EXPECT_EQ(payload(d[2]), c.picture);
}

const Bytes pixels = bytes({0x89, 'P', 'N', 'G', 0, 0, 0, 0x0D, 'I', 'H', 'D', 'R'});

INSTANTIATE_TEST_SUITE_P(
    Cases, Picture,
    ::testing::Values(
        PictureCase{"png", 3, apic(0, "image/png", 3, str("desc\0"sv), pixels), "image/png", 3, pixels},
        PictureCase{"v24Utf8Desc", 4, apic(3, "image/jpeg", 0, str("\xCE\xA9\0"sv), pixels), "image/jpeg", 0, pixels},
        PictureCase{"emptyMimeAndDesc", 4, apic(0, "", 0x14, bytes({0}), bytes({7})), "", 0x14, bytes({7})},
        // UTF-16 descriptions end at a zero unit aligned to their start, so a
        // zero byte inside a unit or a 00 00 pair across two units does not
        // end them.
        PictureCase{"utf16Desc", 4, apic(1, "image/png", 3, bytes({0xFF, 0xFE, 'a', 0, 0, 0}), pixels), "image/png",
                    3, pixels},
        PictureCase{"utf16DescZeroAcrossUnits", 3,
                    apic(1, "image/png", 4, bytes({0xFF, 0xFE, 'a', 0, 0, 1, 0, 0}), pixels), "image/png", 4, pixels},
        PictureCase{"utf16beDesc", 4, apic(2, "image/gif", 5, bytes({0, 'a', 1, 0, 0, 0}), bytes({0, 0, 9})),
                    "image/gif", 5, bytes({0, 0, 9})},
        // Data starting with zero bytes belongs to the picture.
        PictureCase{"latin1DescDataStartsWithZeros", 3, apic(0, "image/png", 3, str("d\0"sv), bytes({0, 0, 0, 1})),
                    "image/png", 3, bytes({0, 0, 0, 1})},
        // Declined: no zero after the MIME type; description start not below
        // the end; nothing behind the description's terminator; none at all.
        PictureCase{"noMimeEnd", 3, cat({{0}, str("image/png")}), "", declined, {}},
        PictureCase{"endsAtTypeByte", 3, cat({{0}, str("image/png"), {0}, {3}}), "", declined, {}},
        PictureCase{"endsAtMimeEnd", 3, cat({{0}, str("image/png"), {0}}), "", declined, {}},
        PictureCase{"nothingBehindDesc", 3, apic(0, "image/png", 3, str("desc\0"sv), {}), "", declined, {}},
        PictureCase{"noDescEnd", 4, apic(0, "image/png", 3, str("desc"), {}), "", declined, {}},
        PictureCase{"utf16NothingBehindDesc",
                    4,
                    apic(1, "image/png", 3, bytes({0xFF, 0xFE, 'a', 0, 0, 0}), {}),
                    "",
                    declined,
                    {}},
        // A single zero byte inside a UTF-16 unit is no terminator.
        PictureCase{"utf16OddZeroOnly",
                    4,
                    apic(1, "image/png", 3, bytes({0xFF, 0xFE, 'a', 0, 'b', 0}), {}),
                    "",
                    declined,
                    {}},
        // ID3v2.2 PIC: a three-letter image format in place of the MIME type.
        PictureCase{"v22Pic", 2, cat({{0}, str("PNG"), {3}, str("desc\0"sv), pixels}), "PNG", 3, pixels},
        PictureCase{"v22PicUtf16Desc", 2, cat({{1}, str("JPG"), {0}, bytes({0xFF, 0xFE, 'x', 0, 0, 0}), pixels}),
                    "JPG", 0, pixels},
        PictureCase{"v22PicNoDesc", 2, cat({{0}, str("PNG"), {3}}), "", declined, {}},
        PictureCase{"v22PicNothingBehindDesc", 2, cat({{0}, str("PNG"), {3}, str("d\0"sv)}), "", declined, {}},
        PictureCase{"v22PicShort", 2, bytes({0, 'P'}), "", declined, {}}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- ID3v2.2 identifiers ------------------------------------------------------

TEST_F(Walk, V22IdentifiersAreConverted) {
    const Bytes buf = tag_v22()
                          .frame("TT2", title)
                          .frame("TP5", text(0, "no row"))
                          .frame("TP1", artist)
                          .frame("CRM", text(0, "no row"))
                          .frame("TYE", text(0, "1999"))
                          .padding(6)
                          .bytes();
    const int all = int(buf.size() - 16);
    EXPECT_EQ(walk(buf), all);
    EXPECT_EQ(frame_ids(tag()), (Ids{"TYER", "TPE1", "TIT2"}));
    for (const id3_frame *f = tag()->frames; f != nullptr; f = f->next) EXPECT_EQ(f->flags, 0u);
    ASSERT_NE(find_frame(tag(), "TYER"), nullptr);
    EXPECT_EQ(find_frame(tag(), "TYER")->size, 5u);

    // The filter sees the converted identifiers only.
    const uint32_t v23_ids[] = {id("TPE1"), 0};
    const uint32_t v22_ids[] = {id("TP1"), id("TT2"), id("TP5"), id("CRM"), 0};
    EXPECT_EQ(walk(buf, v23_ids), all);
    EXPECT_EQ(frame_ids(tag()), Ids{"TPE1"});
    EXPECT_EQ(walk(buf, v22_ids), all);
    EXPECT_EQ(frame_ids(tag()), Ids{});
}

// ---- Allocation failures ------------------------------------------------------

// Fail the k-th allocation of the walk for k = 1, 2, ... until the walk
// runs out of allocations to fail.  Allocations: 1 frame record, 2 TIT2
// field, 3 frame record, 4-6 the three picture fields, 7 frame record,
// 8 TALB field (the COMM frame reuses the spare record).
TEST_F(Walk, EveryAllocationFailure) {
    const Bytes buf = tag_v23()
                          .frame("TIT2", title)
                          .frame("APIC", apic(0, "image/png", 3, bytes({0}), pixels))
                          .frame("COMM", cat({{0}, str("eng"), {0}, str("hi")}))
                          .frame("TALB", artist)
                          .padding(3)
                          .bytes();
    const int all = int(buf.size() - 13);
    struct Expect {
        int result;
        Ids ids;
    };
    const Ids apic_dropped{"TALB", "TIT2"};
    const std::vector<Expect> expected{{-12, {}},
                                       {-9, {}},
                                       {-12, {"TIT2"}},
                                       {all, apic_dropped},
                                       {all, apic_dropped},
                                       {all, apic_dropped},
                                       {-12, {"APIC", "TIT2"}},
                                       {-9, {"APIC", "TIT2"}}};
    const size_t live = slab_live_blocks();
    for (unsigned long k = 1;; ++k) {
        SCOPED_TRACE(k);
        tag_.reset(static_cast<zorid3_tag *>(slab_dcalloc(sizeof(zorid3_tag), 1, "test", __LINE__)));
        ASSERT_EQ(id3_parse_v2x_header(buf.data(), buf.size(), tag_.get()), 10);
        const unsigned long before = slab_allocations();
        slab_fail_nth(k);
        const int r = id3_parse_v2x_body(buf.data() + 10, buf.size() - 10, tag_.get(), nullptr);
        slab_fail_nth(0);
        const unsigned long made = slab_allocations() - before;
        if (made < k) {
            // Nothing left to fail: the full result.
            EXPECT_EQ(k, expected.size() + 1);
            EXPECT_EQ(r, all);
            EXPECT_EQ(frame_ids(tag()), (Ids{"TALB", "APIC", "TIT2"}));
            break;
        }
        ASSERT_LE(k, expected.size());
        EXPECT_EQ(r, expected[k - 1].result);
        EXPECT_EQ(frame_ids(tag()), expected[k - 1].ids);
        tag_.reset();
        EXPECT_EQ(slab_live_blocks(), live);
    }
    tag_.reset();
    EXPECT_EQ(slab_live_blocks(), live);
}

// Through the driver: a failure anywhere leaves nothing allocated and *out
// untouched, except a dropped picture.
TEST_F(Walk, ParseReleasesEverythingOnFailure) {
    const Bytes buf = tag_v24()
                          .frame("TIT2", title)
                          .frame("APIC", apic(3, "image/png", 3, bytes({0}), pixels))
                          .frame("TPE1", artist)
                          .bytes();
    zorid3_tag sentinel{};
    const size_t live = slab_live_blocks();
    for (unsigned long k = 1; k <= 10; ++k) {
        SCOPED_TRACE(k);
        zorid3_tag *out = &sentinel;
        slab_fail_nth(k);
        const int r = zorid3_tag_parse(buf.data(), buf.size(), &out, nullptr);
        slab_fail_nth(0);
        if (r < 0) {
            EXPECT_TRUE(r == -12 || r == -9) << r;
            EXPECT_EQ(out, &sentinel);
        } else {
            EXPECT_EQ(r, int(buf.size()));
            ASSERT_NE(out, &sentinel);
            zorid3_tag_free(out);
        }
        EXPECT_EQ(slab_live_blocks(), live);
    }
}

}  // namespace
