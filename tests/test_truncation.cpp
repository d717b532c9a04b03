// Every truncation of real and built ID3v2 tags: each length from 0 to past
// the tag's end, in a heap block of exactly that size (so that
// AddressSanitizer sees any read past the end).  A cut tag yields one of the
// documented results, keeps a prefix of the frames of the whole tag, byte for
// byte, and leaves nothing allocated.
#include <gtest/gtest.h>
#include <zorid3slab.h>
#include <zorid3tag.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "builder.h"
#include "slab_check.h"
#include "tree.h"

namespace {

namespace fs = std::filesystem;
using namespace zt;
using namespace std::string_view_literals;

struct FrameCopy {
    uint32_t id, flags, size;
    std::vector<std::pair<uint32_t, Bytes>> fields;  // type, payload (or value)
};

// The frames of a tag in file order, with their fields' contents.
std::vector<FrameCopy> copy_frames(const zorid3_tag *tag) {
    std::vector<FrameCopy> out;
    for (const id3_frame *f = tag->frames; f != nullptr; f = f->next) {
        FrameCopy c{f->id, f->flags, f->size, {}};
        for (const id3_field *d : fields_of(f)) {
            if (d->type == ID3_FIELD_UINT) {
                c.fields.push_back({d->type, bytes({int(d->number.value)})});
            } else {
                c.fields.push_back({d->type, payload(d)});
                if (d->type == ID3_FIELD_STRING) {
                    EXPECT_EQ(d->string.data[d->string.length], '\0');
                }
            }
        }
        out.insert(out.begin(), c);
    }
    return out;
}

bool same(const FrameCopy &a, const FrameCopy &b) {
    return a.id == b.id && a.flags == b.flags && a.size == b.size && a.fields == b.fields;
}

class Truncation : public SlabTest {
protected:
    // Parse every cut of `buf` from 0 to `buf.size()` bytes.
    void every_cut(const Bytes &buf) {
        zorid3_tag *whole_raw = nullptr;
        const int whole = zorid3_tag_parse(buf.data(), buf.size(), &whole_raw, nullptr);
        ASSERT_GT(whole, 0);
        TagPtr whole_tag(whole_raw);
        const std::vector<FrameCopy> all = copy_frames(whole_tag.get());
        ASSERT_FALSE(all.empty());

        zorid3_tag untouched{};
        size_t full_reads = 0;
        for (size_t len = 0; len <= buf.size(); ++len) {
            SCOPED_TRACE(testing::Message() << "length " << len);
            std::unique_ptr<uint8_t[]> cut(new uint8_t[len]);
            if (len != 0) std::memcpy(cut.get(), buf.data(), len);
            zorid3_tag *out = &untouched;
            const size_t live = slab_live_blocks();
            const int r = zorid3_tag_parse(cut.get(), len, &out, nullptr);
            if (len < 10) {
                EXPECT_EQ(r, -22);
            } else if (len < 14) {
                EXPECT_EQ(r, 0);
            } else {
                // A frame whose header fits and whose data does not: -9.
                EXPECT_TRUE(r > 0 || r == -9) << r;
            }
            if (r <= 0) {
                EXPECT_EQ(out, &untouched);
                EXPECT_EQ(slab_live_blocks(), live);
                continue;
            }
            ASSERT_NE(out, &untouched);
            TagPtr tag(out);
            EXPECT_LE(size_t(r), len);
            const std::vector<FrameCopy> got = copy_frames(tag.get());
            ASSERT_LE(got.size(), all.size());
            for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(same(got[i], all[i])) << "frame " << i;
            if (got.size() == all.size()) ++full_reads;
            tag.reset();
            EXPECT_EQ(slab_live_blocks(), live);
        }
        // The longest cuts hold the whole tag.
        EXPECT_GT(full_reads, 0u);
    }
};

const Bytes pixels = bytes({0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1});

TEST_F(Truncation, BuiltTagsOfEveryVersion) {
    const Bytes v22_body = tag_v22()
                               .frame("TT2", text(0, "Title"))
                               .frame("PIC", cat({{0}, str("JPG"), {3}, str("d\0"sv), pixels}))
                               .frame("COM", cat({{0}, str("eng\0c"sv)}))
                               .frame("TXX", text(1, bytes({0xFF, 0xFE, 'k', 0, 0, 0, 0xFF, 0xFE, 'v', 0})))
                               .frame("TP1", text(0, "Band"))
                               .padding(6)
                               .bytes();
    for (uint8_t major : {0, 1, 2}) {
        SCOPED_TRACE(int(major));
        Bytes b = v22_body;
        b[3] = major;
        every_cut(b);
    }
    every_cut(tag_v23()
                  .frame("TIT2", text(1, bytes({0xFF, 0xFE, 'T', 0, 0, 0})))
                  .frame("APIC", apic(1, "image/jpeg", 3, bytes({0xFF, 0xFE, 'a', 0, 0, 1, 0, 0}), pixels))
                  .frame("PRIV", str("owner\0data"sv))
                  .frame("TXXX", text(0, str("desc\0value"sv)), 0x0080)
                  .frame("TPE1", text(0, "Band"))
                  .padding(12)
                  .bytes());
    every_cut(tag_v24()
                  .flags(0x10)
                  .frame("TCON", text(3, str("Rock\0Pop"sv)))
                  .frame("TPE1", text(0, "hidden"), 0x0002)
                  .frame("APIC", apic(3, "image/png", 0, bytes({0}), pixels))
                  .frame("TALB", text(2, bytes({0x03, 0xA9})))
                  .raw(str("3DI"))
                  .bytes());
}

// Tags written by real tools: pictures, v2.2, compressed and unsynchronised frames.
TEST_F(Truncation, CorpusTags) {
    const fs::path dir = fs::path(ZORID3_TEST_DATA) / "corpus";
    for (const char *name : {"mutagen-v24-allframes.mp3", "kid3-v24-taglib-utf16.mp3", "jaudiotagger-v22-latin1.mp3",
                             "eyed3-v23-compressed.mp3", "mutagen-v24-nopad.mp3", "mp3tag-v23-utf16-unsync.mp3"}) {
        SCOPED_TRACE(name);
        std::ifstream in(dir / name, std::ios::binary);
        ASSERT_TRUE(in) << name;
        Bytes file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ASSERT_GE(file.size(), 14u);
        // The tag and a little of what follows it.
        const int length = zorid3_tag_query(file.data(), file.size());
        ASSERT_GT(length, 0);
        file.resize(std::min(file.size(), size_t(length) + 16));
        every_cut(file);
    }
}

}  // namespace
