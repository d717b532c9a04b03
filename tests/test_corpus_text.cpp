// The C++ layer's reading of the corpus files against the truth files: each
// text frame's values (TXXX as description and values) equal the truth's
// `texts`, each picture its length and SHA-256, each ID3v1 block its fields.
//
// Which frames the library keeps is worked out from the truth by the walk's
// rules (corpus_walk.h); frames it does not keep are not compared.  Two rules
// exclude kept frames, because the library keeps their bytes as stored:
// every frame of a tag whose header sets unsynchronisation, and ID3v2.3
// frames flagged compressed or encrypted.  Where a text rule of the layer
// reads a file differently from mutagen on purpose, `departures` names the
// file, the frame and the reason, and gives the values the layer reads.
#include <gtest/gtest.h>
#include <zorid3slab.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "corpus_walk.h"
#include "sha256.h"
#include "slab_check.h"
#include "zorid3tag.hpp"

namespace {

using namespace zt;

struct Departure {
    const char *file;   // the media file
    const char *frame;  // identifier@offset of the frame header, as the truth gives them
    const char *reason;
    std::vector<std::string> values;  // what the layer reads (TXXX: description first)
};

// None today: under the rules, every text frame of both corpora reads as
// mutagen reads it (their UTF-16 values carry marks, or are UTF-16BE without
// one, and none is damaged).  A file that reads differently on purpose goes
// here, with the values the layer gives it.
const std::vector<Departure> departures{
};

const Departure *departure_for(const std::string &file, const std::string &where) {
    for (const Departure &d : departures) {
        if (file == d.file && where == d.frame) return &d;
    }
    return nullptr;
}

struct Tally {
    size_t texts = 0;     // text frames compared with the truth
    size_t pictures = 0;  // pictures compared
    size_t departed = 0;  // frames read as the departures table says
    size_t excluded = 0;  // kept frames left out by the two exclusion rules
    size_t v1 = 0;        // ID3v1 blocks compared
    std::set<std::string> departures_seen;
};

std::vector<std::string> flat(const zorid3::text &t) {
    std::vector<std::string> v;
    if (t.user_defined) v.push_back(t.description);
    v.insert(v.end(), t.values.begin(), t.values.end());
    return v;
}

void check_v2(const std::string &file_name, const Bytes &file, const json &v2, Tally &tally) {
    const Expectation ex = expect_walk(file, v2);
    zorid3::parse_result r = zorid3::parse(file.data(), file.size());
    if (!r.ok()) {
        EXPECT_TRUE(ex.kept.empty() || !ex.result || *ex.result < 0) << "the library gave " << r.code();
        return;
    }
    const zorid3::tag tag = r.take();
    const int major = v2["version"][1].get<int>();
    const std::vector<zorid3::frame> frames = tag.frames();
    if (tag.unsynchronised()) {
        // Read as stored: none of its frames is compared.
        EXPECT_TRUE(v2["unsynchronised"].get<bool>());
        tally.excluded += frames.size();
        return;
    }
    size_t j = 0;
    for (const Kept &k : ex.kept) {
        if (k.optional && (j == frames.size() || frames[j].id() != id(k.id))) continue;
        ASSERT_LT(j, frames.size()) << k.id;
        const zorid3::frame &f = frames[j++];
        const json &t = *k.truth;
        const std::string where = t["id"].get<std::string>() + "@" + std::to_string(t["offset"].get<size_t>());
        SCOPED_TRACE(where);
        ASSERT_EQ(f.id(), id(k.id));
        const uint32_t flags = t["flags"].get<uint32_t>();
        if (major == 3 && (flags & 0x00C0) != 0) {
            // Compressed or encrypted: the stored bytes are not text.
            EXPECT_EQ(f.compressed(), (flags & 0x0080) != 0);
            EXPECT_EQ(f.encrypted(), (flags & 0x0040) != 0);
            EXPECT_FALSE(f.text().has_value());
            ++tally.excluded;
            continue;
        }
        if (k.id == "APIC") {
            const std::optional<zorid3::picture> p = f.picture();
            ASSERT_TRUE(p.has_value());
            ASSERT_EQ(t["kind"], "picture");
            EXPECT_EQ(p->mime, t["mime"].get<std::string>());
            EXPECT_EQ(p->type, t["type"].get<uint32_t>());
            EXPECT_EQ(p->data.size(), t["length"].get<size_t>());
            EXPECT_EQ(sha256_hex(p->data.data(), p->data.size()), t["sha256"].get<std::string>());
            ++tally.pictures;
            continue;
        }
        const std::optional<zorid3::text> text = f.text();
        ASSERT_TRUE(text.has_value());
        const std::vector<std::string> got = flat(*text);
        if (const Departure *d = departure_for(file_name, where)) {
            EXPECT_EQ(got, d->values) << d->reason;
            if (t["kind"] == "text") {
                EXPECT_NE(got, t["texts"].get<std::vector<std::string>>()) << "no longer a departure: " << d->reason;
            }
            tally.departures_seen.insert(std::string(d->file) + " " + d->frame);
            ++tally.departed;
            continue;
        }
        ASSERT_EQ(t["kind"], "text") << "mutagen read no text here: " << t.value("error", "");
        EXPECT_EQ(got, t["texts"].get<std::vector<std::string>>());
        ++tally.texts;
    }
}

void check_v1(const Bytes &file, const json &v1, Tally &tally) {
    ASSERT_GE(file.size(), 128u);
    zorid3::parse_result r = zorid3::parse(file.data() + file.size() - 128, 128);
    ASSERT_TRUE(r.ok()) << r.code();
    const zorid3::tag tag = r.take();
    ASSERT_TRUE(tag.is_id3v1());
    auto value_of = [&](zorid3::frame_id fid) -> std::string {
        const std::optional<zorid3::frame> f = tag.find(fid);
        if (!f) return "(no frame)";
        const std::optional<zorid3::text> t = f->text();
        if (!t || t->values.size() != 1) return "(not one value)";
        return t->values[0];
    };
    EXPECT_EQ(value_of("TIT2"), v1["title"].get<std::string>());
    EXPECT_EQ(value_of("TPE1"), v1["artist"].get<std::string>());
    EXPECT_EQ(value_of("TALB"), v1["album"].get<std::string>());
    EXPECT_EQ(value_of("TDRC"), v1["year"].get<std::string>());
    EXPECT_EQ(value_of("COMM"), v1["comment"].get<std::string>());
    const std::optional<zorid3::frame> trck = tag.find("TRCK");
    if (v1["track"].is_null()) {
        EXPECT_FALSE(trck.has_value());
    } else {
        ASSERT_TRUE(trck.has_value());
        EXPECT_EQ(trck->number(), v1["track"].get<uint32_t>());
    }
    const uint32_t genre = v1["genre"].get<uint32_t>();
    const std::optional<zorid3::frame> tcon = tag.find("TCON");
    ASSERT_EQ(tcon.has_value(), genre <= 125) << genre;
    if (tcon) {
        EXPECT_EQ(tcon->number(), genre);
        EXPECT_EQ(value_of("TCON"), zorid3_genre_description(genre));
    }
    ++tally.v1;
}

void check_file(const fs::path &dir, const std::string &name, Tally &tally) {
    const json truth = read_json(dir / (name + ".truth.json"));
    const std::string file_name = truth["file"].get<std::string>();
    const Bytes file = read_file(dir / file_name);
    ASSERT_EQ(file.size(), truth["size"].get<size_t>()) << file_name;
    if (!truth["id3v2"].is_null()) {
        SCOPED_TRACE("ID3v2");
        check_v2(file_name, file, truth["id3v2"], tally);
    }
    if (!truth["id3v1"].is_null()) {
        SCOPED_TRACE("ID3v1");
        check_v1(file, truth["id3v1"], tally);
    }
}

void report(const char *which, const Tally &t) {
    std::printf("%s: %zu text frames and %zu pictures equal to the truth, %zu read as departures, %zu excluded, "
                "%zu ID3v1 blocks\n",
                which, t.texts, t.pictures, t.departed, t.excluded, t.v1);
}

class CorpusText : public SlabTest {};

TEST_F(CorpusText, LocalFilesMatchTruth) {
    Tally tally;
    const auto names = corpus_names(local_corpus, "");
    ASSERT_FALSE(names.empty());
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        check_file(local_corpus, name, tally);
    }
    report("tests/data/corpus", tally);
    // Every departure named for a local file was met.
    for (const Departure &d : departures) {
        if (fs::exists(local_corpus / d.file)) {
            EXPECT_EQ(tally.departures_seen.count(std::string(d.file) + " " + d.frame), 1u) << d.file << " " << d.frame;
        }
    }
}

// The shared corpus: its pub- files, and any other file the local corpus does not hold.
TEST_F(CorpusText, SharedFilesMatchTruth) {
    if (!fs::is_directory(shared_corpus)) GTEST_SKIP() << "no shared corpus beside the checkout";
    const auto local = corpus_names(local_corpus, "");
    const std::set<std::string> here(local.begin(), local.end());
    Tally tally;
    for (const std::string &name : corpus_names(shared_corpus, "")) {
        if (here.count(name) != 0) continue;
        SCOPED_TRACE(name);
        check_file(shared_corpus, name, tally);
    }
    report("../shared/corpus", tally);
}

}  // namespace
