// ID3v1 and ID3v1.1 blocks and the genre names.
#include <gtest/gtest.h>
#include <zorid3slab.h>
#include <zorid3tag.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "builder.h"
#include "slab_check.h"
#include "tree.h"

namespace {

using namespace zt;

// Fixture that drives the ID3v1 steps by hand. Each test gets its tag through read(), and tag_
// owns that tag with every frame and field hung on it, so pointers taken from it are valid only
// until the next read() or TearDown.
class V1Body : public SlabTest {
protected:
    // Runs the three exported steps the way the parse does.
    int read(const Bytes &block, size_t len = 128) {
        // The tag starts zero-filled, so its frame list is empty before the body step adds to it.
        // The reset also releases the tag of an earlier read() in the same test.
        tag_.reset(static_cast<zorid3_tag *>(slab_dcalloc(sizeof(zorid3_tag), 1, "test", __LINE__)));
        EXPECT_EQ(id3_match_v1(block.data(), len), 1);
        EXPECT_EQ(id3_parse_v1_header(block.data(), len, tag_.get()), 3);
        // The body step gets the block without its 3 header bytes, so a full block of 128 leaves
        // 125, which is also the result the tests expect on success.
        return id3_parse_v1_body(block.data() + 3, len - 3, tag_.get());
    }
    void TearDown() override {
        // Released here, before the base's TearDown: left to the member's destructor, the tag
        // would still be allocated while that runs.
        tag_.reset();
        SlabTest::TearDown();
    }
    TagPtr tag_;
};

TEST_F(V1Body, V11BlockWithTrackAndGenre) {
    const Bytes block = V1{"Song", "Band", "Record", "1994", "Nice", 7, 17}.bytes();
    ASSERT_EQ(read(block), 125);
    const zorid3_tag *tag = tag_.get();
    EXPECT_EQ(tag->version, 0x00010000u);
    EXPECT_EQ(tag->flags, 0u);
    EXPECT_EQ(tag->length, 128);
    EXPECT_EQ(tag->header_size, 3u);
    // The reverse of the block's layout: the title, first in the block, comes last, and the genre
    // byte, last in the block, comes first.
    EXPECT_EQ(frame_ids(tag), (std::vector<std::string>{"TCON", "TRCK", "COMM", "TDRC", "TALB", "TPE1", "TIT2"}));

    const auto tcon = fields_of(find_frame(tag, "TCON"));
    ASSERT_EQ(tcon.size(), 2u);
    EXPECT_EQ(tcon[0]->type, ID3_FIELD_UINT);
    EXPECT_EQ(tcon[0]->number.value, 17u);
    EXPECT_EQ(tcon[1]->type, ID3_FIELD_STRING);
    EXPECT_STREQ(tcon[1]->string.data, "Rock");
    EXPECT_EQ(tcon[1]->string.length, 4u);
    // The frame's size counts the name alone, 4 for "Rock"; the number field in front adds
    // nothing.
    EXPECT_EQ(find_frame(tag, "TCON")->size, 4u);

    const auto trck = fields_of(find_frame(tag, "TRCK"));
    ASSERT_EQ(trck.size(), 1u);
    EXPECT_EQ(trck[0]->type, ID3_FIELD_UINT);
    EXPECT_EQ(trck[0]->number.value, 7u);
    EXPECT_EQ(find_frame(tag, "TRCK")->size, 1u);

    // Strings keep every byte of their source field, zero padding included.
    struct Expect {
        const char *id;
        uint32_t offset, width;
    };
    // Offsets count from the body's start, hence the + 3 below. The fields cover 30 + 30 + 30 + 4
    // + 30 = 124 bytes and the genre is the 125th. COMM keeps its full width even with a track:
    // its last two bytes, 122 and 123, are then the zero and the track number.
    for (const Expect &e : {Expect{"TIT2", 0, 30}, {"TPE1", 30, 30}, {"TALB", 60, 30}, {"TDRC", 90, 4},
                            {"COMM", 94, 30}}) {
        SCOPED_TRACE(e.id);
        const id3_frame *f = find_frame(tag, e.id);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->size, e.width);
        EXPECT_EQ(f->flags, 0u);
        const auto d = fields_of(f);
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(d[0]->type, ID3_FIELD_STRING);
        EXPECT_EQ(d[0]->string.encoding, ID3_ENC_ISO8859);
        EXPECT_EQ(payload(d[0]), Bytes(block.begin() + 3 + e.offset, block.begin() + 3 + e.offset + e.width));
        // The terminator lies one past the field's width and is not counted in the length.
        EXPECT_EQ(d[0]->string.data[e.width], '\0');
    }
    // Read as a C string, the title ends at its first padding byte, though its payload is 30 bytes
    // long.
    EXPECT_STREQ(find_frame(tag, "TIT2")->fields->string.data, "Song");
}

// With no zero byte inside a field, only the terminator added behind it ends the string; without
// that, the read would run past the payload.
TEST_F(V1Body, FullWidthFieldsAreTerminated) {
    const std::string thirty(30, 'x');
    V1 v{thirty, thirty, thirty, "2024", thirty, 0, 0};
    v.v11 = false;
    ASSERT_EQ(read(v.bytes()), 125);
    for (const char *fid : {"TIT2", "TPE1", "TALB", "COMM"}) {
        EXPECT_EQ(std::string(find_frame(tag_.get(), fid)->fields->string.data), thirty) << fid;
    }
    EXPECT_STREQ(find_frame(tag_.get(), "TDRC")->fields->string.data, "2024");
}

struct TrackCase {
    const char *name;
    // Offsets in the body, so bytes 125 and 126 of the block: the last two of the comment.
    int byte122, byte123;
    bool has_track;
};

class V1Track : public V1Body, public ::testing::WithParamInterface<TrackCase> {};

TEST_P(V1Track, TrackFrameOnlyForV11) {
    const TrackCase &c = GetParam();
    V1 v{"t", "a", "b", "2000", "comment", 0, 3};
    v.v11 = false;
    Bytes block = v.bytes();
    // Patched after the block is built, so the case alone decides what these two bytes hold.
    block[3 + 122] = static_cast<uint8_t>(c.byte122);
    block[3 + 123] = static_cast<uint8_t>(c.byte123);
    ASSERT_EQ(read(block), 125);
    EXPECT_EQ(find_frame(tag_.get(), "TRCK") != nullptr, c.has_track);
    // Five text frames and TCON, as genre 3 has a name, make 6; a track makes 7.
    EXPECT_EQ(count(tag_.get()).frames, c.has_track ? 7u : 6u);
    EXPECT_EQ(find_frame(tag_.get(), "COMM")->fields->string.length, 30u);
    EXPECT_EQ(tag_->version, 0x00010000u);
}

// A track needs a zero at 122 and a nonzero byte at 123: 'x' with 9 gives none, 0 with 0 gives
// none, and 0 with 255 is track 255.
INSTANTIATE_TEST_SUITE_P(Cases, V1Track,
                         ::testing::Values(TrackCase{"v11", 0, 9, true}, TrackCase{"plain", 'x', 9, false},
                                           TrackCase{"zero_track", 0, 0, false},
                                           TrackCase{"track_255", 0, 255, true}),
                         [](const auto &info) { return std::string(info.param.name); });

struct GenreCase {
    int genre;
    const char *name;  // null: no TCON frame
};

class V1Genre : public V1Body, public ::testing::WithParamInterface<GenreCase> {};

TEST_P(V1Genre, GenreFrame) {
    const GenreCase &c = GetParam();
    ASSERT_EQ(read(V1{"t", "a", "b", "2000", "c", 1, c.genre}.bytes()), 125);
    const id3_frame *tcon = find_frame(tag_.get(), "TCON");
    if (c.name == nullptr) {
        EXPECT_EQ(tcon, nullptr);
        return;
    }
    ASSERT_NE(tcon, nullptr);
    const auto d = fields_of(tcon);
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0]->number.value, static_cast<uint32_t>(c.genre));
    EXPECT_STREQ(d[1]->string.data, c.name);
    EXPECT_EQ(d[1]->string.length, std::strlen(c.name));
    EXPECT_EQ(tcon->size, std::strlen(c.name));
}

// Both sides of the table's end: 125 is the last number with a name, while 126 and 255 yield no
// TCON at all, not even one with the bare number.
INSTANTIATE_TEST_SUITE_P(Cases, V1Genre,
                         ::testing::Values(GenreCase{0, "Blues"}, GenreCase{17, "Rock"}, GenreCase{125, "Dance Hall"},
                                           GenreCase{126, nullptr}, GenreCase{255, nullptr}),
                         [](const auto &info) { return "genre_" + std::to_string(info.param.genre); });

// Each record comes from the allocator call made for it: a frame from
// slab_dmalloc, a field with its payload as one zero-filled block from
// slab_dcalloc, and the genre number (a bare field in front of the genre's
// name) from slab_dmalloc.
TEST_F(V1Body, RecordsComeFromTheirAllocatorCalls) {
    ASSERT_EQ(read(V1{"Song", "Band", "Record", "1994", "Nice", 7, 17}.bytes()), 125);
    int frames = 0;
    for (const id3_frame *f = tag_->frames; f != nullptr; f = f->next, ++frames) {
        SCOPED_TRACE(frame_ids(tag_.get())[static_cast<size_t>(frames)]);
        const bool genre = f->id == id("TCON");
        EXPECT_EQ(slab_block_zeroed(f), 0);
        const auto d = fields_of(f);
        ASSERT_EQ(d.size(), genre ? 2u : 1u);
        // The last field is the string in every frame; in TCON the number field stands before it.
        EXPECT_EQ(slab_block_zeroed(d.back()), 1);
        if (genre) {
            EXPECT_EQ(slab_block_zeroed(d.front()), 0);
        }
    }
    EXPECT_EQ(frames, 7);
    // The address of a local is no slab block, so the answer is -1, distinct from the 0 and 1
    // above.
    EXPECT_EQ(slab_block_zeroed(&frames), -1);
}

TEST_F(V1Body, ShortBodyBuildsNothing) {
    zorid3_tag tag{};
    const Bytes block = V1{"t", "a", "b", "2000", "c", 1, 1}.bytes();
    // One byte short of 125: the result is 0, not an error, and no frame is built from the bytes
    // that are there.
    EXPECT_EQ(id3_parse_v1_body(block.data() + 3, 124, &tag), 0);
    EXPECT_EQ(tag.frames, nullptr);
}

// The header step accepts even junk, so recognising a block is left to id3_match_v1, which must
// run first. The sentinel shows that frames already on the tag stay linked.
TEST_F(V1Body, HeaderStepReadsNoBytesAndKeepsFrames) {
    zorid3_tag tag{};
    id3_frame sentinel{};
    tag.frames = &sentinel;
    const unsigned char junk[3] = {'X', 'Y', 'Z'};
    EXPECT_EQ(id3_parse_v1_header(junk, 3, &tag), 3);
    EXPECT_EQ(tag.frames, &sentinel);
    EXPECT_EQ(tag.length, 128);
    EXPECT_EQ(id3_match_v1(junk, 3), 0);
}

// Fail each allocation of the body in turn: every failure gives -12 and,
// once the tag is released, leaves nothing allocated.
TEST_F(V1Body, EveryAllocationFailureGivesENOMEMAndLeaksNothing) {
    const Bytes block = V1{"t", "a", "b", "2000", "c", 5, 17}.bytes();
    const size_t live_before = slab_live_blocks();
    int failures = 0;
    for (unsigned long k = 1;; ++k) {
        zorid3_tag *tag = static_cast<zorid3_tag *>(slab_dcalloc(sizeof(zorid3_tag), 1, "test", __LINE__));
        // Armed after the tag itself is allocated, so k counts only the body's allocations; 0
        // below disarms it before the next round allocates its tag.
        slab_fail_nth(k);
        const int r = id3_parse_v1_body(block.data() + 3, 125, tag);
        slab_fail_nth(0);
        // After a failure the frames built so far belong to the tag, and freeing it must release
        // them too.
        zorid3_tag_free(tag);
        EXPECT_EQ(slab_live_blocks(), live_before) << "allocation " << k;
        // Success means the body made fewer than k allocations, so each one has had its turn: 15
        // rounds fail and the 16th ends the loop.
        if (r == 125) break;
        EXPECT_EQ(r, -12) << "allocation " << k;
        ++failures;
        ASSERT_LT(k, 100u);
    }
    EXPECT_EQ(failures, 1 + 7 * 2);  // a frame and a field per frame, the genre number last
}

TEST(Genres, NamesAndBounds) {
    // Names are compared byte for byte, so a changed spelling in the table fails here.
    EXPECT_STREQ(zorid3_genre_description(0), "Blues");
    EXPECT_STREQ(zorid3_genre_description(14), "R&B");
    EXPECT_STREQ(zorid3_genre_description(67), "Psychadelic");
    EXPECT_STREQ(zorid3_genre_description(85), "Bebob");
    EXPECT_STREQ(zorid3_genre_description(123), "A capella");
    EXPECT_STREQ(zorid3_genre_description(125), "Dance Hall");
    EXPECT_EQ(zorid3_genre_description(126), nullptr);
    EXPECT_EQ(zorid3_genre_description(UINT_MAX), nullptr);
    for (unsigned g = 0; g <= 125; ++g) {
        ASSERT_NE(zorid3_genre_description(g), nullptr) << g;
        EXPECT_GT(std::strlen(zorid3_genre_description(g)), 0u) << g;
    }
}

TEST(V1Constants, Sizes) {
    EXPECT_EQ(id3v1_tag_size, 128u);
    EXPECT_EQ(id3v1_header_size, 3u);
    EXPECT_EQ(id3v1_body_size, 125u);
    EXPECT_EQ(id3v1_header_size + id3v1_body_size, id3v1_tag_size);
}

}  // namespace
