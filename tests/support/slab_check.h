// Test fixture that checks that a test leaves no allocator block live.
#ifndef ZORID3_TEST_SLAB_CHECK_H
#define ZORID3_TEST_SLAB_CHECK_H

#include <gtest/gtest.h>
#include <zorid3slab.h>

#include <cstdio>

namespace zt {

class SlabTest : public ::testing::Test {
protected:
    void SetUp() override {
        slab_fail_nth(0);
        live_at_start_ = slab_live_blocks();
    }
    void TearDown() override {
        slab_fail_nth(0);
        if (slab_live_blocks() != live_at_start_) slab_report_leaks(stderr);
        EXPECT_EQ(slab_live_blocks(), live_at_start_) << "the test left allocator blocks live";
    }

private:
    size_t live_at_start_ = 0;
};

}  // namespace zt

#endif
