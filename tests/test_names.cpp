// Frame descriptions.
#include <gtest/gtest.h>
#include <zorid3slab.h>
#include <zorid3tag.h>

#include <set>
#include <string>
#include <vector>

#include "builder.h"
#include "zorid3tag.hpp"
#include "zorid3/descriptions.hpp"  // the description table both libraries read (not installed)
#include "slab_check.h"
#include "tree.h"

namespace {

using namespace zt;

constexpr char id_chars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Calls fn(packed id) for every identifier of four upper-case letters or
// digits starting with one of `first`, in ascending order.
template <typename Fn>
void each_well_formed_id(std::string_view first, Fn fn) {
    const std::string_view chars(id_chars, sizeof id_chars - 1);
    for (char a : first)
        for (char b : chars)
            for (char c : chars)
                for (char d : chars)
                    fn((uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) |
                       uint32_t(uint8_t(d)));
}

std::string text_of(uint32_t v) {
    return {char(v >> 24), char((v >> 16) & 0xFF), char((v >> 8) & 0xFF), char(v & 0xFF)};
}

TEST(Description, ExactRows) {
    struct Row {
        const char *id;
        const char *text;
    } rows[] = {
        {"TIT2", "Title/songname/content description"},
        {"AENC", "Audio encryption"},
        {"WPUB", "Publishers official webpage"},
        {"TPE4", "Interpreted, remixed, or otherwise modified by"},
        {"EQU2", "Equalisation (2)"},
        {"TSSE", "Software/Hardware and settings used for encoding"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.id);
        EXPECT_STREQ(zorid3_field_description(id(r.id)), r.text);
    }
    EXPECT_STREQ(zorid3_field_description(0x54495432u), "Title/songname/content description");
}

TEST(Description, NoRow) {
    for (const char *s : {"WXXX", "TYER", "TDAT", "TIME", "TORY", "TRDA", "TSIZ", "IPLS", "RVAD", "EQUA", "tit2",
                          "TIT", "TT2", "XXXX"}) {
        SCOPED_TRACE(s);
        EXPECT_EQ(zorid3_field_description(id(s)), nullptr);
    }
    EXPECT_EQ(zorid3_field_description(0x545432u), nullptr);
    EXPECT_EQ(zorid3_field_description(0), nullptr);
    EXPECT_EQ(zorid3_field_description(0xFFFFFFFFu), nullptr);
}

TEST(Description, EveryRowIsFoundAndTheTableRunsFromAencToWpub) {
    // A dropped or misplaced row shows here: the lookup must find exactly the
    // 82 frames of the ID3v2.4 list other than WXXX.
    std::vector<std::string> found;
    std::set<std::string> texts;
    each_well_formed_id(id_chars, [&](uint32_t v) {
        if (const char *d = zorid3_field_description(v)) {
            found.push_back(text_of(v));
            EXPECT_NE(*d, '\0') << text_of(v);
            texts.insert(d);
        }
    });
    ASSERT_EQ(found.size(), 82u);
    EXPECT_EQ(found.front(), "AENC");
    EXPECT_EQ(found.back(), "WPUB");
    EXPECT_EQ(texts.size(), found.size()) << "two identifiers share a description";
}

TEST(Description, TheLayerDescribesEveryFrameMutagenKnows) {
    // mutagen 1.46's frames (mutagen.id3.Frames), and its ID3v2.2 frames
    // (Frames_2_2) in the form the reader gives them: converted, or CRM as
    // stored.
    const char *const frames[] = {
        "AENC", "APIC", "ASPI", "CHAP", "COMM", "COMR", "CTOC", "ENCR", "EQU2", "ETCO", "GEOB", "GRID", "GRP1",
        "IPLS", "LINK", "MCDI", "MLLT", "MVIN", "MVNM", "OWNE", "PCNT", "PCST", "POPM", "POSS", "PRIV", "RBUF",
        "RVA2", "RVAD", "RVRB", "SEEK", "SIGN", "SYLT", "SYTC", "TALB", "TBPM", "TCAT", "TCMP", "TCOM", "TCON",
        "TCOP", "TDAT", "TDEN", "TDES", "TDLY", "TDOR", "TDRC", "TDRL", "TDTG", "TENC", "TEXT", "TFLT", "TGID",
        "TIME", "TIPL", "TIT1", "TIT2", "TIT3", "TKEY", "TKWD", "TLAN", "TLEN", "TMCL", "TMED", "TMOO", "TOAL",
        "TOFN", "TOLY", "TOPE", "TORY", "TOWN", "TPE1", "TPE2", "TPE3", "TPE4", "TPOS", "TPRO", "TPUB", "TRCK",
        "TRDA", "TRSN", "TRSO", "TSIZ", "TSO2", "TSOA", "TSOC", "TSOP", "TSOT", "TSRC", "TSSE", "TSST", "TXXX",
        "TYER", "UFID", "USER", "USLT", "WCOM", "WCOP", "WFED", "WOAF", "WOAR", "WOAS", "WORS", "WPAY", "WPUB",
        "WXXX"};
    const char *const frames_v22[] = {
        "BUF", "CNT", "COM", "CRA", "CRM", "ETC", "GEO", "GP1", "IPL", "LNK", "MCI", "MLL", "MVI", "MVN", "PIC",
        "POP", "REV", "RVA", "SLT", "STC", "TAL", "TBP", "TCM", "TCO", "TCP", "TCR", "TDA", "TDY", "TEN", "TFT",
        "TIM", "TKE", "TLA", "TLE", "TMT", "TOA", "TOF", "TOL", "TOR", "TOT", "TP1", "TP2", "TP3", "TP4", "TPA",
        "TPB", "TRC", "TRD", "TRK", "TS2", "TSA", "TSC", "TSI", "TSP", "TSS", "TST", "TT1", "TT2", "TT3", "TXT",
        "TXX", "TYE", "UFI", "ULT", "WAF", "WAR", "WAS", "WCM", "WCP", "WPB", "WXX"};
    for (const char *s : frames) {
        EXPECT_FALSE(zorid3::frame_description(zorid3::frame_id(id(s))).empty()) << s;
    }
    for (const char *s : frames_v22) {
        const uint32_t stored = id(s);
        const uint32_t to = zorid3::tables::v22_to_v23(stored);
        EXPECT_FALSE(zorid3::frame_description(zorid3::frame_id(to != 0 ? to : stored)).empty()) << s;
    }
    EXPECT_EQ(zorid3::frame_description(zorid3::frame_id("TYER")), "Year");
    EXPECT_EQ(zorid3::frame_description(zorid3::frame_id("WXXX")), "User defined URL link frame");
    for (uint32_t none : {id("XXXX"), id(std::string_view("TT2\0", 4)), id("TT2"), uint32_t(0), uint32_t(0xFFFFFFFF)}) {
        EXPECT_TRUE(zorid3::frame_description(zorid3::frame_id(none)).empty()) << std::hex << none;
    }
}

TEST(Description, TheLayerGivesTheLibrarysTextWhereTheLibraryHasOne) {
    // One table serves both: wherever the library answers, the layer gives
    // the same words, and the library answers for none of the layer's own.
    each_well_formed_id(id_chars, [&](uint32_t v) {
        const char *lib = zorid3_field_description(v);
        const std::string_view layer = zorid3::frame_description(zorid3::frame_id(v));
        if (lib != nullptr) {
            EXPECT_EQ(layer, lib) << text_of(v);
        }
    });
    for (const zorid3::tables::description_row &r : zorid3::tables::descriptions) {
        const bool library = r.by == zorid3::tables::described_by::library;
        EXPECT_EQ(zorid3_field_description(r.id) != nullptr, library) << r.text;
    }
}

class DescriptionAndDecoder : public SlabTest {};

TEST_F(DescriptionAndDecoder, EveryDecodedTextFrameOfVersion24HasADescription) {
    // One ID3v2.4 tag holding a text frame for every well-formed "T..."
    // identifier: the frames the parse keeps are exactly those the walker
    // decodes.  Each of them must have a description, except the four that
    // ID3v2.4 dropped and only ID3v2.3 and older tags carry.
    Tag t = tag_v24();
    each_well_formed_id("T", [&](uint32_t v) { t.frame(text_of(v), text(0, "x")); });
    const Bytes buf = t.bytes();
    zorid3_tag *out = nullptr;
    ASSERT_GT(zorid3_tag_parse(buf.data(), buf.size(), &out, nullptr), 0);
    TagPtr tag(out);
    const std::set<std::string> v23_only = {"TDAT", "TORY", "TRDA", "TYER"};
    std::set<std::string> decoded;
    for (const std::string &s : frame_ids(tag.get())) {
        decoded.insert(s);
        if (v23_only.count(s) != 0) {
            EXPECT_EQ(zorid3_field_description(id(s)), nullptr) << s;
        } else {
            EXPECT_NE(zorid3_field_description(id(s)), nullptr) << s << " is decoded but has no description";
        }
    }
    EXPECT_EQ(decoded.size(), 34u);
    for (const std::string &s : v23_only) EXPECT_EQ(decoded.count(s), 1u) << s;
}

}  // namespace
