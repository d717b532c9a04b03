// zorid3/tables.hpp: the format as data, kept once for the library and the
// C++ layer: identifier packing and identifier characters, header sizes and
// flag masks, the checks and searches of sorted tables, the ID3v2.2
// identifiers and their ID3v2.3 counterparts, and the ID3v1 layout (the
// genre names are in genres.hpp).  Both readers' fast lookups are built
// from these at compile time.  Constant data
// and constexpr functions only; it compiles as C++17 and C++20, and the
// library's units include it as the layer's headers do.
#ifndef ZORID3_TABLES_HPP
#define ZORID3_TABLES_HPP

#include "config.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace zorid3 {
namespace tables {

// ---- Frame identifiers -------------------------------------------------------------

// `n` characters of `s` packed big-endian: four fill the word, the three of
// an ID3v2.2 identifier its low 24 bits.  Any other count packs to 0, which
// is no identifier.
constexpr uint32_t pack_id(const char *s, size_t n) noexcept {
    if (n != 3 && n != 4) return 0;
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i) v = v << 8 | uint32_t(uint8_t(s[i]));
    return v;
}

// id("TIT2"), id("TT2"): an identifier written in the source.
template <size_t N>
ZORID3_CONSTEVAL uint32_t id(const char (&s)[N]) noexcept {
    static_assert(N == 4 || N == 5, "identifiers have three or four characters");
    return pack_id(s, N - 1);
}

static_assert(id("TIT2") == 0x54495432u && id("TT2") == 0x545432u, "identifiers pack big-endian");
static_assert(pack_id("TIT2x", 5) == 0 && pack_id("TI", 2) == 0, "only three or four characters make an identifier");

// Identifier characters: A-Z and 0-9.
constexpr bool id_char(unsigned c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The same as a table, 1 for an identifier character: the readers test
// four characters with four loads and one branch.
constexpr std::array<uint8_t, 256> id_chars = [] {
    std::array<uint8_t, 256> t{};
    for (unsigned c = 0; c < 256; ++c) t[c] = id_char(c) ? 1 : 0;
    return t;
}();
static_assert(id_chars['A'] + id_chars['Z'] + id_chars['0'] + id_chars['9'] == 4 &&
                  id_chars['a'] + id_chars[0] + id_chars[' '] + id_chars['@'] + id_chars[0xC1] == 0,
              "identifiers are upper-case letters and digits");

// ---- Headers and their flags -----------------------------------------------------------

constexpr size_t tag_header_size = 10;    // "ID3", version, revision, flags, synchsafe size
constexpr size_t footer_size = 10;        // an ID3v2.4 footer, "3DI" and the header's other bytes
constexpr size_t v22_frame_header = 6;    // three characters, a 24-bit size
constexpr size_t frame_header = 10;       // ID3v2.3 and 2.4: four characters, a 32-bit size, two flag bytes

// The tag header's flags byte.
namespace tag_flag {
constexpr uint8_t unsynchronised = 0x80;
constexpr uint8_t extended = 0x40;        // ID3v2.3 and 2.4: an extended header follows
constexpr uint8_t v22_compressed = 0x40;  // ID3v2.2: the tag is compressed
constexpr uint8_t footer = 0x10;          // ID3v2.4: a footer ends the tag
}  // namespace tag_flag

// A frame header's two flag bytes, read big-endian.
namespace frame_flag {
constexpr uint16_t v23_compressed = 0x0080;   // a 4-byte decompressed size, then zlib data
constexpr uint16_t v23_encrypted = 0x0040;    // an encryption method byte
constexpr uint16_t v23_grouped = 0x0020;      // a group byte
constexpr uint16_t v24_grouped = 0x0040;      // a group byte
constexpr uint16_t v24_compressed = 0x0008;   // zlib data (behind a data length indicator)
constexpr uint16_t v24_encrypted = 0x0004;    // an encryption method byte
constexpr uint16_t v24_unsynchronised = 0x0002;
constexpr uint16_t v24_data_length = 0x0001;  // a 4-byte data length indicator
}  // namespace frame_flag

// Bytes the frame flags put in front of a frame's data.
constexpr size_t decompressed_size_bytes = 4;  // ID3v2.3 compressed
constexpr size_t data_length_bytes = 4;        // ID3v2.4 data length indicator
constexpr size_t method_bytes = 1;
constexpr size_t group_bytes = 1;

// ---- Sorted tables ---------------------------------------------------------------------

// Whether `rows` are sorted by key(row), each key above the one before.
template <class Row, size_t N, class Key>
constexpr bool sorted_by(const std::array<Row, N> &rows, Key key) noexcept {
    for (size_t i = 1; i < N; ++i) {
        if (!(key(rows[i - 1]) < key(rows[i]))) return false;
    }
    return true;
}

// The row whose key(row) is `want`, searched by halves; null for none.
template <class Row, size_t N, class Want, class Key>
constexpr const Row *find_sorted(const std::array<Row, N> &rows, const Want &want, Key key) noexcept {
    size_t lo = 0, hi = N;
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (key(rows[mid]) < want) lo = mid + 1;
        else hi = mid;
    }
    return lo < N && !(want < key(rows[lo])) ? &rows[lo] : nullptr;
}

// The same for rows keyed by an identifier in a member `id`.
struct by_id {
    template <class Row>
    constexpr uint32_t operator()(const Row &r) const noexcept {
        return uint32_t(r.id);
    }
};
template <class Row, size_t N>
constexpr bool sorted_by_id(const std::array<Row, N> &rows) noexcept {
    return sorted_by(rows, by_id());
}
template <class Row, size_t N>
constexpr const Row *find_by_id(const std::array<Row, N> &rows, uint32_t id) noexcept {
    return find_sorted(rows, id, by_id());
}

// ---- ID3v2.2 identifiers ---------------------------------------------------------------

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

static_assert(sorted_by_id(v22_ids) && sorted_by_id(v22_ids_more), "the ID3v2.2 rows stay sorted, for searches by halves");

// The ID3v2.3 identifier of an ID3v2.2 one from either table, 0 for none.
constexpr uint32_t v22_to_v23(uint32_t id3) noexcept {
    const v22_row *r = find_by_id(v22_ids, id3);
    if (r == nullptr) r = find_by_id(v22_ids_more, id3);
    return r != nullptr ? r->to : 0;
}
static_assert(v22_to_v23(id("TT2")) == id("TIT2") && v22_to_v23(id("BUF")) == id("RBUF") &&
                  v22_to_v23(id("WXX")) == id("WXXX") && v22_to_v23(id("TCP")) == id("TCMP") &&
                  v22_to_v23(id("TST")) == id("TSOT") && v22_to_v23(id("CRM")) == 0 && v22_to_v23(0) == 0,
              "both ID3v2.2 tables map, the encrypted meta frame has no counterpart");

// ---- ID3v1 ------------------------------------------------------------------------------

// The 128-byte block at the end of a file: "TAG", then fixed-width fields
// (offsets from the start of the block).
namespace id3v1 {
constexpr size_t size = 128;
constexpr size_t header = 3;  // "TAG"
struct field {
    uint32_t id;    // the frame the library reads it into
    size_t offset;
    size_t width;
};
constexpr std::array<field, 5> texts{{
    {id("TIT2"), 3, 30},
    {id("TPE1"), 33, 30},
    {id("TALB"), 63, 30},
    {id("TDRC"), 93, 4},   // the year
    {id("COMM"), 97, 30},  // 28 in ID3v1.1, whose last two bytes hold the track number
}};
constexpr size_t year = 3;                // the index of the year in `texts`
constexpr size_t comment = 4;             // and of the comment
constexpr size_t track_marker = 125;      // 0 when the next byte is an ID3v1.1 track number
constexpr size_t track = 126;
constexpr size_t genre = 127;
constexpr size_t v11_comment_width = track_marker - texts[comment].offset;
static_assert(texts[0].offset == header && texts[comment].offset + texts[comment].width == genre &&
                  texts[year].id == id("TDRC") && v11_comment_width == 28,
              "the fields fill the block behind its header, up to the genre byte");
}  // namespace id3v1

}  // namespace tables
}  // namespace zorid3

#endif  // ZORID3_TABLES_HPP
