// zorid3/descriptions.hpp: what each frame identifier stands for, in words
// ("Title/songname/content description"), for every identifier the C++
// layer's reader knows.  One table: the library's zorid3_field_description
// answers from the rows marked `library` (every ID3v2.4 frame but WXXX, as
// it always has), the layer's frame_description (kinds.hpp) from all of them.
// Constant data and one lookup; it compiles as C++17 and C++20, and the
// library's units include it as the layer's headers do.
#ifndef ZORID3_DESCRIPTIONS_HPP
#define ZORID3_DESCRIPTIONS_HPP

#include "tables.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace zorid3 {
namespace tables {

// Who answers with a row: the library and the layer, or the layer alone.
enum class described_by : uint8_t { library, layer };

// One row of the table. It is a plain aggregate, so the rows below fill it by position:
// identifier, words, who answers. Reordering the members means reordering the braces of all the
// rows with them.
struct description_row {
    // The first character sits in the highest byte used, so comparing the numbers compares the
    // identifiers character by character. "AENC" is 0x41454E43, while the three characters of
    // "CRM" give 0x0043524D with an empty top byte. Any three-character identifier is therefore
    // smaller than any four-character one, whatever its letters.
    uint32_t id;  // packed as tables::id packs it (an ID3v2.2 identifier in the low 24 bits)
    // Points at a string literal in each row, so it stays valid for the whole run and nobody frees
    // it. The words of a row marked library are also what the library answers with, so rewording
    // one changes both answers.
    const char *text;
    // Plays no part in the sort order or in the lookup: description_index finds rows of both
    // marks. Code that may answer from the library's rows alone has to test this member itself
    // after finding the row.
    described_by by;
};

// Sorted by identifier.  Beside the ID3v2.4 frames: WXXX, the frames of
// ID3v2.3 that ID3v2.4 dropped, the chapters, those that iTunes writes
// (compilation, grouping, movements, sort orders, podcasts), and CRM, the
// ID3v2.2 frame that has no later counterpart.
constexpr described_by library = described_by::library;
// Bare names for the two enumerators, since those of an enum class need their scope written out
// and "using enum" would need C++20, while this header also compiles as C++17. They keep the
// table's last column short.
constexpr described_by layer = described_by::layer;
// A new row goes in at its sorted place, and the 107 goes up with it. Digits sort before letters,
// hence EQU2 before EQUA and TSO2 before TSOA, and CRM leads because its packed value is the
// smallest. With more rows than the size says, the array does not compile. With fewer, the tail
// would be filled with zeroed rows: identifier 0, null text and the mark library, which is the
// enumerator of value 0. The checks below stop that, as such a row breaks the order and raises the
// library's count.
constexpr std::array<description_row, 107> descriptions{{
    {id("CRM"), "Encrypted meta frame",                              layer},
    {id("AENC"), "Audio encryption",                                 library},
    {id("APIC"), "Attached picture",                                 library},
    {id("ASPI"), "Audio seek point index",                           library},
    {id("CHAP"), "Chapter",                                          layer},
    {id("COMM"), "Comments",                                         library},
    {id("COMR"), "Commercial frame",                                 library},
    {id("CTOC"), "Table of contents",                                layer},
    {id("ENCR"), "Encryption method registration",                   library},
    {id("EQU2"), "Equalisation (2)",                                 library},
    {id("EQUA"), "Equalization",                                     layer},
    {id("ETCO"), "Event timing codes",                               library},
    {id("GEOB"), "General encapsulated object",                      library},
    {id("GRID"), "Group identification registration",                library},
    {id("GRP1"), "Grouping",                                         layer},
    {id("IPLS"), "Involved people list",                             layer},
    {id("LINK"), "Linked information",                               library},
    {id("MCDI"), "Music CD identifier",                              library},
    {id("MLLT"), "MPEG location lookup table",                       library},
    {id("MVIN"), "Movement number/count",                            layer},
    {id("MVNM"), "Movement name",                                    layer},
    {id("OWNE"), "Ownership frame",                                  library},
    {id("PCNT"), "Play counter",                                     library},
    {id("PCST"), "Podcast flag",                                     layer},
    {id("POPM"), "Popularimeter",                                    library},
    {id("POSS"), "Position synchronisation frame",                   library},
    {id("PRIV"), "Private frame",                                    library},
    {id("RBUF"), "Recommended buffer size",                          library},
    {id("RVA2"), "Relative volume adjustment (2)",                   library},
    {id("RVAD"), "Relative volume adjustment",                       layer},
    {id("RVRB"), "Reverb",                                           library},
    {id("SEEK"), "Seek frame",                                       library},
    {id("SIGN"), "Signature frame",                                  library},
    {id("SYLT"), "Synchronised lyric/text",                          library},
    {id("SYTC"), "Synchronised tempo codes",                         library},
    {id("TALB"), "Album/Movie/Show title",                           library},
    {id("TBPM"), "BPM (beats per minute)",                           library},
    {id("TCAT"), "Podcast category",                                 layer},
    {id("TCMP"), "Part of a compilation",                            layer},
    {id("TCOM"), "Composer",                                         library},
    {id("TCON"), "Content type",                                     library},
    {id("TCOP"), "Copyright message",                                library},
    {id("TDAT"), "Date",                                             layer},
    {id("TDEN"), "Encoding time",                                    library},
    {id("TDES"), "Podcast description",                              layer},
    {id("TDLY"), "Playlist delay",                                   library},
    {id("TDOR"), "Original release time",                            library},
    {id("TDRC"), "Recording time",                                   library},
    {id("TDRL"), "Release time",                                     library},
    {id("TDTG"), "Tagging time",                                     library},
    {id("TENC"), "Encoded by",                                       library},
    {id("TEXT"), "Lyricist/Text writer",                             library},
    {id("TFLT"), "File type",                                        library},
    {id("TGID"), "Podcast identifier",                               layer},
    {id("TIME"), "Time",                                             layer},
    {id("TIPL"), "Involved people list",                             library},
    {id("TIT1"), "Content group description",                        library},
    {id("TIT2"), "Title/songname/content description",               library},
    {id("TIT3"), "Subtitle/Description refinement",                  library},
    {id("TKEY"), "Initial key",                                      library},
    {id("TKWD"), "Podcast keywords",                                 layer},
    {id("TLAN"), "Language(s)",                                      library},
    {id("TLEN"), "Length",                                           library},
    {id("TMCL"), "Musician credits list",                            library},
    {id("TMED"), "Media type",                                       library},
    {id("TMOO"), "Mood",                                             library},
    {id("TOAL"), "Original album/movie/show title",                  library},
    {id("TOFN"), "Original filename",                                library},
    {id("TOLY"), "Original lyricist(s)/text writer(s)",              library},
    {id("TOPE"), "Original artist(s)/performer(s)",                  library},
    {id("TORY"), "Original release year",                            layer},
    {id("TOWN"), "File owner/licensee",                              library},
    {id("TPE1"), "Lead performer(s)/Soloist(s)",                     library},
    {id("TPE2"), "Band/orchestra/accompaniment",                     library},
    {id("TPE3"), "Conductor/performer refinement",                   library},
    {id("TPE4"), "Interpreted, remixed, or otherwise modified by",   library},
    {id("TPOS"), "Part of a set",                                    library},
    {id("TPRO"), "Produced notice",                                  library},
    {id("TPUB"), "Publisher",                                        library},
    {id("TRCK"), "Track number/Position in set",                     library},
    {id("TRDA"), "Recording dates",                                  layer},
    {id("TRSN"), "Internet radio station name",                      library},
    {id("TRSO"), "Internet radio station owner",                     library},
    {id("TSIZ"), "Size",                                             layer},
    {id("TSO2"), "Album artist sort order",                          layer},
    {id("TSOA"), "Album sort order",                                 library},
    {id("TSOC"), "Composer sort order",                              layer},
    {id("TSOP"), "Performer sort order",                             library},
    {id("TSOT"), "Title sort order",                                 library},
    {id("TSRC"), "ISRC (international standard recording code)",     library},
    {id("TSSE"), "Software/Hardware and settings used for encoding", library},
    {id("TSST"), "Set subtitle",                                     library},
    {id("TXXX"), "User defined text information frame",              library},
    {id("TYER"), "Year",                                             layer},
    {id("UFID"), "Unique file identifier",                           library},
    {id("USER"), "Terms of use",                                     library},
    {id("USLT"), "Unsynchronised lyric/text transcription",          library},
    {id("WCOM"), "Commercial information",                           library},
    {id("WCOP"), "Copyright/Legal information",                      library},
    {id("WFED"), "Podcast feed",                                     layer},
    {id("WOAF"), "Official audio file webpage",                      library},
    {id("WOAR"), "Official artist/performer webpage",                library},
    {id("WOAS"), "Official audio source webpage",                    library},
    {id("WORS"), "Official Internet radio station homepage",         library},
    {id("WPAY"), "Payment",                                          library},
    {id("WPUB"), "Publishers official webpage",                      library},
    {id("WXXX"), "User defined URL link frame",                      layer},
}};

// A row out of place would not look wrong at run time; a search by halves could step past it and
// report a known identifier as having no description. Checking the order while compiling turns
// that slip into a build error.
static_assert(sorted_by_id(descriptions), "the descriptions stay sorted, for searches by halves");

// Counts by walking the whole table, which costs nothing at run time where it is used in a
// static_assert, as below. The loop and the local variable are allowed in a constexpr function
// from C++14 on.
constexpr size_t rows_described_by(described_by by) noexcept {
    size_t n = 0;
    // The conditional is evaluated before the +=, so each row adds 1 or 0. Over the 107 rows this
    // gives 82 for library and 25 for layer.
    for (const description_row &r : descriptions) n += r.by == by ? 1 : 0;
    return n;
}
// Guards the library's answers against a change made for the layer's sake. Marking a new row
// library, or turning WXXX from layer to library, makes the count 83 and stops the build; a row
// meant for the C++ layer alone is marked layer and leaves it at 82.
static_assert(rows_described_by(described_by::library) == 82, "the library describes the 82 frames it always has");

// The index of an identifier's row, descriptions.size() for none.
constexpr size_t description_index(uint32_t id) noexcept {
    // The parameter hides the function tables::id inside this body, so id("...") cannot be called
    // here. The caller passes an identifier that is already packed.
    const description_row *row = find_by_id(descriptions, id);
    // The search gives a pointer into the table or null. Subtracting the table's start turns the
    // pointer into an index, so AENC, the second row, gives 1. A miss gives 107, one past the last
    // valid index, so callers must compare the result with descriptions.size() before using it as
    // a subscript.
    return row != nullptr ? size_t(row - descriptions.data()) : descriptions.size();
}
// The cases cover both ends of the table and misses around them: CRM at 0, AENC at 1, WXXX at 106,
// then 0 below the first row and 0xFFFFFFFF above the last. TT2 is a miss that falls between two
// rows, as 0x00545432 lies after CRM and before AENC. It also shows that an ID3v2.2 identifier is
// not mapped to its later form here, so a caller has to look up TIT2 instead. A row added before
// AENC or after WXXX changes these positions, and this check with them.
static_assert(description_index(id("AENC")) == 1 && description_index(id("WXXX")) == descriptions.size() - 1 &&
                  description_index(id("CRM")) == 0 && description_index(id("TT2")) == descriptions.size() &&
                  description_index(0) == descriptions.size() && description_index(0xFFFFFFFFu) == descriptions.size(),
              "the lookup finds the rows, the ID3v2.2 one among them, and nothing else");

}  // namespace tables
}  // namespace zorid3

#endif  // ZORID3_DESCRIPTIONS_HPP
