// ID3v2.0 to ID3v2.4: the tag header, the frame walk, the ID3v2.2 identifier
// conversion and the text and picture decoders.
#include "zorid3_private.h"

extern "C" {
ZORID3_API extern const uint32_t id3v2_header_size = 10;
ZORID3_API extern const uint32_t id3v2_extheader_size = 4;
}

namespace zorid3 {
namespace {

constexpr uint32_t v2_0 = 0x00020000;
constexpr uint32_t v2_1 = 0x00020100;
constexpr uint32_t v2_2 = 0x00020200;
constexpr uint32_t v2_3 = 0x00020300;
constexpr uint32_t v2_4 = 0x00020400;

constexpr uint32_t header_flag_footer = 0x10;
constexpr int32_t footer_size = 10;

// ID3v2.4 format flags: compression, encryption, unsynchronisation.  A frame
// carrying any of them is passed over whole.
constexpr uint32_t frame_flags_opaque = 0x000E;

constexpr uint32_t frame_size_max = 524288;

// ---- ID3v2.2 identifiers ------------------------------------------------------

struct V22Row {
    uint32_t id;  // three characters, low 24 bits
    uint32_t to;  // the ID3v2.3 identifier of the same frame
};

constexpr std::array<V22Row, 62> v22_ids{{
    {frame_id("BUF"), frame_id("RBUF")},
    {frame_id("CNT"), frame_id("PCNT")},
    {frame_id("COM"), frame_id("COMM")},
    {frame_id("CRA"), frame_id("AENC")},
    {frame_id("EQU"), frame_id("EQUA")},
    {frame_id("ETC"), frame_id("ETCO")},
    {frame_id("GEO"), frame_id("GEOB")},
    {frame_id("IPL"), frame_id("IPLS")},
    {frame_id("LNK"), frame_id("LINK")},
    {frame_id("MCI"), frame_id("MCDI")},
    {frame_id("MLL"), frame_id("MLLT")},
    {frame_id("PIC"), frame_id("APIC")},
    {frame_id("POP"), frame_id("POPM")},
    {frame_id("REV"), frame_id("RVRB")},
    {frame_id("RVA"), frame_id("RVAD")},
    {frame_id("SLT"), frame_id("SYLT")},
    {frame_id("STC"), frame_id("SYTC")},
    {frame_id("TAL"), frame_id("TALB")},
    {frame_id("TBP"), frame_id("TBPM")},
    {frame_id("TCM"), frame_id("TCOM")},
    {frame_id("TCO"), frame_id("TCON")},
    {frame_id("TCR"), frame_id("TCOP")},
    {frame_id("TDA"), frame_id("TDAT")},
    {frame_id("TDY"), frame_id("TDLY")},
    {frame_id("TEN"), frame_id("TENC")},
    {frame_id("TFT"), frame_id("TFLT")},
    {frame_id("TIM"), frame_id("TIME")},
    {frame_id("TKE"), frame_id("TKEY")},
    {frame_id("TLA"), frame_id("TLAN")},
    {frame_id("TLE"), frame_id("TLEN")},
    {frame_id("TMT"), frame_id("TMED")},
    {frame_id("TOA"), frame_id("TOPE")},
    {frame_id("TOF"), frame_id("TOFN")},
    {frame_id("TOL"), frame_id("TOLY")},
    {frame_id("TOR"), frame_id("TORY")},
    {frame_id("TOT"), frame_id("TOAL")},
    {frame_id("TP1"), frame_id("TPE1")},
    {frame_id("TP2"), frame_id("TPE2")},
    {frame_id("TP3"), frame_id("TPE3")},
    {frame_id("TP4"), frame_id("TPE4")},
    {frame_id("TPA"), frame_id("TPOS")},
    {frame_id("TPB"), frame_id("TPUB")},
    {frame_id("TRC"), frame_id("TSRC")},
    {frame_id("TRD"), frame_id("TRDA")},
    {frame_id("TRK"), frame_id("TRCK")},
    {frame_id("TSI"), frame_id("TSIZ")},
    {frame_id("TSS"), frame_id("TSSE")},
    {frame_id("TT1"), frame_id("TIT1")},
    {frame_id("TT2"), frame_id("TIT2")},
    {frame_id("TT3"), frame_id("TIT3")},
    {frame_id("TXT"), frame_id("TEXT")},
    {frame_id("TXX"), frame_id("TXXX")},
    {frame_id("TYE"), frame_id("TYER")},
    {frame_id("UFI"), frame_id("UFID")},
    {frame_id("ULT"), frame_id("USLT")},
    {frame_id("WAF"), frame_id("WOAF")},
    {frame_id("WAR"), frame_id("WOAR")},
    {frame_id("WAS"), frame_id("WOAS")},
    {frame_id("WCM"), frame_id("WCOM")},
    {frame_id("WCP"), frame_id("WCOP")},
    {frame_id("WPB"), frame_id("WPUB")},
    {frame_id("WXX"), frame_id("WXXX")},
}};
static_assert(sorted_by_id(v22_ids), "the ID3v2.2 table must stay sorted");

// The four-character identifier of an ID3v2.2 frame, or the argument itself
// when the frame has no counterpart (CRM, for one).
constexpr uint32_t id3_v22_frame_id(uint32_t id3) {
    const V22Row *row = find_row(v22_ids, id3);
    return row != nullptr ? row->to : id3;
}

static_assert(id3_v22_frame_id(frame_id("TT2")) == frame_id("TIT2"));
static_assert(id3_v22_frame_id(frame_id("PIC")) == frame_id("APIC"));
static_assert(id3_v22_frame_id(frame_id("CRM")) == frame_id("CRM"));

// ---- Which frames are decoded ---------------------------------------------------

enum class Decoder : uint8_t { none, text, picture };

struct DecoderRow {
    uint32_t id;
    Decoder decoder;
};

constexpr std::array<uint32_t, 34> text_ids{
    frame_id("TALB"),
    frame_id("TBPM"),
    frame_id("TCOM"),
    frame_id("TCON"),
    frame_id("TDAT"),
    frame_id("TDRC"),
    frame_id("TENC"),
    frame_id("TEXT"),
    frame_id("TIPL"),
    frame_id("TIT1"),
    frame_id("TIT2"),
    frame_id("TIT3"),
    frame_id("TLEN"),
    frame_id("TMCL"),
    frame_id("TMOO"),
    frame_id("TOAL"),
    frame_id("TOLY"),
    frame_id("TOPE"),
    frame_id("TORY"),
    frame_id("TPE1"),
    frame_id("TPE2"),
    frame_id("TPE3"),
    frame_id("TPE4"),
    frame_id("TPOS"),
    frame_id("TPRO"),
    frame_id("TPUB"),
    frame_id("TRCK"),
    frame_id("TRDA"),
    frame_id("TRSN"),
    frame_id("TRSO"),
    frame_id("TSRC"),
    frame_id("TSST"),
    frame_id("TXXX"),
    frame_id("TYER"),
};

// The text identifiers and APIC in one sorted table.
constexpr std::array<DecoderRow, text_ids.size() + 1> decoders = [] {
    std::array<DecoderRow, text_ids.size() + 1> rows{};
    size_t n = 0;
    for (uint32_t id : text_ids) rows[n++] = {id, Decoder::text};
    rows[n++] = {frame_id("APIC"), Decoder::picture};
    std::sort(rows.begin(), rows.end(),
              [](const DecoderRow &a, const DecoderRow &b) { return a.id < b.id; });
    return rows;
}();
static_assert(sorted_by_id(decoders), "frame identifiers must be distinct");

// Asked once for every frame walked: a direct table rather than a search.
constexpr auto decoder_slots = direct_table<7>(decoders);
static_assert(decoder_slots.ok, "the decoded identifiers need a larger direct table");

constexpr Decoder decoder_for(uint32_t id) {
    const DecoderRow *row = decoder_slots.find(id);
    return row != nullptr ? row->decoder : Decoder::none;
}

static_assert([] {
    for (const DecoderRow &r : decoders) {
        if (decoder_for(r.id) != r.decoder) return false;
    }
    return true;
}());

static_assert(decoder_for(frame_id("TIT2")) == Decoder::text);
static_assert(decoder_for(frame_id("APIC")) == Decoder::picture);
static_assert(decoder_for(frame_id("TCOP")) == Decoder::none);

// ---- Frame header -------------------------------------------------------------

constexpr bool id_char_ok(uint32_t c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Asked once for every frame header: one table lookup per character, all four
// combined before the one branch.
constexpr std::array<uint8_t, 256> id_chars = [] {
    std::array<uint8_t, 256> t{};
    for (uint32_t c = 0; c < t.size(); ++c) t[c] = id_char_ok(c) ? 1 : 0;
    return t;
}();

// Identifiers are upper-case letters and digits: zero padding and whatever
// follows the tag fail here and end the walk.
constexpr bool id3_check_frame_id(uint32_t version, uint32_t id) {
    switch (version) {
        case v2_3:
        case v2_4: break;
        case v2_0:
        case v2_1:
        case v2_2: id |= uint32_t('A') << 24; break;  // three characters: the top byte passes
        default: return false;
    }
    return (id_chars[id >> 24] & id_chars[(id >> 16) & 0xFF] & id_chars[(id >> 8) & 0xFF] &
            id_chars[id & 0xFF]) != 0;
}

static_assert(id3_check_frame_id(v2_3, frame_id("TIT2")));
static_assert(!id3_check_frame_id(v2_3, frame_id("tit2")));
static_assert(id3_check_frame_id(v2_2, frame_id("TT2")));
static_assert(!id3_check_frame_id(v2_2, 0));

bool filter_holds(const uint32_t *filter, uint32_t id) {
    for (; *filter != 0; ++filter) {
        if (*filter == id) return true;
    }
    return false;
}

// ---- Decoders -------------------------------------------------------------------

enum class Outcome : uint8_t { linked, declined, failed };

id3_field *new_field(uint32_t type, size_t payload) {
    auto *field = static_cast<id3_field *>(ZORID3_MALLOC(sizeof(id3_field) + payload));
    if (field != nullptr) {
        memset(field, 0, sizeof *field);
        field->type = type;
    }
    return field;
}

// A text frame: the encoding byte, then the text exactly as stored (TXXX's
// description and value together, ID3v2.4 value lists, byte order marks).
Outcome id3_parse_text_frame(zorid3_tag *tag, id3_frame *frame, bytes d) {
    id3_field *field = new_field(ID3_FIELD_STRING, d.size());
    if (field == nullptr) return Outcome::failed;
    field->string.data = reinterpret_cast<char *>(payload_of(field));
    field->string.encoding = d[0];
    if (field->string.encoding > ID3_ENC_UTF8) {
        id3_field_free(field);
        return Outcome::declined;
    }
    const bytes text = d.subspan(1);
    field->string.length = static_cast<uint32_t>(text.size());
    memcpy(field->string.data, text.data(), text.size());
    field->string.data[text.size()] = '\0';
    frame->fields = field;
    link_frame(tag, frame);
    return Outcome::linked;
}

// Offset of the first byte behind the zero-terminated text starting at
// `from`, or d.size() when there is no terminator.  UTF-16 text ends at a
// zero code unit, any other at a zero byte.
size_t behind_terminator(bytes d, size_t from, bool utf16) {
    if (utf16) {
        for (size_t k = from; k + 1 < d.size(); k += 2) {
            if (d[k] == 0 && d[k + 1] == 0) return k + 2;
        }
        return d.size();
    }
    for (size_t k = from; k < d.size(); ++k) {
        if (d[k] == 0) return k + 1;
    }
    return d.size();
}

// An attached picture: encoding, MIME type + 0, picture type, description
// + terminator, data.  ID3v2.2 PIC frames carry a three-letter image format
// in place of the MIME type.  Kept: the MIME type (or format) as a string,
// the picture type as a number, the data as a blob.
Outcome id3_parse_apic_frame(zorid3_tag *tag, id3_frame *frame, bytes d, bool v22) {
    const size_t n = d.size();
    size_t m = 0;  // bytes of MIME type / format
    size_t t = 0;  // offset of the picture type byte
    if (v22) {
        m = 3;
        t = 1 + m;
    } else {
        size_t i = 1;
        while (i < n && d[i] != 0) ++i;
        if (i >= n) return Outcome::declined;
        m = i - 1;
        t = i + 1;
    }
    const size_t desc = t + 1;
    if (desc >= n) return Outcome::declined;
    const bool utf16 = d[0] == ID3_ENC_UTF16 || d[0] == ID3_ENC_UTF16BE;
    const size_t j = behind_terminator(d, desc, utf16);
    if (j >= n) return Outcome::declined;
    const size_t p = n - j;

    id3_field *mime = new_field(ID3_FIELD_STRING, m + 1);
    id3_field *type = new_field(ID3_FIELD_UINT, 0);
    id3_field *blob = new_field(ID3_FIELD_BLOB, p);
    if (mime == nullptr || type == nullptr || blob == nullptr) {
        if (mime != nullptr) ZORID3_FREE(mime);
        if (type != nullptr) ZORID3_FREE(type);
        if (blob != nullptr) ZORID3_FREE(blob);
        return Outcome::declined;
    }

    mime->string.data = reinterpret_cast<char *>(payload_of(mime));
    mime->string.encoding = ID3_ENC_ISO8859;
    mime->string.length = static_cast<uint32_t>(m);
    memcpy(mime->string.data, d.subspan(1, m).data(), m);
    mime->string.data[m] = '\0';

    type->number.value = d[t];

    blob->blob.data = payload_of(blob);
    blob->blob.length = static_cast<uint32_t>(p);
    memcpy(blob->blob.data, d.subspan(j).data(), p);

    mime->next = type;
    type->next = blob;
    blob->next = nullptr;
    frame->fields = mime;
    link_frame(tag, frame);
    return Outcome::linked;
}

}  // namespace
}  // namespace zorid3

using namespace zorid3;

extern "C" {

ZORID3_API int id3_match_v2x(const unsigned char *buf, size_t buf_len) {
    ZORID3_ASSERT(buf != NULL);
    ZORID3_ASSERT(buf_len >= 10);
    const bytes b = view(buf, 10);
    return b[0] == 'I' && b[1] == 'D' && b[2] == '3' && b[3] != 0xFF && b[4] != 0xFF &&
           ((b[6] | b[7] | b[8] | b[9]) & 0x80) == 0;
}

ZORID3_API int id3_parse_v2x_header(const unsigned char *buf, size_t buf_len, zorid3_tag *tag) {
    ZORID3_ASSERT(tag != NULL);
    ZORID3_ASSERT(buf != NULL);
    ZORID3_ASSERT(buf_len >= id3v2_header_size+id3v2_extheader_size);
    const bytes b = view(buf, id3v2_header_size);
    tag->flags = b[5];
    tag->version = 0x00020000 | (uint32_t(b[3]) << 8) | b[4];
    const uint32_t size = synchsafe32(b, 6);
    switch (tag->version) {
        case v2_0:
        case v2_1:
        case v2_2:
        case v2_3:
        case v2_4: break;
        default: return 0;
    }
    tag->length = static_cast<int32_t>(id3v2_header_size + size);
    if (tag->flags & header_flag_footer) tag->length += footer_size;
    tag->header_size = id3v2_header_size;
    return static_cast<int>(id3v2_header_size);
}

ZORID3_API int id3_parse_v2x_body(const unsigned char *inbuf, size_t inbuf_len, zorid3_tag *tag,
                                  const uint32_t *filter) {
    ZORID3_ASSERT(inbuf != NULL);
    ZORID3_ASSERT(tag != NULL);
    const bytes in = view(inbuf, inbuf_len);
    // The walk stops when it reaches exactly the end of the frame area.
    const int64_t frame_area = int64_t(tag->length) - int64_t(tag->header_size);
    // The walk is made once for each frame header layout: with the version a
    // constant, its tests fold away in the loop.  ID3v2.0 and 2.1 frames are
    // laid out as ID3v2.2 ones; any other version gives -9 at the first frame
    // header (after the spare is allocated, as for every frame).
    const auto walk = [&](auto layout) -> int {
        constexpr uint32_t version = decltype(layout)::value;
        constexpr bool v22 = version == v2_2;
        size_t pos = 0;
        int err = 0;
        id3_frame *spare = nullptr;

        for (;;) {
            const size_t rest = in.size() - pos;
            if (rest <= 9) break;
            if (int64_t(pos) == frame_area) break;
            if (spare == nullptr) {
                spare = static_cast<id3_frame *>(ZORID3_MALLOC(sizeof(id3_frame)));
                if (spare == nullptr) return -12;
                // A spare that is not linked keeps these: no decoder sets them
                // before it links the frame.
                spare->next = nullptr;
                spare->fields = nullptr;
            }

            const bytes hdr = in.subspan(pos, 10);
            uint32_t id = 0;
            uint32_t size = 0;
            uint32_t flags = 0;
            size_t h = 0;
            if (version == v2_3 || version == v2_4) {
                id = be32(hdr, 0);
                if (!id3_check_frame_id(version, id)) break;
                size = version == v2_3 ? be32(hdr, 4) : synchsafe32(hdr, 4);
                flags = be16(hdr, 8);
                h = 10;
            } else if (v22) {
                id = be24(hdr, 0);
                if (!id3_check_frame_id(version, id)) break;
                id = id3_v22_frame_id(id);
                size = be24(hdr, 3);
                h = 6;
            } else {
                err = -9;
                break;
            }
            if (flags & frame_flags_opaque) {
                if (uint64_t(h) + size > rest) {
                    err = -9;
                    break;
                }
                pos += h + size;
                continue;
            }
            if (size > rest) break;  // counted from the frame header: no error
            pos += h;
            if (size == 0 || size > frame_size_max) {
                err = -34;
                break;
            }
            if (size > in.size() - pos) {
                err = -9;
                break;
            }
            const bytes data = in.subspan(pos, size);
            if (filter != nullptr && !filter_holds(filter, id)) {
                pos += size;
                continue;
            }
            // Only a frame that may be linked needs its header in the spare.
            spare->id = id;
            spare->size = size;
            spare->flags = flags;
            Outcome outcome = Outcome::declined;
            switch (decoder_for(id)) {
                case Decoder::text: outcome = id3_parse_text_frame(tag, spare, data); break;
                case Decoder::picture: outcome = id3_parse_apic_frame(tag, spare, data, v22); break;
                case Decoder::none: break;
            }
            if (outcome == Outcome::failed) {
                err = -9;
                break;
            }
            if (outcome == Outcome::linked) spare = nullptr;
            pos += size;
        }

        id3_frame_free(spare);
        return err != 0 ? err : static_cast<int>(pos);
    };
    switch (tag->version) {
        case v2_3: return walk(std::integral_constant<uint32_t, v2_3>{});
        case v2_4: return walk(std::integral_constant<uint32_t, v2_4>{});
        case v2_0:
        case v2_1:
        case v2_2: return walk(std::integral_constant<uint32_t, v2_2>{});
        default: return walk(std::integral_constant<uint32_t, 0>{});
    }
}

}  // extern "C"
