// zorid3::properties (zorid3/properties.hpp): every corpus file against
// TagLib 1.13's property map (NAME.properties.json, written by
// tests/data/corpus/tools/taglib_properties.cpp), with the departures named
// below, and built tags for each rule.
#include <zorid3tag.hpp>
#include <zorid3/genres.hpp>  // the genre table both libraries read (not installed)

#include <gtest/gtest.h>
#include <zorid3slab.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "builder.h"
#include "corpus_walk.h"

#if ZORID3_HAVE_ZLIB
#include <zorid3/zlib.hpp>
#endif

using namespace zt;

namespace {

using Values = std::vector<std::string>;
using Map = std::map<std::string, Values>;

zorid3::byte_view view(const Bytes &b) { return zorid3::byte_view(b.data(), b.size()); }

Map map_of(const zorid3::properties &p) {
    Map m;
    for (const zorid3::property &e : p) m[e.key] = e.values.strings();
    return m;
}

zorid3::properties props(const Bytes &id3v2, const Bytes &id3v1 = {}) {
    return zorid3::make_properties(view(id3v2), view(id3v1));
}

Map map_of(const Bytes &id3v2, const Bytes &id3v1 = {}) { return map_of(props(id3v2, id3v1)); }

Map map_of_json(const json &j) {
    Map m;
    if (j.is_object())
        for (const auto &[k, v] : j.items()) m[k] = v.get<Values>();
    return m;
}

// Literal bytes with zeros inside.
template <size_t N>
Bytes blit(const char (&s)[N]) { return Bytes(s, s + N - 1); }

Bytes utf8_text(std::string_view s) { return text(3, s); }
Bytes utf8_text(const Bytes &s) { return text(3, s); }

// ---- The truth -------------------------------------------------------------------------------

// Where this library reads a corpus file differently from TagLib 1.13, key by
// key: the values given here (none: the key is absent) and why.  Beside
// these, two rules depart from TagLib on any file (no corpus file shows
// them; the tests of the rules below hold them):
// - Empty values are dropped, and a key left with none is absent: TagLib
//   keeps ALBUM=['', 'second'], a list of 18 empty strings, and a key with
//   an empty list for an empty frame or TCON "(255)".
// - A value repeated within one key is given once, where it first stands:
//   TagLib gives DATE=['2013', '2013'] from TYER and TDRC, and ALBUMARTIST
//   twice from TPE2 and TXXX:ALBUMARTIST.
struct departure {
    const char *file;
    const char *key;
    std::optional<Values> ours;
    const char *why;
};

const departure departures[] = {
    {"mutagen-v24-allframes", "DATE", Values{"2001-02-03T04:05:06"},
     "ID3v2.4 TDRC stands as stored: TagLib writes a space where ISO 8601 has \"T\""},
    {"mutagen-v24-allframes", "DISCSUBTITLE", Values{"Set subtitle"}, "TSST has a key; TagLib has none for it"},
    {"mutagen-v24-allframes", "PRODUCER", Values{"P. Roducer"},
     "TIPL roles match without regard to case; TagLib drops a frame with lower-case roles"},
    {"mutagen-v24-allframes", "MIXER", Values{"M. Ixer"},
     "TIPL roles match without regard to case; TagLib drops a frame with lower-case roles"},
    {"mutagen-v23-allframes", "PRODUCER", Values{"P. Roducer"},
     "TIPL roles match without regard to case; TagLib drops a frame with lower-case roles"},
};

const departure *departure_for(const std::string &file, const std::string &key) {
    for (const departure &d : departures)
        if (file == d.file && key == d.key) return &d;
    return nullptr;
}

// What the file's properties must be: TagLib's reading of its ID3v2 tag,
// ID3v1 filling the keys it lacks (TagLib shows only one of the two), then
// the departures.
Map expected_for(const std::string &name, const json &truth) {
    Map want = map_of_json(truth["id3v2"]);
    for (auto &[k, v] : map_of_json(truth["id3v1"])) want.emplace(k, v);
    for (const departure &d : departures) {
        if (name != d.file) continue;
        if (d.ours) want[d.key] = *d.ours;
        else want.erase(d.key);
    }
    return want;
}

TEST(Properties, EveryCorpusFileReadsAsTagLibReadsItSaveTheNamedDepartures) {
    size_t files = 0;
    for (const auto &e : fs::directory_iterator(local_corpus)) {
        const std::string f = e.path().filename().string();
        const std::string suffix = ".properties.json";
        if (f.size() <= suffix.size() || f.compare(f.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
        const std::string name = f.substr(0, f.size() - suffix.size());
        const json truth = read_json(e.path());
        zorid3::read_options options;
#if ZORID3_HAVE_ZLIB
        options.inflate = zorid3::zlib_inflate;
#else
        if (name.find("compressed") != std::string::npos) continue;  // its frames need zlib
#endif
        std::error_code ec;
        const zorid3::properties p = zorid3::read_properties((local_corpus / (name + ".mp3")).c_str(), ec, options);
        ASSERT_FALSE(ec) << name << ": " << ec.message();
        const Map got = map_of(p);
        const Map want = expected_for(name, truth);
        for (const auto &[key, values] : want) {
            const auto it = got.find(key);
            const departure *d = departure_for(name, key);
            EXPECT_TRUE(it != got.end() && it->second == values)
                << name << " " << key << ": want " << json(values).dump() << " got "
                << (it == got.end() ? std::string("nothing") : json(it->second).dump())
                << (d != nullptr ? std::string(" (departure: ") + d->why + ")" : std::string());
        }
        for (const auto &[key, values] : got)
            EXPECT_TRUE(want.count(key)) << name << ": " << key << " = " << json(values).dump() << " TagLib lacks";
        // A departure names a difference that is there.
        const Map taglib = map_of_json(truth["id3v2"]);
        for (const departure &d : departures) {
            if (name != d.file) continue;
            const auto it = taglib.find(d.key);
            EXPECT_TRUE(it == taglib.end() ? d.ours.has_value() : !d.ours || it->second != *d.ours)
                << name << " " << d.key << ": TagLib reads it so too; the departure is stale";
        }
        ++files;
    }
    EXPECT_GE(files, 30u) << "the corpus's property truth files are missing";
}

// The pub- files of other projects' test suites (only from ../shared): their
// titles, artists and albums are mutagen's TIT2, TPE1 and TALB, and nothing
// in them stops the properties.
TEST(Properties, SharedFilesGiveTheTitlesMutagenReads) {
    const std::vector<std::string> names = corpus_names(shared_corpus, "pub-");
    if (names.empty()) GTEST_SKIP() << "no shared corpus at " << shared_corpus;
    for (const std::string &name : names) {
        fs::path media = shared_corpus / (name + ".mp3");
        if (!fs::exists(media)) media = shared_corpus / (name + ".id3");
        const fs::path frames = shared_corpus / (name + ".frames.json");
        std::error_code ec;
        const zorid3::properties p = zorid3::read_properties(media.c_str(), ec);
        ASSERT_FALSE(ec) << name;
        if (!fs::exists(frames)) continue;
        const json truth = read_json(frames);
        for (const auto &[id, key] : {std::pair{"TIT2", "TITLE"}, {"TPE1", "ARTIST"}, {"TALB", "ALBUM"}}) {
            Values want;
            for (const json &f : truth["frames"])
                if (f["id"] == id) for (const json &t : f["text"]) want.push_back(t.get<std::string>());
            const zorid3::text_list *got = p.find(key);
            EXPECT_EQ(got != nullptr ? got->strings() : Values{}, want) << name << " " << key;
        }
    }
}

// ---- Rules, on built tags ---------------------------------------------------------------------------

TEST(Properties, GenresByNumberNameAndEscape) {
    struct Case {
        uint8_t major;
        std::string stored;
        Values genres;
    } cases[] = {
        {3, "(17)", {"Rock"}},
        {3, "17", {"Rock"}},
        {3, "(RX)", {"Remix"}},
        {3, "RX", {"Remix"}},
        {3, "(CR)", {"Cover"}},
        {3, "CR", {"Cover"}},
        {3, "(4)(5)Metal", {"Disco", "Funk", "Metal"}},
        {3, "(17)Rock", {"Rock"}},             // a refinement that repeats the name
        {3, "((Foo) Bar", {"(Foo) Bar"}},      // "((" is a literal "("
        {3, "(200)", {"(200)"}},               // outside the table: as written
        {3, "200", {"200"}},
        {3, "(191)", {"Psybient"}},            // the table's last name
        {3, "(192)", {"(192)"}},               // the first number beyond it
        {3, "(17", {"(17"}},                   // no reference without its ")"
        {3, "(8)", {"Jazz"}},
        {3, "(255)", {}},                      // no genre, as in ID3v1
        {3, "255", {}},
        {3, "(255)(17)", {"Rock"}},
        {3, "Rock (live)", {"Rock (live)"}},
        {4, std::string("17\0RX\0(4)Metal\0Ambient", 22), {"Rock", "Remix", "Disco", "Metal", "Ambient"}},
        {2, "(13)", {"Pop"}},
    };
    for (const Case &c : cases) {
        Tag t(c.major);
        t.frame(c.major == 2 ? "TCO" : "TCON", text(0, c.stored));
        const zorid3::properties p = props(t.bytes());
        EXPECT_EQ(p.genres(), c.genres) << c.stored;
    }
}

TEST(Properties, DatesOfEachVersion) {
    struct Case {
        Tag tag;
        Values date;
        Values original;
    };
    Case cases[] = {
        {std::move(tag_v23().frame("TYER", text(0, "2004")).frame("TDAT", text(0, "2512")).frame("TIME", text(0, "1230"))),
         {"2004-12-25T12:30"}, {}},
        {std::move(tag_v23().frame("TIME", text(0, "1230")).frame("TDAT", text(0, "2512")).frame("TYER", text(0, "2004"))),
         {"2004-12-25T12:30"}, {}},  // in any order
        {std::move(tag_v23().frame("TYER", text(0, "2004")).frame("TDAT", text(0, "2512"))), {"2004-12-25"}, {}},
        {std::move(tag_v23().frame("TYER", text(0, "2004")).frame("TIME", text(0, "1230"))), {"2004"}, {}},
        {std::move(tag_v23().frame("TYER", text(0, "2004")).frame("TDAT", text(0, "25-1"))), {"2004"}, {}},
        {std::move(tag_v23().frame("TDAT", text(0, "2512"))), {}, {}},
        {std::move(tag_v23().frame("TYER", text(0, "1999")).frame("TORY", text(0, "1970"))), {"1999"}, {"1970"}},
        {std::move(tag_v22().frame("TYE", text(0, "1999")).frame("TDA", text(0, "0102")).frame("TIM", text(0, "0304"))),
         {"1999-02-01T03:04"}, {}},
        {std::move(tag_v24().frame("TDRC", utf8_text("2004-12-25T12:30")).frame("TDOR", utf8_text("1990-01"))),
         {"2004-12-25T12:30"}, {"1990-01"}},
    };
    for (const Case &c : cases) {
        const Map m = map_of(c.tag.bytes());
        EXPECT_EQ(m.count("DATE") ? m.at("DATE") : Values{}, c.date);
        EXPECT_EQ(m.count("ORIGINALDATE") ? m.at("ORIGINALDATE") : Values{}, c.original);
    }
    const Map rel = map_of(tag_v24().frame("TDRL", utf8_text("2005-01-02")).bytes());
    EXPECT_EQ(rel.at("RELEASEDATE"), Values{"2005-01-02"});
}

TEST(Properties, KeysOfDescribedFrames) {
    const Bytes b = tag_v24()
                        .frame("TXXX", utf8_text(blit("MusicBrainz Album Id\0abc")))
                        .frame("TXXX", utf8_text(blit("musicbrainz album release country\0GB")))
                        .frame("TXXX", utf8_text(blit("Acoustid Id\0ac-1")))
                        .frame("TXXX", utf8_text(blit("Catalog\0LM-1\0LM-2")))
                        .frame("TXXX", utf8_text(blit("\xCF\x89mega\0x")))  // only ASCII letters are upper-cased
                        .frame("TXXX", utf8_text(blit("\0no description")))
                        .frame("UFID", blit("http://musicbrainz.org\0rec-id"))
                        .frame("UFID", blit("http://other.example\0zz"))
                        .frame("COMM", blit("\3eng\0plain"))
                        .frame("COMM", blit("\3engiTunNORM\0 0001"))
                        .frame("COMM", blit("\3deu\0zweite"))
                        .frame("COMM", blit("\3engempty\0"))
                        .frame("COMM", blit("\3engComment\0third"))  // a description that repeats the key
                        .frame("USLT", blit("\3eng\0la la"))
                        .frame("USLT", blit("\3engVerse\0lo"))
                        .frame("USLT", blit("\3englyrics\0li"))
                        .frame("WXXX", blit("\3\0http://a"))
                        .frame("WXXX", blit("\3Home\0http://b"))
                        .frame("WXXX", blit("\3URL\0http://c"))
                        .frame("WOAR", str("http://artist"))
                        .frame("WFED", str("http://feed"))         // as a URL
                        .frame("WFED", blit("\0http://itunes\0"))  // as iTunes writes it: text
                        .frame("TMCL", utf8_text(blit("guitar\0G\0Bass Guitar\0B")))
                        .frame("TIPL", utf8_text(blit("producer\0P\0DJ-mix\0D\0MIX\0M\0Arranger\0A\0composer\0C")))
                        .bytes();
    const Map want{
        {"MUSICBRAINZ_ALBUMID", {"abc"}},
        {"RELEASECOUNTRY", {"GB"}},
        {"ACOUSTID_ID", {"ac-1"}},
        {"CATALOG", {"LM-1", "LM-2"}},
        {"\xCF\x89MEGA", {"x"}},
        {"MUSICBRAINZ_TRACKID", {"rec-id"}},
        {"COMMENT", {"plain", "zweite", "third"}},
        {"COMMENT:ITUNNORM", {" 0001"}},  // (an empty comment gives no value)
        {"LYRICS", {"la la", "li"}},
        {"LYRICS:VERSE", {"lo"}},
        {"URL", {"http://a", "http://c"}},
        {"URL:HOME", {"http://b"}},
        {"ARTISTWEBPAGE", {"http://artist"}},
        {"PODCASTURL", {"http://feed", "http://itunes"}},
        {"PERFORMER:GUITAR", {"G"}},
        {"PERFORMER:BASS GUITAR", {"B"}},
        {"PRODUCER", {"P"}},
        {"DJMIXER", {"D"}},
        {"MIXER", {"M"}},
        {"ARRANGER", {"A"}},
    };
    const zorid3::properties p = props(b);
    EXPECT_EQ(map_of(p), want);
    EXPECT_EQ(p.comment(), "plain");
    EXPECT_EQ(p.lyrics(), "la la");
    // The UFID of another owner and the TXXX without a description gave no key.
    EXPECT_EQ(p.unsupported(), (std::vector<zorid3::frame_id>{zorid3::frame_id("TXXX"), zorid3::frame_id("UFID")}));
}

// Frames of the same key add their values in file order; ID3v2.3 values are
// not split at "/"; PCST, a flag, is a key with no value.
TEST(Properties, ValuesOfOneKeyInFileOrder) {
    const Bytes b = tag_v23()
                        .frame("TPE1", text(0, "A/B"))
                        .frame("TPE1", text(0, "C"))
                        .frame("TXXX", text(0, blit("artist\0D")))  // a description that is a key
                        .frame("PCST", blit("\0\0\0\0"))
                        .bytes();
    EXPECT_EQ(map_of(b), (Map{{"ARTIST", {"A/B", "C", "D"}}, {"PODCAST", {}}}));
}

// Empty values are dropped and a key left with none is absent; a value a key
// holds already is not given again (departures from TagLib, named above).
TEST(Properties, EmptyAndRepeatedValuesAreGivenNoMoreThanOnce) {
    Bytes many;  // 20 values twice over: more than a search of a few values covers
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 20; ++i) many = cat({many, str("v" + std::to_string(i)), {0}});
    Values twenty;
    for (int i = 0; i < 20; ++i) twenty.push_back("v" + std::to_string(i));
    struct Case {
        const char *what;
        Bytes tag;
        Map want;
    } cases[] = {
        {"an empty value before a value", tag_v24().frame("TALB", utf8_text(blit("\0second"))).bytes(),
         {{"ALBUM", {"second"}}}},
        {"an empty value behind one", tag_v24().frame("TPE1", utf8_text(blit("Gloria\0\0"))).bytes(),
         {{"ARTIST", {"Gloria"}}}},
        {"18 empty values", tag_v24().frame("TIT2", utf8_text(Bytes(18, 0))).bytes(), {}},
        {"an empty frame", tag_v23().frame("TIT2", text(0, "")).frame("COMM", blit("\0eng\0")).bytes(), {}},
        {"an empty first tag's key, filled by the next tag",
         cat({tag_v23().frame("TIT2", text(0, "")).bytes(), tag_v24().frame("TIT2", utf8_text("later")).bytes()}),
         {{"TITLE", {"later"}}}},
        {"the date from TYER and TDRC",
         tag_v23().frame("TYER", text(0, "2013")).frame("TDRC", text(0, "2013")).frame("TORY", text(0, "1999"))
             .frame("TDOR", text(0, "1999")).bytes(),
         {{"DATE", {"2013"}}, {"ORIGINALDATE", {"1999"}}}},
        {"TPE2 and TXXX:ALBUMARTIST",
         tag_v23().frame("TPE2", text(0, "Band")).frame("TXXX", text(0, blit("ALBUMARTIST\0Band"))).bytes(),
         {{"ALBUMARTIST", {"Band"}}}},
        {"a list, first order kept", tag_v24().frame("TPE1", utf8_text(blit("B\0A\0B\0A"))).bytes(),
         {{"ARTIST", {"B", "A"}}}},
        {"many values", tag_v24().frame("TPE1", utf8_text(many)).bytes(), {{"ARTIST", twenty}}},
    };
    for (const Case &c : cases) EXPECT_EQ(map_of(c.tag), c.want) << c.what;
}

// comment() and lyrics(): the undescribed ones, else the first described one
// (for comments, not iTunes' data).
TEST(Properties, CommentAndLyricsFallBackToTheFirstDescribedOne) {
    struct Case {
        const char *what;
        Bytes tag;
        std::string comment, lyrics;
    } cases[] = {
        {"described only",
         tag_v23().frame("USLT", blit("\0engSINNER'S PRAYER\0la la")).frame("USLT", blit("\0engmore\0lo"))
             .frame("COMM", blit("\0engiTunNORM\0 0000044E")).frame("COMM", blit("\0engnote\0the note"))
             .frame("COMM", blit("\0engother\0not this")).bytes(),
         "the note", "la la"},
        {"the undescribed ones first, wherever they stand",
         tag_v23().frame("COMM", blit("\0engnote\0described")).frame("COMM", blit("\0eng\0plain"))
             .frame("USLT", blit("\0engverse\0described")).frame("USLT", blit("\0eng\0plain")).bytes(),
         "plain", "plain"},
        {"iTunes data alone is no comment", tag_v23().frame("COMM", blit("\0engiTunSMPB\0 00000000")).bytes(), "", ""},
        {"an empty undescribed comment", tag_v23().frame("COMM", blit("\0eng\0")).frame("COMM", blit("\0engd\0text")).bytes(),
         "text", ""},
    };
    for (const Case &c : cases) {
        const zorid3::properties p = props(c.tag);
        EXPECT_EQ(p.comment(), c.comment) << c.what;
        EXPECT_EQ(p.lyrics(), c.lyrics) << c.what;
    }
}

TEST(Properties, TypedNumbersDatesAndFlags) {
    struct Case {
        std::string track;
        std::optional<uint32_t> number, total;
    } cases[] = {
        {"3/12", 3, 12}, {"05/09", 5, 9}, {"7", 7, std::nullopt}, {" 4 / 10 ", 4, 10}, {"/9", std::nullopt, 9},
        {"x/y", std::nullopt, std::nullopt}, {"99999999999/1", std::nullopt, 1},
    };
    for (const Case &c : cases) {
        const zorid3::properties p = props(tag_v24().frame("TRCK", utf8_text(c.track)).frame("TPOS", utf8_text(c.track)).bytes());
        EXPECT_EQ(p.track().number, c.number) << c.track;
        EXPECT_EQ(p.track().total, c.total) << c.track;
        EXPECT_EQ(p.disc().number, c.number) << c.track;
        EXPECT_EQ(p.first("TRACKNUMBER"), c.track);
    }
    struct Date {
        std::string stored;
        std::optional<unsigned> year, month, day;
    } dates[] = {
        {"2004-12-25T12:30", 2004, 12, 25}, {"2004-12", 2004, 12, std::nullopt}, {"2004", 2004, std::nullopt, std::nullopt},
        {"2004-13-01", 2004, std::nullopt, std::nullopt}, {"04", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Date &d : dates) {
        const std::optional<zorid3::date_parts> got = props(tag_v24().frame("TDRC", utf8_text(d.stored)).bytes()).date();
        EXPECT_EQ(got.has_value(), d.year.has_value()) << d.stored;
        if (!got) continue;
        EXPECT_EQ(got->year, *d.year);
        EXPECT_EQ(got->month, d.month) << d.stored;
        EXPECT_EQ(got->day, d.day) << d.stored;
    }
    EXPECT_TRUE(props(tag_v24().frame("TCMP", utf8_text("1")).bytes()).compilation());
    EXPECT_FALSE(props(tag_v24().frame("TCMP", utf8_text("0")).bytes()).compilation());
    EXPECT_FALSE(props(tag_v24().bytes()).compilation());
    const zorid3::properties p = props(tag_v24()
                                           .frame("TIT2", utf8_text("T"))
                                           .frame("TPE1", utf8_text(blit("A\0B")))
                                           .frame("TALB", utf8_text("L"))
                                           .frame("TPE2", utf8_text("AA"))
                                           .bytes());
    EXPECT_EQ(p.title(), "T");
    EXPECT_EQ(p.artist(), "A");
    EXPECT_EQ(p.album(), "L");
    EXPECT_EQ(p.album_artist(), "AA");
}

// RVA2 "track": channel 1 at -3.5 dB (-1792/512), peak 0x7E8A of 16 bits.
Bytes rva2(std::string_view identification, uint8_t channel, int16_t gain, uint16_t peak) {
    Bytes b = cat({str(identification), {0, channel}});
    put_be(b, uint16_t(gain), 2);
    b.push_back(16);
    put_be(b, peak, 2);
    return b;
}

TEST(Properties, ReplayGainFromUserTextElseFromVolumeFrames) {
    const zorid3::properties from_rva2 = props(tag_v24()
                                                   .frame("RVA2", rva2("track", 2, 512, 0x1000))  // front right: not read
                                                   .frame("RVA2", rva2("track", 1, -1792, 0x7E8A))
                                                   .frame("RVA2", rva2("Album", 1, 1024, 0x4000))
                                                   .frame("RVA2", rva2("other", 1, 1024, 0x4000))
                                                   .bytes());
    EXPECT_EQ(map_of(from_rva2), (Map{{"REPLAYGAIN_TRACK_GAIN", {"-3.50 dB"}},
                                      {"REPLAYGAIN_TRACK_PEAK", {"0.988586"}},
                                      {"REPLAYGAIN_ALBUM_GAIN", {"2.00 dB"}},
                                      {"REPLAYGAIN_ALBUM_PEAK", {"0.500000"}}}));
    const zorid3::replay_gain g = from_rva2.gain();
    EXPECT_DOUBLE_EQ(*g.track_gain, -3.5);
    EXPECT_NEAR(*g.track_peak, 0.988586, 1e-6);
    EXPECT_DOUBLE_EQ(*g.album_gain, 2.0);
    EXPECT_DOUBLE_EQ(*g.album_peak, 0.5);

    const zorid3::properties both = props(tag_v24()
                                              .frame("RVA2", rva2("track", 1, -1792, 0x7E8A))
                                              .frame("TXXX", utf8_text(blit("replaygain_track_gain\0-6.20 dB")))
                                              .bytes());
    EXPECT_EQ(map_of(both), (Map{{"REPLAYGAIN_TRACK_GAIN", {"-6.20 dB"}}, {"REPLAYGAIN_TRACK_PEAK", {"0.988586"}}}));
    EXPECT_DOUBLE_EQ(*both.gain().track_gain, -6.2);
    EXPECT_FALSE(both.gain().album_gain);
}

TEST(Properties, RatingAndStars) {
    struct Case {
        uint8_t value;
        unsigned stars;
    } cases[] = {{0, 0}, {1, 1}, {31, 1}, {32, 2}, {95, 2}, {96, 3}, {159, 3}, {160, 4}, {223, 4}, {224, 5}, {255, 5}};
    for (const Case &c : cases) {
        const zorid3::properties p =
            props(tag_v24().frame("POPM", cat({str("a@b"), {0, c.value, 0, 0, 0, 5}})).frame("POPM", cat({str("c@d"), {0, 2}})).bytes());
        ASSERT_TRUE(p.rating()) << int(c.value);
        EXPECT_EQ(p.rating()->value, c.value);
        EXPECT_EQ(p.rating()->email, "a@b");
        EXPECT_EQ(p.rating()->stars, c.stars) << int(c.value);
        EXPECT_EQ(map_of(p).at("RATING"), (Values{std::to_string(c.value), "2"}));
    }
    EXPECT_FALSE(props(tag_v24().frame("TIT2", utf8_text("x")).bytes()).rating());
}

TEST(Properties, CoverIsTheFrontCoverElseTheFirstPicture) {
    const Bytes back = apic(0, "image/png", 4, {0}, str("BACK"));
    const Bytes front = apic(3, "image/jpeg", 3, cat({str("Front"), {0}}), str("FRONT"));
    const Bytes other = apic(0, "image/gif", 0, {0}, str("OTHER"));
    {
        const zorid3::properties p = props(tag_v24().frame("APIC", back).frame("APIC", front).frame("APIC", other).bytes());
        ASSERT_TRUE(p.cover());
        EXPECT_EQ(p.cover()->mime, "image/jpeg");
        EXPECT_EQ(p.cover()->type, 3u);
        EXPECT_EQ(p.cover()->description, "Front");
        EXPECT_EQ(std::string(p.cover()->data.begin(), p.cover()->data.end()), "FRONT");
        // The view lives as long as the properties; a copy has its own.
        const zorid3::properties copy = p;
        EXPECT_EQ(std::string(copy.cover()->data.begin(), copy.cover()->data.end()), "FRONT");
        EXPECT_NE(copy.cover()->data.data(), p.cover()->data.data());
    }
    const zorid3::properties first = props(tag_v24().frame("APIC", back).frame("APIC", other).bytes());
    ASSERT_TRUE(first.cover());
    EXPECT_EQ(first.cover()->mime, "image/png");
    EXPECT_EQ(first.cover()->format, "");
    // ID3v2.2: the MIME type of the format, the format as stored beside it.
    for (const auto &[format, mime] : {std::pair{"PNG", "image/png"}, {"JPG", "image/jpeg"}, {"jpg", "image/jpeg"},
                                      {"GIF", "GIF"}}) {
        const zorid3::properties v22 = props(tag_v22().frame("PIC", cat({{0}, str(format), {3, 0}, str("P22")})).bytes());
        ASSERT_TRUE(v22.cover());
        EXPECT_EQ(v22.cover()->mime, mime);
        EXPECT_EQ(v22.cover()->format, format);
        EXPECT_EQ(std::string(v22.cover()->data.begin(), v22.cover()->data.end()), "P22");
    }
    EXPECT_FALSE(props(tag_v24().frame("TIT2", utf8_text("x")).bytes()).cover());
}

Bytes chap(std::string_view id, uint32_t start, uint32_t end, std::string_view title) {
    Bytes b = cat({str(id), {0}});
    put_be(b, start, 4);
    put_be(b, end, 4);
    put_be(b, 0xFFFFFFFFu, 4);
    put_be(b, 0xFFFFFFFFu, 4);
    if (!title.empty()) {
        Tag sub(4);
        sub.frame("TIT2", utf8_text(title));
        const Bytes t = sub.bytes();
        b.insert(b.end(), t.begin() + 10, t.end());  // the frames without the tag header
    }
    return b;
}

TEST(Properties, ChaptersInTimeOrder) {
    const zorid3::properties p = props(tag_v24()
                                           .frame("CTOC", cat({str("toc"), {0, 3, 3}, str("c2"), {0}, str("c1"), {0}, str("c3"), {0}}))
                                           .frame("CHAP", chap("c2", 5000, 9000, "Second"))
                                           .frame("CHAP", chap("c1", 0, 5000, "First"))
                                           .frame("CHAP", chap("c3", 9000, 12000, ""))
                                           .bytes());
    const std::vector<zorid3::chapter> &c = p.chapters();
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0].element_id, "c1");
    EXPECT_EQ(c[0].title, "First");
    EXPECT_EQ(c[0].start, 0u);
    EXPECT_EQ(c[0].end, 5000u);
    EXPECT_EQ(c[1].element_id, "c2");
    EXPECT_EQ(c[1].title, "Second");
    EXPECT_EQ(c[2].element_id, "c3");
    EXPECT_EQ(c[2].title, "");
    EXPECT_EQ(c[2].start, 9000u);
    EXPECT_TRUE(p.empty());  // chapters have no key
}

TEST(Properties, Id3v1FillsOnlyTheKeysId3v2Lacks) {
    V1 v1;
    v1.title = "V1 title";
    v1.artist = "V1 artist  ";
    v1.album = "";
    v1.year = "1999";
    v1.comment = "V1 comment";
    v1.track = 5;
    v1.genre = 140;  // beyond the library's 126 ID3v1 names, inside the table
    const Map both = map_of(tag_v23().frame("TIT2", text(0, "V2 title")).frame("TRCK", text(0, "5/9")).bytes(), v1.bytes());
    EXPECT_EQ(both, (Map{{"TITLE", {"V2 title"}},
                         {"TRACKNUMBER", {"5/9"}},
                         {"ARTIST", {"V1 artist"}},
                         {"DATE", {"1999"}},
                         {"COMMENT", {"V1 comment"}},
                         {"GENRE", {zorid3::tables::genres[140]}}}));
    V1 plain;  // ID3v1.0: the comment takes all 30 bytes, genre 255 is none
    plain.title = "\xE9t\xE9";
    plain.comment = std::string(29, 'c') + "d";
    plain.v11 = false;
    EXPECT_EQ(map_of(Bytes{}, plain.bytes()), (Map{{"TITLE", {"\xC3\xA9t\xC3\xA9"}}, {"COMMENT", {plain.comment}}}));
    EXPECT_TRUE(map_of(Bytes{}, str("not an ID3v1 block")).empty());
    // The year as a number, as TagLib reads it.
    for (const auto &[stored, date] : {std::pair<std::string, std::string>{"0000", ""}, {"0", ""}, {" 199", "199"},
                                      {"0199", "199"}, {"2001", "2001"}, {"19x9", "19"}}) {
        V1 y;
        y.year = stored;
        const Map m = map_of(Bytes{}, y.bytes());
        EXPECT_EQ(m.count("DATE") ? m.at("DATE").front() : std::string(), date) << stored;
    }
}

// A file: the tags of a row at its start and the ID3v1 block at its end,
// and the errors of reading it.
TEST(Properties, ReadsFiles) {
    const fs::path dir = fs::path(testing::TempDir()) / "zorid3_properties";
    fs::create_directories(dir);
    V1 v1;
    v1.album = "From V1";
    // The first tag's keys stand; the second fills what it lacks.
    const Bytes file = cat({tag_v23().frame("TIT2", text(0, "New")).frame("TPE1", text(0, "A1")).frame("TPE1", text(0, "A2")).padding(4).bytes(),
                            tag_v24().frame("TIT2", utf8_text("Old")).frame("TPE2", utf8_text("Band")).frame("TPE2", utf8_text("B2")).bytes(),
                            Bytes(300, 0xFF), v1.bytes()});
    const fs::path path = dir / "two-tags.mp3";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(file.data()), std::streamsize(file.size()));
    std::error_code ec;
    const zorid3::properties p = zorid3::read_properties(path.c_str(), ec);
    EXPECT_FALSE(ec);
    EXPECT_EQ(map_of(p), (Map{{"TITLE", {"New"}}, {"ARTIST", {"A1", "A2"}}, {"ALBUMARTIST", {"Band", "B2"}}, {"ALBUM", {"From V1"}}}));

    zorid3::read_properties((dir / "missing.mp3").c_str(), ec);
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
    zorid3::read_properties(dir.c_str(), ec);
    EXPECT_EQ(ec, std::errc::is_a_directory);
    const fs::path empty = dir / "empty.mp3";
    std::ofstream(empty).close();
    EXPECT_TRUE(zorid3::read_properties(empty.c_str(), ec).empty());
    EXPECT_FALSE(ec);
    fs::remove_all(dir);
}

// Files the end cuts inside a tag: the frame it cuts gives nothing (a cut
// picture is no cover), the frames before it give their keys, and
// cut_short() says so.  Two real files cut, and a built one.
TEST(Properties, CutShortFilesGiveNothingOfTheCutFrame) {
    const fs::path dir = fs::path(testing::TempDir()) / "zorid3_properties_cut";
    fs::create_directories(dir);
    const Bytes built = tag_v23().frame("TIT2", text(0, "Whole")).frame("TPE1", text(0, "Artist")).padding(50).bytes();
    struct Case {
        const char *what;
        Bytes file;
        size_t keep;  // bytes of it the cut file holds
        Map want;
        bool cut, cover;
    } cases[] = {
        {"a cut picture", read_file(local_corpus / "eyed3-v23-bigimage.mp3"), 100000, {}, true, false},
        {"a cut title", read_file(local_corpus / "ffmpeg-v24-v1.mp3"), 25, {}, true, false},
        {"the second frame cut", built, built.size() - 53, {{"TITLE", {"Whole"}}}, true, false},
        {"cut in the padding", built, built.size() - 10, {{"TITLE", {"Whole"}}, {"ARTIST", {"Artist"}}}, true, false},
        {"the picture whole", read_file(local_corpus / "eyed3-v23-bigimage.mp3"), size_t(-1), {}, false, true},
    };
    for (const Case &c : cases) {
        const fs::path path = dir / "cut.mp3";
        const size_t n = std::min(c.keep, c.file.size());
        std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char *>(c.file.data()), std::streamsize(n));
        std::error_code ec;
        const zorid3::properties p = zorid3::read_properties(path.c_str(), ec);
        ASSERT_FALSE(ec) << c.what;
        EXPECT_EQ(p.cut_short(), c.cut) << c.what;
        EXPECT_EQ(p.cover().has_value(), c.cover) << c.what;
        Map got = map_of(p);
        if (c.cover) got.clear();  // the whole file's other keys are the corpus test's
        EXPECT_EQ(got, c.want) << c.what;
    }
    fs::remove_all(dir);
}

// read_properties reads the tags' bytes and parses them with the frame
// reader alone: the library's allocator is never called, where read_tags on
// the same files makes the library's records.
TEST(Properties, ReadPropertiesMakesNoRecord) {
    for (const char *name : {"lame-default", "mutagen-v24-allframes", "id3tool-v11"}) {
        SCOPED_TRACE(name);
        const std::string path = (local_corpus / (std::string(name) + ".mp3")).string();
        std::error_code ec;
        unsigned long before = slab_allocations();
        const zorid3::properties p = zorid3::read_properties(path.c_str(), ec);
        const unsigned long calls = slab_allocations() - before;
        ASSERT_FALSE(ec);
        EXPECT_FALSE(p.title().empty());
        EXPECT_EQ(calls, 0u);

        before = slab_allocations();
        {
            const zorid3::file_tags records = zorid3::read_tags(path.c_str(), ec);
            EXPECT_TRUE(records.id3v1.ok() || records.id3v2.ok());
        }
        const unsigned long record_calls = slab_allocations() - before;
        EXPECT_GT(record_calls, 0u);
        RecordProperty(std::string(name) + "_record_allocations", std::to_string(record_calls));
    }
}

// Hostile tags: many frames of distinct keys, or of one key, cost time in
// proportion to their number.
TEST(Properties, CostStaysLinearInTheFrames) {
    const auto seconds = [](const Bytes &b) {
        const auto t0 = std::chrono::steady_clock::now();
        const zorid3::properties p = props(b);
        EXPECT_FALSE(p.empty());
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    const auto distinct = [](int n) {
        Tag t(4);
        for (int i = 0; i < n; ++i) t.frame("TXXX", utf8_text(cat({str("K" + std::to_string(i)), {0}, str("v")})));
        return t.bytes();
    };
    const auto same = [](int n) {
        Tag t(4);
        for (int i = 0; i < n; ++i) t.frame("TPE1", utf8_text("v"));
        return t.bytes();
    };
    for (const auto &make : {std::function<Bytes(int)>(distinct), std::function<Bytes(int)>(same)}) {
        // 64,000 frames of one key: a value list grown one value at a time
        // by exact reserves took 100 ms here where 8,000 took 0.4 ms.
        const double small = seconds(make(8000)), big = seconds(make(64000));
        EXPECT_LT(big, small * 8 * 4 + 0.02) << "8 times the frames cost " << big / small << " times as much";
    }
}

}  // namespace
