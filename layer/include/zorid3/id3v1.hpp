// zorid3/id3v1.hpp: the ID3v1 block at the end of a file, read by the layer.
//
// The library's record of the block (read_tags' file_tags::id3v1) keeps a
// genre number up to 125 and no name beyond; this reader gives the block
// as stored, its genre byte named from the one table of 192 (tables.hpp),
// and says whether it is ID3v1.1.  The layout is tables.hpp's.
// Part of the header-only C++ layer of zorid3tag (zorid3tag.hpp includes every
// header of this folder).
#ifndef ZORID3_ID3V1_HPP
#define ZORID3_ID3V1_HPP

#include "bytes.hpp"
#include "findings.hpp"
#include "zorid3/tables.hpp"
#include "text.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace zorid3 {

// Whether the bytes are an ID3v1 block: 128 of them (more are not looked
// at) that start with "TAG".
constexpr bool is_id3v1(byte_view block) noexcept {
    return block.size() >= tables::id3v1::size && block[0] == 'T' && block[1] == 'A' && block[2] == 'G';
}

// Whether the block is ID3v1.1: the comment's last two bytes hold a track
// number (a zero byte, then a number other than 0).
constexpr bool is_id3v1_1(byte_view block) noexcept {
    return is_id3v1(block) && block[tables::id3v1::track_marker] == 0 && block[tables::id3v1::track] != 0;
}

// One ID3v1 block: views into the caller's 128 bytes, valid while they are.
struct id3v1_block {
    struct field {
        frame_id id;      // the frame the field stands for: TIT2, TPE1, TALB, TDRC (the year), COMM
        byte_view bytes;  // as stored, its whole width (the comment's 28 bytes in ID3v1.1)
        // The text as readers take it: up to the first zero byte, trailing
        // spaces trimmed; ISO-8859-1 unless the caller knows the code page.
        constexpr byte_view text() const noexcept { return id3v1_text(bytes); }
    };
    std::array<field, tables::id3v1::texts.size()> fields{};  // in the block's order
    bool v1_1 = false;    // is_id3v1_1
    finding_set findings; // v1_text_utf8: the text is UTF-8, which ISO-8859-1 misreads (a writer's habit)
    unsigned track = 0;   // the ID3v1.1 track number, 0 for none
    unsigned genre = 0;   // the genre byte as stored (255: none)

    // The genre's name from the table of 192, null for a byte above 191.
    constexpr const char *genre_name() const noexcept {
        return genre < tables::genres.size() ? tables::genres[genre] : nullptr;
    }
    constexpr const field &title() const noexcept { return fields[0]; }
    constexpr const field &year() const noexcept { return fields[tables::id3v1::year]; }
    constexpr const field &comment() const noexcept { return fields[tables::id3v1::comment]; }
};

namespace detail {

// Whether an ID3v1 field's text is UTF-8: 1 with a sequence beyond ASCII, 0
// for ASCII alone, -1 when it is not UTF-8.  A field that fills its width
// (`full`) may end inside a sequence, where its writer cut it.
constexpr int id3v1_utf8(byte_view text, bool full) noexcept {
    int wide = 0;
    for (size_t i = 0; i < text.size();) {
        if (const size_t n = utf8_sequence(text, i)) {
            wide |= n > 1 ? 1 : 0;
            i += n;
            continue;
        }
        // What is left must be the start of a sequence that the width cut.
        const utf8_lead lead = utf8_lead_of(text[i]);
        const size_t rest = text.size() - i - 1;
        if (!full || lead.follow == 0 || rest >= lead.follow) return -1;
        if (rest >= 1 && (text[i + 1] < lead.lo || text[i + 1] > lead.hi)) return -1;
        for (size_t k = 2; k <= rest; ++k) {
            if (text[i + k] < 0x80 || text[i + k] > 0xBF) return -1;
        }
        return 1;
    }
    return wide;
}

}  // namespace detail

// The ID3v1 block in `block` (a file's last 128 bytes: file_tags::id3v1_block
// when id3v1_read); nullopt when is_id3v1 says they are none.
constexpr std::optional<id3v1_block> read_id3v1(byte_view block) noexcept {
    if (!is_id3v1(block)) return std::nullopt;
    id3v1_block out;
    out.v1_1 = is_id3v1_1(block);
    for (size_t i = 0; i < out.fields.size(); ++i) {
        const tables::id3v1::field &f = tables::id3v1::texts[i];
        const size_t width = out.v1_1 && i == tables::id3v1::comment ? tables::id3v1::v11_comment_width : f.width;
        out.fields[i] = {frame_id(f.id), block.subview(f.offset, width)};
    }
    if (out.v1_1) out.track = block[tables::id3v1::track];
    out.genre = block[tables::id3v1::genre];
    // Text that is all UTF-8, some of it beyond ASCII, was most likely
    // written as UTF-8: ISO-8859-1 shows "Façade" as "FaÃ§ade".
    int utf8 = 0;
    for (const id3v1_block::field &f : out.fields) {
        const byte_view text = f.text();
        const int u = detail::id3v1_utf8(text, text.size() == f.bytes.size());
        if (u < 0) return out;
        utf8 |= u;
    }
    if (utf8 > 0) out.findings.add(finding::v1_text_utf8);
    return out;
}

}  // namespace zorid3

#endif  // ZORID3_ID3V1_HPP
