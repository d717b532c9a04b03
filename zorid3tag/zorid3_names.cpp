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

// ID3v1 genres, indexed by the genre byte: the first names of the genre table
// shared with the C++ layer (zorid3/tables.hpp), which goes on past them.
// Only those names are built into the library.
constexpr auto genres = [] {
    std::array<const char *, tables::id3v1_genres> names{};
    for (size_t i = 0; i < names.size(); ++i) names[i] = tables::genres[i];
    return names;
}();
static_assert(genres.size() == 126, "ID3v1 names 126 genres");

}  // namespace
}  // namespace zorid3

using namespace zorid3;

extern "C" {

ZORID3_API const char *zorid3_field_description(uint32_t id) {
    const Description *row = find_by_id(descriptions, id);
    return row != nullptr ? row->text : nullptr;
}

ZORID3_API const char *zorid3_genre_description(unsigned int genre) {
    return genre < genres.size() ? genres[genre] : nullptr;
}

ZORID3_API int zorid3_tags_join(zorid3_tag *, const zorid3_tag *) { return -1; }

}  // extern "C"
