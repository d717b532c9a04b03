// The parse driver and the query: result codes, the length rule, and real
// files from the corpus, with every allocation of their parse made to fail.
#include <gtest/gtest.h>
#include <zorid3slab.h>
#include <zorid3tag.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "builder.h"
#include "slab_check.h"
#include "tree.h"

namespace {

using namespace zt;

// A pointer value the parse must leave alone unless it succeeds.
zorid3_tag *const untouched = reinterpret_cast<zorid3_tag *>(static_cast<uintptr_t>(0x5eed));

// ---- Result codes -----------------------------------------------------------------

struct CodeCase {
    const char *name;
    Bytes buf;
    std::optional<size_t> len;  // default: the whole buffer
    int expect;
    bool null_buf = false;
    bool null_out = false;
    unsigned long fail_nth = 0;  // make this allocation of the parse fail
};

Bytes v1_block() { return V1{"Song", "Band", "Record", "1994", "Nice", 7, 17}.bytes(); }
Bytes one_frame_v23() { return tag_v23().frame("TIT2", text(0, "Title")).padding(8).bytes(); }
Bytes garbage() { return cat({str("RIFF"), bytes({0x24, 0x08, 0, 0}), str("WAVEfmt ")}); }

// A valid header of the given version bytes in front of 4 bytes of padding.
Bytes header(int major, int revision, int flags = 0, uint32_t size = 4) {
    return Tag(static_cast<uint8_t>(major), static_cast<uint8_t>(revision))
        .flags(static_cast<uint8_t>(flags))
        .size(size)
        .padding(4)
        .bytes();
}

std::vector<CodeCase> code_cases() {
    return {
        // The argument check comes first, before any allocation.
        {"NullOutWithValidTag", v1_block(), {}, -22, false, true},
        {"NullOutWithValidV2Tag", one_frame_v23(), {}, -22, false, true},
        {"NullBuffer", {}, 128, -22, true},
        {"NineBytes", v1_block(), 9, -22},
        {"NineBytesWinsOverFailingAllocator", v1_block(), 9, -22, false, false, 1},
        // Then the tag record, before the signatures are looked at.
        {"TagRecordFails", v1_block(), {}, -12, false, false, 1},
        {"TagRecordFailsBeforeSignatureCheck", garbage(), {}, -12, false, false, 1},
        {"NoSignature", garbage(), {}, -74},
        {"LowerCaseTag", cat({str("tag"), Bytes(125, 0)}), {}, -74},
        {"MajorFF", header(0xFF, 0), {}, -74},
        {"RevisionFF", header(3, 0xFF), {}, -74},
        {"SizeByteWithTopBit", cat({str("ID3"), bytes({3, 0, 0, 0, 0, 0x80, 0}), Bytes(8, 0)}), {}, -74},
        {"Major5RefusedByHeader", header(5, 0), {}, -9},
        {"Revision1RefusedByHeader", header(3, 1), {}, -9},
        {"ZeroSizeFrame",
         tag_v23().frame("TIT2", text(0, "Title")).frame("TPE1", {}).frame("TALB", text(0, "Album")).bytes(), {}, -34},
        {"OversizedFrame", tag_v24().frame("TIT2", text(0, std::string(524288, 'a'))).bytes(), {}, -34},
        {"LargestFrameSizeIsRead", tag_v24().frame("TIT2", text(0, std::string(524287, 'a'))).bytes(), {}, 10 + 10 + 524288},
        {"FrameDataRunsPastBuffer",
         tag_v23().frame("TIT2", text(0, "Title")).frame("TPE1", text(0, "Artist"), 0, 12).bytes(), {}, -9},
        // Cut short: no tag, nothing allocated.
        {"ShortV1Block10", v1_block(), 10, 0},
        {"ShortV1Block127", v1_block(), 127, 0},
        {"V2HeaderIn10Bytes", header(3, 0), 10, 0},
        {"V2HeaderIn13Bytes", header(4, 0), 13, 0},
        {"RefusedV2HeaderIn13Bytes", header(5, 0), 13, 0},
    };
}

void PrintTo(const CodeCase &c, std::ostream *os) { *os << c.name; }

class ParseCodes : public SlabTest, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(ParseCodes, ResultAndNothingLeftBehind) {
    const CodeCase &c = GetParam();
    const size_t len = c.len.value_or(c.buf.size());
    zorid3_tag *out = untouched;
    slab_reset_counters();
    slab_fail_nth(c.fail_nth);
    const int r = zorid3_tag_parse(c.null_buf ? nullptr : c.buf.data(), len, c.null_out ? nullptr : &out, nullptr);
    const unsigned long made = slab_allocations();
    slab_fail_nth(0);
    EXPECT_EQ(r, c.expect);
    if (r > 0) {
        EXPECT_NE(out, untouched);
        zorid3_tag_free(out);
        return;
    }
    EXPECT_EQ(out, untouched) << "*out written by a parse that did not succeed";
    EXPECT_EQ(slab_releases(), made - (c.fail_nth != 0 && made >= c.fail_nth ? 1 : 0)) << "every block obtained is released";
    if (c.expect == -22) {
        EXPECT_EQ(made, 0u) << "the argument check comes before any allocation";
    }
    if (c.fail_nth == 1 && c.expect == -12) {
        EXPECT_EQ(made, 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Driver, ParseCodes, ::testing::ValuesIn(code_cases()),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- ID3v1 through the driver ---------------------------------------------------------

class ParseV1 : public SlabTest {};

TEST_F(ParseV1, FramesByTrackAndGenreAndFilterIgnored) {
    const uint32_t talb_only[] = {id("TALB"), 0};
    struct Case {
        const char *name;
        V1 block;
        const uint32_t *filter;
        size_t frames;
    } cases[] = {
        {"track and genre", {"Song", "Band", "Record", "1994", "Nice", 7, 17}, nullptr, 7},
        {"genre above the table", {"Song", "Band", "Record", "1994", "Nice", 7, 200}, nullptr, 6},
        {"track byte 0", {"Song", "Band", "Record", "1994", "Nice", 0, 17}, nullptr, 6},
        {"filter holding TALB", {"Song", "Band", "Record", "1994", "Nice", 7, 17}, talb_only, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes buf = c.block.bytes();
        ASSERT_EQ(buf.size(), 128u);
        zorid3_tag *out = untouched;
        ASSERT_EQ(zorid3_tag_parse(buf.data(), buf.size(), &out, c.filter), 128);
        TagPtr tag(out);
        EXPECT_EQ(tag->version, 0x00010000u);
        EXPECT_EQ(tag->length, 128);
        EXPECT_EQ(count(tag.get()).frames, c.frames);
        EXPECT_NE(find_frame(tag.get(), "TIT2"), nullptr);
    }
}

TEST_F(ParseV1, BlockFollowedByMoreBytesStillCounts128) {
    const Bytes buf = cat({v1_block(), Bytes(64, 0xAA)});
    zorid3_tag *out = nullptr;
    ASSERT_EQ(zorid3_tag_parse(buf.data(), buf.size(), &out, nullptr), 128);
    zorid3_tag_free(out);
}

// ---- The length rule --------------------------------------------------------------------

// Audio behind a tag: an MPEG frame sync and bytes that must never be read
// as frames.
Bytes audio(size_t n) {
    Bytes b = bytes({0xFF, 0xFB, 0x90, 0x64});
    b.resize(n, 0x55);
    return b;
}

class ParseLength : public SlabTest {
protected:
    // Parses the first `len` bytes; the tag must come back.
    int parse(const Bytes &buf, size_t len, TagPtr *keep = nullptr) {
        zorid3_tag *out = untouched;
        const int r = zorid3_tag_parse(buf.data(), len, &out, nullptr);
        EXPECT_NE(out, untouched);
        if (keep != nullptr) keep->reset(out);
        else zorid3_tag_free(out);
        return r;
    }
};

TEST_F(ParseLength, PaddedTagAnnouncesItsLengthOnlyWhenTheBufferGoesOn) {
    // Size field 117, so the tag is 127 bytes; the frames take 90, then zero
    // padding up to the end of the tag, then audio.
    const Bytes tag = tag_v23()
                          .frame("TIT2", text(0, std::string(39, 't')))
                          .frame("TPE1", text(0, std::string(29, 'p')))
                          .padding(27)
                          .bytes();
    ASSERT_EQ(tag.size(), 127u);
    const Bytes buf = cat({tag, audio(1000 - 127)});
    struct Case {
        size_t len;
        int expect;
    } cases[] = {
        {1000, 127},  // consumed 100 < length 127 < len
        {128, 127},
        {127, 100},   // length == len: the bytes walked
        {126, 100},
        {101, 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.len);
        TagPtr t;
        EXPECT_EQ(parse(buf, c.len, &t), c.expect);
        EXPECT_EQ(t->length, 127);
        EXPECT_EQ(frame_ids(t.get()), (std::vector<std::string>{"TPE1", "TIT2"}));
    }
}

TEST_F(ParseLength, FramesFillingTheSizeFieldReturnTenPlusSize) {
    // Behind the tag stands what looks like one more frame: the walk must
    // stop at the end of the frame area and not read it.
    Tag t = tag_v24();
    t.frame("TIT2", text(0, "Title")).frame("TPE1", text(3, "Artist"));
    const Bytes tag = t.bytes();
    const size_t size = t.body_size();
    const Bytes buf = cat({tag, tag_v24().frame("TALB", text(0, "Not mine")).bytes(), audio(100)});
    for (size_t len : {buf.size(), tag.size()}) {
        SCOPED_TRACE(len);
        TagPtr parsed;
        EXPECT_EQ(parse(buf, len, &parsed), int(10 + size));
        EXPECT_EQ(frame_ids(parsed.get()), (std::vector<std::string>{"TPE1", "TIT2"}));
    }
}

TEST_F(ParseLength, FooterCountsWhenTheBufferHoldsMore) {
    // Frames fill the size field; a 10-byte footer follows ("3DI"), which
    // the length counts and the walk does not.
    Tag t = tag_v24().flags(0x10);
    t.frame("TIT2", text(0, "Title"));
    const size_t size = t.body_size();
    Bytes footer = t.bytes();
    footer.resize(10);
    footer[0] = '3', footer[1] = 'D', footer[2] = 'I';
    const Bytes buf = cat({t.bytes(), footer, audio(50)});
    const int length = int(10 + size + 10);
    TagPtr parsed;
    EXPECT_EQ(parse(buf, buf.size(), &parsed), length);
    EXPECT_EQ(parsed->length, length);
    EXPECT_EQ(parsed->flags, 0x10u);
    EXPECT_EQ(parse(buf, size_t(length), nullptr), int(10 + size));
    EXPECT_EQ(parse(buf, size_t(length) + 1, nullptr), length);
}

TEST_F(ParseLength, ExtendedHeaderEndsTheWalkAtOnce) {
    // The extended header is not skipped: the walk meets its size bytes
    // where it expects an identifier and keeps no frame.
    const Bytes tag = tag_v24()
                          .flags(0x40)
                          .raw(bytes({0, 0, 0, 6, 1, 0}))
                          .frame("TIT2", text(0, "Title"))
                          .padding(10)
                          .bytes();
    const Bytes buf = cat({tag, audio(40)});
    TagPtr parsed;
    EXPECT_EQ(parse(buf, buf.size(), &parsed), int(tag.size()));
    EXPECT_EQ(parsed->frames, nullptr);
    EXPECT_EQ(parse(buf, tag.size(), nullptr), 10);
}

// ---- Query --------------------------------------------------------------------------------

TEST(Query, StepsInOrderWithoutAllocating) {
    const Bytes v1 = v1_block(), v24_footer = header(4, 0, 0x10, 1000), v24 = header(4, 0, 0, 1000),
                major5 = header(5, 0), rev1 = header(3, 1), majorff = header(0xFF, 0), junk = garbage();
    struct Case {
        const char *name;
        const unsigned char *buf;
        size_t len;
        int expect;
    } cases[] = {
        {"null buffer", nullptr, 128, -12},
        {"null buffer, no length", nullptr, 0, -12},
        {"two bytes", v1.data(), 2, 0},
        {"TAG in three bytes", v1.data(), 3, 128},
        {"whole ID3v1 block", v1.data(), 128, 128},
        {"ID3 in five bytes", v24_footer.data(), 5, 0},
        {"ID3v2 header in 13 bytes", v24_footer.data(), 13, 0},
        {"ID3v2.4, size 1000, footer", v24_footer.data(), 14, 1020},
        {"ID3v2.4 without footer", v24.data(), 14, 1010},
        {"major 5 refused", major5.data(), 14, 0},
        {"revision 1 refused", rev1.data(), 14, 0},
        {"major FF", majorff.data(), 14, 0},
        {"no signature", junk.data(), 16, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        slab_reset_counters();
        EXPECT_EQ(zorid3_tag_query(c.buf, c.len), c.expect);
        EXPECT_EQ(slab_allocations(), 0u);
    }
}

TEST(Join, AlwaysMinusOne) {
    const Bytes v1 = v1_block();
    zorid3_tag *a = nullptr;
    ASSERT_EQ(zorid3_tag_parse(v1.data(), v1.size(), &a, nullptr), 128);
    TagPtr tag(a);
    EXPECT_EQ(zorid3_tags_join(nullptr, nullptr), -1);
    EXPECT_EQ(zorid3_tags_join(tag.get(), tag.get()), -1);
    EXPECT_EQ(count(tag.get()).frames, 7u);
}

// ---- Corpus -------------------------------------------------------------------------------

Bytes read_file(const std::filesystem::path &p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::filesystem::path> corpus_files(const std::filesystem::path &dir, bool pub) {
    std::vector<std::filesystem::path> out;
    if (!std::filesystem::is_directory(dir)) return out;
    for (const auto &e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        const std::string ext = e.path().extension().string();
        if ((ext == ".mp3" || ext == ".id3") && (name.rfind("pub-", 0) == 0) == pub) out.push_back(e.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

nlohmann::json truth_of(const std::filesystem::path &p) {
    std::filesystem::path t = p;
    t.replace_extension(".truth.json");
    std::ifstream in(t);
    if (!in) return nullptr;
    return nlohmann::json::parse(in);
}

// What one allocation of a parse is, and so how its failure must end.
enum class Kind { record, text, picture };
struct Alloc {
    Kind kind;
    size_t frame;  // for a field: its frame's place in the order read
};

struct Walk {
    int hdr = 0;
    int body = 0;
    std::vector<Alloc> allocs;      // in call order, the tag record first
    std::vector<std::string> ids;   // frames kept, in list order
};

// Runs the reader steps by hand on a tag record of our own and derives the
// allocations the parse makes from the tree they build: the tag record;
// then for each kept frame, in the order read, its frame record and its
// fields (one for text, three for a picture); then possibly one more frame
// record taken for a header that ended the walk.
Walk walk_by_hand(const Bytes &buf, size_t len) {
    Walk w;
    w.allocs.push_back({Kind::record, 0});
    if (len < 10) return w;
    auto *tag = static_cast<zorid3_tag *>(slab_dcalloc(sizeof(zorid3_tag), 1, "test", __LINE__));
    const unsigned long before = slab_allocations();
    if (id3_match_v1(buf.data(), len)) {
        w.hdr = id3_parse_v1_header(buf.data(), len, tag);
        w.body = id3_parse_v1_body(buf.data() + w.hdr, len - size_t(w.hdr), tag);
    } else if (len >= 14 && id3_match_v2x(buf.data(), len)) {
        w.hdr = id3_parse_v2x_header(buf.data(), len, tag);
        if (w.hdr > 0) w.body = id3_parse_v2x_body(buf.data() + w.hdr, len - size_t(w.hdr), tag, nullptr);
    }
    const unsigned long made = slab_allocations() - before;
    w.ids = frame_ids(tag);
    if (tag->version == 0x00010000u) {
        w.allocs.insert(w.allocs.end(), made, Alloc{Kind::record, 0});
    } else {
        std::vector<const id3_frame *> read_order;
        for (const id3_frame *f = tag->frames; f != nullptr; f = f->next) read_order.insert(read_order.begin(), f);
        for (size_t i = 0; i < read_order.size(); ++i) {
            w.allocs.push_back({Kind::record, i});
            const Kind kind = read_order[i]->id == id("APIC") ? Kind::picture : Kind::text;
            w.allocs.insert(w.allocs.end(), fields_of(read_order[i]).size(), Alloc{kind, i});
        }
        if (made == w.allocs.size()) w.allocs.push_back({Kind::record, 0});
        EXPECT_EQ(made + 1, w.allocs.size()) << "allocations the tree does not explain";
    }
    zorid3_tag_free(tag);
    return w;
}

struct Parsed {
    int result = 0;
    std::vector<std::string> ids;
    int32_t length = 0;
};

Parsed parse_once(const Bytes &buf, size_t len) {
    Parsed p;
    zorid3_tag *out = untouched;
    p.result = zorid3_tag_parse(buf.data(), len, &out, nullptr);
    if (p.result > 0) {
        EXPECT_NE(out, untouched);
        p.ids = frame_ids(out);
        p.length = out->length;
        zorid3_tag_free(out);
    } else {
        EXPECT_EQ(out, untouched);
    }
    return p;
}

// Fails each allocation of the parse in turn and checks how the parse ends.
void sweep_allocation_failures(const Bytes &buf, size_t len) {
    const size_t live = slab_live_blocks();
    const Walk w = walk_by_hand(buf, len);
    slab_reset_counters();
    const Parsed base = parse_once(buf, len);
    ASSERT_EQ(slab_allocations(), w.allocs.size()) << "the driver and the reader steps allocate alike";
    for (size_t k = 1; k <= w.allocs.size(); ++k) {
        SCOPED_TRACE("failing allocation " + std::to_string(k));
        slab_reset_counters();
        slab_fail_nth(k);
        const Parsed p = parse_once(buf, len);
        slab_fail_nth(0);
        EXPECT_EQ(slab_live_blocks(), live);
        const Alloc &a = w.allocs[k - 1];
        switch (a.kind) {
            case Kind::record: EXPECT_EQ(p.result, -12); break;
            case Kind::text: EXPECT_EQ(p.result, -9); break;
            case Kind::picture: {
                // The picture is dropped and the walk goes on.
                EXPECT_EQ(p.result, base.result);
                if (base.result <= 0) break;
                std::vector<std::string> expect = base.ids;  // last frame read first
                expect.erase(expect.end() - 1 - long(a.frame));
                EXPECT_EQ(p.ids, expect);
                break;
            }
        }
    }
    // One past the last allocation: the parse runs as before.
    slab_fail_nth(w.allocs.size() + 1);
    const Parsed again = parse_once(buf, len);
    slab_fail_nth(0);
    EXPECT_EQ(again.result, base.result);
    EXPECT_EQ(again.ids, base.ids);
}

class ParseCorpus : public SlabTest {
protected:
    void check_file(const std::filesystem::path &path) {
        SCOPED_TRACE(path.filename().string());
        const Bytes file = read_file(path);
        ASSERT_FALSE(file.empty());
        const nlohmann::json truth = truth_of(path);
        ASSERT_FALSE(truth.is_null()) << "no truth file";
        check_start(file, truth["id3v2"]);
        check_end(file, truth["id3v1"]);
    }

    // The start of the file: ID3v2 or nothing.
    void check_start(const Bytes &file, const nlohmann::json &v2) {
        const int q = zorid3_tag_query(file.data(), file.size());
        if (v2.is_null()) {
            EXPECT_EQ(q, file.size() >= 128 && file[0] == 'T' ? 128 : 0);
            if (file.size() >= 10 && q == 0) {
                EXPECT_EQ(parse_once(file, file.size()).result, -74);
            }
            sweep_allocation_failures(file, file.size());
            return;
        }
        const auto &ver = v2["version"];
        const int flags = v2["flags"].get<int>();
        if (ver[1].get<int>() > 4 || ver[2].get<int>() != 0) {
            EXPECT_EQ(q, 0);
            EXPECT_EQ(parse_once(file, file.size()).result, -9);
            return;
        }
        const int length = v2["tag_size"].get<int>() + ((flags & 0x10) ? 10 : 0);
        EXPECT_EQ(q, length) << "query gives the tag's length";

        // The whole file, the tag alone and one byte either side of it.
        std::vector<size_t> lens = {file.size()};
        for (int d : {-1, 0, 1}) {
            const long n = long(length) + d;
            if (n >= 14 && size_t(n) <= file.size()) lens.push_back(size_t(n));
        }
        for (size_t len : lens) {
            SCOPED_TRACE("buffer of " + std::to_string(len));
            const Walk w = walk_by_hand(file, len);
            const Parsed p = parse_once(file, len);
            if (w.body < 0) {
                EXPECT_EQ(p.result, w.body);
                continue;
            }
            const int consumed = w.hdr + w.body;
            EXPECT_EQ(p.result, consumed < q && size_t(q) < len ? q : consumed);
            EXPECT_EQ(p.length, q);
            EXPECT_EQ(p.ids, w.ids);
        }
        sweep_allocation_failures(file, file.size());
    }

    // The last 128 bytes: ID3v1 or nothing.
    void check_end(const Bytes &file, const nlohmann::json &v1) {
        if (file.size() < 128) return;
        const Bytes block(file.end() - 128, file.end());
        const int q = zorid3_tag_query(block.data(), block.size());
        const Parsed p = parse_once(block, block.size());
        if (v1.is_null()) {
            EXPECT_NE(q, 128);
            EXPECT_LE(p.result, 0);
            return;
        }
        EXPECT_EQ(q, 128);
        ASSERT_EQ(p.result, 128);
        std::vector<std::string> expect;
        if (v1["genre"].get<int>() <= 125) expect.push_back("TCON");
        if (!v1["track"].is_null()) expect.push_back("TRCK");
        for (const char *f : {"COMM", "TDRC", "TALB", "TPE1", "TIT2"}) expect.push_back(f);
        EXPECT_EQ(p.ids, expect);
        sweep_allocation_failures(block, block.size());
    }
};

TEST_F(ParseCorpus, RepositoryFiles) {
    const auto files = corpus_files(std::filesystem::path(ZORID3_TEST_DATA) / "corpus", false);
    ASSERT_FALSE(files.empty());
    for (const auto &f : files) check_file(f);
}

TEST_F(ParseCorpus, SharedPublicFiles) {
    const auto files = corpus_files(ZORID3_SHARED_CORPUS, true);
    if (files.empty()) GTEST_SKIP() << "no shared corpus beside the checkout";
    for (const auto &f : files) check_file(f);
}

}  // namespace
