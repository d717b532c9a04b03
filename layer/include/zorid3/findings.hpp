// zorid3/findings.hpp: what a reader met and how it dealt with it.
//
// A finding is a short fixed phrase attached to the frame, tag or audio
// stream it concerns: a damage that was recovered from, a limit that was
// applied, a header that was not trusted.  The phrases are part of the
// output (the JSON "findings" arrays of zorid3-dump): they never change
// once released, and a new one goes at the end of its group.
// Part of the C++ layer of zorid3tag (zorid3tag.hpp includes every header of
// this folder).
#ifndef ZORID3_FINDINGS_HPP
#define ZORID3_FINDINGS_HPP

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zorid3 {

enum class finding : uint8_t {
    // Frames.
    over_budget,          // its inflated size would pass the file's inflation budget: kept as stored
    frame_cut_short,      // the end of the bytes cuts it: damaged, no value taken from it
    stream_unterminated,  // its zlib stream stops at the announced length, with no final block
    no_language,          // COMM or USLT written without its three language bytes
    not_inflated,         // compressed, and decoded with no inflater (built without zlib): kept as stored
    over_cap,             // the properties: its inflated size passes the per-frame cap, so no value is given
    // Tags.
    tag_cut_short,        // the end of the file comes before the tag's end
    tag_compressed,       // an ID3v2.2 tag with the compression flag: no frame can be read
    tag_unknown_version,  // a major version above 4: its layout is unknown, no frame is read
    tag_header_damaged,   // "ID3" starts the file, but no header can be read there (a byte of FF,
                          // a size that is not synchsafe): the tag's end is unknown
    // Audio.
    junk_before_audio,            // bytes that are no frame lie between the tags and the first frame
    lame_crc_mismatch,            // the LAME extension's CRC does not match its frame
    header_no_frames,             // a Xing or VBRI header counts 0 frames: not trusted
    header_bytes_past_end,        // its byte count passes the end of the audio: not trusted
    header_bitrate_out_of_range,  // its counts give a bitrate outside the format's range: not trusted
    trailing_tag_not_found,       // a trailing tag's size points where no such tag starts: the audio ends there
    // The ID3v1 block.
    v1_text_utf8,         // its text is UTF-8 beyond ASCII, which the format reads as ISO-8859-1
    count,                // (the number of findings; keep last)
};

namespace detail {
inline constexpr std::string_view finding_names[] = {
    "over the inflation budget",
    "cut short by the end of the file",
    "zlib stream ends at its announced length",
    "written without its language",
    "compressed, not inflated: no inflater",
    "over the per-frame inflation cap",
    "cut short by the end of the file",
    "compressed ID3v2.2 tag, which no reader can read",
    "version no reader knows, not read",
    "header cannot be read, tag not read",
    "junk before the first frame",
    "LAME tag CRC does not match",
    "header counts 0 frames, not trusted",
    "header's byte count passes the end of the audio, not trusted",
    "header's counts give a bitrate outside the format's range, not trusted",
    "a trailing tag's size points where no such tag starts, not trusted",
    "text is UTF-8, read as ISO-8859-1",
};
static_assert(sizeof finding_names / sizeof finding_names[0] == size_t(finding::count), "one phrase per finding");
}  // namespace detail

// The phrase that names a finding.
constexpr std::string_view finding_name(finding f) noexcept {
    return size_t(f) < size_t(finding::count) ? detail::finding_names[size_t(f)] : std::string_view();
}

// A set of findings, in the order of the enum.
class finding_set {
public:
    static_assert(size_t(finding::count) <= 64, "a finding_set holds 64 findings");
    constexpr finding_set() noexcept = default;
    constexpr void add(finding f) noexcept { bits_ |= bit(f); }
    constexpr bool has(finding f) const noexcept { return (bits_ & bit(f)) != 0; }
    constexpr bool empty() const noexcept { return bits_ == 0; }
    constexpr finding_set &operator|=(finding_set o) noexcept { bits_ |= o.bits_; return *this; }
    constexpr bool operator==(finding_set o) const noexcept { return bits_ == o.bits_; }
    constexpr bool operator!=(finding_set o) const noexcept { return bits_ != o.bits_; }
    // Calls fn(finding) for each finding held, in the enum's order.
    template <class Fn> constexpr void each(Fn &&fn) const {
        for (size_t i = 0; i < size_t(finding::count); ++i)
            if ((bits_ >> i) & 1u) fn(finding(i));
    }

private:
    static constexpr uint64_t bit(finding f) noexcept { return uint64_t(1) << (size_t(f) & 63u); }
    uint64_t bits_ = 0;
};

}  // namespace zorid3

#endif
