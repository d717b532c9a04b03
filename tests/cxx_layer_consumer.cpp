// The C++ layer as a strict consumer sees it: built once as C++17 and once as
// C++20, without exceptions or RTTI, every warning an error.  It runs the
// layer over a small ID3v2.4 tag and an ID3v1.1 block, so that each piece of
// the header is compiled and used in both standards.
#include "zorid3tag.hpp"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Runs the C++ layer over two small tags held in arrays and compares the results with fixed
// values. A failed expectation is printed and added to a shared counter, and the run goes on; main
// turns the counter into the exit status.
int failures = 0;

void check(bool ok, const char *what) {
    if (!ok) {
        std::fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}

// ID3v2.4: TIT2 in UTF-16 with a mark, TXXX in UTF-8, an APIC of 2 bytes.
constexpr unsigned char v24[] = {
    'I', 'D', '3', 4, 0, 0, 0, 0, 0, 55,
    'T', 'I', 'T', '2', 0, 0, 0, 7, 0, 0, 1, 0xFF, 0xFE, 0xE9, 0x00, 'a', 0x00,
    'T', 'X', 'X', 'X', 0, 0, 0, 6, 0, 0, 3, 'k', 0, 'v', 0, 'w',
    'A', 'P', 'I', 'C', 0, 0, 0, 12, 0, 0, 0, 'i', 'm', 'a', 'g', 'e', '/', 0, 3, 0, 1, 2,
};
// The size field leaves out the ten header bytes: 17 bytes of TIT2, 16 of TXXX and 22 of APIC make
// 55. A change to the length of a frame needs the last header byte changed with it.
static_assert(sizeof v24 == 10 + 55, "the size field counts the frames");

}  // namespace

int main() {
    constexpr zorid3::frame_id title("TIT2");
    static_assert(title == zorid3::frame_id(title.value()), "identifiers compare by value");

    zorid3::parse_result r = zorid3::parse(v24, sizeof v24);
    check(r.ok() && r.length() == sizeof v24 && !r.error(), "ID3v2.4 tag parsed");
#if ZORID3_HAS_SPAN
    check(zorid3::parse(std::as_bytes(std::span<const unsigned char>(v24))).ok(), "parsed from a span of bytes");
    std::span<const unsigned char> as_span = zorid3::byte_view(v24, sizeof v24);
    check(as_span.size() == sizeof v24, "byte_view converts to a span");
#endif
    const zorid3::tag t = r.take();
    check(t.major() == 4 && !t.is_id3v1() && !t.unsynchronised(), "version");
    const std::vector<zorid3::frame> frames = t.frames();
    check(frames.size() == 3 && frames.front().id() == title && frames.back().id() == zorid3::frame_id("APIC"),
          "file order");
    const std::optional<zorid3::text> tit2 = frames[0].text();
    // The stored text is little-endian UTF-16, as its mark FF FE says; E9 00 becomes C3 A9 in
    // UTF-8. The literal is split because an 'a' directly after \xA9 would be read as another hex
    // digit.
    check(tit2 && tit2->values.size() == 1 && tit2->values[0] == "\xC3\xA9" "a", "UTF-16 title");
    const std::optional<zorid3::text> txxx = t.find("TXXX")->text();
    check(txxx && txxx->user_defined && txxx->description == "k" && txxx->values.size() == 2, "TXXX");
    const std::optional<zorid3::picture> pic = frames[2].picture();
    check(pic && pic->mime == "image/" && pic->type == 3 && pic->data.size() == 2 &&
              std::strcmp(pic->type_name(), "Cover (front)") == 0,
          "picture");
    check(frames[0].stored().size() == 7 && frames[0].content_offset() == 0, "stored bytes");

    zorid3::frame_filter only{"TALB"};
    only.add(title);
    // The identifiers end with a zero, so two of them put it at index 2. The tag has no TALB,
    // which is why the filtered parse keeps one frame.
    check(only.size() == 2 && only.holds(title) && only.get()[2] == 0, "filter");
    check(zorid3::parse(v24, sizeof v24, &only).take().frames().size() == 1, "filtered parse");

    // Twelve bytes hold the whole tag header and two bytes of the first frame: the tag is
    // recognised but incomplete, which counts as cut short and not as an error.
    const zorid3::parse_result short_one = zorid3::parse(v24, 12);
    check(short_one.cut_short() && !short_one.error(), "cut short");
    const zorid3::parse_result none = zorid3::parse("no tag here", 11);
    check(none.error() == std::errc::bad_message, "no tag");
    // The length comes from the ten-byte header alone, 10 + 55 = 65, so 14 bytes are enough for a
    // query.
    const zorid3::query_result q = zorid3::query(v24, 14);
    check(q.found() && q.length() == sizeof v24 && zorid3::query(nullptr, 0).error() == std::errc::not_enough_memory,
          "query");

    // The two spaces after the title have to be trimmed. The bytes not listed are zero, among them
    // byte 125, so byte 126 is read as a track.
    unsigned char v1[128] = {'T', 'A', 'G', 'T', 'i', 't', 'l', 'e', ' ', ' '};
    v1[126] = 7;
    v1[127] = 17;
    const zorid3::tag t1 = zorid3::parse(v1, sizeof v1).take();
    check(t1.is_id3v1() && t1.find("TIT2")->text()->values[0] == "Title", "ID3v1 title trimmed");
    check(t1.find("TRCK")->number() == 7u && t1.find("TCON")->number() == 17u, "ID3v1 numbers");
    check(zorid3::to_utf8(*t1.find("TCON")->get()->fields->next, 1) == "Rock", "genre name");
    check(to_string(title) == "TIT2" && title.chars()[4] == '\0', "printable identifier");

    std::error_code ec;
    zorid3::file_tags ft = zorid3::read_tags("/", ec);
    check(ec == std::errc::is_a_directory && !ft.id3v2, "a folder is refused");
    std::vector<unsigned char> scratch;
    ft = zorid3::read_tags(-1, scratch, ec);
    check(ec == std::errc::bad_file_descriptor, "a bad descriptor is reported");

    if (failures == 0) std::puts("ok");
    return failures == 0 ? 0 : 1;
}
