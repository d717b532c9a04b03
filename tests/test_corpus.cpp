// Files written by real tagging tools, against what an independent reader
// (the NAME.truth.json beside each file) found in them.
//
// From the truth's list of frame headers the test works out which frames the
// walk keeps and where it stops, by the walk's own rules (identifier check,
// frame-area end, format flags, size limits, the frames it decodes), then
// compares the library's tree with that: the frames in reverse file order,
// each payload byte for byte with the file, texts decoded here against the
// truth's strings, pictures by MIME type, picture type, length and SHA-256.
//
// Tags whose whole content was unsynchronised are read by the library as
// stored.  The truth gives offsets in the de-unsynchronised bytes; frames
// before the first byte the unsynchronisation inserted lie at the same
// place in the file and are compared in full, the frame holding that byte
// is compared with the stored bytes, and once the walk is out of step with
// the truth nothing further is predicted.
#include <gtest/gtest.h>
#include <zorid3slab.h>
#include <zorid3tag.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "builder.h"
#include "corpus_walk.h"
#include "sha256.h"
#include "slab_check.h"
#include "tree.h"
#include "utf8.h"

namespace {

using namespace zt;

// ---- Text as the truth gives it (UTF-8) --------------------------------------


std::string latin1_to_utf8(const Bytes &b) {
    std::string out;
    for (uint8_t c : b) put_utf8(out, c);
    return out;
}

// UTF-16: a byte order mark decides, else big-endian for encoding 2 and
// little-endian for encoding 1.
std::string utf16_to_utf8(const Bytes &b, bool big_endian) {
    size_t i = 0;
    if (b.size() >= 2 && b[0] == 0xFF && b[1] == 0xFE)
        big_endian = false, i = 2;
    else if (b.size() >= 2 && b[0] == 0xFE && b[1] == 0xFF)
        big_endian = true, i = 2;
    std::vector<uint32_t> units;
    for (; i + 1 < b.size(); i += 2) units.push_back(big_endian ? (b[i] << 8 | b[i + 1]) : (b[i + 1] << 8 | b[i]));
    std::string out;
    for (size_t k = 0; k < units.size(); ++k) {
        uint32_t c = units[k];
        if (c >= 0xD800 && c < 0xDC00 && k + 1 < units.size() && units[k + 1] >= 0xDC00 && units[k + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++k] - 0xDC00);
        }
        put_utf8(out, c);
    }
    return out;
}

// The strings of a text frame's payload (the bytes behind the encoding
// byte): one trailing terminator dropped, then split at terminators (a zero
// byte, or for UTF-16 a zero unit aligned to the start).
std::vector<std::string> decode_texts(uint32_t encoding, const Bytes &p) {
    const size_t unit = (encoding == ID3_ENC_UTF16 || encoding == ID3_ENC_UTF16BE) ? 2 : 1;
    size_t end = p.size();
    auto zero_unit = [&](size_t at) { return p[at] == 0 && (unit == 1 || p[at + 1] == 0); };
    if (end >= unit && end % unit == 0 && zero_unit(end - unit)) end -= unit;
    std::vector<Bytes> pieces(1);
    for (size_t i = 0; i < end; i += unit) {
        if (i + unit <= end && zero_unit(i)) {
            pieces.emplace_back();
        } else {
            for (size_t k = i; k < std::min(i + unit, end); ++k) pieces.back().push_back(p[k]);
        }
    }
    std::vector<std::string> out;
    for (const Bytes &piece : pieces) {
        switch (encoding) {
            case ID3_ENC_ISO8859:
                out.push_back(latin1_to_utf8(piece));
                break;
            case ID3_ENC_UTF16:
                out.push_back(utf16_to_utf8(piece, false));
                break;
            case ID3_ENC_UTF16BE:
                out.push_back(utf16_to_utf8(piece, true));
                break;
            default:
                out.push_back(std::string(piece.begin(), piece.end()));
                break;
        }
    }
    return out;
}

// ---- Comparison -----------------------------------------------------------------

void check_v2(const std::string &name, const Bytes &file, const json &v2) {
    const Expectation ex = expect_walk(file, v2);
    zorid3_tag *raw = nullptr;
    const int r = zorid3_tag_parse(file.data(), file.size(), &raw, nullptr);
    TagPtr tag(raw);
    std::string library = "; the library kept";
    if (r >= 0 && tag != nullptr) {
        const auto ids = frame_ids(tag.get());
        for (auto it = ids.rbegin(); it != ids.rend(); ++it) library += ' ' + *it;
    }
    ::testing::Test::RecordProperty("v2_" + name, summary(name, ex, r) + library);
    if (ex.result) {
        EXPECT_EQ(r, *ex.result);
    }
    if (r < 0) {
        // Out of step with the truth the result is not predicted, but it is
        // one the walk can give.
        EXPECT_TRUE(r == -9 || r == -34 || r == -12) << r;
        EXPECT_EQ(tag, nullptr);
        return;
    }
    ASSERT_NE(tag, nullptr);
    const int major = v2["version"][1].get<int>();
    EXPECT_EQ(tag->version, 0x00020000u | uint32_t(major) << 8 | v2["version"][2].get<uint32_t>());
    EXPECT_EQ(tag->flags, v2["flags"].get<uint32_t>());
    EXPECT_EQ(tag->length, v2["tag_size"].get<int32_t>() + ((tag->flags & 0x10) ? 10 : 0));

    // The library's frames in file order.
    std::vector<const id3_frame *> frames;
    for (const id3_frame *f = tag->frames; f != nullptr; f = f->next) frames.insert(frames.begin(), f);
    size_t required = 0;
    for (const Kept &k : ex.kept) required += k.optional ? 0 : 1;
    EXPECT_GE(frames.size(), required) << summary(name, ex, r);
    if (ex.in_step) {
        EXPECT_LE(frames.size(), ex.kept.size()) << summary(name, ex, r);
    }
    size_t j = 0;
    for (const Kept &k : ex.kept) {
        if (k.optional && (j == frames.size() || frames[j]->id != id(k.id))) continue;
        ASSERT_LT(j, frames.size());
        const id3_frame *f = frames[j++];
        SCOPED_TRACE(k.id + " at " + std::to_string(k.data_at));
        ASSERT_EQ(f->id, id(k.id));
        EXPECT_EQ(f->size, k.size);
        EXPECT_EQ(f->flags, major <= 2 ? 0u : (*k.truth)["flags"].get<uint32_t>());
        const auto d = fields_of(f);
        const Bytes data(file.begin() + long(k.data_at), file.begin() + long(k.data_at + k.size));
        if (k.id != "APIC") {
            ASSERT_EQ(d.size(), 1u);
            EXPECT_EQ(d[0]->string.encoding, data[0]);
            EXPECT_EQ(payload(d[0]), Bytes(data.begin() + 1, data.end()));
            if (k.plain && (*k.truth)["kind"] == "text") {
                EXPECT_EQ(d[0]->string.encoding, (*k.truth)["encoding"].get<uint32_t>());
                EXPECT_EQ(decode_texts(d[0]->string.encoding, payload(d[0])),
                          (*k.truth)["texts"].get<std::vector<std::string>>());
            }
        } else {
            ASSERT_EQ(d.size(), 3u);
            // The picture is the end of the frame data.
            EXPECT_TRUE(std::equal(d[2]->blob.data, d[2]->blob.data + d[2]->blob.length,
                                   data.end() - long(d[2]->blob.length)));
            if (!k.plain) continue;
            const json &t = *k.truth;
            EXPECT_EQ(std::string(d[0]->string.data, d[0]->string.length), t["mime"].get<std::string>());
            EXPECT_EQ(d[1]->number.value, t["type"].get<uint32_t>());
            EXPECT_EQ(d[2]->blob.length, t["length"].get<uint32_t>());
            EXPECT_EQ(sha256_hex(d[2]->blob.data, d[2]->blob.length), t["sha256"].get<std::string>());
        }
    }
    if (ex.in_step) {
        EXPECT_EQ(j, frames.size());
    }
}

std::string stripped(const Bytes &b) {
    size_t n = b.size();
    while (n > 0 && (b[n - 1] == 0 || b[n - 1] == ' ')) --n;
    return latin1_to_utf8(Bytes(b.begin(), b.begin() + long(n)));
}

void check_v1(const std::string &name, const Bytes &file, const json &v1) {
    ASSERT_GE(file.size(), 128u);
    const Bytes block(file.end() - 128, file.end());
    zorid3_tag *raw = nullptr;
    ASSERT_EQ(zorid3_tag_parse(block.data(), block.size(), &raw, nullptr), 128);
    TagPtr tag(raw);
    ::testing::Test::RecordProperty("v1_" + name, "ID3v1 compared");
    EXPECT_EQ(tag->version, 0x00010000u);
    auto text_of = [&](const char *fid) -> Bytes {
        const id3_frame *f = find_frame(tag.get(), fid);
        if (f == nullptr || f->fields == nullptr) return {};
        return payload(f->fields);
    };
    const bool has_track = !v1["track"].is_null();
    EXPECT_EQ(stripped(text_of("TIT2")), v1["title"].get<std::string>());
    EXPECT_EQ(stripped(text_of("TPE1")), v1["artist"].get<std::string>());
    EXPECT_EQ(stripped(text_of("TALB")), v1["album"].get<std::string>());
    EXPECT_EQ(stripped(text_of("TDRC")), v1["year"].get<std::string>());
    Bytes comment = text_of("COMM");
    if (has_track && comment.size() > 28) comment.resize(28);
    EXPECT_EQ(stripped(comment), v1["comment"].get<std::string>());

    const id3_frame *trck = find_frame(tag.get(), "TRCK");
    ASSERT_EQ(trck != nullptr, has_track);
    if (has_track) {
        EXPECT_EQ(trck->fields->number.value, v1["track"].get<uint32_t>());
    }
    const uint32_t genre = v1["genre"].get<uint32_t>();
    const id3_frame *tcon = find_frame(tag.get(), "TCON");
    ASSERT_EQ(tcon != nullptr, genre <= 125);
    if (tcon != nullptr) {
        EXPECT_EQ(tcon->fields->number.value, genre);
        EXPECT_STREQ(tcon->fields->next->string.data, zorid3_genre_description(genre));
    }
}

void check_file(const fs::path &dir, const std::string &name) {
    const json truth = read_json(dir / (name + ".truth.json"));
    const fs::path media = dir / truth["file"].get<std::string>();
    const Bytes file = read_file(media);
    ASSERT_EQ(file.size(), truth["size"].get<size_t>()) << media;
    ASSERT_EQ(sha256_hex(file.data(), file.size()), truth["sha256"].get<std::string>()) << media;
    const size_t live = slab_live_blocks();
    if (!truth["id3v2"].is_null()) {
        SCOPED_TRACE("ID3v2");
        check_v2(name, file, truth["id3v2"]);
    }
    if (!truth["id3v1"].is_null()) {
        SCOPED_TRACE("ID3v1");
        check_v1(name, file, truth["id3v1"]);
    }
    EXPECT_EQ(slab_live_blocks(), live);
}

class Corpus : public SlabTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(Corpus, MatchesTruth) { check_file(local_corpus, GetParam()); }

INSTANTIATE_TEST_SUITE_P(Files, Corpus, ::testing::ValuesIn(corpus_names(local_corpus, "")),
                         [](const auto &info) { return test_name(info.param); });

TEST(SharedCorpus, MatchesTruth) {
    if (!fs::is_directory(shared_corpus)) GTEST_SKIP() << "no shared corpus beside the checkout";
    const auto names = corpus_names(shared_corpus, "pub-");
    if (names.empty()) GTEST_SKIP() << "no pub-* files in the shared corpus";
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        check_file(shared_corpus, name);
    }
}

// A sanity check of the digest itself, so that a mismatch above means the data.
TEST(Sha256, KnownDigests) {
    EXPECT_EQ(sha256_hex(nullptr, 0), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    const Bytes abc = str("abc");
    EXPECT_EQ(sha256_hex(abc.data(), abc.size()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    const Bytes two_blocks = str("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq");
    EXPECT_EQ(sha256_hex(two_blocks.data(), two_blocks.size()),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

}  // namespace
