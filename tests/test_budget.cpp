// What reading a hostile tag holds at once, counted by a replaced global
// operator new: tags whose compressed frames inflate to far more than the
// tag's bytes (100 and 1,000 frames of just under 4 MiB, 100 of 16 MiB), a
// plain TPE1 of 4,000,000 empty values, and a plain tag for scale.  At a
// budget of 16 MiB, the properties and a walk that decodes each frame and
// drops it (as zorid3-dump's listing and JSON do) never hold more than 1.25
// times the budget and the tag's stored bytes.  Before the budget, the
// properties of the 1,000 frames held 4 GB.
//
// The counting replaces the global operator new, so it lives in a test
// program of its own; it counts only inside a counting scope.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "zorid3/zlib.hpp"
#include "zorid3tag.hpp"

namespace {

bool counting = false;
size_t live = 0;
size_t peak = 0;

// Each block carries its size in front, so that a delete knows what it frees.
constexpr size_t header = alignof(std::max_align_t);

void *take(size_t n) {
    auto *p = static_cast<unsigned char *>(std::malloc(n + header));
    if (p == nullptr) return nullptr;
    std::memcpy(p, &n, sizeof n);
    if (counting) {
        live += n;
        if (live > peak) peak = live;
    }
    return p + header;
}

void give(void *q) noexcept {
    if (q == nullptr) return;
    auto *p = reinterpret_cast<unsigned char *>(reinterpret_cast<uintptr_t>(q) - header);
    size_t n;
    std::memcpy(&n, p, sizeof n);
    if (counting) live -= n < live ? n : live;
    std::free(p);
}

}  // namespace

void *operator new(size_t n) {
    if (void *p = take(n)) return p;
    throw std::bad_alloc();
}
void *operator new[](size_t n) { return ::operator new(n); }
void *operator new(size_t n, const std::nothrow_t &) noexcept { return take(n); }
void *operator new[](size_t n, const std::nothrow_t &) noexcept { return take(n); }
void operator delete(void *p) noexcept { give(p); }
void operator delete[](void *p) noexcept { give(p); }
void operator delete(void *p, size_t) noexcept { give(p); }
void operator delete[](void *p, size_t) noexcept { give(p); }

namespace {

using Bytes = std::vector<unsigned char>;

constexpr size_t mib = size_t(1) << 20;
constexpr size_t budget = 16 * mib;

// The most the live bytes reached while `call` ran, from where they stood.
template <typename Call>
size_t peak_of(Call &&call) {
    live = 0;
    peak = 0;
    counting = true;
    call();
    counting = false;
    return peak;
}

void put_be32(Bytes &out, size_t n) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(n >> shift));
}

void put_synchsafe(Bytes &out, size_t n) {
    for (int shift = 21; shift >= 0; shift -= 7) out.push_back(uint8_t((n >> shift) & 0x7F));
}

// An ID3v2.3 frame compressed (flag 0x0080, the inflated size in front).
Bytes compressed(const char *id, const std::string &payload) {
    Bytes stream(compressBound(uLong(payload.size())));
    uLongf size = uLongf(stream.size());
    EXPECT_EQ(compress2(stream.data(), &size, reinterpret_cast<const Bytef *>(payload.data()), uLong(payload.size()), 9),
              Z_OK);
    stream.resize(size);
    Bytes frame(id, id + 4);
    put_be32(frame, 4 + stream.size());
    frame.insert(frame.end(), {0x00, 0x80});
    put_be32(frame, payload.size());
    frame.insert(frame.end(), stream.begin(), stream.end());
    return frame;
}

// An ID3v2.3 tag of `count` copies of `frame`.
Bytes v23_of(const Bytes &frame, size_t count) {
    Bytes tag = {'I', 'D', '3', 3, 0, 0};
    put_synchsafe(tag, frame.size() * count);
    for (size_t i = 0; i < count; ++i) tag.insert(tag.end(), frame.begin(), frame.end());
    return tag;
}

// An ID3v2.3 tag of `count` TXXX frames described "bomb", each compressed
// and inflating to `inflated` bytes: the encoding byte, the description,
// then the value, `fill` throughout.
Bytes bombs(size_t count, size_t inflated, unsigned char encoding = 0, char fill = 'a') {
    std::string payload = encoding == 1 ? std::string("\1\xFF\xFE" "b\0o\0m\0b\0\0\0", 13)  // UTF-16, its mark
                                        : std::string(1, char(encoding)) + std::string("bomb\0", 5);
    payload.resize(inflated, fill);
    return v23_of(compressed("TXXX", payload), count);
}

// An ID3v2.3 tag of `count` CHAP frames, each holding `titles` compressed
// TIT2 frames of `inflated` bytes: ASCII text, 'A' throughout.  Made here by
// hand: mutagen, which writes CHAP with embedded frames, writes no frame
// compressed (its frame writer leaves the compression flag off).
Bytes chapters(size_t count, size_t titles, size_t inflated) {
    std::string title("\0", 1);
    title.resize(inflated, 'A');
    const Bytes sub = compressed("TIT2", title);
    Bytes data = {'c', 'h', 0, 0, 0, 0, 0, 0, 0, 3, 0xE8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    for (size_t i = 0; i < titles; ++i) data.insert(data.end(), sub.begin(), sub.end());
    Bytes chap = {'C', 'H', 'A', 'P'};
    put_be32(chap, data.size());
    chap.insert(chap.end(), {0, 0});
    chap.insert(chap.end(), data.begin(), data.end());
    return v23_of(chap, count);
}

// An ID3v2.4 tag of one frame.
Bytes v24(const char *id, const Bytes &data) {
    Bytes tag = {'I', 'D', '3', 4, 0, 0};
    put_synchsafe(tag, 10 + data.size());
    tag.insert(tag.end(), id, id + 4);
    put_synchsafe(tag, data.size());
    tag.insert(tag.end(), {0, 0});
    tag.insert(tag.end(), data.begin(), data.end());
    return tag;
}

struct Case {
    const char *name;
    Bytes (*make)();
    size_t inflated;     // frames that inflate within the budget
    size_t over_budget;  // frames kept as stored, past the budget
    size_t values;       // of the largest frame's text
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

const Case cases[] = {
    // Four frames of just under 4 MiB fit the budget; the rest are over it.
    {"txxx_100_of_4_mib", [] { return bombs(100, 4 * mib - 1000); }, 4, 96, 1},
    {"txxx_1000_of_4_mib", [] { return bombs(1000, 4 * mib - 1000); }, 4, 996, 1},
    // Above a quarter of the budget no frame inflates, and the first four,
    // cut at a quarter each, spend the budget as surely as frames that do.
    {"txxx_100_of_16_mib", [] { return bombs(100, 16 * mib); }, 0, 96, 0},
    {"tpe1_4000000_empty_values", [] { Bytes d(4000001, 0); return v24("TPE1", d); }, 0, 0, 4000000},
    {"plain_400_kb",
     [] {
         Bytes picture = {0};
         const char mime[] = "image/jpeg";
         picture.insert(picture.end(), mime, mime + sizeof mime);
         picture.insert(picture.end(), {3, 0});
         for (size_t i = 0; i < 400000; ++i) picture.push_back(uint8_t(i * 7));
         return v24("APIC", picture);
     },
     0, 0, 0},
};

zorid3::read_options budgeted() {
    zorid3::read_options o;
    o.inflate = zorid3::zlib_inflate;
    o.inflate_budget = budget;
    return o;
}

class Budget : public ::testing::TestWithParam<Case> {};

TEST_P(Budget, PropertiesHoldAQuarterMoreThanTheBudget) {
    const Case &c = GetParam();
    const Bytes tag = c.make();
    const zorid3::byte_view bytes(tag.data(), tag.size());
    const size_t bound = budget + budget / 4 + tag.size();
    size_t bomb = 0;
    const size_t held = peak_of([&] {
        const zorid3::properties p = zorid3::make_properties(bytes, {}, budgeted());
        if (const zorid3::text_list *v = p.find("BOMB")) bomb = v->size();
    });
    EXPECT_LE(held, bound) << c.name;
    EXPECT_EQ(bomb, c.inflated > 0 ? 1u : 0u);  // the frames' one value, given once
}

TEST_P(Budget, AWalkThatDropsEachFrameHoldsAQuarterMoreThanTheBudget) {
    const Case &c = GetParam();
    const Bytes tag = c.make();
    const zorid3::byte_view bytes(tag.data(), tag.size());
    const size_t bound = budget + budget / 4 + tag.size();
    size_t inflated = 0, over = 0, values = 0;
    const size_t held = peak_of([&] {
        zorid3::reader_scratch scratch;
        zorid3::frame_walk walk(bytes, scratch, budgeted());
        zorid3::decoded_frame d;
        zorid3::raw_frame f;
        while (walk.next(f)) {
            zorid3::decode(f, d, walk.options());
            for (const zorid3::field_value &v : d.fields) {
                if (v.field != nullptr && v.field->form == zorid3::field_form::text_values && v.texts.size() > values)
                    values = v.texts.size();
            }
            inflated += f.pack == zorid3::packing::inflated ? 1 : 0;
            if (f.pack == zorid3::packing::over_budget) {
                ++over;
                EXPECT_TRUE(d.damaged && f.findings.has(zorid3::finding::over_budget));
            }
        }
    });
    EXPECT_LE(held, bound) << c.name;
    EXPECT_EQ(inflated, c.inflated);
    EXPECT_EQ(over, c.over_budget);
    EXPECT_EQ(values, c.values);
}

INSTANTIATE_TEST_SUITE_P(Hostile, Budget, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case> &info) { return info.param.name; });

// At the default budget a frame inflates to the layer's cap, 16 MiB, so that
// four of them inflate in full.  Their values are what the properties keep,
// and decoded they may be larger than the inflated bytes (a Latin-1 byte
// above 0x7F is two bytes of UTF-8, an ill-formed UTF-8 byte three): the
// values kept, the frame being inflated and its values being decoded stay
// within the budget and the tag's bytes all the same.  (Before the values
// counted against the budget, these held 80, 144, 208 and 128 MiB.)
struct Widening {
    const char *name;
    unsigned char encoding;
    char fill;
};

void PrintTo(const Widening &c, std::ostream *os) { *os << c.name; }

class FullBudget : public ::testing::TestWithParam<Widening> {};

TEST_P(FullBudget, PropertiesOfFramesAtTheCapHoldNoMoreThanTheBudget) {
    const Widening &c = GetParam();
    const Bytes tag = bombs(100, 16 * mib, c.encoding, c.fill);
    const zorid3::byte_view bytes(tag.data(), tag.size());
    zorid3::read_options o = budgeted();
    o.inflate_budget = 64 * mib;
    ASSERT_EQ(zorid3::frame_inflate_cap(o), 16 * mib);
    size_t bomb = 0;
    const size_t held = peak_of([&] {
        const zorid3::properties p = zorid3::make_properties(bytes, {}, o);
        if (const zorid3::text_list *v = p.find("BOMB")) bomb = v->size();
    });
    EXPECT_LE(held, o.inflate_budget + tag.size()) << c.name;
    EXPECT_EQ(bomb, 1u);  // the frames' one value, kept from the first of them
}

const Widening widening[] = {
    {"ascii", 0, 'a'},
    {"latin1_high", 0, char(0xE9)},
    {"utf8_ill_formed", 3, char(0xFF)},
    {"utf16_cjk", 1, char(0x4E)},  // U+4E4E: two bytes, three in UTF-8
};

INSTANTIATE_TEST_SUITE_P(Hostile, FullBudget, ::testing::ValuesIn(widening),
                         [](const ::testing::TestParamInfo<Widening> &info) { return info.param.name; });

// Chapters hold embedded frames, which decode reads all at once for each
// chapter: one chapter of eight compressed titles, and 100 chapters of one
// each, hold no more than the budget either, and keep the titles that fit.
// (Before, the properties of 1 x 8 of 16 MiB held 144 MiB, of 100 x 1 of
// 16 MiB 96 MiB, and of those of 4 MiB 68 and 72 MiB; the walk of 1 x 8 of
// 16 MiB 128 MiB.)
TEST(FullBudget, ChaptersOfCompressedTitlesHoldNoMoreThanTheBudget) {
    struct {
        size_t count, titles, inflated;
    } const rows[] = {{1, 8, 4 * mib}, {100, 1, 4 * mib}, {1, 8, 16 * mib}, {100, 1, 16 * mib}};
    for (const auto &row : rows) {
        const Bytes tag = chapters(row.count, row.titles, row.inflated);
        const zorid3::byte_view bytes(tag.data(), tag.size());
        zorid3::read_options o = budgeted();
        o.inflate_budget = 64 * mib;
        size_t chapters = 0, titled = 0;
        const size_t held = peak_of([&] {
            const zorid3::properties p = zorid3::make_properties(bytes, {}, o);
            chapters = p.chapters().size();
            for (const zorid3::chapter &c : p.chapters()) {
                if (c.title.empty()) continue;
                ++titled;
                EXPECT_EQ(c.title, std::string(row.inflated - 1, 'A'));
            }
        });
        EXPECT_LE(held, o.inflate_budget + tag.size()) << row.count << " x " << row.titles << " of " << row.inflated;
        EXPECT_EQ(chapters, row.count);
        if (row.inflated < 8 * mib) {
            EXPECT_GE(titled, 1u);  // the first chapter's title at least
        }
        // A walk that decodes each frame and drops it, as the listing does:
        // a chapter's titles inflate to no more than one frame does together.
        size_t inflated = 0;
        const size_t walked = peak_of([&] {
            zorid3::reader_scratch scratch;
            zorid3::frame_walk walk(bytes, scratch, o);
            zorid3::decoded_frame d;
            zorid3::raw_frame f;
            while (walk.next(f)) {
                zorid3::decode(f, d, walk.options());
                for (const zorid3::field_value &v : d.fields)
                    for (const zorid3::decoded_frame &e : v.frames) inflated += e.frame.pack == zorid3::packing::inflated;
            }
        });
        EXPECT_LE(walked, o.inflate_budget + tag.size()) << row.count << " x " << row.titles << " of " << row.inflated;
        EXPECT_GE(inflated, 1u);
    }
}

// The properties give every chapter's title that fits the file's budget,
// and say of each other that it was not given: eight chapters of a 6,000-byte
// compressed title (48 KB in all) at a budget of 64 KB give all eight (they
// gave three, with no word of the rest, when a chapter's embedded frames had
// a sixth of what the budget left); sixteen give those that fit, the others
// over_budget.
TEST(ChapterTitles, AreGivenWithinTheBudgetAndTheRestSaidToBePastIt) {
    struct {
        size_t count;
        size_t most_titled;  // the titles that fit: 6,000 bytes each, kept within 64 KB
    } const rows[] = {{8, 8}, {16, 10}};
    for (const auto &row : rows) {
        const Bytes tag = chapters(row.count, 1, 6000);
        zorid3::read_options o = budgeted();
        o.inflate_budget = 64 * 1024;
        const zorid3::properties p = zorid3::make_properties(zorid3::byte_view(tag.data(), tag.size()), {}, o);
        ASSERT_EQ(p.chapters().size(), row.count);
        size_t titled = 0;
        for (const zorid3::chapter &c : p.chapters()) {
            if (!c.title.empty()) {
                ++titled;
                EXPECT_EQ(c.title, std::string(5999, 'A'));
                EXPECT_TRUE(c.findings.empty());
            } else {
                EXPECT_TRUE(c.findings.has(zorid3::finding::over_budget)) << row.count;
            }
        }
        EXPECT_LE(titled, row.most_titled) << row.count;
        EXPECT_GE(titled, row.count == 8 ? 8u : 7u) << row.count;  // all but what the budget cannot hold
        EXPECT_EQ(p.findings().has(zorid3::finding::over_budget), titled < row.count) << row.count;
    }
}

// A CHAP of `count` embedded TIT2 frames of 12 bytes each ("A"), and the same
// frames at the top of a tag.
Bytes chapter_of_titles(size_t count) {
    const Bytes title = {'T', 'I', 'T', '2', 0, 0, 0, 2, 0, 0, 0, 'A'};
    Bytes data = {'c', 'h', 0, 0, 0, 0, 0, 0, 0, 3, 0xE8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    for (size_t i = 0; i < count; ++i) data.insert(data.end(), title.begin(), title.end());
    Bytes chap = {'C', 'H', 'A', 'P'};
    put_be32(chap, data.size());
    chap.insert(chap.end(), {0, 0});
    chap.insert(chap.end(), data.begin(), data.end());
    return v23_of(chap, 1);
}

// Embedded frames cost what the frames of a tag cost: a walk that decodes
// each frame and those it embeds, then drops them (as the listing and JSON
// do), and the properties, hold no more for 200,000 frames in one CHAP than
// for the same frames at the top of a tag, a few KB either way.  (Before, a
// chapter's frames were decoded all at once, some 770 bytes of memory a
// 12-byte frame: 150 MB here; the 10^6 of the hostile benchmark took 1.2 GB
// in zorid3-dump.)
TEST(EmbeddedFrames, CostWhatTopLevelFramesCost) {
    const size_t count = 200000;
    const Bytes chap = chapter_of_titles(count);
    Bytes top = {'I', 'D', '3', 3, 0, 0};
    put_synchsafe(top, 12 * count);
    for (size_t i = 0; i < count; ++i) top.insert(top.end(), {'T', 'I', 'T', '2', 0, 0, 0, 2, 0, 0, 0, 'A'});
    const auto walk_of = [](const Bytes &tag, size_t &frames) {
        return peak_of([&] {
            zorid3::reader_scratch scratch;
            zorid3::frame_walk walk(zorid3::byte_view(tag.data(), tag.size()), scratch, budgeted());
            zorid3::decoded_frame d;
            zorid3::raw_frame f;
            const std::function<void(const zorid3::decoded_frame &)> count = [&](const zorid3::decoded_frame &at) {
                frames += at.kind->kind == zorid3::frame_kind::text && at.fields[1].texts.front() == "A";
                for (const zorid3::field_value &v : at.fields)
                    for (const zorid3::decoded_frame &e : v.frames) count(e);
            };
            while (walk.next(f)) {
                zorid3::decode(f, d, walk.options());
                count(d);
            }
        });
    };
    size_t embedded = 0, at_top = 0;
    const size_t chap_held = walk_of(chap, embedded), top_held = walk_of(top, at_top);
    EXPECT_EQ(embedded, count);
    EXPECT_EQ(at_top, count);
    EXPECT_LE(chap_held, top_held + 8192);
    EXPECT_LE(chap_held, size_t(16384));

    size_t chapters = 0;
    std::string title;
    const size_t props_held = peak_of([&] {
        const zorid3::properties p = zorid3::make_properties(zorid3::byte_view(chap.data(), chap.size()), {}, budgeted());
        chapters = p.chapters().size();
        if (chapters == 1) title = p.chapters()[0].title;
    });
    EXPECT_EQ(chapters, 1u);
    EXPECT_EQ(title, "A");
    EXPECT_LE(props_held, size_t(16384));
}

// A chapter's compressed titles are counted against the walk's budget once,
// when the chapter is decoded: a pass over them, and another, inflate the
// same frames and leave the budget as the first left it.
TEST(EmbeddedFrames, EachPassInflatesAlikeAndTheBudgetIsChargedOnce) {
    const Bytes tag = chapters(1, 8, mib);  // four fit the list's share, one frame's cap: a quarter of the budget
    zorid3::reader_scratch scratch;
    zorid3::frame_walk walk(zorid3::byte_view(tag.data(), tag.size()), scratch, budgeted());
    zorid3::raw_frame f;
    ASSERT_TRUE(walk.next(f));
    const zorid3::decoded_frame d = zorid3::decode(f, walk.options());
    const size_t charged = scratch.spent;
    EXPECT_EQ(charged, budget / 4);
    const zorid3::field_value *frames = d.field("frames");
    ASSERT_NE(frames, nullptr);
    ASSERT_EQ(frames->frames.size(), 8u);
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<zorid3::packing> packs;
        for (const zorid3::decoded_frame &e : frames->frames) packs.push_back(e.frame.pack);
        EXPECT_EQ(packs, std::vector<zorid3::packing>({zorid3::packing::inflated, zorid3::packing::inflated,
                                                       zorid3::packing::inflated, zorid3::packing::inflated,
                                                       zorid3::packing::over_budget, zorid3::packing::over_budget,
                                                       zorid3::packing::over_budget, zorid3::packing::over_budget}))
            << pass;
        EXPECT_EQ(scratch.spent, charged) << pass;
    }
}

}  // namespace
