// zorid3/id3v1.hpp: the ID3v1 block at the end of a file, read by the layer.
//
// The library's record of the block (read_tags' file_tags::id3v1) keeps a
// genre number up to 125 and no name beyond; this reader gives the block
// as stored, its genre byte named from the one table of 192 (tables.hpp),
// and says whether it is ID3v1.1.  The layout is tables.hpp's.
// Part of the C++ layer of zorid3tag (zorid3tag.hpp includes every header of
// this folder); the reader is in the layer's library (src/file.cpp).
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
        byte_view text() const noexcept { return id3v1_text(bytes); }
    };
    std::array<field, tables::id3v1::texts.size()> fields{};  // in the block's order
    bool v1_1 = false;    // is_id3v1_1
    finding_set findings; // v1_text_utf8: the text is UTF-8, which ISO-8859-1 misreads (a writer's habit)
    unsigned track = 0;   // the ID3v1.1 track number, 0 for none
    unsigned genre = 0;   // the genre byte as stored (255: none)

    // The genre's name from the table of 192, null for a byte above 191.
    const char *genre_name() const noexcept;
    constexpr const field &title() const noexcept { return fields[0]; }
    constexpr const field &year() const noexcept { return fields[tables::id3v1::year]; }
    constexpr const field &comment() const noexcept { return fields[tables::id3v1::comment]; }
};

// The ID3v1 block in `block` (a file's last 128 bytes: file_tags::id3v1_block
// when id3v1_read); nullopt when is_id3v1 says they are none.
std::optional<id3v1_block> read_id3v1(byte_view block) noexcept;

}  // namespace zorid3

#endif  // ZORID3_ID3V1_HPP
