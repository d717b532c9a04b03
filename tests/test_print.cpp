// The tag dump, compared whole against the records it shows.
#include <gtest/gtest.h>
#include <zorid3slab.h>
#include <zorid3tag.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "builder.h"
#include "slab_check.h"
#include "tree.h"

namespace {

using namespace zt;

// Gives back the dump byte for byte: the stream collects it in memory and the string is built from
// pointer and size, so a zero byte inside the output survives. Tests can then compare the whole
// dump with one equality.
std::string printed(const zorid3_tag *tag) {
    char *buf = nullptr;
    size_t size = 0;
    FILE *f = open_memstream(&buf, &size);
    zorid3_tag_print(f, tag);
    // open_memstream sets buf and size only on a flush or close, so the stream must be closed
    // before either is read. The buffer is malloc'd and belongs to the caller, hence the free
    // below.
    fclose(f);
    std::string s(buf, size);
    free(buf);
    return s;
}

// One expected line: the format holds exactly one "%p", for a link.
std::string line(const char *fmt, const void *next) {
    // Longer lines would be cut at 511 characters, and the returned string ends at the first zero
    // byte, so text holding a zero can't go through here.
    char buf[512];
    snprintf(buf, sizeof buf, fmt, next);
    return buf;
}

TagPtr parse(const Bytes &buf) {
    zorid3_tag *out = nullptr;
    // A fatal ASSERT can't be used in a function that returns a value. After a failed parse the
    // test therefore goes on, with whatever out holds.
    EXPECT_GT(zorid3_tag_parse(buf.data(), buf.size(), &out, nullptr), 0);
    return TagPtr(out);
}

// The i-th frame of the list, and the j-th field of a frame.
const id3_frame *frame_at(const zorid3_tag *tag, int i) {
    // There is no end check: i must be below the number of frames, which the callers ensure by
    // asserting frame_ids first. Index 0 is the frame read last.
    const id3_frame *f = tag->frames;
    while (i-- > 0) f = f->next;
    return f;
}
const id3_field *field_at(const id3_frame *f, int j) {
    const id3_field *d = f->fields;
    while (j-- > 0) d = d->next;
    return d;
}

class Print : public SlabTest {};

// The lengths shown are those of the stored fields, 30 for most texts, while the text itself stops
// at its first zero byte. TCON has two fields, genre 17 printed as hex 11 and the name, yet its
// size of 4 counts just "Rock".
TEST_F(Print, Id3v1Block) {
    const TagPtr tag = parse(V1{"Song", "Band", "Record", "1994", "Nice", 7, 17}.bytes());
    const zorid3_tag *t = tag.get();
    ASSERT_EQ(frame_ids(t), (std::vector<std::string>{"TCON", "TRCK", "COMM", "TDRC", "TALB", "TPE1", "TIT2"}));
    // Links differ from run to run, so they are taken from the tag itself; a literal nullptr pins
    // the end of a list.
    const std::string expect =
        std::string("TAG version 1.0.0, length 00128, flags 00000000\n") +
        line("frame: TCON[00004], flags 00000000, next %p\n", frame_at(t, 0)->next) +
        line("\tfield: uint, next %p: 00000011\n", field_at(frame_at(t, 0), 0)->next) +
        line("\tfield: iso-8859 string[00004], next %p: -*-Rock-*-\n", field_at(frame_at(t, 0), 1)->next) +
        line("frame: TRCK[00001], flags 00000000, next %p\n", frame_at(t, 1)->next) +
        line("\tfield: uint, next %p: 00000007\n", nullptr) +
        line("frame: COMM[00030], flags 00000000, next %p\n", frame_at(t, 2)->next) +
        line("\tfield: iso-8859 string[00030], next %p: -*-Nice-*-\n", nullptr) +
        line("frame: TDRC[00004], flags 00000000, next %p\n", frame_at(t, 3)->next) +
        line("\tfield: iso-8859 string[00004], next %p: -*-1994-*-\n", nullptr) +
        line("frame: TALB[00030], flags 00000000, next %p\n", frame_at(t, 4)->next) +
        line("\tfield: iso-8859 string[00030], next %p: -*-Record-*-\n", nullptr) +
        line("frame: TPE1[00030], flags 00000000, next %p\n", frame_at(t, 5)->next) +
        line("\tfield: iso-8859 string[00030], next %p: -*-Band-*-\n", nullptr) +
        line("frame: TIT2[00030], flags 00000000, next %p\n", nullptr) +
        line("\tfield: iso-8859 string[00030], next %p: -*-Song-*-\n", nullptr);
    EXPECT_EQ(printed(t), expect);
}

// A text frame's size is one more than its string's length, for the encoding byte: TALB has 6 and
// 5. The picture description "Art" counts in the frame size, 1 + 10 + 1 + 4 + 12 = 28, but gets no
// field line.
TEST_F(Print, Id3v23TextInEveryEncodingAndPictures) {
    const Bytes png = bytes({0x50, 0x4E, 0x47, 0x44, 0x41, 0x54, 0x41, 0x31, 0x32, 0x33, 0x34, 0x35});
    const TagPtr tag = parse(tag_v23()
                                 .flags(0x80)
                                 .frame("TIT2", text(1, bytes({0xFF, 0xFE, 'T', 0, 'i', 0})))
                                 .frame("TPE1", text(2, bytes({0, 'B', 0, 'e'})), 0x4000)
                                 .frame("TALB", text(3, "Caf\xC3\xA9"))
                                 .frame("TCON", text(0, "(17)Rock"))
                                 .frame("APIC", apic(0, "image/png", 3, cat({str("Art"), bytes({0})}), png))
                                 .frame("APIC", apic(0, "image/gif", 4, bytes({0}), bytes({1, 2, 3, 4, 5})))
                                 .padding(16)
                                 .bytes());
    const zorid3_tag *t = tag.get();
    ASSERT_EQ(frame_ids(t), (std::vector<std::string>{"APIC", "APIC", "TCON", "TALB", "TPE1", "TIT2"}));
    const int length = t->length;
    char head[96];
    snprintf(head, sizeof head, "TAG version 2.3.0, length %05d, flags 00000080\n", length);
    const id3_frame *gif = frame_at(t, 0), *pic = frame_at(t, 1);
    // Blobs show three words, low byte first: 50 4E 47 44 prints as 44474e50. Only whole words
    // count, so the fifth byte of the gif data is not shown and its second word is zero.
    const std::string expect =
        std::string(head) +
        line("frame: APIC[00018], flags 00000000, next %p\n", gif->next) +
        line("\tfield: iso-8859 string[00009], next %p: -*-image/gif-*-\n", field_at(gif, 0)->next) +
        line("\tfield: uint, next %p: 00000004\n", field_at(gif, 1)->next) +
        line("\tfield: blob[00005], next %p: 04030201 00000000 00000000 ...\n", nullptr) +
        line("frame: APIC[00028], flags 00000000, next %p\n", pic->next) +
        line("\tfield: iso-8859 string[00009], next %p: -*-image/png-*-\n", field_at(pic, 0)->next) +
        line("\tfield: uint, next %p: 00000003\n", field_at(pic, 1)->next) +
        line("\tfield: blob[00012], next %p: 44474e50 31415441 35343332 ...\n", nullptr) +
        line("frame: TCON[00009], flags 00000000, next %p\n", frame_at(t, 2)->next) +
        line("\tfield: iso-8859 string[00008], next %p: -*-(17)Rock-*-\n", nullptr) +
        line("frame: TALB[00006], flags 00000000, next %p\n", frame_at(t, 3)->next) +
        line("\tfield: utf8 string[00005], next %p: -*-Caf\xC3\xA9-*-\n", nullptr) +
        line("frame: TPE1[00005], flags 00004000, next %p\n", frame_at(t, 4)->next) +
        // The payload prints as a C string: it ends at the first zero byte.
        line("\tfield: utf16be string[00004], next %p: -*--*-\n", nullptr) +
        line("frame: TIT2[00007], flags 00000000, next %p\n", nullptr) +
        line("\tfield: utf16 string[00006], next %p: -*-\xFF\xFET-*-\n", nullptr);
    EXPECT_EQ(printed(t), expect);
}

// 10 header bytes plus 20 of padding give the length of 30.
TEST_F(Print, TagWithoutFramesIsOneLine) {
    const TagPtr tag = parse(tag_v24().padding(20).bytes());
    ASSERT_EQ(tag->frames, nullptr);
    EXPECT_EQ(printed(tag.get()), "TAG version 2.4.0, length 00030, flags 00000000\n");
}

TEST_F(Print, NullStreamOrTagPrintsNothing) {
    EXPECT_EQ(printed(nullptr), "");
    const TagPtr tag = parse(V1{"Song", "Band", "Record", "1994", "Nice", 7, 17}.bytes());
    zorid3_tag_print(nullptr, tag.get());  // must simply return
}

// These records live on the stack and are linked by hand, so they must never reach
// zorid3_tag_free.
TEST_F(Print, HandBuiltRecordsAsTheyStand) {
    // An encoding the readers never produce, a frame identifier with a zero
    // byte, and a blob shorter than one word.
    char text[] = "odd";
    unsigned char three[] = {1, 2, 3};
    id3_field blob{};
    blob.type = ID3_FIELD_BLOB;
    blob.blob.data = three;
    // Three bytes make no whole word, so all three words print as zero.
    blob.blob.length = 3;
    id3_field odd{};
    odd.type = ID3_FIELD_STRING;
    odd.next = &blob;
    odd.string.data = text;
    odd.string.encoding = 7;
    odd.string.length = 3;
    id3_frame frame{};
    frame.id = 0x54543200u;  // "TT2" moved up, low byte 0
    frame.flags = 0xFFFF;
    // Six digits show that the width of five is a minimum and cuts nothing off.
    frame.size = 123456;
    frame.fields = &odd;
    zorid3_tag tag{};
    // One byte per part, 02 02 01, prints as 2.2.1.
    tag.version = 0x00020201u;
    tag.flags = 0x1FF;
    // The sign counts towards the five places, giving -0005.
    tag.length = -5;
    tag.frames = &frame;
    // The identifier's zero byte is printed too, so it is appended as a character between two
    // pieces; inside a format it would end the line early.
    const std::string expect =
        std::string("TAG version 2.2.1, length -0005, flags 000001ff\n") +
        std::string("frame: TT2") + '\0' +
        line("[123456], flags 0000ffff, next %p\n", nullptr) +
        line("\tfield: UNKNOWN string[00003], next %p: -*-odd-*-\n", &blob) +
        line("\tfield: blob[00003], next %p: 00000000 00000000 00000000 ...\n", nullptr);
    EXPECT_EQ(printed(&tag), expect);
}

}  // namespace
