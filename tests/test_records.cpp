// The record layouts and their release.
#include <gtest/gtest.h>
#include <zorid3slab.h>
#include <zorid3tag.h>

#include <cstring>

#include "builder.h"
#include "layout_check.h"
#include "slab_check.h"
#include "tree.h"

namespace {

using namespace zt;

class Release : public SlabTest {};

TEST_F(Release, NullIsIgnoredWithoutTouchingTheAllocator) {
    slab_reset_counters();
    zorid3_tag_free(nullptr);
    id3_frame_free(nullptr);
    id3_field_free(nullptr);
    EXPECT_EQ(slab_releases(), 0u);
    EXPECT_EQ(slab_allocations(), 0u);
}

// Records built by hand through the allocator, the way a platform caller
// might assemble them.
template <typename T>
T *record(size_t extra = 0) {
    // The `extra` bytes lie behind the record, where a field keeps its payload. Zeroing the whole
    // block leaves all links null, so the free functions find no children and no next record
    // unless a test sets one.
    void *p = slab_dmalloc(sizeof(T) + extra, "test", __LINE__);
    std::memset(p, 0, sizeof(T) + extra);
    return static_cast<T *>(p);
}

TEST_F(Release, EmptyTagAndEmptyFrameAreOneRecordEach) {
    slab_reset_counters();
    zorid3_tag_free(record<zorid3_tag>());
    EXPECT_EQ(slab_releases(), 1u);
    id3_frame_free(record<id3_frame>());
    EXPECT_EQ(slab_releases(), 2u);
}

TEST_F(Release, FrameFreeDoesNotFollowNext) {
    auto *a = record<id3_frame>();
    auto *b = record<id3_frame>();
    a->next = b;
    id3_frame_free(a);
    // Of two blocks one is left, so the link from `a` was not used and `b` has to be freed on its
    // own.
    EXPECT_EQ(slab_live_blocks(), 1u);
    id3_frame_free(b);
}

TEST_F(Release, FieldOfUnknownTypeEndsTheWalk) {
    auto *first = record<id3_field>(4);
    auto *odd = record<id3_field>();
    auto *after = record<id3_field>();
    first->type = ID3_FIELD_STRING;
    first->next = odd;
    odd->type = 9;
    odd->next = after;  // not followed
    after->type = ID3_FIELD_UINT;
    // Two of the three records go: the one of unknown type is itself released, but the walk stops
    // there, so `after` has to be freed by hand.
    id3_field_free(first);
    EXPECT_EQ(slab_live_blocks(), 1u);
    id3_field_free(after);
}

TEST_F(Release, ParsedV11TagReleasesOneTagSevenFramesEightFields) {
    const Bytes block = V1{"Title", "Artist", "Album", "2001", "Comment", 7, 17}.bytes();
    zorid3_tag *tag = nullptr;
    ASSERT_EQ(zorid3_tag_parse(block.data(), block.size(), &tag, nullptr), 128);
    const Census c = count(tag);
    EXPECT_EQ(c.frames, 7u);
    EXPECT_EQ(c.fields, 8u);
    EXPECT_EQ(slab_live_blocks(), 1 + c.frames + c.fields);
    // Counting starts after the parse, so the 16 releases belong to the free alone: 1 tag + 7
    // frames + 8 fields.
    slab_reset_counters();
    zorid3_tag_free(tag);
    EXPECT_EQ(slab_releases(), 16u);
}

TEST(Records, PayloadSitsBehindTheFieldHeader) {
    const Bytes block = V1{"T", "A", "B", "1999", "C", 1, 0}.bytes();
    zorid3_tag *tag = nullptr;
    ASSERT_EQ(zorid3_tag_parse(block.data(), block.size(), &tag, nullptr), 128);
    TagPtr owner(tag);
    for (const id3_frame *f = tag->frames; f != nullptr; f = f->next) {
        for (const id3_field *d = f->fields; d != nullptr; d = d->next) {
            if (d->type == ID3_FIELD_STRING) {
                // Header and payload share one block, which is why a field counts as a single
                // block in the release tests.
                EXPECT_EQ(d->string.data, reinterpret_cast<const char *>(d) + sizeof *d);
                // The closing zero is not part of `length`, so the block needs at least one byte
                // more than header and text.
                EXPECT_EQ(d->string.data[d->string.length], '\0');
            }
        }
    }
}

}  // namespace
