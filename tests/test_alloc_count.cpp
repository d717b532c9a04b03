// A parse allocates its records and nothing else: the tag, each kept frame,
// each kept field with its payload in the same block, plus at most the one
// spare frame record that the walk obtains and releases.  The shapes are the
// benchmark workloads.
#include <gtest/gtest.h>
#include <zorid3slab.h>
#include <zorid3tag.h>

#include <ostream>

#include "../bench/workloads.h"
#include "slab_check.h"
#include "tree.h"

namespace {

struct Shape {
    const char *name;
    zb::Workload (*make)();
    size_t frames;  // kept
    size_t fields;  // kept
};

void PrintTo(const Shape &shape, std::ostream *os) { *os << shape.name; }

// Every 18th of the 5000 frames is a TIT2, and as many are TALB frames.
constexpr size_t filtered_kept = 2 * 278;

const Shape shapes[] = {
    {"typical_v23", zb::typical_v23, 16, 16},  // COMM and PRIV passed over
    {"picture_v24", zb::picture_v24, 11, 13},  // APIC: MIME type, picture type, data
    {"v11", zb::v11, 7, 8},                    // TCON: number and name
    {"many_v24", [] { return zb::many_v24({}, "many_v24"); }, 5000, 5000},
    {"skipped_v23", zb::skipped_v23, 0, 0},
    {"filtered_v24", [] { return zb::many_v24({"TIT2", "TALB"}, "filtered_v24"); }, filtered_kept,
     filtered_kept},
    {"v22", zb::v22, 13, 13},  // COM passed over
    {"big_text_v24", zb::big_text_v24, 8, 8},
};

class AllocCount : public zt::SlabTest, public ::testing::WithParamInterface<Shape> {};

TEST_P(AllocCount, OnlyTheRecordsAreAllocated) {
    const Shape &shape = GetParam();
    const zb::Workload w = shape.make();
    const size_t records = 1 + shape.frames + shape.fields;
    const size_t live_blocks = slab_live_blocks();
    const size_t live_bytes = slab_live_bytes();
    const unsigned long before = slab_allocations();

    zorid3_tag *raw = nullptr;
    ASSERT_GT(zorid3_tag_parse(w.bytes.data(), w.bytes.size(), &raw, w.filter_ptr()), 0);
    zt::TagPtr tag(raw);
    const unsigned long calls = slab_allocations() - before;

    const zt::Census census = zt::count(tag.get());
    EXPECT_EQ(census.frames, shape.frames);
    EXPECT_EQ(census.fields, shape.fields);
    EXPECT_GE(calls, records);
    EXPECT_LE(calls, records + 1) << "more than one spare frame record";
    EXPECT_EQ(slab_live_blocks() - live_blocks, records) << "the spare frame record was kept";
    // Each payload shares its record's block: header + bytes (+ terminator).
    EXPECT_EQ(slab_live_bytes() - live_bytes, w.record_bytes());

    const unsigned long released_before = slab_releases();
    tag.reset();
    EXPECT_EQ(slab_releases() - released_before, records);
}

INSTANTIATE_TEST_SUITE_P(Workloads, AllocCount, ::testing::ValuesIn(shapes),
                         [](const ::testing::TestParamInfo<Shape> &info) { return info.param.name; });

}  // namespace
