// zorid3/tables.hpp: format tables that the library and the C++ layer both
// read, kept once: the ID3v2.2 identifiers and their ID3v2.3 counterparts,
// and the genre names of ID3v1 and of ID3v2 references such as "(17)".
// Constant data only; it compiles as C++17 and C++20, and the library's
// units include it as the layer's headers do.
#ifndef ZORID3_TABLES_HPP
#define ZORID3_TABLES_HPP

#include "config.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace zorid3 {
namespace tables {

// A frame identifier packed big-endian: four characters fill the word, the
// three of ID3v2.2 its low 24 bits.
template <size_t N>
ZORID3_CONSTEVAL uint32_t id(const char (&s)[N]) noexcept {
    static_assert(N == 4 || N == 5, "identifiers have three or four characters");
    uint32_t v = 0;
    for (size_t i = 0; i + 1 < N; ++i) v = v << 8 | uint32_t(uint8_t(s[i]));
    return v;
}

static_assert(id("TIT2") == 0x54495432u && id("TT2") == 0x545432u, "identifiers pack big-endian");

struct v22_row {
    uint32_t id;    // three characters, low 24 bits
    uint32_t to;    // the ID3v2.3 identifier of the same frame
};

// The ID3v2.2 frames with an ID3v2.3 counterpart, sorted by their identifier.
// The targets are ID3v2.3 identifiers, those that ID3v2.4 dropped included
// (IPLS, RVAD, EQUA, TDAT, TIME, TORY, TRDA, TSIZ, TYER).  CRM, the encrypted
// meta frame, has no row.
constexpr std::array<v22_row, 62> v22_ids{{
    {id("BUF"), id("RBUF")},
    {id("CNT"), id("PCNT")},
    {id("COM"), id("COMM")},
    {id("CRA"), id("AENC")},
    {id("EQU"), id("EQUA")},
    {id("ETC"), id("ETCO")},
    {id("GEO"), id("GEOB")},
    {id("IPL"), id("IPLS")},
    {id("LNK"), id("LINK")},
    {id("MCI"), id("MCDI")},
    {id("MLL"), id("MLLT")},
    {id("PIC"), id("APIC")},
    {id("POP"), id("POPM")},
    {id("REV"), id("RVRB")},
    {id("RVA"), id("RVAD")},
    {id("SLT"), id("SYLT")},
    {id("STC"), id("SYTC")},
    {id("TAL"), id("TALB")},
    {id("TBP"), id("TBPM")},
    {id("TCM"), id("TCOM")},
    {id("TCO"), id("TCON")},
    {id("TCR"), id("TCOP")},
    {id("TDA"), id("TDAT")},
    {id("TDY"), id("TDLY")},
    {id("TEN"), id("TENC")},
    {id("TFT"), id("TFLT")},
    {id("TIM"), id("TIME")},
    {id("TKE"), id("TKEY")},
    {id("TLA"), id("TLAN")},
    {id("TLE"), id("TLEN")},
    {id("TMT"), id("TMED")},
    {id("TOA"), id("TOPE")},
    {id("TOF"), id("TOFN")},
    {id("TOL"), id("TOLY")},
    {id("TOR"), id("TORY")},
    {id("TOT"), id("TOAL")},
    {id("TP1"), id("TPE1")},
    {id("TP2"), id("TPE2")},
    {id("TP3"), id("TPE3")},
    {id("TP4"), id("TPE4")},
    {id("TPA"), id("TPOS")},
    {id("TPB"), id("TPUB")},
    {id("TRC"), id("TSRC")},
    {id("TRD"), id("TRDA")},
    {id("TRK"), id("TRCK")},
    {id("TSI"), id("TSIZ")},
    {id("TSS"), id("TSSE")},
    {id("TT1"), id("TIT1")},
    {id("TT2"), id("TIT2")},
    {id("TT3"), id("TIT3")},
    {id("TXT"), id("TEXT")},
    {id("TXX"), id("TXXX")},
    {id("TYE"), id("TYER")},
    {id("UFI"), id("UFID")},
    {id("ULT"), id("USLT")},
    {id("WAF"), id("WOAF")},
    {id("WAR"), id("WOAR")},
    {id("WAS"), id("WOAS")},
    {id("WCM"), id("WCOM")},
    {id("WCP"), id("WCOP")},
    {id("WPB"), id("WPUB")},
    {id("WXX"), id("WXXX")},
}};

constexpr bool sorted(const std::array<v22_row, 62> &rows) noexcept {
    for (size_t i = 1; i < rows.size(); ++i) {
        if (!(rows[i - 1].id < rows[i].id)) return false;
    }
    return true;
}
static_assert(sorted(v22_ids), "the ID3v2.2 rows stay sorted, for searches by halves");

// ID3v2.2 identifiers that the library's rows above leave out but that
// tagging programs write (iTunes among them) and readers map: the sort
// names, the compilation flag, the grouping and the movement frames.  The
// complete reader maps them after the rows above; the library does not.
constexpr std::array<v22_row, 9> v22_ids_more{{
    {id("GP1"), id("GRP1")},
    {id("MVI"), id("MVIN")},
    {id("MVN"), id("MVNM")},
    {id("TCP"), id("TCMP")},
    {id("TS2"), id("TSO2")},
    {id("TSA"), id("TSOA")},
    {id("TSC"), id("TSOC")},
    {id("TSP"), id("TSOP")},
    {id("TST"), id("TSOT")},
}};

template <size_t N>
constexpr bool sorted_rows(const std::array<v22_row, N> &rows) noexcept {
    for (size_t i = 1; i < rows.size(); ++i) {
        if (!(rows[i - 1].id < rows[i].id)) return false;
    }
    return true;
}
static_assert(sorted_rows(v22_ids_more), "the further ID3v2.2 rows stay sorted");

// The ID3v2.3 identifier of an ID3v2.2 one from either table, 0 for none.
constexpr uint32_t v22_to_v23(uint32_t id3) noexcept {
    size_t lo = 0, hi = v22_ids.size();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (v22_ids[mid].id < id3) lo = mid + 1;
        else hi = mid;
    }
    if (lo < v22_ids.size() && v22_ids[lo].id == id3) return v22_ids[lo].to;
    for (const v22_row &r : v22_ids_more) {
        if (r.id == id3) return r.to;
    }
    return 0;
}
static_assert(v22_to_v23(id("TT2")) == id("TIT2") && v22_to_v23(id("BUF")) == id("RBUF") &&
                  v22_to_v23(id("WXX")) == id("WXXX") && v22_to_v23(id("TCP")) == id("TCMP") &&
                  v22_to_v23(id("TST")) == id("TSOT") && v22_to_v23(id("CRM")) == 0 && v22_to_v23(0) == 0,
              "both ID3v2.2 tables map, the encrypted meta frame has no counterpart");

// Genre names by number: 0 to 125 are the names of ID3v1, 126 to 191 the
// later extensions that tagging programs write as well.
constexpr size_t id3v1_genres = 126;
constexpr std::array<const char *, 192> genres{{
    "Blues",  // 0
    "Classic Rock",  // 1
    "Country",  // 2
    "Dance",  // 3
    "Disco",  // 4
    "Funk",  // 5
    "Grunge",  // 6
    "Hip-Hop",  // 7
    "Jazz",  // 8
    "Metal",  // 9
    "New Age",  // 10
    "Oldies",  // 11
    "Other",  // 12
    "Pop",  // 13
    "R&B",  // 14
    "Rap",  // 15
    "Reggae",  // 16
    "Rock",  // 17
    "Techno",  // 18
    "Industrial",  // 19
    "Alternative",  // 20
    "Ska",  // 21
    "Death Metal",  // 22
    "Pranks",  // 23
    "Soundtrack",  // 24
    "Euro-Techno",  // 25
    "Ambient",  // 26
    "Trip-Hop",  // 27
    "Vocal",  // 28
    "Jazz+Funk",  // 29
    "Fusion",  // 30
    "Trance",  // 31
    "Classical",  // 32
    "Instrumental",  // 33
    "Acid",  // 34
    "House",  // 35
    "Game",  // 36
    "Sound Clip",  // 37
    "Gospel",  // 38
    "Noise",  // 39
    "AlternRock",  // 40
    "Bass",  // 41
    "Soul",  // 42
    "Punk",  // 43
    "Space",  // 44
    "Meditative",  // 45
    "Instrumental Pop",  // 46
    "Instrumental Rock",  // 47
    "Ethnic",  // 48
    "Gothic",  // 49
    "Darkwave",  // 50
    "Techno-Industrial",  // 51
    "Electronic",  // 52
    "Pop-Folk",  // 53
    "Eurodance",  // 54
    "Dream",  // 55
    "Southern Rock",  // 56
    "Comedy",  // 57
    "Cult",  // 58
    "Gangsta",  // 59
    "Top 40",  // 60
    "Christian Rap",  // 61
    "Pop/Funk",  // 62
    "Jungle",  // 63
    "Native American",  // 64
    "Cabaret",  // 65
    "New Wave",  // 66
    "Psychadelic",  // 67
    "Rave",  // 68
    "Showtunes",  // 69
    "Trailer",  // 70
    "Lo-Fi",  // 71
    "Tribal",  // 72
    "Acid Punk",  // 73
    "Acid Jazz",  // 74
    "Polka",  // 75
    "Retro",  // 76
    "Musical",  // 77
    "Rock & Roll",  // 78
    "Hard Rock",  // 79
    "Folk",  // 80
    "Folk-Rock",  // 81
    "National Folk",  // 82
    "Swing",  // 83
    "Fast Fusion",  // 84
    "Bebob",  // 85
    "Latin",  // 86
    "Revival",  // 87
    "Celtic",  // 88
    "Bluegrass",  // 89
    "Avantgarde",  // 90
    "Gothic Rock",  // 91
    "Progressive Rock",  // 92
    "Psychedelic Rock",  // 93
    "Symphonic Rock",  // 94
    "Slow Rock",  // 95
    "Big Band",  // 96
    "Chorus",  // 97
    "Easy Listening",  // 98
    "Acoustic",  // 99
    "Humour",  // 100
    "Speech",  // 101
    "Chanson",  // 102
    "Opera",  // 103
    "Chamber Music",  // 104
    "Sonata",  // 105
    "Symphony",  // 106
    "Booty Bass",  // 107
    "Primus",  // 108
    "Porn Groove",  // 109
    "Satire",  // 110
    "Slow Jam",  // 111
    "Club",  // 112
    "Tango",  // 113
    "Samba",  // 114
    "Folklore",  // 115
    "Ballad",  // 116
    "Power Ballad",  // 117
    "Rhythmic Soul",  // 118
    "Freestyle",  // 119
    "Duet",  // 120
    "Punk Rock",  // 121
    "Drum Solo",  // 122
    "A capella",  // 123
    "Euro-House",  // 124
    "Dance Hall",  // 125
    "Goa",  // 126
    "Drum & Bass",  // 127
    "Club-House",  // 128
    "Hardcore Techno",  // 129
    "Terror",  // 130
    "Indie",  // 131
    "Britpop",  // 132
    "Worldbeat",  // 133
    "Polsk Punk",  // 134
    "Beat",  // 135
    "Christian Gangsta Rap",  // 136
    "Heavy Metal",  // 137
    "Black Metal",  // 138
    "Crossover",  // 139
    "Contemporary Christian",  // 140
    "Christian Rock",  // 141
    "Merengue",  // 142
    "Salsa",  // 143
    "Thrash Metal",  // 144
    "Anime",  // 145
    "Jpop",  // 146
    "Synthpop",  // 147
    "Abstract",  // 148
    "Art Rock",  // 149
    "Baroque",  // 150
    "Bhangra",  // 151
    "Big Beat",  // 152
    "Breakbeat",  // 153
    "Chillout",  // 154
    "Downtempo",  // 155
    "Dub",  // 156
    "EBM",  // 157
    "Eclectic",  // 158
    "Electro",  // 159
    "Electroclash",  // 160
    "Emo",  // 161
    "Experimental",  // 162
    "Garage",  // 163
    "Global",  // 164
    "IDM",  // 165
    "Illbient",  // 166
    "Industro-Goth",  // 167
    "Jam Band",  // 168
    "Krautrock",  // 169
    "Leftfield",  // 170
    "Lounge",  // 171
    "Math Rock",  // 172
    "New Romantic",  // 173
    "Nu-Breakz",  // 174
    "Post-Punk",  // 175
    "Post-Rock",  // 176
    "Psytrance",  // 177
    "Shoegaze",  // 178
    "Space Rock",  // 179
    "Trop Rock",  // 180
    "World Music",  // 181
    "Neoclassical",  // 182
    "Audiobook",  // 183
    "Audio Theatre",  // 184
    "Neue Deutsche Welle",  // 185
    "Podcast",  // 186
    "Indie Rock",  // 187
    "G-Funk",  // 188
    "Dubstep",  // 189
    "Garage Rock",  // 190
    "Psybient",  // 191
}};

static_assert(genres[0][0] == 'B' && genres[17][0] == 'R' && genres[125][0] == 'D' && genres[191][0] == 'P',
              "genres keep their numbers");

}  // namespace tables
}  // namespace zorid3

#endif  // ZORID3_TABLES_HPP
