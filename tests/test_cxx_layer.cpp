// The C++ layer over tags (zorid3tag.hpp): parse outcomes, frames in file
// order, the frame flags that change where the text starts, pictures, ID3v1
// blocks, and reading the tags of files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "builder.h"
#include "slab_check.h"
#include "zorid3tag.hpp"

namespace {

using namespace zt;
namespace fs = std::filesystem;

using Values = std::vector<std::string>;

// An errno value as the layer reports it; 0 for no error.
std::error_code errno_code(int e) { return e != 0 ? std::error_code(e, std::generic_category()) : std::error_code(); }

// Tests that parse tags run on this fixture, which looks for slab blocks still live, so a tag must
// have an owner that frees it before the test ends. The FrameIds and Headers tests build no tag
// and use plain TEST.
class CxxLayer : public SlabTest {};

// Tells whether value() can be called on an expression of type T. This general form answers no and
// is the one left when the specialisation below fails to substitute.
template <typename T, typename = void>
struct value_callable : std::false_type {};
// Chosen when the call compiles. With T written as X& declval yields an lvalue, with plain X it
// yields a temporary, so the same trait asks about both kinds of object.
template <typename T>
struct value_callable<T, std::void_t<decltype(std::declval<T>().value())>> : std::true_type {};

// The marker string keeps a frame without text apart from a text frame with no values, which gives
// an empty list. FrameFlags has a case of each.
Values values_of(const zorid3::frame &f) {
    const std::optional<zorid3::text> t = f.text();
    return t ? t->values : Values{"(no text)"};
}

// ---- Parse outcomes ----------------------------------------------------------------

TEST_F(CxxLayer, ParseOutcomes) {
    const Bytes v24 = tag_v24().frame("TIT2", text(0, "T")).bytes();
    // status and error are separate expectations: a buffer that was cut short has error 0, yet it
    // is not ok either, so a caller that tests the error alone would take it for a parsed tag.
    struct Case {
        const char *what;
        Bytes buf;
        zorid3::parse_status status;
        int error;  // errno, 0 for none
    };
    // Length alone does not decide between cut short and failed. The 12 bytes of the second case
    // hold the ten-byte tag header and two bytes more, and the 23 bytes starting with TAG are
    // recognised as the start of a block, while the three bytes ID3 are too few to judge and give
    // EINVAL.
    const std::vector<Case> cases{
        {"a tag", v24, zorid3::parse_status::parsed, 0},
        {"a header with nothing behind it", Bytes(v24.begin(), v24.begin() + 12), zorid3::parse_status::cut_short, 0},
        {"an ID3v1 block cut short", cat({str("TAG"), Bytes(20, 0)}), zorid3::parse_status::cut_short, 0},
        {"no tag", str("RIFF....WAVEfmt "), zorid3::parse_status::failed, EBADMSG},
        {"too few bytes", str("ID3"), zorid3::parse_status::failed, EINVAL},
        {"a frame of size 0", tag_v24().frame("TIT2", {}).bytes(), zorid3::parse_status::failed, ERANGE},
        {"an unsupported version", Tag(5).frame("TIT2", text(0, "T")).bytes(), zorid3::parse_status::failed, EBADF},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        zorid3::parse_result r = zorid3::parse(zorid3::byte_view(c.buf.data(), c.buf.size()));
        EXPECT_EQ(r.status(), c.status);
        EXPECT_EQ(r.ok(), bool(r));
        EXPECT_EQ(r.cut_short(), c.status == zorid3::parse_status::cut_short);
        EXPECT_EQ(r.error(), errno_code(c.error));
        EXPECT_EQ(bool(r.value()), r.ok());
        EXPECT_EQ(r.length(), r.ok() ? c.buf.size() : 0u);
        // code() folds the three outcomes into one int: the tag's length when parsed, 0 when cut
        // short, the negated errno when failed. On Linux the frame of size 0 gives -34, for
        // ERANGE.
        EXPECT_EQ(r.code(), r.ok() ? int(c.buf.size()) : -c.error);
    }
    EXPECT_EQ(zorid3::parse(nullptr, 100).error(), std::errc::invalid_argument);
}

TEST_F(CxxLayer, QueryOutcomes) {
    const Bytes v24 = tag_v24().frame("TIT2", text(0, "Title")).padding(100).bytes();
    // Fourteen bytes are enough to learn the length of the whole tag, padding included: 10 for the
    // tag header, 10 for the frame header, 6 for the encoding byte and Title, 100 of padding, 126
    // in all. With 13 bytes the answer is neither found nor an error.
    EXPECT_EQ(zorid3::query(v24.data(), 14).length(), v24.size());
    EXPECT_TRUE(zorid3::query(v24.data(), 14).found());
    EXPECT_FALSE(zorid3::query(v24.data(), 13).found());
    EXPECT_FALSE(zorid3::query(v24.data(), 13).error());
    EXPECT_EQ(zorid3::query("TAG", 3).length(), 128u);
    // A null buffer is reported differently by the two calls: query gives not_enough_memory, parse
    // gives invalid_argument.
    EXPECT_EQ(zorid3::query(nullptr, 14).error(), std::errc::not_enough_memory);
}

TEST_F(CxxLayer, TagOwnsAndMoves) {
    const Bytes v23 = tag_v23().frame("TIT2", text(0, "T")).bytes();
    zorid3::parse_result r = zorid3::parse(v23.data(), v23.size());
    // take() moves the tag out of the result, so value() is empty from here on and a alone frees
    // the tag.
    zorid3::tag a = r.take();
    EXPECT_FALSE(r.value());
    ASSERT_TRUE(a);
    zorid3::tag b = std::move(a);
    EXPECT_FALSE(a);
    EXPECT_EQ(b.version(), 0x00020300u);
    EXPECT_EQ(b.major(), 3u);
    // release() gives the tag up without freeing it, so the raw pointer needs a new owner.
    zorid3_tag *raw = b.release();
    EXPECT_FALSE(b);
    zorid3::tag c(raw);  // released by c, so the fixture sees no live block
    EXPECT_EQ(c.get(), raw);
    static_assert(!std::is_copy_constructible_v<zorid3::tag>, "a tag has one owner");
    static_assert(std::is_nothrow_move_constructible_v<zorid3::tag>);
    // A temporary result gives no view of its tag (which would go with it).
    static_assert(value_callable<zorid3::parse_result &>::value);
    static_assert(!value_callable<zorid3::parse_result>::value);
}

// ---- Identifiers and filters ------------------------------------------------------------

TEST(FrameIds, PrintAndCompare) {
    constexpr zorid3::frame_id tit2("TIT2");
    static_assert(tit2.value() == 0x54495432u);
    static_assert(tit2 == 0x54495432u && 0x54495432u == tit2 && tit2 != zorid3::frame_id("TALB"));
    static_assert(zorid3::frame_id("TALB") < tit2);
    EXPECT_EQ(tit2.str(), "TIT2");
    EXPECT_EQ(to_string(tit2), "TIT2");
    EXPECT_STREQ(tit2.chars().data(), "TIT2");
    EXPECT_STREQ(zorid3::frame_id("CRM").chars().data(), "CRM");
    EXPECT_EQ(zorid3::frame_id("TT2").str(), "TT2");
    // The bytes FF and 0A are not printable characters and come out as question marks, one for
    // each, so the printed form keeps its length and cannot put a line break into a message.
    EXPECT_STREQ(zorid3::frame_id(0x54FF0A32u).chars().data(), "T??2");
    // Zero is the value of no identifier. It is what a string of the wrong length gives, and what
    // ends the list of a frame_filter.
    EXPECT_EQ(zorid3::frame_id().value(), 0u);
}

// An identifier from a string known at run time packs as one written in the
// source, and gives its characters back; other lengths are no identifier.
TEST(FrameIds, FromARuntimeString) {
    struct Case {
        std::string letters;
        zorid3::frame_id want;
    };
    const std::vector<Case> cases{
        {"TIT2", zorid3::frame_id("TIT2")},
        {"TT2", zorid3::frame_id("TT2")},
        {"XYZW", zorid3::frame_id("XYZW")},
        {"", zorid3::frame_id()},
        {"TI", zorid3::frame_id()},
        {"TIT2X", zorid3::frame_id()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.letters);
        const zorid3::frame_id id(c.letters);
        EXPECT_EQ(id, c.want);
        // A refused string gives the zero identifier, which has no letters to give back, so the
        // round trip is checked for accepted strings alone.
        if (id != zorid3::frame_id()) {
            EXPECT_EQ(id.str(), c.letters);
        }
    }
    static_assert(zorid3::frame_id(std::string_view("APIC")) == zorid3::frame_id("APIC"));
}

// The one ID3v2 header reader: the footer counts in ID3v2.4 alone, ID3v2.0
// and 2.1 read as 2.2, a later version is given but not known, and what is
// no header gives none.
TEST(Headers, ReadID3v2Header) {
    // major is the version the tag is read as, stored_major the byte in the header. length counts
    // the whole tag with its header, and with the footer where there is one.
    struct Case {
        const char *what;
        Bytes bytes;
        bool header;
        unsigned major, stored_major;
        size_t length;
        bool known;
    };
    // A size byte carries seven bits, so 0, 0, 1, 0 means 128. With the ten-byte header that makes
    // 138, and the ID3v2.4 footer adds ten more for 148. Four bytes of 7F give the largest size,
    // 0x0FFFFFFF. A byte of 80 has its top bit set and is refused, and so is a version or revision
    // of FF.
    const std::vector<Case> cases{
        {"ID3v2.3", bytes({'I', 'D', '3', 3, 0, 0, 0, 0, 1, 0}), true, 3, 3, 138, true},
        {"ID3v2.3, footer flag", bytes({'I', 'D', '3', 3, 0, 0x10, 0, 0, 1, 0}), true, 3, 3, 138, true},
        {"ID3v2.4, footer", bytes({'I', 'D', '3', 4, 0, 0x10, 0, 0, 1, 0}), true, 4, 4, 148, true},
        {"ID3v2.0", bytes({'I', 'D', '3', 0, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F}), true, 2, 0, 10 + 0x0FFFFFFF, true},
        {"ID3v2.5", bytes({'I', 'D', '3', 5, 0, 0, 0, 0, 0, 0}), true, 5, 5, 10, false},
        {"a revision of FF", bytes({'I', 'D', '3', 3, 0xFF, 0, 0, 0, 0, 0}), false, 0, 0, 0, false},
        {"a size that is not synchsafe", bytes({'I', 'D', '3', 3, 0, 0, 0, 0, 0x80, 0}), false, 0, 0, 0, false},
        {"nine bytes", bytes({'I', 'D', '3', 3, 0, 0, 0, 0, 0}), false, 0, 0, 0, false},
        {"no signature", bytes({'I', 'D', '4', 3, 0, 0, 0, 0, 0, 0}), false, 0, 0, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto h = zorid3::read_id3v2_header(zorid3::byte_view(c.bytes.data(), c.bytes.size()));
        ASSERT_EQ(h.has_value(), c.header);
        // Past the assertion above, an empty h is the expected answer for this case and there are
        // no fields to compare.
        if (!h) continue;
        EXPECT_EQ(h->major, c.major);
        EXPECT_EQ(h->stored_major, c.stored_major);
        EXPECT_EQ(h->length, c.length);
        EXPECT_EQ(h->known(), c.known);
    }
}

// The layer's ID3v1 reader: ID3v1.1 only when a zero byte precedes a track
// number other than 0, the comment 28 bytes then, the genre byte named from
// the table of 192.
TEST(Headers, ReadID3v1Block) {
    struct Case {
        const char *what;
        Bytes block;
        bool v1_1;
        unsigned track;
        size_t comment_width;
        const char *genre;
    };
    V1 v11;
    v11.title = "Title";
    v11.comment = "Comment";
    v11.track = 7;
    v11.genre = 147;
    // A track byte of 0 is no track number, so the block reads as ID3v1.0 and its comment takes
    // the full 30 bytes. Genre 191 is the last entry of the table.
    V1 no_track = v11;
    no_track.track = 0;
    no_track.genre = 191;
    // Thirty characters fill the comment field and leave no zero byte in front of its last byte,
    // so no track is read although the copied struct still holds 7. Genre 192 is the first number
    // past the table and has no name.
    V1 v10 = v11;
    v10.v11 = false;
    v10.comment = std::string(30, 'c');
    v10.genre = 192;
    V1 none = v11;
    none.genre = 255;
    const std::vector<Case> cases{
        {"ID3v1.1", v11.bytes(), true, 7, 28, "Synthpop"},
        {"a zero track byte", no_track.bytes(), false, 0, 30, "Psybient"},
        {"a comment of 30 bytes", v10.bytes(), false, 0, 30, nullptr},
        {"genre 255", none.bytes(), true, 7, 28, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const zorid3::byte_view b(c.block.data(), c.block.size());
        EXPECT_EQ(zorid3::is_id3v1_1(b), c.v1_1);
        const auto v1 = zorid3::read_id3v1(b);
        ASSERT_TRUE(v1);
        EXPECT_EQ(v1->v1_1, c.v1_1);
        EXPECT_EQ(v1->track, c.track);
        // bytes is the field at its stored width, 28 or 30 here, fill included. text(), used for
        // the title below, leaves the fill out.
        EXPECT_EQ(v1->comment().bytes.size(), c.comment_width);
        EXPECT_EQ(v1->comment().id, zorid3::frame_id("COMM"));
        const zorid3::byte_view title = v1->title().text();
        EXPECT_EQ(std::string(title.begin(), title.end()), "Title");
        EXPECT_EQ(v1->year().id, zorid3::frame_id("TDRC"));
        if (c.genre == nullptr) {
            EXPECT_EQ(v1->genre_name(), nullptr);
        } else {
            EXPECT_STREQ(v1->genre_name(), c.genre);
        }
    }
    // The copy is still a valid block at first and only the view is one byte short of 128. Then
    // the length is right and the signature is broken, so each refusal has a single cause.
    Bytes not_tag = v11.bytes();
    EXPECT_FALSE(zorid3::read_id3v1(zorid3::byte_view(not_tag.data(), 127)));
    not_tag[0] = 'X';
    EXPECT_FALSE(zorid3::read_id3v1(zorid3::byte_view(not_tag.data(), not_tag.size())));
}

// A block whose text is UTF-8 beyond ASCII is found out (a writer's habit:
// ISO-8859-1 shows "Façade" as "FaÃ§ade"); text that is not UTF-8, or ASCII
// alone, is not.  A field that fills its width may end inside a sequence,
// where its writer cut it.
TEST(Headers, ID3v1TextThatIsUTF8) {
    struct Case {
        const char *what;
        std::string title, artist, comment;
        bool found;
    };
    const std::string ascii29(29, 'a');
    const std::vector<Case> cases{
        {"ASCII alone", "Title", "Artist", "", false},
        {"UTF-8", "Fa\xC3\xA7" "ade", "Artist", "", true},
        {"UTF-8 in the comment alone", "Title", "", "\xE6\x97\xA5\xE6\x9C\xAC", true},
        {"ISO-8859-1", "Gr\xFC\xDF" "e", "", "", false},
        {"UTF-8 beside ISO-8859-1", "Fa\xC3\xA7" "ade", "Caf\xE9", "", false},
        {"a sequence cut by the field's width", ascii29 + "\xC3", "", "", true},
        {"a lead byte before the field's end", "Fa\xC3", "", "", false},
        {"a cut sequence that no UTF-8 starts", std::string(28, 'a') + "\xE0\x80", "", "", false},
        {"cut by the ID3v1.1 comment's 28 bytes", "", "", std::string(27, 'a') + "\xE2", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        V1 v;
        v.title = c.title;
        v.artist = c.artist;
        v.comment = c.comment;
        v.track = 1;
        const Bytes b = v.bytes();
        const auto v1 = zorid3::read_id3v1(zorid3::byte_view(b.data(), b.size()));
        ASSERT_TRUE(v1);
        EXPECT_EQ(v1->findings.has(zorid3::finding::v1_text_utf8), c.found);
    }
}

TEST_F(CxxLayer, FilterKeepsItsFrames) {
    const Bytes v24 = tag_v24()
                          .frame("TIT2", text(0, "T"))
                          .frame("TALB", text(0, "A"))
                          .frame("TPE1", text(0, "P"))
                          .bytes();
    // The repeated TPE1 is stored once. The order of the filter has no effect on the result: the
    // kept frames come out in file order, TIT2 before TPE1.
    zorid3::frame_filter f{"TPE1", "TIT2", "TPE1"};
    EXPECT_EQ(f.size(), 2u);
    // Adding the zero identifier changes nothing. Stored, it would end the list early and hide
    // whatever was added after it.
    f.add(zorid3::frame_id());
    EXPECT_EQ(f.size(), 2u);
    // Index 2 lies just behind the two identifiers and holds the terminating zero.
    EXPECT_EQ(f.get()[2], 0u);
    EXPECT_TRUE(f.holds("TIT2"));
    EXPECT_FALSE(f.holds("TALB"));
    std::vector<std::string> kept;
    const zorid3::tag t = zorid3::parse(v24.data(), v24.size(), &f).take();
    for (const zorid3::frame &fr : t.frames()) kept.push_back(fr.id().str());
    EXPECT_EQ(kept, (std::vector<std::string>{"TIT2", "TPE1"}));

    // An empty filter keeps no frame at all, unlike a call without a filter, which keeps them as
    // the other tests show.
    const zorid3::frame_filter none;
    EXPECT_EQ(none.size(), 0u);
    EXPECT_TRUE(zorid3::parse(v24.data(), v24.size(), &none).take().frames().empty());
}

// ---- Frames ----------------------------------------------------------------------------

TEST_F(CxxLayer, FramesInFileAndListOrder) {
    const Bytes v24 = tag_v24()
                          .frame("TIT2", text(0, "first"))
                          .frame("TALB", text(0, "album"))
                          .frame("TIT2", text(0, "second"))
                          .bytes();
    const zorid3::tag t = zorid3::parse(v24.data(), v24.size()).take();
    std::vector<std::string> file_order, list_order;
    for (const zorid3::frame &f : t.frames()) file_order.push_back(values_of(f)[0]);
    for (const zorid3::frame &f : t.list()) list_order.push_back(values_of(f)[0]);
    EXPECT_EQ(file_order, (std::vector<std::string>{"first", "album", "second"}));
    EXPECT_EQ(list_order, (std::vector<std::string>{"second", "album", "first"}));
    // Of several frames with one identifier, find() returns the first in the file, which is the
    // last in the library's own list. A search that stopped at the first match in list() would
    // return the second title.
    ASSERT_TRUE(t.find("TIT2"));
    EXPECT_EQ(values_of(*t.find("TIT2")), Values{"first"});
    EXPECT_FALSE(t.find("TPE1"));
    EXPECT_STREQ(t.find("TALB")->description(), zorid3_field_description(id("TALB")));
    EXPECT_TRUE(zorid3::tag().frames().empty());
}

// Bytes the frame flags put before the data, and the frames that give no text.
TEST_F(CxxLayer, FrameFlags) {
    const Bytes utf8_title = text(3, "Ti\xC3\xA9");
    // content_offset counts the bytes the flags put in front of the encoding byte. stored() still
    // includes these bytes, the text does not.
    struct Case {
        const char *what;
        int major;
        uint16_t flags;
        Bytes data;
        size_t content_offset;
        bool compressed, encrypted;
        Values values;  // {"(no text)"} for none
    };
    // The same bit differs between versions: 0x0040 is encryption in ID3v2.3 and a group
    // identifier in ID3v2.4, so the frame must know its major version to read its flags. The
    // offsets add up: 0x0060 in ID3v2.3 has one byte each for encryption method and group, 2
    // together, and 0x0041 in ID3v2.4 has one for the group and four for the data length, 5
    // together.
    const std::vector<Case> cases{
        {"ID3v2.3 plain", 3, 0x0000, utf8_title, 0, false, false, {"Ti\xC3\xA9"}},
        {"ID3v2.3 status flags only", 3, 0x4000, utf8_title, 0, false, false, {"Ti\xC3\xA9"}},
        {"ID3v2.3 group identifier", 3, 0x0020, cat({{1}, utf8_title}), 1, false, false, {"Ti\xC3\xA9"}},
        {"ID3v2.3 compressed", 3, 0x0080, cat({bytes({0, 0, 0, 5}), bytes({0x78, 0x9C, 3, 0})}), 4, true, false,
         {"(no text)"}},
        {"ID3v2.3 encrypted", 3, 0x0040, cat({{1}, bytes({1, 2, 3})}), 1, false, true, {"(no text)"}},
        {"ID3v2.3 encrypted and grouped", 3, 0x0060, cat({{1}, {1}, bytes({1, 2, 3})}), 2, false, true,
         {"(no text)"}},
        {"ID3v2.4 data length", 4, 0x0001, cat({bytes({0, 0, 0, 5}), utf8_title}), 4, false, false, {"Ti\xC3\xA9"}},
        {"ID3v2.4 group identifier", 4, 0x0040, cat({{2}, utf8_title}), 1, false, false, {"Ti\xC3\xA9"}},
        {"ID3v2.4 group and data length", 4, 0x0041, cat({{2}, bytes({0, 0, 0, 5}), utf8_title}), 5, false, false,
         {"Ti\xC3\xA9"}},
        {"ID3v2.4 data length and nothing else", 4, 0x0001, bytes({0, 0, 0, 0}), 4, false, false, {}},
        {"ID3v2.4 group 0x0040 is no ID3v2.3 encryption", 4, 0x0040, cat({{0}, text(0, "x")}), 1, false, false,
         {"x"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes buf = Tag(uint8_t(c.major)).frame("TIT2", c.data, c.flags).bytes();
        const zorid3::tag t = zorid3::parse(buf.data(), buf.size()).take();
        ASSERT_TRUE(t);
        const std::vector<zorid3::frame> frames = t.frames();
        ASSERT_EQ(frames.size(), 1u);
        const zorid3::frame &f = frames[0];
        EXPECT_EQ(f.flags(), c.flags);
        EXPECT_EQ(f.size(), c.data.size());
        EXPECT_EQ(f.content_offset(), c.content_offset);
        EXPECT_EQ(f.compressed(), c.compressed);
        EXPECT_EQ(f.encrypted(), c.encrypted);
        EXPECT_EQ(f.stored(), c.data);
        EXPECT_EQ(values_of(f), c.values);
        // The case with a data length and nothing else has offset 4 in 4 bytes, so there is no
        // encoding byte to index. For the grouped ID3v2.3 title the data is 6 bytes and the offset
        // 1, which leaves 4 raw bytes behind the encoding byte.
        if (const std::optional<zorid3::text> tx = f.text(); tx && !c.data.empty() && c.content_offset < c.data.size()) {
            EXPECT_EQ(tx->encoding, c.data[c.content_offset]);
            EXPECT_EQ(tx->raw.size(), c.data.size() - c.content_offset - 1);
        }
    }
}

TEST_F(CxxLayer, Pictures) {
    const Bytes png = bytes({0x89, 'P', 'N', 'G', 1, 2, 3});
    // The description is an empty UTF-16 string: the mark FF FE and a terminator of two zero
    // bytes. A reader that stopped at the first zero byte would hand over the picture with a stray
    // zero in front.
    const Bytes v24 = tag_v24().frame("APIC", apic(1, "image/png", 3, bytes({0xFF, 0xFE, 0, 0}), png)).bytes();
    const zorid3::tag t = zorid3::parse(v24.data(), v24.size()).take();
    const std::optional<zorid3::picture> p = t.find("APIC")->picture();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->mime, "image/png");
    EXPECT_EQ(p->type, 3u);
    EXPECT_STREQ(p->type_name(), "Cover (front)");
    EXPECT_EQ(Bytes(p->data.begin(), p->data.end()), png);
    EXPECT_FALSE(t.find("APIC")->text());
    EXPECT_TRUE(t.find("APIC")->stored().empty());

    // ID3v2.2: the three-letter image format in place of the MIME type.
    const Bytes v22 = tag_v22().frame("PIC", cat({{0}, str("JPG"), {4}, str("d"), {0}, png})).bytes();
    const zorid3::tag t22 = zorid3::parse(v22.data(), v22.size()).take();
    ASSERT_TRUE(t22.find("APIC"));
    const std::optional<zorid3::picture> p22 = t22.find("APIC")->picture();
    ASSERT_TRUE(p22);
    EXPECT_EQ(p22->mime, "JPG");
    EXPECT_STREQ(p22->type_name(), "Cover (back)");
    EXPECT_EQ(p22->data.size(), png.size());

    EXPECT_STREQ(zorid3::picture_type_name(0), "Other");
    EXPECT_STREQ(zorid3::picture_type_name(20), "Publisher/Studio logotype");
    // The names run from 0 to 20. Any caller that prints the name must be ready for null.
    EXPECT_EQ(zorid3::picture_type_name(21), nullptr);
}

TEST_F(CxxLayer, Id3v1ThroughTheSameFrames) {
    V1 v1;
    // The literal is split because a hexadecimal escape takes every hex digit that follows, and
    // the e would become part of it. The Latin-1 bytes FC and DF become C3 BC and C3 9F in UTF-8,
    // and the two trailing spaces are dropped.
    v1.title = "Gr\xFC\xDF" "e  ";
    v1.artist = "Artist";
    v1.year = "1999";
    v1.comment = "note";
    v1.track = 9;
    v1.genre = 17;
    const Bytes block = v1.bytes();
    const zorid3::tag t = zorid3::parse(block.data(), block.size()).take();
    ASSERT_TRUE(t.is_id3v1());
    EXPECT_EQ(t.major(), 1u);
    EXPECT_FALSE(t.unsynchronised());
    EXPECT_EQ(values_of(*t.find("TIT2")), Values{"Gr\xC3\xBC\xC3\x9F" "e"});
    // An ID3v1 field left empty still gives a frame, with one empty value.
    EXPECT_EQ(values_of(*t.find("TALB")), Values{""});
    EXPECT_EQ(values_of(*t.find("COMM")), Values{"note"});  // the track bytes are not comment
    EXPECT_EQ(values_of(*t.find("TDRC")), Values{"1999"});
    EXPECT_EQ(t.find("TRCK")->number(), 9u);
    // The track is held as a number alone, so text() is empty for it. The genre frame below
    // answers both ways, with its number and its name.
    EXPECT_FALSE(t.find("TRCK")->text());
    EXPECT_EQ(t.find("TCON")->number(), 17u);
    EXPECT_EQ(values_of(*t.find("TCON")), Values{"Rock"});
    EXPECT_EQ(t.find("TCON")->major(), 1u);
}

// An ID3v2.1 tag is no ID3v1 block: its text is read as ID3v2.2 text.
TEST_F(CxxLayer, Id3v21IsReadAsId3v22) {
    // The length is passed because the literal contains zero bytes. The spaces must survive, since
    // trimming them belongs to ID3v1, while the two zeros at the end add no empty values.
    Bytes buf = tag_v22().frame("TT2", text(0, std::string("a  \0\0", 5))).bytes();
    // Byte 3 of the header is the major version, so the tag now says ID3v2.1. The 1 must not be
    // mistaken for ID3v1.
    buf[3] = 1;
    const zorid3::tag t = zorid3::parse(buf.data(), buf.size()).take();
    ASSERT_TRUE(t);
    EXPECT_FALSE(t.is_id3v1());
    EXPECT_EQ(t.find("TIT2")->major(), 2u);
    EXPECT_EQ(values_of(*t.find("TIT2")), Values{"a  "});
}

TEST_F(CxxLayer, UnsynchronisedTag) {
    const Bytes buf = tag_v23().flags(0x80).frame("TIT2", text(0, "T")).bytes();
    const zorid3::tag t = zorid3::parse(buf.data(), buf.size()).take();
    EXPECT_TRUE(t.unsynchronised());
}

// ---- Files -----------------------------------------------------------------------------

class TempFile {
public:
    // Builds a name and creates nothing, so a test can put a FIFO at the path. The process id
    // keeps test processes running side by side apart; within one process, two live objects need
    // different names.
    explicit TempFile(const std::string &name)
        : path_(fs::temp_directory_path() / ("zorid3-hpp-" + std::to_string(getpid()) + "-" + name)) {}
    ~TempFile() {
        // The overload with an error code does not throw, which a destructor must not do, and a
        // path where nothing was created is no error.
        std::error_code ec;
        fs::remove(path_, ec);
    }
    const fs::path &path() const { return path_; }
    // A failed assertion returns from this function alone. The test goes on and meets the failure
    // at its next check of the file.
    void write(const Bytes &b) const {
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, b.data(), b.size()), ssize_t(b.size()));
        ::close(fd);
    }

private:
    fs::path path_;
};

TEST_F(CxxLayer, ReadTagsOfAFile) {
    const Bytes v2 = tag_v23().frame("TIT2", text(0, "Title")).padding(64).bytes();
    V1 v1;
    v1.title = "Old title";
    const Bytes audio(5000, 0x55);
    const TempFile file("both.mp3");
    file.write(cat({v2, audio, v1.bytes()}));

    std::vector<unsigned char> scratch;
    std::error_code ec;
    zorid3::file_tags ft = zorid3::read_tags(file.path().c_str(), scratch, ec);
    ASSERT_FALSE(ec) << ec.message();
    // The tag is 10 + 10 + 6 + 64 = 90 bytes, so the file has 90 + 5000 + 128 = 5218.
    EXPECT_EQ(ft.size, v2.size() + audio.size() + 128);
    ASSERT_TRUE(ft.id3v2);
    EXPECT_EQ(ft.id3v2_bytes, v2.size());  // only the tag was read
    EXPECT_FALSE(ft.id3v2_truncated);
    EXPECT_EQ(values_of(*ft.id3v2.value().find("TIT2")), Values{"Title"});
    EXPECT_TRUE(ft.id3v1_read);
    ASSERT_TRUE(ft.id3v1);
    EXPECT_EQ(values_of(*ft.id3v1.value().find("TIT2")), Values{"Old title"});

    // The same scratch buffer serves the next file without growing.
    const unsigned char *buffer = scratch.data();
    const size_t capacity = scratch.capacity();
    ft = zorid3::read_tags(file.path().c_str(), scratch, ec);
    EXPECT_FALSE(ec);
    EXPECT_EQ(scratch.data(), buffer);
    EXPECT_EQ(scratch.capacity(), capacity);

    // With a filter, and through a descriptor that stays open.
    const int fd = ::open(file.path().c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const zorid3::frame_filter none;
    ft = zorid3::read_tags(fd, ec, &none);
    EXPECT_FALSE(ec);
    EXPECT_TRUE(ft.id3v2.value().frames().empty());
    // F_GETFD returns -1 for a closed descriptor, so 0 shows that read_tags left the caller's
    // descriptor open.
    EXPECT_EQ(::fcntl(fd, F_GETFD), 0);
    ::close(fd);
}

TEST_F(CxxLayer, ReadTagsOfUntaggedAndShortFiles) {
    struct Case {
        const char *what;
        Bytes content;
        int v2_error;
        size_t v2_bytes;
        bool truncated;
        bool v1_read;
    };
    const Bytes v2 = tag_v24().frame("TIT2", text(0, "Title")).padding(1000).bytes();
    // Without a tag, reading the front stops after 14 bytes, the amount query needs. The ID3v1
    // block is looked for once the file has at least 128 bytes, so the files of 300 and 500 bytes
    // are searched and the one of 100 is not.
    const std::vector<Case> cases{
        {"empty", {}, EINVAL, 0, false, false},
        {"a few bytes", str("abc"), EINVAL, 3, false, false},
        {"no tag", Bytes(500, 'x'), EBADMSG, 14, false, true},
        {"a tag longer than the file", Bytes(v2.begin(), v2.begin() + 100), 0, 100, true, false},
        {"a tag longer than the file, 128 bytes or more", Bytes(v2.begin(), v2.begin() + 300), 0, 300, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const TempFile file("short");
        file.write(c.content);
        std::error_code ec;
        const zorid3::file_tags ft = zorid3::read_tags(file.path().c_str(), ec);
        // ec speaks of opening and reading the file. That a tag is absent or bad is reported in
        // the two parse results, so an empty file is no error here.
        ASSERT_FALSE(ec) << ec.message();
        EXPECT_EQ(ft.size, c.content.size());
        EXPECT_EQ(ft.id3v2.error(), errno_code(c.v2_error));
        EXPECT_EQ(ft.id3v2_bytes, c.v2_bytes);
        EXPECT_EQ(ft.id3v2_truncated, c.truncated);
        EXPECT_EQ(ft.id3v1_read, c.v1_read);
        EXPECT_EQ(ft.id3v1.error(), std::errc::bad_message);  // no "TAG" in any of them
        // The title frame ends at byte 26, so at 100 and at 300 bytes the cut falls in the padding
        // and the frame is complete.
        EXPECT_EQ(bool(ft.id3v2), c.truncated);  // the cut tag is read as far as it goes
    }
}

TEST_F(CxxLayer, ReadTagsRefusesWhatIsNoRegularFile) {
    const TempFile fifo("fifo");
    // A plain blocking open of a FIFO for reading waits for a writer, and there is none here, so a
    // reader that did so would hang the test.
    ASSERT_EQ(::mkfifo(fifo.path().c_str(), 0600), 0);
    struct Case {
        const char *what;
        std::string path;
        std::errc error;
    };
    const std::vector<Case> cases{
        {"a folder", fs::temp_directory_path().string(), std::errc::is_a_directory},
        {"a FIFO", fifo.path().string(), std::errc::invalid_argument},
        {"no such file", (fs::temp_directory_path() / "zorid3-hpp-no-such-file").string(),
         std::errc::no_such_file_or_directory},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        const zorid3::file_tags ft = zorid3::read_tags(c.path.c_str(), ec);
        EXPECT_EQ(ec, c.error);
        EXPECT_FALSE(ft.id3v2);
        EXPECT_FALSE(ft.id3v1_read);
    }
}

// A file above 4 GiB (sparse): the ID3v1 block lies beyond any 32-bit offset.
// The fixture is made with the 64-bit calls themselves, so that it is the
// same file on a 32-bit target.
TEST_F(CxxLayer, ReadTagsOfAFileAbove4GiB) {
    const TempFile file("big.mp3");
    const Bytes v2 = tag_v24().frame("TIT2", text(0, "Big")).bytes();
    V1 v1;
    v1.title = "Far away";
    const Bytes block = v1.bytes();
    // The block starts at 4294971392 - 128 = 4294971264. Cut to 32 bits that offset is 3968, which
    // lies in the hole and reads as zeros, so a truncated offset would find no block.
    const uint64_t size = (uint64_t(1) << 32) + 4096;
    {
        const int fd = ::open64(file.path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite64(fd, v2.data(), v2.size(), 0), ssize_t(v2.size()));
        // Growing the file leaves a hole that takes no disk space where the file system supports
        // it. The descriptor is closed first because GTEST_SKIP returns from the test.
        if (::ftruncate64(fd, off64_t(size)) != 0) {
            ::close(fd);
            GTEST_SKIP() << "no sparse file of " << size << " bytes here: " << std::strerror(errno);
        }
        // Written after the file has its full size, the block fills the last 128 bytes and does
        // not change the length.
        ASSERT_EQ(::pwrite64(fd, block.data(), block.size(), off64_t(size - block.size())), ssize_t(block.size()));
        ::close(fd);
    }
    std::error_code ec;
    const zorid3::file_tags ft = zorid3::read_tags(file.path().c_str(), ec);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(ft.size, size);
    EXPECT_EQ(values_of(*ft.id3v2.value().find("TIT2")), Values{"Big"});
    ASSERT_TRUE(ft.id3v1);
    EXPECT_EQ(values_of(*ft.id3v1.value().find("TIT2")), Values{"Far away"});
}

}  // namespace
