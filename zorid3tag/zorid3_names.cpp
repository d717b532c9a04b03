// Frame descriptions, ID3v1 genre names, and the unsupported tag join.
#include "zorid3_private.h"

namespace zorid3 {
namespace {

struct Description {
    uint32_t id;
    const char *text;
};

// Every ID3v2.4 frame except WXXX, sorted by identifier.
constexpr std::array<Description, 82> descriptions{{
    {frame_id("AENC"), "Audio encryption"},
    {frame_id("APIC"), "Attached picture"},
    {frame_id("ASPI"), "Audio seek point index"},
    {frame_id("COMM"), "Comments"},
    {frame_id("COMR"), "Commercial frame"},
    {frame_id("ENCR"), "Encryption method registration"},
    {frame_id("EQU2"), "Equalisation (2)"},
    {frame_id("ETCO"), "Event timing codes"},
    {frame_id("GEOB"), "General encapsulated object"},
    {frame_id("GRID"), "Group identification registration"},
    {frame_id("LINK"), "Linked information"},
    {frame_id("MCDI"), "Music CD identifier"},
    {frame_id("MLLT"), "MPEG location lookup table"},
    {frame_id("OWNE"), "Ownership frame"},
    {frame_id("PCNT"), "Play counter"},
    {frame_id("POPM"), "Popularimeter"},
    {frame_id("POSS"), "Position synchronisation frame"},
    {frame_id("PRIV"), "Private frame"},
    {frame_id("RBUF"), "Recommended buffer size"},
    {frame_id("RVA2"), "Relative volume adjustment (2)"},
    {frame_id("RVRB"), "Reverb"},
    {frame_id("SEEK"), "Seek frame"},
    {frame_id("SIGN"), "Signature frame"},
    {frame_id("SYLT"), "Synchronised lyric/text"},
    {frame_id("SYTC"), "Synchronised tempo codes"},
    {frame_id("TALB"), "Album/Movie/Show title"},
    {frame_id("TBPM"), "BPM (beats per minute)"},
    {frame_id("TCOM"), "Composer"},
    {frame_id("TCON"), "Content type"},
    {frame_id("TCOP"), "Copyright message"},
    {frame_id("TDEN"), "Encoding time"},
    {frame_id("TDLY"), "Playlist delay"},
    {frame_id("TDOR"), "Original release time"},
    {frame_id("TDRC"), "Recording time"},
    {frame_id("TDRL"), "Release time"},
    {frame_id("TDTG"), "Tagging time"},
    {frame_id("TENC"), "Encoded by"},
    {frame_id("TEXT"), "Lyricist/Text writer"},
    {frame_id("TFLT"), "File type"},
    {frame_id("TIPL"), "Involved people list"},
    {frame_id("TIT1"), "Content group description"},
    {frame_id("TIT2"), "Title/songname/content description"},
    {frame_id("TIT3"), "Subtitle/Description refinement"},
    {frame_id("TKEY"), "Initial key"},
    {frame_id("TLAN"), "Language(s)"},
    {frame_id("TLEN"), "Length"},
    {frame_id("TMCL"), "Musician credits list"},
    {frame_id("TMED"), "Media type"},
    {frame_id("TMOO"), "Mood"},
    {frame_id("TOAL"), "Original album/movie/show title"},
    {frame_id("TOFN"), "Original filename"},
    {frame_id("TOLY"), "Original lyricist(s)/text writer(s)"},
    {frame_id("TOPE"), "Original artist(s)/performer(s)"},
    {frame_id("TOWN"), "File owner/licensee"},
    {frame_id("TPE1"), "Lead performer(s)/Soloist(s)"},
    {frame_id("TPE2"), "Band/orchestra/accompaniment"},
    {frame_id("TPE3"), "Conductor/performer refinement"},
    {frame_id("TPE4"), "Interpreted, remixed, or otherwise modified by"},
    {frame_id("TPOS"), "Part of a set"},
    {frame_id("TPRO"), "Produced notice"},
    {frame_id("TPUB"), "Publisher"},
    {frame_id("TRCK"), "Track number/Position in set"},
    {frame_id("TRSN"), "Internet radio station name"},
    {frame_id("TRSO"), "Internet radio station owner"},
    {frame_id("TSOA"), "Album sort order"},
    {frame_id("TSOP"), "Performer sort order"},
    {frame_id("TSOT"), "Title sort order"},
    {frame_id("TSRC"), "ISRC (international standard recording code)"},
    {frame_id("TSSE"), "Software/Hardware and settings used for encoding"},
    {frame_id("TSST"), "Set subtitle"},
    {frame_id("TXXX"), "User defined text information frame"},
    {frame_id("UFID"), "Unique file identifier"},
    {frame_id("USER"), "Terms of use"},
    {frame_id("USLT"), "Unsynchronised lyric/text transcription"},
    {frame_id("WCOM"), "Commercial information"},
    {frame_id("WCOP"), "Copyright/Legal information"},
    {frame_id("WOAF"), "Official audio file webpage"},
    {frame_id("WOAR"), "Official artist/performer webpage"},
    {frame_id("WOAS"), "Official audio source webpage"},
    {frame_id("WORS"), "Official Internet radio station homepage"},
    {frame_id("WPAY"), "Payment"},
    {frame_id("WPUB"), "Publishers official webpage"},
}};
static_assert(sorted_by_id(descriptions), "descriptions must stay sorted by identifier");

// ID3v1 genres, indexed by the genre byte.
constexpr std::array<const char *, 126> genres{{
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
}};

}  // namespace
}  // namespace zorid3

using namespace zorid3;

extern "C" {

ZORID3_API const char *zorid3_field_description(uint32_t id) {
    const Description *row = find_row(descriptions, id);
    return row != nullptr ? row->text : nullptr;
}

ZORID3_API const char *zorid3_genre_description(unsigned int genre) {
    return genre < genres.size() ? genres[genre] : nullptr;
}

ZORID3_API int zorid3_tags_join(zorid3_tag *, const zorid3_tag *) { return -1; }

}  // extern "C"
