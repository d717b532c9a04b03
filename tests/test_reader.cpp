// The complete frame reader (zorid3/reader.hpp): built tags for each of its
// rules, both forms (iterating and collecting), and hostile inputs.
#include <zorid3tag.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "builder.h"
#include "sha256.h"

#if ZORID3_HAVE_ZLIB
#include <zlib.h>
#include <zorid3/zlib.hpp>
#endif

using namespace zt;

namespace {

zorid3::byte_view view(const Bytes &b) { return zorid3::byte_view(b.data(), b.size()); }

std::string as_string(zorid3::byte_view v) { return std::string(v.begin(), v.end()); }

// The frames of every tag of `b` as "ID=data" lines, in the order given.
std::vector<std::string> walk_all(const Bytes &b, const zorid3::read_options &options = {}) {
    zorid3::reader_scratch scratch;
    zorid3::frame_walk walk(view(b), scratch, options);
    std::vector<std::string> out;
    zorid3::raw_frame f;
    while (walk.next(f)) out.push_back(f.id.str() + "=" + as_string(f.data));
    return out;
}

using Lines = std::vector<std::string>;

// Literals with zero bytes inside, whole.
template <size_t N>
std::string lit(const char (&s)[N]) { return std::string(s, N - 1); }
template <size_t N>
Bytes blit(const char (&s)[N]) { return Bytes(s, s + N - 1); }

// Text frames of the three frame layouts come out in file order, ID3v2.2
// identifiers as their ID3v2.3 counterparts (both tables) and as stored.
TEST(Reader, ReadsEveryLayoutInFileOrder) {
    const Bytes v22 = tag_v22().frame("TT2", text(0, "T")).frame("TP1", text(0, "A")).frame("TCP", text(0, "1"))
                          .frame("TST", text(0, "S")).frame("CRM", str("xyz")).padding(8).bytes();
    EXPECT_EQ(walk_all(v22), (Lines{lit("TIT2=\0T"), lit("TPE1=\0A"), lit("TCMP=\0" "1"), lit("TSOT=\0S"), "CRM=xyz"}));
    std::error_code ec;
    const auto tags = zorid3::read_id3v2(view(v22), ec);
    ASSERT_FALSE(ec);
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0].info.major, 2u);
    EXPECT_EQ(tags[0].frames[0].stored_id, zorid3::frame_id("TT2"));
    EXPECT_EQ(tags[0].frames[4].id, zorid3::frame_id("CRM"));

    for (uint8_t major : {3, 4}) {
        const Bytes b = Tag(major).frame("TIT2", text(0, "Title")).frame("COMM", blit("\0engd\0text"))
                            .frame("TXXX", text(0, blit("k\0v"))).padding(20).bytes();
        EXPECT_EQ(walk_all(b), (Lines{lit("TIT2=\0Title"), lit("COMM=\0engd\0text"), lit("TXXX=\0k\0v")}))
            << int(major);
    }
}

// ID3v2.0 and 2.1 have the ID3v2.2 layout.
TEST(Reader, ReadsVersionsBeforeTwoTwoAsTwoTwo) {
    for (uint8_t stored : {0, 1}) {
        Bytes b = tag_v22().frame("TT2", text(0, "T")).bytes();
        b[3] = stored;
        zorid3::reader_scratch s;
        zorid3::frame_walk walk(view(b), s);
        zorid3::raw_frame f;
        ASSERT_TRUE(walk.next(f));
        EXPECT_EQ(f.id, zorid3::frame_id("TIT2"));
        EXPECT_EQ(walk.tag().major, 2u);
        EXPECT_EQ(walk.tag().stored_major, stored);
    }
}

TEST(Reader, ReportsBytesThatStartNoTagOrAnUnknownVersion) {
    struct Case {
        Bytes bytes;
        std::errc err;
    } cases[] = {
        {str("not a tag at all"), std::errc::bad_message},
        {str("ID3\x03"), std::errc::bad_message},
        {cat({str("ID3"), bytes({5, 0, 0, 0, 0, 0, 10}), Bytes(10, 'A')}), std::errc::not_supported},
        {cat({str("ID3"), bytes({3, 0, 0, 0x80, 0, 0, 10}), Bytes(10, 'A')}), std::errc::bad_message},
    };
    for (const Case &c : cases) {
        std::error_code ec;
        EXPECT_TRUE(zorid3::read_id3v2(view(c.bytes), ec).size() <= 1);
        EXPECT_EQ(ec, std::make_error_code(c.err));
    }
}

// ID3v2.2 flag 0x40 is a compressed tag: reported, not walked (it is no
// extended header).
TEST(Reader, ReportsACompressedTwoTwoTag) {
    const Bytes b = tag_v22().flags(0x40).frame("TT2", text(0, "T")).bytes();
    std::error_code ec;
    const auto tags = zorid3::read_id3v2(view(b), ec);
    EXPECT_EQ(ec, std::errc::not_supported);
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_TRUE(tags[0].info.compressed);
    EXPECT_TRUE(tags[0].frames.empty());
}

TEST(Reader, ReadsOverExtendedHeaders) {
    const Bytes v23_ext = bytes({0, 0, 0, 6, 0, 0, 0, 0, 0, 0});
    const Bytes v23_ext_crc = bytes({0, 0, 0, 10, 0x80, 0, 0, 0, 0, 0, 1, 2, 3, 4});
    const Bytes v24_ext = bytes({0, 0, 0, 6, 1, 0});
    const Bytes v24_ext_crc = bytes({0, 0, 0, 12, 1, 0x20, 5, 1, 2, 3, 4, 5});
    struct Case {
        uint8_t major;
        Bytes ext;
        size_t skipped;
    } cases[] = {
        {3, v23_ext, 10},
        {3, v23_ext_crc, 14},
        {4, v24_ext, 6},
        {4, v24_ext_crc, 12},
        {3, {}, 0},                                    // flag set, a frame identifier there
        {4, {}, 0},
        {3, bytes({0, 0, 0x7F, 0xFF, 0, 0, 0, 0, 0, 0}), 0},  // a size past the tag: read as if none
        {4, bytes({0, 0, 0, 2, 1, 0}), 0},             // below the least an extended header holds
    };
    for (const Case &c : cases) {
        const Bytes b = Tag(c.major).flags(0x40).raw(c.ext).frame("TIT2", text(0, "Title")).padding(4).bytes();
        zorid3::reader_scratch s;
        zorid3::frame_walk walk(view(b), s);
        zorid3::raw_frame f;
        std::vector<std::string> got;
        while (walk.next(f)) got.push_back(f.id.str());
        EXPECT_EQ(walk.tag().extended_header, c.skipped) << int(c.major) << " " << c.ext.size();
        // Where the size cannot be, the header's bytes are read as frames
        // (here: a zero byte, so padding, and nothing).
        EXPECT_EQ(got, c.skipped == 0 && !c.ext.empty() ? Lines{} : Lines{"TIT2"}) << int(c.major);
    }
}

// Unsynchronise as a writer does: FF followed by 000xxxxx or 111xxxxx (or
// at the end) takes a zero byte after it.
Bytes unsynchronise(const Bytes &in) {
    Bytes out;
    for (size_t i = 0; i < in.size(); ++i) {
        out.push_back(in[i]);
        if (in[i] == 0xFF && (i + 1 == in.size() || in[i + 1] == 0 || in[i + 1] >= 0xE0)) out.push_back(0);
    }
    return out;
}

TEST(Reader, UndoesTagUnsynchronisationBeforeTheWalkInTwoTwoAndTwoThree) {
    const Bytes pic = bytes({0xFF, 0xD8, 0xFF, 0xE0, 0xFF, 0x00, 0xFF});
    for (uint8_t major : {2, 3}) {
        Tag plain(major);
        if (major == 2) plain.frame("PIC", cat({{0}, str("JPG"), {3, 0}, pic}));
        else plain.frame("APIC", apic(0, "image/jpeg", 3, {0}, pic));
        plain.frame(major == 2 ? "TT2" : "TIT2", text(0, "T"));
        Bytes b = plain.bytes();
        const Bytes body = unsynchronise(Bytes(b.begin() + 10, b.end()));
        b = Tag(major).flags(0x80).raw(body).bytes();
        std::error_code ec;
        const auto tags = zorid3::read_id3v2(view(b), ec);
        ASSERT_EQ(tags.size(), 1u);
        ASSERT_EQ(tags[0].frames.size(), 2u) << int(major);
        const auto &f = tags[0].frames[0];
        EXPECT_TRUE(f.unsynchronised);
        const Bytes got(f.data.begin(), f.data.end());
        EXPECT_EQ(Bytes(got.end() - long(pic.size()), got.end()), pic) << int(major);
        EXPECT_EQ(as_string(tags[0].frames[1].data), std::string("\0T", 2));
    }
}

// The extended header lies inside the unsynchronised area: its CRC's FF
// took a zero byte, which must be gone before its size is counted.
TEST(Reader, UndoesTagUnsynchronisationOverTheExtendedHeader) {
    const Bytes ext = bytes({0, 0, 0, 10, 0x80, 0, 0, 0, 0, 0, 0xFF, 0x00, 0x12, 0x34});
    const Bytes frame = cat({str("TIT2"), bytes({0, 0, 0, 2, 0, 0, 0, 'T'})});
    const Bytes body = unsynchronise(cat({ext, frame}));
    ASSERT_EQ(body.size(), ext.size() + frame.size() + 1);
    const Bytes b = tag_v23().flags(0xC0).raw(body).bytes();
    std::error_code ec;
    const auto tags = zorid3::read_id3v2(view(b), ec);
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0].info.extended_header, 14u);
    ASSERT_EQ(tags[0].frames.size(), 1u);
    EXPECT_EQ(as_string(tags[0].frames[0].data), lit("\0T"));
}

// Invalid identifiers are stepped over while their size stays inside the
// tag; the walk ends at padding or at a size past the tag.
TEST(Reader, StepsOverInvalidIdentifiers) {
    const Bytes b = tag_v23().frame("TIT2", text(0, "A")).frame("Date", str("2001")).frame("TPE1", text(0, "B"))
                        .frame("ab\x01z", str("??")).frame("TALB", text(0, "C")).padding(10).bytes();
    std::error_code ec;
    const auto tags = zorid3::read_id3v2(view(b), ec);
    ASSERT_EQ(tags.size(), 1u);
    std::vector<std::string> ids;
    for (const auto &f : tags[0].frames) ids.push_back(f.id.str() + (f.valid_id ? "" : "!"));
    EXPECT_EQ(ids, (Lines{"TIT2", "Date!", "TPE1", "ab?z!", "TALB"}));

    // An invalid identifier whose size runs past the tag: the walk stops there.
    const Bytes past = tag_v23().frame("TIT2", text(0, "A")).frame("junk", str("xx"), 0, 1000).bytes();
    EXPECT_EQ(walk_all(past), (Lines{std::string("TIT2=\0A", 7)}));
}

TEST(Reader, MapsTwoTwoIdentifiersWithAZeroByte) {
    const Bytes b = tag_v23().frame(std::string_view("TT2\0", 4), text(0, "T")).frame(std::string_view("XYZ\0", 4), str("x"))
                        .frame("TPE1", text(0, "A")).bytes();
    std::error_code ec;
    const auto tags = zorid3::read_id3v2(view(b), ec);
    ASSERT_EQ(tags[0].frames.size(), 3u);
    EXPECT_EQ(tags[0].frames[0].id, zorid3::frame_id("TIT2"));
    EXPECT_TRUE(tags[0].frames[0].valid_id);
    EXPECT_FALSE(tags[0].frames[1].valid_id);  // no ID3v2.2 frame of that name
    EXPECT_EQ(tags[0].frames[2].id, zorid3::frame_id("TPE1"));
}

// Zero-size frames are dropped and the walk goes on; frames above 512 KiB
// are read; a valid frame whose size runs past the tag is cut short with
// the bytes present, after the frames before it.
TEST(Reader, ReadsAnySizeThatFitsAndCutsTheFrameThatDoesNot) {
    const Bytes big(600 * 1024, 'x');
    const Bytes b = tag_v24().frame("TIT2", {}).frame("PRIV", big).frame("TPE1", text(0, "B"))
                        .frame("TALB", text(0, "album"), 0, 100).bytes();
    std::error_code ec;
    const auto tags = zorid3::read_id3v2(view(b), ec);
    ASSERT_EQ(tags[0].frames.size(), 3u);
    EXPECT_EQ(tags[0].frames[0].id, zorid3::frame_id("PRIV"));
    EXPECT_EQ(tags[0].frames[0].data.size(), big.size());
    EXPECT_FALSE(tags[0].frames[1].cut_short);
    EXPECT_TRUE(tags[0].frames[2].cut_short);
    EXPECT_TRUE(tags[0].frames[2].findings.empty());  // the tag's end cut it, not the file's
    EXPECT_TRUE(tags[0].info.findings.empty());
    EXPECT_EQ(tags[0].frames[2].size, 100u);
    EXPECT_EQ(as_string(tags[0].frames[2].data), std::string("\0album", 6));

    // A file that ends inside the tag: the same, and the tag says so.
    Bytes cut = tag_v23().frame("TIT2", text(0, "A")).frame("TPE1", text(0, "Artist")).bytes();
    cut.resize(cut.size() - 3);
    zorid3::reader_scratch s;
    zorid3::frame_walk walk(view(cut), s);
    zorid3::raw_frame f;
    ASSERT_TRUE(walk.next(f));
    EXPECT_TRUE(f.findings.empty());
    ASSERT_TRUE(walk.next(f));
    EXPECT_TRUE(f.cut_short);
    EXPECT_TRUE(f.findings.has(zorid3::finding::frame_cut_short));
    EXPECT_EQ(as_string(f.data), std::string("\0Art", 4));
    EXPECT_TRUE(walk.tag().truncated);
    EXPECT_TRUE(walk.tag().findings.has(zorid3::finding::tag_cut_short));
    EXPECT_FALSE(walk.next(f));
}

// Sizes written as plain integers in an ID3v2.4 tag, with frames whose
// sizes read differently both ways: the list is read the way that lands on
// frame boundaries and padding.
TEST(Reader, DecidesPlainOrSynchsafeSizesPerTag) {
    const Bytes body(200, 'p');  // 200: 00 00 00 C8 plain, 00 00 01 48 synchsafe
    const Bytes big(300, 'q');   // 300: 00 00 01 2C plain, 00 00 02 2C synchsafe
    auto frame_plain = [](const char *fid, const Bytes &data) {
        Bytes h = str(fid);
        put_be(h, uint32_t(data.size()), 4);
        put_be(h, 0, 2);
        return cat({h, data});
    };
    const Bytes plain = tag_v24().raw(frame_plain("PRIV", big)).raw(frame_plain("TIT2", text(0, "T")))
                            .raw(frame_plain("APIC", body)).padding(30).bytes();
    std::error_code ec;
    auto tags = zorid3::read_id3v2(view(plain), ec);
    EXPECT_EQ(tags[0].info.sizes, zorid3::frame_sizes::plain);
    ASSERT_EQ(tags[0].frames.size(), 3u);
    EXPECT_EQ(tags[0].frames[2].data.size(), body.size());

    const Bytes safe = tag_v24().frame("PRIV", big).frame("TIT2", text(0, "T")).frame("APIC", body).padding(30).bytes();
    tags = zorid3::read_id3v2(view(safe), ec);
    EXPECT_EQ(tags[0].info.sizes, zorid3::frame_sizes::synchsafe);
    ASSERT_EQ(tags[0].frames.size(), 3u);
    EXPECT_EQ(tags[0].frames[0].data.size(), big.size());

    // No padding, the last frame ending the tag: still decided.
    const Bytes tight = tag_v24().raw(frame_plain("TIT2", text(0, "T"))).raw(frame_plain("PRIV", big)).bytes();
    tags = zorid3::read_id3v2(view(tight), ec);
    EXPECT_EQ(tags[0].info.sizes, zorid3::frame_sizes::plain);
    ASSERT_EQ(tags[0].frames.size(), 2u);
    EXPECT_FALSE(tags[0].frames[1].cut_short);
}

// The bytes behind the frame header: group byte, encryption method and data
// length indicator are given and passed over, in each version's order.  A
// group byte is never read as an encoding byte.
TEST(Reader, PassesOverTheGroupByteEncryptionMethodAndDataLength) {
    struct Case {
        uint8_t major;
        uint16_t flags;
        Bytes extras;
        int group, method;
        int64_t length;
    } cases[] = {
        {3, 0x0020, bytes({0x81}), 0x81, -1, -1},
        {3, 0x0040, bytes({0x80}), -1, 0x80, -1},
        {3, 0x0060, bytes({0x80, 0x01}), 0x01, 0x80, -1},  // method, then group
        {4, 0x0040, bytes({0x07}), 7, -1, -1},
        {4, 0x0001, bytes({0, 0, 0, 6}), -1, -1, 6},
        {4, 0x0045, bytes({0x07, 0x90, 0, 0, 1, 0}), 7, 0x90, 128},  // group, method, length
    };
    for (const Case &c : cases) {
        const Bytes b = Tag(c.major).frame("TIT2", cat({c.extras, text(1, "xy")}), c.flags).frame("TPE1", text(0, "A")).bytes();
        zorid3::reader_scratch s;
        zorid3::frame_walk walk(view(b), s);
        zorid3::raw_frame f;
        ASSERT_TRUE(walk.next(f));
        EXPECT_EQ(f.group, c.group) << int(c.major) << " " << c.flags;
        EXPECT_EQ(f.encryption_method, c.method) << c.flags;
        EXPECT_EQ(f.data_length, c.length) << c.flags;
        EXPECT_EQ(as_string(f.data), "\x01xy") << c.flags;  // encrypted data is kept as stored
        EXPECT_EQ(f.data.data(), b.data() + 20 + c.extras.size()) << "a view into the caller's bytes";
        ASSERT_TRUE(walk.next(f));
        EXPECT_EQ(f.id, zorid3::frame_id("TPE1"));
    }
}

// ID3v2.4 unsynchronisation is undone per frame: where the frame says so,
// and for every frame where only the tag says so; never twice.
TEST(Reader, UndoesTwoFourUnsynchronisationPerFrame) {
    const Bytes stored = bytes({0xFF, 0x00, 0x00, 0xFF, 0x00, 0xE0, 0xFF});  // FF 00 | FF E0 | FF at the end
    const Bytes undone = bytes({0xFF, 0x00, 0xFF, 0xE0, 0xFF});
    struct Case {
        uint8_t tag_flags;
        uint16_t frame_flags;
        bool undo;
    } cases[] = {{0, 0x0002, true}, {0x80, 0, true}, {0x80, 0x0002, true}, {0, 0, false}};
    for (const Case &c : cases) {
        const Bytes b = tag_v24().flags(c.tag_flags).frame("PRIV", stored, c.frame_flags).frame("TIT2", text(0, "T")).bytes();
        std::error_code ec;
        const auto tags = zorid3::read_id3v2(view(b), ec);
        ASSERT_EQ(tags[0].frames.size(), 2u);
        const auto &f = tags[0].frames[0];
        EXPECT_EQ(f.unsynchronised, c.undo);
        EXPECT_EQ(Bytes(f.data.begin(), f.data.end()), c.undo ? undone : stored) << int(c.tag_flags) << " " << c.frame_flags;
        EXPECT_EQ(as_string(tags[0].frames[1].data), lit("\0T"));
    }
    // With the data length indicator and a group byte in front (read as stored).
    const Bytes b = tag_v24().frame("PRIV", cat({bytes({9, 0, 0, 0, 5}), stored}), 0x0043).bytes();
    std::error_code ec;
    const auto tags = zorid3::read_id3v2(view(b), ec);
    EXPECT_EQ(tags[0].frames[0].group, 9);
    EXPECT_EQ(tags[0].frames[0].data_length, 5);
    EXPECT_EQ(Bytes(tags[0].frames[0].data.begin(), tags[0].frames[0].data.end()), undone);
}

// Frames embedded in CHAP/CTOC: read by the same rules, their size form
// decided on their own and taking the parent's when undecided, nesting bounded.
TEST(Reader, ReadsEmbeddedFrameLists) {
    const Bytes big(200, 'c');
    auto frame_plain = [](const char *fid, const Bytes &data) {
        Bytes h = str(fid);
        put_be(h, uint32_t(data.size()), 4);
        put_be(h, 0, 2);
        return cat({h, data});
    };
    auto frame_safe = [](const char *fid, const Bytes &data) {
        Bytes h = str(fid);
        put_synchsafe(h, uint32_t(data.size()));
        put_be(h, 0, 2);
        return cat({h, data});
    };
    const Bytes small = frame_safe("TIT2", text(0, "Chapter"));  // reads the same both ways
    struct Case {
        Bytes list;
        zorid3::frame_sizes parent;
        size_t first, second;
    } cases[] = {
        {cat({frame_plain("APIC", big), small}), zorid3::frame_sizes::synchsafe, 200, 8},  // plain in a synchsafe tag
        {cat({frame_safe("APIC", big), small}), zorid3::frame_sizes::plain, 200, 8},   // and the other way
        {cat({small, frame_plain("TIT3", big)}), zorid3::frame_sizes::synchsafe, 8, 200},
    };
    for (const Case &c : cases) {
        const auto got = zorid3::read_embedded(view(c.list), 4, c.parent, 1);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].data.size(), c.first);
        EXPECT_EQ(got[1].data.size(), c.second);
        EXPECT_FALSE(got[1].cut_short);
    }
    // An undecided list (every size below 128 and the end clean both ways)
    // takes the parent's form.
    const auto undecided = zorid3::read_embedded(view(small), 4, zorid3::frame_sizes::plain, 1);
    ASSERT_EQ(undecided.size(), 1u);
    EXPECT_EQ(undecided[0].sizes, zorid3::frame_sizes::plain);

    zorid3::read_options options;
    options.max_depth = 2;
    EXPECT_EQ(zorid3::read_embedded(view(small), 4, zorid3::frame_sizes::synchsafe, 1, options).size(), 1u);
    EXPECT_TRUE(zorid3::read_embedded(view(small), 4, zorid3::frame_sizes::synchsafe, 2, options).empty());

    // A parent that was unsynchronised already: its frames are not undone again.
    const Bytes flagged = frame_safe("PRIV", bytes({0xFF, 0x00, 0x01}));
    Bytes with_flag = flagged;
    with_flag[9] = 0x02;
    EXPECT_EQ(zorid3::read_embedded(view(with_flag), 4, zorid3::frame_sizes::synchsafe, 1)[0].data.size(), 2u);
    EXPECT_EQ(zorid3::read_embedded(view(with_flag), 4, zorid3::frame_sizes::synchsafe, 1, {}, true)[0].data.size(), 3u);
}

#if ZORID3_HAVE_ZLIB
Bytes deflate(const Bytes &in) {
    uLongf n = compressBound(uLong(in.size()));
    Bytes out(n);
    EXPECT_EQ(compress(out.data(), &n, in.data(), uLong(in.size())), Z_OK);
    out.resize(n);
    return out;
}

// A stream sync-flushed and left there: no final block, no checksum.
Bytes deflate_unended(const Bytes &in) {
    z_stream z{};
    EXPECT_EQ(deflateInit(&z, Z_DEFAULT_COMPRESSION), Z_OK);
    Bytes out(compressBound(uLong(in.size())) + 64);
    z.next_in = const_cast<Bytef *>(in.data());
    z.avail_in = uInt(in.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_SYNC_FLUSH), Z_OK);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

// Compressed frames inflate through the caller's function, never beyond the
// announced size nor the cap; a stream that does not inflate is damaged
// whatever it announces; a stream that stops with no final block is taken
// when it gave exactly the announced size, and said so; without a function
// the data stays as stored.  An ID3v2.4 data length some writers store as a
// plain number (its four bytes here, 00 00 04 00, read synchsafe give 512)
// is taken when the stream inflates to exactly that number, and said so.
TEST(Reader, InflatesCompressedFrames) {
    const Bytes plain = text(0, std::string(1020, 'a') + "end");
    const Bytes packed = deflate(plain);
    const Bytes unended = deflate_unended(plain);
    auto be4 = [](uint32_t v) { Bytes b; put_be(b, v, 4); return b; };
    auto ss4 = [](uint32_t v) { Bytes b; put_synchsafe(b, v); return b; };
    Bytes broken = packed;
    broken[broken.size() / 2] ^= 0x55;
    broken[2] ^= 0x55;
    const uint32_t n = uint32_t(plain.size());
    using zorid3::packing;
    struct Case {
        const char *what;
        uint8_t major;
        uint16_t flags;
        Bytes data;
        size_t cap;
        bool inflater;
        packing want;
        bool unterminated = false;
        bool plain_length = false;
    } cases[] = {
        {"v2.3", 3, 0x0080, cat({be4(n), packed}), 1 << 20, true, packing::inflated},
        {"v2.4 with its data length", 4, 0x0009, cat({ss4(n), packed}), 1 << 20, true, packing::inflated},
        {"v2.4 unsynchronised too", 4, 0x000B, cat({ss4(n), unsynchronise(packed)}), 1 << 20, true, packing::inflated},
        {"v2.4, its length without the flag", 4, 0x0008, cat({ss4(n), packed}), 1 << 20, true, packing::inflated},
        {"announced too small", 3, 0x0080, cat({be4(n - 1), packed}), 1 << 20, true, packing::over_cap},
        {"over the cap", 4, 0x0009, cat({ss4(n), packed}), 100, true, packing::over_cap},
        {"damaged, announcing little", 3, 0x0080, cat({be4(10), broken}), 1 << 20, true, packing::damaged},
        {"damaged, announcing much", 3, 0x0080, cat({be4(0x7FFFFFFF), broken}), 1 << 20, true, packing::damaged},
        {"cut short", 3, 0x0080, cat({be4(n), Bytes(packed.begin(), packed.begin() + 8)}), 1 << 20, true, packing::damaged},
        {"unended at its announced size", 3, 0x0080, cat({be4(n), unended}), 1 << 20, true, packing::inflated, true},
        {"unended, v2.4", 4, 0x0009, cat({ss4(n), unended}), 1 << 20, true, packing::inflated, true},
        {"v2.4, its length a plain number", 4, 0x0009, cat({be4(n), packed}), 1 << 20, true, packing::inflated, false, true},
        {"v2.4, a plain length, unended", 4, 0x0009, cat({be4(n), unended}), 1 << 20, true, packing::inflated, true, true},
        {"v2.4, between the two readings", 4, 0x0009, cat({be4(n + 1), packed}), 1 << 20, true, packing::over_cap},
        {"v2.4, the plain reading over the cap", 4, 0x0009, cat({be4(n), packed}), 600, true, packing::over_cap},
        {"unended short of its announced size", 3, 0x0080, cat({be4(n + 1), unended}), 1 << 20, true, packing::damaged},
        {"unended past the cap", 3, 0x0080, cat({be4(n), unended}), 100, true, packing::over_cap},
        {"no inflate function", 3, 0x0080, cat({be4(n), packed}), 1 << 20, false, packing::no_inflater},
        {"no inflate function, v2.4", 4, 0x0009, cat({ss4(n), packed}), 1 << 20, false, packing::no_inflater},
        {"encrypted as well", 3, 0x00C0, cat({be4(n), {0x80}, packed}), 1 << 20, true, packing::encrypted},
    };
    for (const Case &c : cases) {
        const Bytes b = Tag(c.major).frame("TXXX", c.data, c.flags).frame("TIT2", text(0, "T")).bytes();
        zorid3::read_options options;
        if (c.inflater) options.inflate = zorid3::zlib_inflate;
        options.inflate_cap = c.cap;
        std::error_code ec;
        const auto tags = zorid3::read_id3v2(view(b), ec, options);
        ASSERT_EQ(tags[0].frames.size(), 2u) << c.what;
        const auto &f = tags[0].frames[0];
        EXPECT_EQ(f.pack, c.want) << c.what;
        EXPECT_EQ(f.findings.has(zorid3::finding::stream_unterminated), c.unterminated) << c.what;
        EXPECT_EQ(f.findings.has(zorid3::finding::data_length_plain), c.plain_length) << c.what;
        if (c.plain_length) {
            EXPECT_EQ(f.data_length, int64_t(n)) << c.what;
        }
        // A frame left compressed for want of an inflater says so, once decoded (a build without zlib).
        EXPECT_EQ(zorid3::decode(f).frame.findings.has(zorid3::finding::not_inflated), !c.inflater) << c.what;
        if (c.want == packing::inflated) EXPECT_EQ(Bytes(f.data.begin(), f.data.end()), plain) << c.what;
        else EXPECT_LT(f.data.size(), plain.size()) << c.what;
        EXPECT_EQ(tags[0].frames[1].id, zorid3::frame_id("TIT2")) << c.what;
    }
}

// eyeD3 writes an ID3v2.4 frame's data length as a plain number: its
// compressed 64x64 cover (tests/data/meta/make_compressed_covers.py), whose
// length, 0x3048, reads 6216 as synchsafe, comes out whole, the picture
// mutagen inflates (its SHA-256 in tests/data/meta/MANIFEST).
TEST(ReaderFiles, ReadsACompressedCoverWithAPlainDataLength) {
    std::vector<unsigned char> scratch;
    std::error_code ec;
    const zorid3::file_tags ft = zorid3::read_tags(
        ZORID3_TEST_DATA "/meta/eyed3-v24-cover-compressed-plain.mp3", scratch, ec);
    ASSERT_FALSE(ec);
    zorid3::read_options options;
    options.inflate = zorid3::zlib_inflate;
    const auto tags = zorid3::read_id3v2(ft, scratch, ec, options);
    ASSERT_FALSE(ec);
    ASSERT_EQ(tags.size(), 1u);
    ASSERT_EQ(tags[0].frames.size(), 2u);
    const auto &f = tags[0].frames[0];
    ASSERT_EQ(f.id, zorid3::frame_id("APIC"));
    EXPECT_EQ(f.pack, zorid3::packing::inflated);
    EXPECT_TRUE(f.findings.has(zorid3::finding::data_length_plain));
    const zorid3::decoded_frame d = zorid3::decode(f);
    const zorid3::field_value *data = d.field("data");
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(sha256_hex(data->bytes.data(), data->bytes.size()),
              "34d6b6fe0a64ebc24ecb4629b06f63610d4b683aab6bc451c3d52630267269da");
}

// Every byte a walk inflates counts against one budget: the frame that would
// pass it is kept as stored, over_budget with its finding, and once it is
// spent no later frame inflates, however small.  No frame inflates past a
// quarter of the budget; the embedded frames decode() reads with the walk's
// options count against the same budget.
TEST(Reader, InflatesNoMoreThanTheWalksBudget) {
    const Bytes plain = text(0, std::string(1000, 'a'));
    const size_t n = plain.size();
    auto be4 = [](size_t v) { Bytes b; put_be(b, uint32_t(v), 4); return b; };
    const Bytes big = cat({be4(n), deflate(plain)});
    const Bytes tiny = cat({be4(2), deflate(text(0, "x"))});
    using zorid3::packing;
    struct Case {
        const char *what;
        size_t budget;
        std::vector<packing> want;  // eight frames of n bytes, then one of 2
    } cases[] = {
        {"all nine fit exactly", 8 * n + 2, {9, packing::inflated}},
        {"eight fit exactly: nothing is left for the small one", 8 * n,
         {packing::inflated, packing::inflated, packing::inflated, packing::inflated, packing::inflated,
          packing::inflated, packing::inflated, packing::inflated, packing::over_budget}},
        {"one byte short: the eighth and the small one behind it are over", 8 * n - 1,
         {packing::inflated, packing::inflated, packing::inflated, packing::inflated, packing::inflated,
          packing::inflated, packing::inflated, packing::over_budget, packing::over_budget}},
        {"a frame above a quarter of the budget is over the cap, and spends it", 4 * n - 4,
         {packing::over_cap, packing::over_cap, packing::over_cap, packing::over_cap, packing::over_budget,
          packing::over_budget, packing::over_budget, packing::over_budget, packing::over_budget}},
    };
    Tag tag(3);
    for (int i = 0; i < 8; ++i) tag.frame("TXXX", big, 0x0080);
    tag.frame("TIT2", tiny, 0x0080);
    const Bytes b = tag.bytes();
    for (const Case &c : cases) {
        zorid3::read_options options;
        options.inflate = zorid3::zlib_inflate;
        options.inflate_budget = c.budget;
        zorid3::reader_scratch scratch;
        zorid3::frame_walk walk(view(b), scratch, options);
        std::vector<packing> got;
        zorid3::raw_frame f;
        while (walk.next(f)) {
            got.push_back(f.pack);
            EXPECT_EQ(f.findings.has(zorid3::finding::over_budget), f.pack == packing::over_budget) << c.what;
            if (f.pack == packing::over_budget) {
                EXPECT_EQ(f.data.size(), f.size - 4) << c.what << ": as stored, behind the inflated size";
                EXPECT_TRUE(zorid3::decode(f, walk.options()).damaged) << c.what;
            }
        }
        EXPECT_EQ(got, c.want) << c.what;
    }

    // A chapter's compressed frames, decoded with the walk's options, spend
    // the walk's budget: seven frames and the chapter's first fill it.
    Tag inner(3);
    inner.frame("TIT2", big, 0x0080).frame("TIT3", big, 0x0080);
    const Bytes frames = inner.bytes();
    const Bytes chap = cat({blit("ch\0"), Bytes(16, 0), Bytes(frames.begin() + 10, frames.end())});
    Tag outer(3);
    for (int i = 0; i < 7; ++i) outer.frame("TXXX", big, 0x0080);
    outer.frame("CHAP", chap);
    const Bytes with_chapter = outer.bytes();
    zorid3::read_options options;
    options.inflate = zorid3::zlib_inflate;
    options.inflate_budget = 8 * n;
    zorid3::reader_scratch scratch;
    zorid3::frame_walk walk(view(with_chapter), scratch, options);
    zorid3::raw_frame f;
    std::vector<packing> embedded;
    while (walk.next(f)) {
        if (f.id != zorid3::frame_id("CHAP")) continue;
        const zorid3::decoded_frame d = zorid3::decode(f, walk.options());
        for (const zorid3::decoded_frame &e : d.field("frames")->frames) embedded.push_back(e.frame.pack);
    }
    EXPECT_EQ(embedded, (std::vector<packing>{packing::inflated, packing::over_budget}));
}
#endif

TEST(Reader, ReadsSeveralTagsInARow) {
    const Bytes first = tag_v23().frame("TIT2", text(0, "old")).padding(5).bytes();
    const Bytes second = tag_v24().frame("TIT2", text(3, "new")).frame("TPE1", text(3, "A")).bytes();
    const Bytes b = cat({first, second, str("\xFF\xFB audio")});
    std::error_code ec;
    const auto tags = zorid3::read_id3v2(view(b), ec);
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(tags[1].info.offset, first.size());
    EXPECT_EQ(tags[1].info.major, 4u);
    ASSERT_EQ(tags[1].frames.size(), 2u);
    EXPECT_EQ(tags[1].frames[1].tag, 1u);
    EXPECT_EQ(tags[1].frames[1].offset, first.size() + 10 + 14);

    zorid3::reader_scratch s;
    zorid3::frame_walk walk(view(b), s);
    zorid3::raw_frame f;
    std::vector<unsigned> which;
    while (walk.next(f)) which.push_back(f.tag);
    EXPECT_EQ(which, (std::vector<unsigned>{0, 1, 1}));
}

// ---- Hostile inputs -------------------------------------------------------------------

// The best of seven walks of `b` with the iterating form, in seconds (a loaded
// machine, CI or qemu, preempts some of them), and the frames it gave.
double walk_seconds(const Bytes &b, size_t &frames, zorid3::reader_scratch &scratch) {
    double best = 1e9;
    for (int i = 0; i < 7; ++i) {
        const auto start = std::chrono::steady_clock::now();
        zorid3::frame_walk walk(view(b), scratch);
        zorid3::raw_frame f;
        frames = 0;
        while (walk.next(f)) ++frames;
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// Inputs built to make a careless reader rescan: the walk costs time linear
// in them (16 times the bytes may cost 16 times the time, with room for a
// noisy machine, but nowhere near the 256 of a quadratic walk) and its
// scratch no more than their size.
TEST(ReaderHostile, CostsTimeAndMemoryLinearInTheInput) {
    auto tiny_frames = [](size_t n, const char *fid, uint8_t major, uint8_t flags) {
        Tag t(major);
        t.flags(flags);
        while (t.body_size() + 11 <= n) t.frame(fid, {0xFF});
        return t.bytes();
    };
    auto nested_chapters = [](size_t n) {
        // CHAP inside CHAP inside CHAP ..., around one TIT2: each level adds a
        // 10-byte header, an element id "c" and the 16 bytes of times.
        const size_t levels = n / 28;
        Bytes b;
        for (size_t i = levels; i >= 1; --i) {
            b.insert(b.end(), {'C', 'H', 'A', 'P'});
            put_be(b, uint32_t(2 + 28 * i), 4);
            put_be(b, 0, 2);
            b.insert(b.end(), {'c', 0});
            b.insert(b.end(), 16, 0);
        }
        b = cat({b, str("TIT2"), {0, 0, 0, 2, 0, 0, 0, 'x'}});
        return tag_v23().raw(b).bytes();
    };
    struct Case {
        const char *what;
        std::function<Bytes(size_t)> make;
        size_t frames_per_kib;  // at the least
    } cases[] = {
        {"invalid identifiers", [&](size_t n) { return tiny_frames(n, "a\x01\x02z", 3, 0); }, 90},
        {"ID3v2.4 frames, sizes read both ways", [&](size_t n) { return tiny_frames(n, "TIT2", 4, 0); }, 90},
        {"ID3v2.4 frames unsynchronised by the tag", [&](size_t n) { return tiny_frames(n, "PRIV", 4, 0x80); }, 90},
        {"an ID3v2.3 tag of FF bytes, unsynchronised",
         [](size_t n) { return tag_v23().flags(0x80).frame("PRIV", Bytes(n, 0xFF)).bytes(); }, 0},
        {"tags in a row", [](size_t n) {
             const Bytes one = tag_v24().frame("TIT2", text(0, "T")).bytes();
             Bytes b;
             while (b.size() < n) b.insert(b.end(), one.begin(), one.end());
             return b;
         }, 40},
        {"nested chapters", nested_chapters, 0},
    };
    for (const Case &c : cases) {
        const size_t small = 64 * 1024;
        const Bytes a = c.make(small), b = c.make(16 * small);
        zorid3::reader_scratch sa, sb;
        size_t fa = 0, fb = 0;
        const double ta = walk_seconds(a, fa, sa), tb = walk_seconds(b, fb, sb);
        EXPECT_GE(fa, c.frames_per_kib * 64) << c.what;
        EXPECT_GE(fb, 1u) << c.what;
        EXPECT_LT(tb, 64 * ta + 0.002) << c.what << ": " << ta << " s, then " << tb << " s";
        for (const auto *v : {&sb.tag, &sb.frame, &sb.inflated}) EXPECT_LE(v->size(), b.size()) << c.what;

        // The collecting form, and embedded lists read to the depth bound.
        std::error_code ec;
        const auto tags = zorid3::read_id3v2(view(b), ec);
        size_t frames = 0;
        for (const auto &t : tags) frames += t.frames.size();
        EXPECT_EQ(frames, fb) << c.what;
    }
    // The nested chapters stop at the bound: four levels and no more.
    const Bytes deep = nested_chapters(4096);
    std::error_code ec;
    const auto tags = zorid3::read_id3v2(view(deep), ec);
    ASSERT_EQ(tags[0].frames.size(), 1u);
    zorid3::byte_view data = tags[0].frames[0].data;
    unsigned depth = 1;
    std::vector<zorid3::owned_frame> level;
    for (;; ++depth) {
        level = zorid3::read_embedded(data.subview(18), 3, zorid3::frame_sizes::plain, depth);
        if (level.empty()) break;
        ASSERT_EQ(level.size(), 1u);
        ASSERT_EQ(level[0].id, zorid3::frame_id("CHAP"));
        data = level[0].data;
    }
    EXPECT_EQ(depth, 4u);
}

// ---- Files ------------------------------------------------------------------------

class TempFile {
public:
    explicit TempFile(const std::string &name)
        : path_(std::filesystem::temp_directory_path() / ("zorid3-reader-" + std::to_string(getpid()) + "-" + name)) {}
    ~TempFile() {
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
    const char *path() const { return path_.c_str(); }
    // The bytes, then a hole up to `size` when it is larger.
    void write(const Bytes &b, off_t size = 0) const {
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, b.data(), b.size()), ssize_t(b.size()));
        if (size > off_t(b.size())) {
            ASSERT_EQ(::ftruncate(fd, size), 0);
        }
        ::close(fd);
    }

private:
    std::filesystem::path path_;
};

// An old tag left in front of the new one: read_tags reads both, the
// library's parse keeps to the first, the frame reader gives all frames
// with the tag they came from.
TEST(ReaderFiles, ReadsSeveralTagsAtTheStartOfAFile) {
    const Bytes old_tag = tag_v23().frame("TIT2", text(0, "old")).padding(100).bytes();
    const Bytes new_tag = tag_v24().frame("TIT2", text(3, "new")).frame("TPE1", text(3, "A")).padding(10).bytes();
    V1 v1;
    v1.title = "v1";
    const TempFile file("row.mp3");
    file.write(cat({old_tag, new_tag, Bytes(3000, 0x55), v1.bytes()}));

    std::vector<unsigned char> scratch;
    std::error_code ec;
    const zorid3::file_tags ft = zorid3::read_tags(file.path(), scratch, ec);
    ASSERT_FALSE(ec);
    EXPECT_EQ(ft.id3v2_bytes, old_tag.size());
    EXPECT_EQ(ft.id3v2_tags, 2u);
    EXPECT_EQ(ft.id3v2_run_bytes, old_tag.size() + new_tag.size());
    EXPECT_TRUE(ft.id3v1_read);
    const auto tags = zorid3::read_id3v2(ft, scratch, ec);
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(tags[0].info.major, 3u);
    EXPECT_EQ(tags[1].info.major, 4u);
    ASSERT_EQ(tags[1].frames.size(), 2u);
    EXPECT_EQ(as_string(tags[1].frames[0].data), lit("\3new"));
    EXPECT_EQ(tags[1].frames[1].tag, 1u);
}

// An ID3v2.3 tag with the footer flag set, which that version does not
// have, and a whole ID3v2.4 tag behind it: the row is sized by the frame
// reader's header rule, so the second tag is read whole, while the library's
// parse is handed the length its query gives (ten bytes more).
TEST(ReaderFiles, AFooterFlagOutsideID3v24AddsNoBytes) {
    const Bytes old_tag = tag_v23().flags(0x10).frame("TIT2", text(0, "Old title")).padding(20).bytes();
    const Bytes new_tag = tag_v24().frame("TIT2", text(3, "New title")).bytes();
    const TempFile file("footer.mp3");
    file.write(cat({old_tag, new_tag, Bytes(4000, 0x11)}));

    std::vector<unsigned char> scratch;
    std::error_code ec;
    const zorid3::file_tags ft = zorid3::read_tags(file.path(), scratch, ec);
    ASSERT_FALSE(ec);
    EXPECT_EQ(ft.id3v2_bytes, old_tag.size() + 10);
    EXPECT_EQ(ft.id3v2.value().length(), int32_t(old_tag.size() + 10));
    EXPECT_EQ(ft.id3v2_tags, 2u);
    EXPECT_EQ(ft.id3v2_run_bytes, old_tag.size() + new_tag.size());
    EXPECT_FALSE(ft.id3v2_truncated);
    const auto tags = zorid3::read_id3v2(ft, scratch, ec);
    ASSERT_FALSE(ec);
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(tags[0].info.length, old_tag.size());
    EXPECT_EQ(tags[1].info.offset, old_tag.size());
    EXPECT_EQ(tags[1].info.length, new_tag.size());
    EXPECT_FALSE(tags[1].info.truncated);
    ASSERT_EQ(tags[1].frames.size(), 1u);
    EXPECT_FALSE(tags[1].frames[0].cut_short);
    EXPECT_EQ(as_string(tags[1].frames[0].data), lit("\3New title"));

    // In ID3v2.4 the footer's ten bytes belong to the tag.
    const Bytes footed = tag_v24().flags(0x10).frame("TIT2", text(3, "Footed")).bytes();
    Bytes footer(footed.begin(), footed.begin() + 10);
    footer[0] = '3';
    footer[1] = 'D';
    footer[2] = 'I';
    file.write(cat({footed, footer, new_tag, Bytes(4000, 0x11)}));
    const zorid3::file_tags ft4 = zorid3::read_tags(file.path(), scratch, ec);
    ASSERT_FALSE(ec);
    EXPECT_EQ(ft4.id3v2_tags, 2u);
    EXPECT_EQ(ft4.id3v2_run_bytes, footed.size() + 10 + new_tag.size());
    const auto tags4 = zorid3::read_id3v2(ft4, scratch, ec);
    ASSERT_EQ(tags4.size(), 2u);
    EXPECT_EQ(tags4[0].info.length, footed.size() + 10);
    ASSERT_EQ(tags4[1].frames.size(), 1u);
    EXPECT_EQ(as_string(tags4[1].frames[0].data), lit("\3New title"));
}

// A header announcing 256 MB in a large sparse file: no more than the cap
// is read, the frames within it are given and the tag says it was capped.
TEST(ReaderFiles, ReadsNoMoreThanTheCap) {
    const Bytes head = tag_v24().frame("TIT2", text(0, "In front")).frame("PRIV", Bytes(5000, 'p')).size(0x0FFFFFFF).bytes();
    const TempFile file("sparse.wav");
    file.write(head, off_t(300) << 20);
    const size_t cap = 4096;
    std::vector<unsigned char> scratch;
    std::error_code ec;
    const zorid3::file_tags ft = zorid3::read_tags(file.path(), scratch, ec, nullptr, cap);
    ASSERT_FALSE(ec);
    EXPECT_TRUE(ft.id3v2_capped);
    EXPECT_FALSE(ft.id3v2_truncated);
    EXPECT_EQ(ft.id3v2_bytes, cap);
    EXPECT_LE(scratch.size(), cap);
    const auto tags = zorid3::read_id3v2(ft, scratch, ec);
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_TRUE(tags[0].info.capped);
    EXPECT_FALSE(tags[0].info.truncated);
    ASSERT_EQ(tags[0].frames.size(), 2u);
    EXPECT_EQ(as_string(tags[0].frames[0].data), lit("\0In front"));
    EXPECT_TRUE(tags[0].frames[1].cut_short);  // the frame the cap cuts: its bytes up to the cap
    EXPECT_TRUE(tags[0].frames[1].findings.empty());
    EXPECT_EQ(tags[0].frames[1].data.size(), cap - 10 - 19 - 10);
}

// A 700 KB cover, which the library's walk rejects (a frame above 512 KiB):
// the frame reader gives the title and the whole picture.
TEST(ReaderFiles, ReadsATagWithA700KBCover) {
    Bytes jpeg(700 * 1000, 0);
    for (size_t i = 0; i < jpeg.size(); ++i) jpeg[i] = uint8_t(i * 131 + (i >> 9));
    jpeg[0] = 0xFF;
    jpeg[1] = 0xD8;
    const Bytes v2 = tag_v23().frame("TIT2", text(1, Bytes{0xFF, 0xFE, 'C', 0, 'o', 0, 'v', 0, 'e', 0, 'r', 0}))
                         .frame("APIC", apic(0, "image/jpeg", 3, {0}, jpeg)).padding(256).bytes();
    const TempFile file("cover.mp3");
    file.write(cat({v2, Bytes(1000, 0x55)}));
    std::vector<unsigned char> scratch;
    std::error_code ec;
    const zorid3::file_tags ft = zorid3::read_tags(file.path(), scratch, ec);
    ASSERT_FALSE(ec);
    EXPECT_EQ(ft.id3v2.error(), std::errc::result_out_of_range);  // the library keeps its rule
    const auto tags = zorid3::read_id3v2(ft, scratch, ec);
    ASSERT_FALSE(ec);
    ASSERT_EQ(tags.size(), 1u);
    ASSERT_EQ(tags[0].frames.size(), 2u);
    const zorid3::text title = zorid3::decode_text_data(tags[0].frames[0].id, tags[0].frames[0].data, 3);
    EXPECT_EQ(title.values, std::vector<std::string>{"Cover"});
    const auto &pic = tags[0].frames[1];
    EXPECT_EQ(pic.id, zorid3::frame_id("APIC"));
    const std::string head = as_string(pic.data.subview(0, 14));
    EXPECT_EQ(head, lit("\0image/jpeg\0\3\0"));
    EXPECT_EQ(Bytes(pic.data.begin() + 14, pic.data.end()), jpeg);
}

}  // namespace
