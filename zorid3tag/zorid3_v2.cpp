// ID3v2.0 to ID3v2.4: the tag header, the frame walk, the ID3v2.2 identifier
// conversion and the text and picture decoders.
#include "zorid3_private.h"

#include <utility>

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

constexpr int32_t footer_size = int32_t(tables::footer_size);

// ID3v2.4 format flags: compression, encryption, unsynchronisation.  A frame
// carrying any of them is passed over whole.
constexpr uint32_t frame_flags_opaque = tables::frame_flag::v24_compressed | tables::frame_flag::v24_encrypted |
                                        tables::frame_flag::v24_unsynchronised;
static_assert(frame_flags_opaque <= 0xFF, "the format flags lie in the second flags byte");

constexpr uint32_t frame_size_max = 524288;

// ---- ID3v2.2 identifiers ------------------------------------------------------

// The rows are shared with the C++ layer (zorid3/tables.hpp).
using V22Row = tables::v22_row;
constexpr const std::array<V22Row, 62> &v22_ids = tables::v22_ids;

// Asked once for every ID3v2.2 frame walked: a direct table rather than a
// search of the sorted rows.
constexpr auto v22_slots = direct_table<8>(v22_ids);
static_assert(v22_slots.ok, "the ID3v2.2 identifiers need a larger direct table");

// The four-character identifier of an ID3v2.2 frame, or the argument itself
// when the frame has no counterpart (CRM, for one).
constexpr uint32_t id3_v22_frame_id(uint32_t id3) {
    const V22Row *row = v22_slots.find(id3);
    return row != nullptr ? row->to : id3;
}

// The direct table answers as the sorted rows do, for every row and for
// identifiers between and around them.
static_assert([] {
    for (const V22Row &r : v22_ids) {
        if (id3_v22_frame_id(r.id) != r.to) return false;
        for (uint32_t near : {r.id - 1, r.id + 1, r.id ^ 0x0100u, r.id ^ 0x010000u}) {
            const V22Row *row = find_by_id(v22_ids, near);
            if (id3_v22_frame_id(near) != (row != nullptr ? row->to : near)) return false;
        }
    }
    return true;
}());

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

// Asked once for every frame header: one table lookup per character, all four
// combined before the one branch.
using tables::id_chars;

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

// The same test on the first N bytes of a frame header, byte by byte, as the
// walk makes it.
template <size_t N>
constexpr bool id_chars_ok(bytes hdr) {
    // Written out rather than a loop, which -O2 keeps as one.
    return [hdr]<size_t... I>(std::index_sequence<I...>) {
        return (id_chars[hdr[I]] & ...) != 0;
    }(std::make_index_sequence<N>{});
}

static_assert([] {
    constexpr std::array<uint8_t, 4> samples[] = {{'T', 'I', 'T', '2'}, {'T', 'i', 'T', '2'}, {'T', 'T', '2', 0},
                                                  {0, 0, 0, 0}, {'A', 'Z', '0', '9'}, {'@', 'Z', '0', '9'}};
    for (const auto &b : samples) {
        const uint32_t id = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
        if (id_chars_ok<4>(bytes(b)) != id3_check_frame_id(v2_3, id)) return false;
        if (id_chars_ok<3>(bytes(b)) != id3_check_frame_id(v2_2, id >> 8)) return false;
    }
    return true;
}());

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

// ---- The frame walk ----------------------------------------------------------------

// What one frame header leads to.
enum class Step : uint8_t {
    on,      // passed over or declined: the spare is still free
    linked,  // the spare now holds a frame of the tag
    stop,    // the walk ends here (err says whether with an error)
};

// The frame at `pos` (at least 10 bytes remain): its header tests in their
// fixed order, then the filter and the decoder.
template <uint32_t version, bool filtered>
Step step(bytes in, size_t &pos, zorid3_tag *tag, id3_frame *spare, const uint32_t *filter, int &err) {
    constexpr bool v22 = version == v2_2;
    constexpr size_t h = v22 ? 6 : 10;  // frame header bytes
    const size_t rest = in.size() - pos;
    const bytes hdr = in.subspan(pos, 10);
    uint32_t id = 0;
    uint32_t size = 0;
    if constexpr (v22) {
        if (!id_chars_ok<3>(hdr)) return Step::stop;
        id = id3_v22_frame_id(be24(hdr, 0));
        size = be24(hdr, 3);
    } else {
        if (!id_chars_ok<4>(hdr)) return Step::stop;
        id = be32(hdr, 0);
        size = version == v2_3 ? be32(hdr, 4) : synchsafe32(hdr, 4);
        if (hdr[9] & frame_flags_opaque) [[unlikely]] {  // the format flags byte
            if (uint64_t(h) + size > rest) {
                err = -9;
                return Step::stop;
            }
            pos += h + size;
            return Step::on;
        }
    }
    // The three size tests in one branch on the path of a good frame; off it,
    // the outcome of the first that fails, in their order.
    if (size - 1 >= frame_size_max || size > rest - h) [[unlikely]] {
        if (size > rest) return Step::stop;  // counted from the frame header: no error
        err = size == 0 || size > frame_size_max ? -34 : -9;
        return Step::stop;
    }
    pos += h;
    if constexpr (filtered) {
        if (!filter_holds(filter, id)) {
            pos += size;
            return Step::on;
        }
    }
    const Decoder decoder = decoder_for(id);
    if (decoder == Decoder::none) {
        pos += size;
        return Step::on;
    }
    // Only a frame that may be linked needs its header in the spare.
    spare->id = id;
    spare->size = size;
    spare->flags = v22 ? 0 : be16(hdr, 8);
    const bytes data = in.subspan(pos, size);
    const Outcome outcome = decoder == Decoder::text ? id3_parse_text_frame(tag, spare, data)
                                                     : id3_parse_apic_frame(tag, spare, data, v22);
    if (outcome == Outcome::failed) {
        err = -9;
        return Step::stop;
    }
    pos += size;
    return outcome == Outcome::linked ? Step::linked : Step::on;
}

// Made once for each frame header layout, and with and without a filter: with
// the version a constant, its tests fold away in the loop.  Any other version
// gives -9 at the first frame header (after the spare is allocated, as for
// every frame).
template <uint32_t version, bool filtered>
int walk(bytes in, zorid3_tag *tag, const uint32_t *filter, int64_t frame_area) {
    constexpr bool known = version == v2_2 || version == v2_3 || version == v2_4;
    // Fewer than 10 bytes left, or exactly the end of the frame area.
    const auto at_end = [&](size_t pos) { return in.size() - pos <= 9 || int64_t(pos) == frame_area; };
    size_t pos = 0;
    int err = 0;
    id3_frame *spare = nullptr;

    // One spare frame record at a time, obtained at a frame header and kept
    // over the frames that are not linked.
    while (!at_end(pos)) {
        spare = static_cast<id3_frame *>(ZORID3_MALLOC(sizeof(id3_frame)));
        if (spare == nullptr) return -12;
        // A spare that is not linked keeps these: no decoder sets them
        // before it links the frame.
        spare->next = nullptr;
        spare->fields = nullptr;
        if constexpr (!known) {
            err = -9;
            break;
        } else {
            Step s = Step::on;
            do {
                s = step<version, filtered>(in, pos, tag, spare, filter, err);
            } while (s == Step::on && !at_end(pos));
            if (s != Step::linked) break;
            spare = nullptr;
        }
    }

    release_frame(spare, ZORID3_UNIT, __LINE__);
    return err != 0 ? err : static_cast<int>(pos);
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
    if (tag->flags & tables::tag_flag::footer) tag->length += footer_size;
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
    // ID3v2.0 and 2.1 frames are laid out as ID3v2.2 ones.
    switch (tag->version) {
        case v2_3: return filter != nullptr ? walk<v2_3, true>(in, tag, filter, frame_area)
                                            : walk<v2_3, false>(in, tag, filter, frame_area);
        case v2_4: return filter != nullptr ? walk<v2_4, true>(in, tag, filter, frame_area)
                                            : walk<v2_4, false>(in, tag, filter, frame_area);
        case v2_0:
        case v2_1:
        case v2_2: return filter != nullptr ? walk<v2_2, true>(in, tag, filter, frame_area)
                                            : walk<v2_2, false>(in, tag, filter, frame_area);
        default: return walk<0, false>(in, tag, filter, frame_area);
    }
}

}  // extern "C"
