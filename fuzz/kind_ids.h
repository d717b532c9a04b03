// The identifiers the kinds' fuzz target picks from by its control byte 0
// (fuzz_kinds.cpp), and the seeds' writer by the frames it keeps
// (make_seeds.cpp): every identifier the kinds' rows name (so that a new
// kind is fuzzed as soon as it has a row), a text and a URL by their first
// letter, and one of no kind.
#ifndef ZORID3_FUZZ_KIND_IDS_H
#define ZORID3_FUZZ_KIND_IDS_H

#include <vector>

#include "zorid3tag.hpp"

inline const std::vector<zorid3::frame_id> &kind_ids() {
    static const std::vector<zorid3::frame_id> all = [] {
        std::vector<zorid3::frame_id> v{zorid3::frame_id("TIT2"), zorid3::frame_id("WOAR"), zorid3::frame_id("XYZ1")};
        for (const auto &k : zorid3::detail::id_kinds) v.push_back(k.id);
        return v;
    }();
    return all;
}

#endif  // ZORID3_FUZZ_KIND_IDS_H
