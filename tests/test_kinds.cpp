// Frame kinds: each kind decoded from small built frame data, by the one
// routine that walks the kinds' descriptions, and checked through a writer
// that walks the same descriptions (show() below), as the tool's listing does.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "builder.h"
#include "zorid3tag.hpp"

namespace {

using namespace zt;
using zorid3::decoded_frame;
using zorid3::field_form;
using zorid3::field_holder;
using zorid3::field_value;
using zorid3::frame_id;
using zorid3::frame_kind;

// Two hex digits per byte with no separator, so 00 89 50 becomes "008950". The three-byte buffer
// holds the digits and the terminator, and the unsigned loop variable keeps bytes from 0x80 up
// from being sign-extended to more digits.
std::string hex(zorid3::byte_view b) {
    std::string s;
    char buf[3];
    for (unsigned char c : b) {
        std::snprintf(buf, sizeof buf, "%02x", c);
        s += buf;
    }
    return s;
}

// Declared ahead because the two overloads call each other: a frame shows its fields, and a field
// that holds embedded frames shows those frames.
std::string show(const decoded_frame &d);

// One field as "name=value", by the member that holds its value (and, for
// texts, whether its form holds a list).
std::string show(const field_value &f) {
    std::string s = std::string(f.field->name) + "=";
    // Checked before the form, so a field that was not read looks the same for every holder and
    // none of its value members are touched.
    if (!f.present) return s + "absent";
    // Joins strings with "|" inside brackets; an empty list gives "[]", which keeps a field that
    // is present but empty apart from one that is "absent". Other list-like holders first turn
    // their entries into strings and then come here too.
    auto list = [](const auto &v) {
        std::string out = "[";
        for (size_t i = 0; i < v.size(); ++i) out.append(i ? "|" : "").append(v[i]);
        return out + "]";
    };
    // The form decides between a list and a single text, the holder decides which member is read.
    // Several forms share the texts holder, so the holder alone would not be enough.
    const field_form form = f.field->form;
    switch (zorid3::holder_of(form)) {
    case field_holder::texts:
        // Forms that may hold several texts keep their brackets even for one value, as in
        // text=[x], so the expected strings also pin down whether a field is a list.
        if (form == field_form::text_values || form == field_form::child_ids) return s + list(f.texts);
        // A form for one text is expected to hold exactly one. Any other count is printed as a
        // list with "?" behind it, which matches no expected string and so fails the case instead
        // of hiding the extra or missing text.
        return s + (f.texts.size() == 1 ? std::string(f.texts[0]) : list(f.texts) + "?");
    case field_holder::number:
        return s + std::to_string(f.number);
    case field_holder::counter:
        // A count that does not fit the 64-bit number is given as decimal digits in big_number; an
        // empty string there means that number holds it. The bytes 00 01 and eight zero bytes are
        // 2^64, shown as 18446744073709551616, while the five bytes 01 00 00 00 01 still fit and
        // print 4294967297 from number.
        return s + (f.big_number.empty() ? std::to_string(f.number) : f.big_number);
    case field_holder::bytes:
        return s + hex(f.bytes);
    case field_holder::people: {
        std::vector<std::string> v;
        // The colon is written even when the name is empty, so a role at the end of the list
        // without a name shows as "bass:".
        for (const auto &[role, name] : f.people) v.push_back(std::string(role).append(":").append(name));
        return s + list(v);
    }
    case field_holder::channels: {
        std::vector<std::string> v;
        char buf[64];
        for (const auto &c : f.channels) {
            // %g drops trailing zeros, so the cases can say 1 and 0.5. The gain is the stored
            // signed value over 512 (-512 gives -1), and the peak is the stored value over
            // 2^(bits-1): 0x8000 with 16 bits gives 1, 0x400 with 12 bits gives 1024/2048 = 0.5.
            // Without peak bits it shows 0/0.
            std::snprintf(buf, sizeof buf, "%u:%g:%g/%u", c.type, c.gain, c.peak, c.peak_bits);
            v.push_back(buf);
        }
        return s + list(v);
    }
    case field_holder::lines: {
        std::vector<std::string> v;
        // The time follows its text, so a line whose text is empty still shows, as "@1".
        for (const auto &l : f.lines) v.push_back(l.text + "@" + std::to_string(l.time));
        return s + list(v);
    }
    case field_holder::numbers: {
        std::vector<std::string> v;
        for (uint64_t n : f.numbers) v.push_back(std::to_string(n));
        return s + list(v);
    }
    case field_holder::events: {
        std::vector<std::string> v;
        for (const auto &e : f.events) v.push_back(std::to_string(e.type) + "@" + std::to_string(e.time));
        return s + list(v);
    }
    case field_holder::adjustments: {
        std::vector<std::string> v;
        char buf[64];
        for (const auto &a : f.adjustments) {
            // Frequency and gain are shown in their decoded units: a stored 2000 comes out as
            // 1000, and a stored -256 as -256/512 = -0.5.
            std::snprintf(buf, sizeof buf, "%g:%g", a.frequency, a.gain);
            v.push_back(buf);
        }
        return s + list(v);
    }
    case field_holder::frames: {
        std::vector<std::string> v;
        // Recurses into the embedded frames, each with its own id, kind, fields and damage mark,
        // so one expected string covers the whole tree.
        for (const decoded_frame &e : f.frames) v.push_back(show(e));
        return s + list(v);
    }
    }
    // Reached only for a holder that has no case in the switch; the "?" makes such a field visible
    // in a failing comparison.
    return s + "?";
}

// Every field but the encoding byte, in order; "!" in front when damaged.
std::string show(const decoded_frame &d) {
    std::string s = d.damaged ? "!" : "";
    s += d.frame.id.str() + " " + zorid3::kind_name(d.kind->kind);
    // Fields that were not read stay in d.fields and print as absent, so a damaged frame still
    // lists all the fields of its kind.
    for (const field_value &f : d.fields) {
        // The encoding field is left out of the string but still takes a place in d.fields, which
        // matters to tests that pick fields by index.
        if (f.field->form != field_form::encoding) s += " " + show(f);
    }
    return s;
}

// Builds the frame a reader would hand to decode(), without a tag around it. Only a view of the
// data is stored, so the caller's bytes must outlive the use of the returned frame. The members
// not set here keep their defaults; tests of encrypted or compressed frames change them
// afterwards.
zorid3::raw_frame raw(frame_id id, const Bytes &data, unsigned major = 4) {
    zorid3::raw_frame f;
    f.id = id;
    f.stored_id = id;
    f.major = major;
    f.data = zorid3::byte_view(data.data(), data.size());
    return f;
}

// Big-endian, the highest kept byte first: be(1000, 4) gives 00 00 03 e8. Bits above the width are
// dropped, and width may be at most 8, since a larger shift of a 64-bit value is undefined.
// Negative values are cast to uint16_t first, so -512 is written as fe 00.
Bytes be(uint64_t v, int width) {
    Bytes b;
    for (int i = width - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return b;
}

// One row of the tables below. It owns its data, so the view made by raw() holds for as long as
// the row does, and the tables are static.
struct Case {
    const char *what;
    frame_id id;
    // Part of the input, not just a label: the same id can decode differently by version. CRM is a
    // kind of its own in version 2 and unknown in version 3.
    unsigned major;
    Bytes data;
    const char *shown;  // show() of the decoded frame
};

// UTF-16LE with a byte order mark, the terminator not included.
Bytes utf16le(std::string_view ascii) {
    // Each character is written as its own byte and a zero, which is right for ASCII only.
    // utf16le("x") gives ff fe 78 00; callers add the two zero bytes where a terminator is needed.
    Bytes b{0xFF, 0xFE};
    for (char c : ascii) b.insert(b.end(), {static_cast<uint8_t>(c), 0});
    return b;
}

// An ID3v2.4 frame: header (synchsafe size) and data.
Bytes frame24(std::string_view id, const Bytes &data) {
    // The id must be four characters long for the header to come to its ten bytes: id, four size
    // bytes, two flag bytes.
    Bytes b = str(id);
    // A synchsafe size carries seven bits per byte and counts the data without the header.
    put_synchsafe(b, static_cast<uint32_t>(data.size()));
    // Both flag bytes are zero: no compression, encryption or grouping, so the data follows the
    // header directly.
    b.insert(b.end(), {0, 0});
    return cat({b, data});
}

// One frame of each kind, and the ways they are laid out.
const std::vector<Case> &kind_cases() {
    // Built once and kept for the whole run, since some tests hold pointers to the rows. Texts
    // with zero bytes inside are given as a string_view with a length, as a plain literal would
    // end at the first zero. A row is read by following the fields: in the CTOC row, "toc" and its
    // zero are the element id, 3 the flags, 2 the count, then come two child ids, and as nothing
    // is left the frames are an empty list rather than absent.
    static const std::vector<Case> cases{
        {"v2.4 values", frame_id("TPE1"), 4, text(3, std::string_view("A\0B", 3)), "TPE1 text text=[A|B]"},
        {"v2.3 padding behind UTF-16 text", frame_id("TSSE"), 3, cat({{1}, utf16le("x"), {0, 0, 0, 0}}),
         "TSSE text text=[x]"},
        {"iTunes text frame", frame_id("GRP1"), 3, text(0, "Group"), "GRP1 text text=[Group]"},
        {"user text", frame_id("TXXX"), 4, text(0, std::string_view("key\0v1\0v2", 9)),
         "TXXX user_text description=key text=[v1|v2]"},
        {"URL, a zero byte behind it", frame_id("WOAR"), 3, cat({str("http://a.example/"), {0}}),
         "WOAR url url=http://a.example/"},
        {"user URL: UTF-16 description, Latin-1 URL", frame_id("WXXX"), 3,
         cat({{1}, utf16le("d"), {0, 0}, str("http://x/\xe9")}), "WXXX user_url description=d url=http://x/\xc3\xa9"},
        {"comment", frame_id("COMM"), 3, cat({{0}, str("eng"), str("desc"), {0}, str("one")}),
         "COMM comment lang=eng description=desc text=[one]"},
        {"comment, v2.4 list", frame_id("COMM"), 4, cat({{3}, str("deu"), {0}, str("a"), {0}, str("b")}),
         "COMM comment lang=deu description= text=[a|b]"},
        {"lyrics: one text, line breaks kept", frame_id("USLT"), 4, cat({{3}, str("eng"), {0}, str("l1\nl2\n")}),
         "USLT lyrics lang=eng description= text=l1\nl2\n"},
        {"synced lyrics", frame_id("SYLT"), 3,
         cat({{0}, str("eng"), {2, 1}, str("d"), {0}, str("one"), {0}, be(1000, 4), str("two"), {0}, be(2500, 4)}),
         "SYLT synced_lyrics lang=eng format=2 content_type=1 description=d lines=[one@1000|two@2500]"},
        // An unaligned search would end the description at 41 00 | 00 and lose the picture's first byte.
        {"picture: UTF-16 description ends at an aligned zero unit", frame_id("APIC"), 3,
         apic(1, "image/png", 3, cat({utf16le("A"), {0, 0}}), {0x00, 0x89, 'P'}),
         "APIC picture mime=image/png picture_type=3 description=A data=008950"},
        {"v2.2 picture: a three-letter format", frame_id("APIC"), 2,
         cat({{0}, str("PNG"), {4}, str("back"), {0}, {1, 2, 3}}),
         "APIC picture mime=PNG picture_type=4 description=back data=010203"},
        {"object", frame_id("GEOB"), 3, cat({{0}, str("text/plain"), {0}, str("a.txt"), {0}, str("d"), {0}, {9, 8}}),
         "GEOB object mime=text/plain filename=a.txt description=d data=0908"},
        {"unique file identifier", frame_id("UFID"), 3, cat({str("http://mb.example"), {0}, str("abc")}),
         "UFID unique_id owner=http://mb.example data=616263"},
        {"private", frame_id("PRIV"), 4, cat({str("owner"), {0}, {0, 1}}), "PRIV private owner=owner data=0001"},
        {"popularimeter with a count", frame_id("POPM"), 3, cat({str("a@b"), {0}, {196}, be(7, 4)}),
         "POPM popularimeter email=a@b rating=196 count=7"},
        {"popularimeter without a count", frame_id("POPM"), 3, cat({str("a@b"), {0}, {255}}),
         "POPM popularimeter email=a@b rating=255 count=absent"},
        {"count above 64 bits", frame_id("PCNT"), 3, cat({{0, 1}, Bytes(8, 0)}),
         "PCNT play_count count=18446744073709551616"},
        {"count of 5 bytes", frame_id("PCNT"), 3, be(0x0100000001ull, 5), "PCNT play_count count=4294967297"},
        {"relative volume: every channel", frame_id("RVA2"), 4,
         cat({str("track"), {0}, {1}, be(uint16_t(-512), 2), {16}, be(0x8000, 2), {2}, be(256, 2), {12},
              be(0x400, 2), {3}, be(0, 2), {0}}),
         "RVA2 volume description=track channels=[1:-1:1/16|2:0.5:0.5/12|3:0:0/0]"},
        {"relative volume, ID3v2.3", frame_id("RVAD"), 3, cat({{3}, {16}, be(10, 2), be(20, 2), be(0, 2), be(0, 2)}),
         "RVAD volume_v23 increment=3 bits=16 values=[10|20|0|0]"},
        {"involved people", frame_id("IPLS"), 3, text(0, std::string_view("mix\0Ann\0prod\0Bob\0", 17)),
         "IPLS people people=[mix:Ann|prod:Bob]"},
        {"musician credits, a role without a name", frame_id("TMCL"), 4,
         text(3, std::string_view("guitar\0Cy\0bass", 14)), "TMCL people people=[guitar:Cy|bass:]"},
        {"chapter without embedded frames", frame_id("CHAP"), 4,
         cat({str("ch1"), {0}, be(0, 4), be(5000, 4), be(0xFFFFFFFF, 4), be(0xFFFFFFFF, 4)}),
         "CHAP chapter element_id=ch1 start_time=0 end_time=5000 start_offset=4294967295 end_offset=4294967295 "
         "frames=[]"},
        {"chapter with embedded frames, bytes among them", frame_id("CHAP"), 4,
         cat({str("c"), {0}, Bytes(16, 0), frame24("TIT2", text(0, "In")), frame24("PRIV", cat({str("o"), {0}, {5}}))}),
         "CHAP chapter element_id=c start_time=0 end_time=0 start_offset=0 end_offset=0 "
         "frames=[TIT2 text text=[In]|PRIV private owner=o data=05]"},
        {"table of contents", frame_id("CTOC"), 4, cat({str("toc"), {0}, {3}, {2}, str("ch1"), {0}, str("ch2"), {0}}),
         "CTOC toc element_id=toc toc_flags=3 child_ids=[ch1|ch2] frames=[]"},
        {"iTunes podcast feed: a text", frame_id("WFED"), 3, text(0, "http://feed/"), "WFED text text=[http://feed/]"},
        {"podcast feed as a URL", frame_id("WFED"), 3, str("http://feed/"), "WFED url url=http://feed/"},
        {"music CD identifier", frame_id("MCDI"), 3, {1, 2}, "MCDI cd_id data=0102"},
        {"no known kind", frame_id("XYZ1"), 3, {1, 2}, "XYZ1 unknown data=0102"},
        {"event timing", frame_id("ETCO"), 4, cat({{2}, {1}, be(0, 4), {0xFD}, be(90000, 4)}),
         "ETCO event_timing format=2 events=[1@0|253@90000]"},
        {"MPEG location lookup: 24-bit deviations", frame_id("MLLT"), 3,
         cat({be(2, 2), be(0x010203, 3), be(26, 3), {4, 4}, {0x12, 0x34}}),
         "MLLT mpeg_lookup frames_between=2 bytes=66051 milliseconds=26 bits_for_bytes=4 bits_for_milliseconds=4 "
         "data=1234"},
        {"tempo codes", frame_id("SYTC"), 4, cat({{2}, {0xFF, 0x01}, be(500, 4)}),
         "SYTC tempo_codes format=2 data=ff01000001f4"},
        {"ownership: an 8-character date", frame_id("OWNE"), 4,
         cat({{0}, str("USD9.99"), {0}, str("20260102"), str("A Shop")}),
         "OWNE ownership price=USD9.99 date=20260102 seller=A Shop"},
        {"commercial with its logo", frame_id("COMR"), 3,
         cat({{0}, str("EUR1"), {0}, str("20271231"), str("http://c/"), {0}, {2}, str("S"), {0}, str("d"), {0},
              str("image/png"), {0}, {0x89, 'P'}}),
         "COMR commercial price=EUR1 valid_until=20271231 contact=http://c/ received_as=2 seller=S description=d "
         "mime=image/png logo=8950"},
        {"commercial without a logo", frame_id("COMR"), 4,
         cat({{0}, str("EUR1"), {0}, str("20271231"), str("http://c/"), {0}, {2}, str("S"), {0}, str("d"), {0}}),
         "COMR commercial price=EUR1 valid_until=20271231 contact=http://c/ received_as=2 seller=S description=d "
         "mime=absent logo=absent"},
        {"audio encryption", frame_id("AENC"), 3, cat({str("a@b"), {0}, be(10, 2), be(300, 2), {7}}),
         "AENC audio_encryption owner=a@b preview_start=10 preview_length=300 data=07"},
        {"encryption method", frame_id("ENCR"), 3, cat({str("a@b"), {0}, {0x80}, {1, 2}}),
         "ENCR encryption_method owner=a@b method=128 data=0102"},
        {"group identification", frame_id("GRID"), 4, cat({str("a@b"), {0}, {0x81}}),
         "GRID group_id owner=a@b group_symbol=129 data="},
        {"linked information", frame_id("LINK"), 4, cat({str("TIT2"), str("http://l/"), {0}, str("x")}),
         "LINK link frameid=TIT2 url=http://l/ data=78"},
        {"v2.2 linked information: a three-letter identifier, given as the reader gives that frame's", frame_id("LINK"),
         2, cat({str("TT2"), str("http://l/"), {0}}), "LINK link frameid=TIT2 url=http://l/ data="},
        {"v2.2 link to a frame without a later counterpart", frame_id("LINK"), 2, cat({str("XYZ"), str("u"), {0}}),
         "LINK link frameid=XYZ url=u data="},
        {"position synchronisation", frame_id("POSS"), 4, cat({{2}, be(123456, 3)}),
         "POSS position format=2 position=123456"},
        {"terms of use", frame_id("USER"), 4, cat({{3}, str("eng"), str("Use it.")}),
         "USER terms_of_use lang=eng text=Use it."},
        {"signature", frame_id("SIGN"), 4, cat({{0x90}, {1, 2, 3}}), "SIGN signature group_symbol=144 sig=010203"},
        {"seek", frame_id("SEEK"), 4, be(4096, 4), "SEEK seek offset=4096"},
        {"seek index: 16-bit points", frame_id("ASPI"), 4,
         cat({be(0, 4), be(100000, 4), be(3, 2), {16}, be(1, 2), be(2, 2), be(65535, 2)}),
         "ASPI seek_index start=0 length=100000 points=3 bits=16 fractions=[1|2|65535]"},
        {"equalisation", frame_id("EQU2"), 4, cat({{1}, str("eq"), {0}, be(2000, 2), be(uint16_t(-256), 2)}),
         "EQU2 equalisation interpolation=1 description=eq adjustments=[1000:-0.5]"},
        {"reverb", frame_id("RVRB"), 4, cat({be(300, 2), be(400, 2), {1, 2, 3, 4, 5, 6, 7, 8}}),
         "RVRB reverb left=300 right=400 bounce_left=1 bounce_right=2 feedback_ltl=3 feedback_ltr=4 feedback_rtr=5 "
         "feedback_rtl=6 premix_ltr=7 premix_rtl=8"},
        {"buffer with its offset", frame_id("RBUF"), 4, cat({be(65536, 3), {1}, be(1000, 4)}),
         "RBUF buffer buffer_size=65536 info=1 offset=1000"},
        {"buffer: its size alone", frame_id("RBUF"), 3, be(512, 3), "RBUF buffer buffer_size=512 info=absent offset=absent"},
        {"podcast flag", frame_id("PCST"), 4, be(0, 4), "PCST podcast value=0"},
        {"v2.2 encrypted meta frame", frame_id("CRM"), 2, cat({str("a@b"), {0}, str("what"), {0}, {9}}),
         "CRM encrypted_meta owner=a@b description=what data=09"},
        // U+65E5 U+672C little-endian, no mark and no zero byte to guess the order by: it takes the
        // order of the description's mark.
        {"UTF-16 text without a mark, in the order of the frame's mark", frame_id("COMM"), 3,
         cat({{1}, str("jpn"), utf16le("d"), {0, 0}, {0xE5, 0x65, 0x2C, 0x67}}),
         "COMM comment lang=jpn description=d text=[\xe6\x97\xa5\xe6\x9c\xac]"},
        {"the same for a user text", frame_id("TXXX"), 3, cat({{1}, utf16le("d"), {0, 0}, {0xE5, 0x65, 0x2C, 0x67}}),
         "TXXX user_text description=d text=[\xe6\x97\xa5\xe6\x9c\xac]"},
        {"and for a description behind its text's mark", frame_id("SYLT"), 3,
         cat({{1}, str("jpn"), {2, 1}, {0xE5, 0x65, 0x2C, 0x67}, {0, 0}, utf16le("a"), {0, 0}, be(7, 4)}),
         "SYLT synced_lyrics lang=jpn format=2 content_type=1 description=\xe6\x97\xa5\xe6\x9c\xac lines=[a@7]"},
    };
    // Callers get the list by reference; a copy would give them rows at other addresses and copy
    // all the data.
    return cases;
}

// Frames whose data ends inside a field.
const std::vector<Case> &damaged_cases() {
    // Fields read before the cut keep their values; the one that was cut and those behind it are
    // absent. Lists of self-contained entries keep the whole ones: of two channels the first
    // stays, and of three counted child ids the one that is there. Index points come all or not at
    // all, so two of four leave fractions absent. The last row differs from the rest: its data is
    // not cut, and it expects an unknown kind without the damage mark.
    static const std::vector<Case> cases{
        {"comment cut inside its language", frame_id("COMM"), 3, cat({{0}, str("en")}),
         "!COMM comment lang=absent description=absent text=absent"},
        {"popularimeter without its rating", frame_id("POPM"), 3, cat({str("a@b"), {0}}),
         "!POPM popularimeter email=a@b rating=absent count=absent"},
        {"picture cut before its type", frame_id("APIC"), 3, cat({{0}, str("image/jpeg")}),
         "!APIC picture mime=image/jpeg picture_type=absent description=absent data=absent"},
        {"a second channel cut inside its peak", frame_id("RVA2"), 4,
         cat({{0}, {1}, be(512, 2), {0}, {2}, be(0, 2), {16}, {0x80}}), "!RVA2 volume description= channels=[1:1:0/0]"},
        {"a lyric line without its time", frame_id("SYLT"), 3,
         cat({{0}, str("eng"), {2, 1}, {0}, str("a"), {0}, be(5, 4), str("b"), {0}, {0, 0}}),
         "!SYLT synced_lyrics lang=eng format=2 content_type=1 description= lines=[a@5]"},
        {"fewer child ids than counted", frame_id("CTOC"), 4, cat({str("t"), {0}, {0}, {3}, str("a"), {0}}),
         "!CTOC toc element_id=t toc_flags=0 child_ids=[a] frames=absent"},
        {"volume values above 64 bits", frame_id("RVAD"), 3, cat({{0}, {72}, Bytes(18, 1)}),
         "!RVAD volume_v23 increment=0 bits=72 values=absent"},
        {"text without its encoding byte", frame_id("TIT2"), 3, {}, "!TIT2 text text=absent"},
        {"an event cut inside its time", frame_id("ETCO"), 4, cat({{2}, {1}, be(0, 4), {2}, {0, 0}}),
         "!ETCO event_timing format=2 events=[1@0]"},
        {"fewer index points than counted", frame_id("ASPI"), 4, cat({be(0, 4), be(1, 4), be(4, 2), {8}, {1, 2}}),
         "!ASPI seek_index start=0 length=1 points=4 bits=8 fractions=absent"},
        {"index points of 12 bits", frame_id("ASPI"), 4, cat({be(0, 4), be(1, 4), be(1, 2), {12}, {1, 2}}),
         "!ASPI seek_index start=0 length=1 points=1 bits=12 fractions=absent"},
        {"an adjustment cut inside its gain", frame_id("EQU2"), 4, cat({{0}, {0}, be(100, 2), {0}}),
         "!EQU2 equalisation interpolation=0 description= adjustments=absent"},
        {"a date cut short", frame_id("OWNE"), 3, cat({{0}, str("1"), {0}, str("2026")}),
         "!OWNE ownership price=1 date=absent seller=absent"},
        {"a 24-bit field cut short", frame_id("MLLT"), 3, cat({be(2, 2), {1, 2}}),
         "!MLLT mpeg_lookup frames_between=2 bytes=absent milliseconds=absent bits_for_bytes=absent "
         "bits_for_milliseconds=absent data=absent"},
        // Optional only at the end: a buffer whose offset is cut short is damaged.
        {"a buffer's offset cut short", frame_id("RBUF"), 4, cat({be(1, 3), {0}, {0, 0}}),
         "!RBUF buffer buffer_size=1 info=0 offset=absent"},
        {"CRM outside an ID3v2.2 tag", frame_id("CRM"), 3, {1}, "CRM unknown data=01"},

    };
    return cases;
}

TEST(Kinds, EachKindDecodesItsFields) {
    for (const Case &c : kind_cases()) {
        // The whole string is compared, so a wrong kind, a stray field or an unexpected "!" fails
        // a row just as a wrong value does.
        const decoded_frame d = zorid3::decode(raw(c.id, c.data, c.major));
        EXPECT_EQ(show(d), c.shown) << c.what;
    }
}

// COMM and USLT that some writers store without their three language
// bytes: read from where the language would be, with no language and the
// finding; a language of zero bytes is still a language.
TEST(Kinds, CommentsAndLyricsWrittenWithoutTheirLanguage) {
    // A big-endian mark and then "tx", each unit with its zero byte first.
    const Bytes be_text{0xFE, 0xFF, 0, 't', 0, 'x'};
    // Where the language is missing, its three bytes would be taken from the description. In the
    // first row they would be ff fe 64, which starts with a mark; in the second 00 00 ff, a zero
    // unit with a mark behind it. In the last row "eng" stands before the mark, so it is read as
    // the language.
    struct Row {
        const char *what;
        frame_id id;
        Bytes data;
        const char *shown;
        // Whether the no_language finding is expected. The shown string has an empty lang for such
        // a row, but cannot say whether that was noted.
        bool no_language;
    } rows[] = {
        {"a mark where the language would be", frame_id("COMM"), cat({{1}, utf16le("d"), {0, 0}, utf16le("text")}),
         "COMM comment lang= description=d text=[text]", true},
        {"an empty description, then the marked text", frame_id("USLT"), cat({{1}, {0, 0}, utf16le("la")}),
         "USLT lyrics lang= description= text=la", true},
        {"UTF-16BE", frame_id("COMM"), cat({{2}, {0, 0}, be_text}), "COMM comment lang= description= text=[tx]", true},
        {"a language, then a marked description", frame_id("COMM"), cat({{1}, str("eng"), utf16le("d"), {0, 0}, utf16le("t")}),
         "COMM comment lang=eng description=d text=[t]", false},
    };
    for (const Row &r : rows) {
        const decoded_frame d = zorid3::decode(raw(r.id, r.data, 3));
        EXPECT_EQ(show(d), r.shown) << r.what;
        EXPECT_EQ(d.frame.findings.has(zorid3::finding::no_language), r.no_language) << r.what;
        // A missing language is a finding and not damage: the other fields were all read.
        EXPECT_FALSE(d.damaged) << r.what;
    }
    // Zero bytes for a language, then an empty description without a mark:
    // the language stands (no mark behind the zero unit).
    const decoded_frame zeros =
        zorid3::decode(raw(frame_id("COMM"), cat({{1}, {0, 0, 0}, {0, 0}, utf16le("t")}), 3));
    // The data is 01, then 00 00 00, then 00 00, then the marked text. Behind the first zero unit
    // comes another zero byte and not ff fe, so the rule for a missing language must not apply.
    EXPECT_FALSE(zeros.frame.findings.has(zorid3::finding::no_language));
    // Index 1 because the encoding is field 0; description and text are 2 and 3. The three zero
    // bytes are kept as they are, not cut to an empty string, hence the constructor with a count.
    EXPECT_EQ(zeros.fields[1].texts[0], std::string(3, '\0'));
    EXPECT_EQ(zeros.fields[3].texts.strings(), std::vector<std::string>{"t"});
}

TEST(Kinds, FramesThatEndInsideAFieldAreDamaged) {
    for (const Case &c : damaged_cases()) {
        // The "!" in each expected string checks the damaged flag, and the rest checks how much
        // was kept from before the cut.
        EXPECT_EQ(show(zorid3::decode(raw(c.id, c.data, c.major))), c.shown) << c.what;
    }
}

// Decoding into a kept frame reads each frame as a fresh decode does,
// whatever the frames before it left there: every case in turn, then in the
// other order, damaged ones among them.
TEST(Kinds, DecodingIntoAKeptFrameLeavesNothingOfTheLastOne) {
    // Pointers are enough, as the rows live in static lists.
    std::vector<const Case *> all;
    for (const Case &c : kind_cases()) all.push_back(&c);
    for (const Case &c : damaged_cases()) all.push_back(&c);
    std::vector<const Case *> order = all;
    // Going through the rows forwards and then backwards puts each one behind both of its
    // neighbours, so a value left over from a longer list or another kind has two different
    // chances to show.
    order.insert(order.end(), all.rbegin(), all.rend());
    // Declared outside the loop on purpose: one object takes every decode. Inside the loop it
    // would be fresh each time and the test would prove nothing.
    decoded_frame kept;
    for (const Case *c : order) {
        // The overload that fills a given frame, in contrast to the one that returns a new one;
        // both must give the string in the table.
        zorid3::decode(raw(c->id, c->data, c->major), kept);
        EXPECT_EQ(show(kept), c->shown) << c->what;
    }
}

// Every kind and every field form is met by the cases above: a kind or a
// form added without a case fails here.
TEST(Kinds, EveryKindAndFormHasACase) {
    std::vector<bool> kinds(zorid3::kind_count), forms;
    // Found by counting up until form_name() returns null, so no number has to be kept here. This
    // relies on the forms being numbered from 0 without gaps.
    size_t form_count = 0;
    while (zorid3::form_name(field_form(form_count)) != nullptr) ++form_count;
    forms.resize(form_count);
    // A std::function, because the lambda calls itself for embedded frames and needs a name it can
    // capture.
    std::function<void(const decoded_frame &)> mark = [&](const decoded_frame &d) {
        // at() throws for a kind outside the range, which fails the test instead of writing past
        // the flags.
        kinds.at(size_t(d.kind->kind)) = true;
        for (const field_value &f : d.fields) {
            // A form counts as met only when a field of it was really read; an absent field in a
            // damaged row proves nothing about its decoding.
            if (!f.present) continue;
            forms.at(size_t(f.field->form)) = true;
            for (const decoded_frame &e : f.frames) mark(e);
        }
    };
    // Pointers to the two lists, since listing them by value would copy every row.
    for (const auto *cases : {&kind_cases(), &damaged_cases()}) {
        for (const Case &c : *cases) mark(zorid3::decode(raw(c.id, c.data, c.major)));
    }
    // Not fatal, so one run names every kind that has no case.
    for (size_t k = 0; k < kinds.size(); ++k) EXPECT_TRUE(kinds[k]) << "no case of kind " << zorid3::kind_name(frame_kind(k));
    for (size_t f = 0; f < forms.size(); ++f) {
        EXPECT_TRUE(forms[f]) << "no case with a field of form " << zorid3::form_name(field_form(f));
    }
}

// A copy is the frame it copies, and lives on when that one is gone: every
// case, into a fresh value and over a kept one.
TEST(Kinds, CopiesAreEqualToWhatTheyCopy) {
    std::vector<const Case *> all;
    for (const Case &c : kind_cases()) all.push_back(&c);
    for (const Case &c : damaged_cases()) all.push_back(&c);
    // Starts out as a decoded chapter and not as an empty frame, so already the first assignment
    // has to replace old contents.
    decoded_frame assigned = zorid3::decode(raw(frame_id("CHAP"), cat({str("c"), {0}, Bytes(16, 0)})));
    for (const Case *c : all) {
        // On the heap so that it can be destroyed at a chosen point, while both copies are still
        // in use.
        auto original = std::make_unique<decoded_frame>(zorid3::decode(raw(c->id, c->data, c->major)));
        const decoded_frame copy = *original;
        // Copy construction and copy assignment are separate paths: the first fills a new object,
        // the second must also drop what the row before left in this one.
        assigned = *original;
        // Gone before either copy is shown. A copy that still viewed the original's bytes would
        // now read freed memory.
        original.reset();
        EXPECT_EQ(show(copy), c->shown) << c->what;
        EXPECT_EQ(show(assigned), c->shown) << c->what;
    }
}

TEST(Kinds, EncryptedAndUninflatedFramesAreNeverText) {
    // An encoding byte 0 and five letters, a well-formed text frame. If it is not read as text
    // below, the reason is the frame's state and not its bytes; as hex it is 005469746c65.
    const Bytes data = text(0, "Title");
    zorid3::raw_frame encrypted = raw(frame_id("TIT2"), data, 4);
    // Setting a method is what marks the frame as encrypted for the decoder; the data stays the
    // same.
    encrypted.encryption_method = 0x80;
    // Three states in which the data was not inflated: the stored bytes are then not the frame's
    // fields, however much they look like them.
    for (zorid3::packing p : {zorid3::packing::damaged, zorid3::packing::no_inflater, zorid3::packing::over_cap}) {
        zorid3::raw_frame packed = raw(frame_id("COMM"), data, 3);
        packed.pack = p;
        // The frame keeps its id, but falls back to the unknown kind with all its bytes in data
        // and is marked damaged.
        EXPECT_EQ(show(zorid3::decode(packed)), "!COMM unknown data=005469746c65") << int(p);
    }
    EXPECT_EQ(show(zorid3::decode(encrypted)), "!TIT2 unknown data=005469746c65");
    zorid3::raw_frame inflated = raw(frame_id("TIT2"), data, 3);
    // Here the data counts as already inflated, so the same bytes decode as usual and without the
    // damage mark.
    inflated.pack = zorid3::packing::inflated;
    EXPECT_EQ(show(zorid3::decode(inflated)), "TIT2 text text=[Title]");
}

// Pictures read as the library reads them (its records' picture fields):
// the same MIME type or image format, type and bytes, whatever the
// description's encoding and wherever zero bytes fall.
TEST(Kinds, PicturesAsTheLibraryReadsThem) {
    const Bytes be_desc{0xFE, 0xFF, 0, 'A', 0, 0};         // UTF-16 big-endian "A", terminator
    // The bytes are ff fe 41 00 42 00 00 00. A search byte by byte finds two zeros at offset 5 and
    // hands one zero too many to the picture; a search by units finds them at offset 6, and the
    // picture starts at 8.
    const Bytes le_desc = cat({utf16le("AB"), {0, 0}});    // ends where an unaligned search would not
    // The zeros at the front touch the terminator and those at the end touch the padding, so
    // reading too far or trimming at either side changes the compared bytes.
    const Bytes jpeg_like{0, 0, 0xFF, 0xD8, 0, 1, 0, 0};    // begins and ends with zero bytes
    struct Pic {
        const char *what;
        uint8_t major;
        // A string and not a frame_id, because it goes to the tag builder as it is written in the
        // tag: three letters in ID3v2.2, four later.
        const char *id;
        Bytes data;
    };
    const Pic pics[] = {
        {"Latin-1 description", 3, "APIC", apic(0, "image/jpeg", 3, cat({str("front"), {0}}), jpeg_like)},
        {"UTF-16 description, little-endian", 3, "APIC", apic(1, "image/png", 4, le_desc, jpeg_like)},
        {"UTF-16 description, big-endian", 4, "APIC", apic(1, "image/png", 0, be_desc, jpeg_like)},
        {"UTF-16BE, empty description", 4, "APIC", apic(2, "image/gif", 20, {0, 0}, jpeg_like)},
        {"UTF-8 description", 4, "APIC", apic(3, "image/jpeg", 3, cat({str("\xce\xa9"), {0}}), jpeg_like)},
        {"ID3v2.2 PIC", 2, "PIC", cat({{1}, str("JPG"), {3}, le_desc, jpeg_like})},
    };
    for (const Pic &p : pics) {
        // One tag is built and then read along two paths, parse() with its records and
        // read_id3v2() with decode(), so the results can differ only by the reading.
        const Bytes tag = Tag(p.major).frame(p.id, p.data).padding(4).bytes();
        const zorid3::parse_result lib = zorid3::parse(tag.data(), tag.size());
        ASSERT_TRUE(lib.ok()) << p.what;
        const std::optional<zorid3::picture> want = lib.value().frames().at(0).picture();
        // ASSERT rather than EXPECT where the next lines use the value; it leaves the test at
        // once, and the remaining rows are not run.
        ASSERT_TRUE(want.has_value()) << p.what;
        std::error_code ec;
        const auto tags = zorid3::read_id3v2(zorid3::byte_view(tag.data(), tag.size()), ec);
        ASSERT_EQ(tags.size(), 1u) << p.what;
        const decoded_frame d = zorid3::decode(tags[0].frames.at(0));
        EXPECT_FALSE(d.damaged) << p.what;
        // For the ID3v2.2 row this is the three-letter image format. It is compared with the
        // library's answer and not with a literal, so the two need only agree.
        EXPECT_EQ(d.field("mime")->texts.strings().at(0), std::string(want->mime)) << p.what;
        EXPECT_EQ(d.field("picture_type")->number, want->type) << p.what;
        // Compared as hex so that a failure prints readable bytes.
        EXPECT_EQ(hex(d.field("data")->bytes), hex(want->data)) << p.what;
    }
}

Bytes toc(std::string_view element, const Bytes &embedded) {
    // Flags 3, a count of one, the single child id "c", and then whole frames behind it. toc("t",
    // x) is 74 00 03 01 63 00 followed by x.
    return cat({str(element), {0}, {3}, {1}, str("c"), {0}, embedded});
}

TEST(Kinds, EmbeddedFramesAreReadAndDecodedInTurn) {
    const Bytes chap = cat({str("ch1"), {0}, be(0, 4), be(90000, 4), be(0xFFFFFFFF, 4), be(0xFFFFFFFF, 4),
                            frame24("TIT2", text(3, "Intro")), frame24("WXXX", cat({{0}, str("d"), {0}, str("http://u/")})),
                            frame24("APIC", apic(0, "image/png", 3, {0}, {1, 2}))});
    std::vector<decoded_frame> kept;
    kept.push_back(zorid3::decode(raw(frame_id("CHAP"), chap)));
    kept.reserve(16);  // moved: the embedded frames' views go with their bytes
    EXPECT_EQ(show(kept[0]),
              "CHAP chapter element_id=ch1 start_time=0 end_time=90000 start_offset=4294967295 "
              "end_offset=4294967295 frames=[TIT2 text text=[Intro]|WXXX user_url description=d url=http://u/|"
              "APIC picture mime=image/png picture_type=3 description= data=0102]");
    // A copy views its own bytes.
    const std::string shown = show(kept[0]);
    const decoded_frame copy = kept[0];
    kept.clear();
    EXPECT_EQ(show(copy), shown);

    // CTOC in CTOC, ten deep: nothing below options.max_depth is read.
    Bytes nested = frame24("TIT2", text(0, "deepest"));
    for (int i = 0; i < 10; ++i) nested = frame24("CTOC", toc("t", nested));
    const Bytes top = toc("top", nested);
    for (unsigned max_depth : {1u, 2u, 4u}) {
        zorid3::read_options options;
        options.max_depth = max_depth;
        const std::function<unsigned(const decoded_frame &)> levels = [&](const decoded_frame &at) {
            unsigned below = 0;
            if (const zorid3::field_value *f = at.field("frames"))
                for (const decoded_frame &e : f->frames) below = std::max(below, levels(e));
            return below + 1;
        };
        EXPECT_EQ(levels(zorid3::decode(raw(frame_id("CTOC"), top), options)), max_depth);
    }
}

// Hostile sizes: each decoder walks its data once.  Were any of them to
// rescan (a terminator search per line, a counter converted digit by digit
// over its whole length), these would take hours instead of milliseconds.
TEST(Kinds, HostileFramesCostTheirLength) {
    // 1 MiB is enough to tell the two costs apart: a single pass is about a million steps, a
    // rescan for each entry can reach the order of 10^11 or more.
    const size_t n = size_t(1) << 20;
    struct Hostile {
        const char *what;
        frame_id id;
        Bytes data;
    };
    // The header ends with an empty description, and each line then takes only six bytes, a
    // terminator and a time. That packs about 175,000 lines into the frame, each needing a
    // terminator search of its own.
    Bytes lines = cat({{1}, str("eng"), {2, 1}, {0, 0}});
    while (lines.size() < n) lines.insert(lines.end(), {0, 0, 0, 0, 0, 1});  // empty texts, time 1
    // A marked description, then lines without a mark: each is read again in the mark's order.
    Bytes unmarked = cat({{1}, str("eng"), {2, 1}, {0xFF, 0xFE, 'd', 0, 0, 0}});
    while (unmarked.size() < n) unmarked.insert(unmarked.end(), {'a', 0, 0, 0, 0, 0, 0, 1});
    // An empty description, then four bytes per channel: the type, two for the gain and a peak
    // width of 0, so no peak bytes follow. This gives about 262,000 channels.
    Bytes channels = cat({{0}});
    while (channels.size() < n) channels.insert(channels.end(), {1, 0, 0, 0});
    // Each row aims at one loop. The child ids claim 255 entries but have no terminator, so every
    // search that is started may run to the end of the data; the people list is nothing but
    // terminators, which gives the most entries for its length.
    const Hostile hostile[] = {
        {"a counter of 1 MiB", frame_id("PCNT"), Bytes(n, 0xFF)},
        {"an unterminated UTF-16 description", frame_id("COMM"), cat({{1}, str("eng"), Bytes(n, 0x41)})},
        {"a people list of empty values", frame_id("TIPL"), cat({{3}, Bytes(n, 0)})},
        {"lyric lines of one unit each", frame_id("SYLT"), lines},
        {"lyric lines read again behind the frame's mark", frame_id("SYLT"), unmarked},
        {"channels without peaks", frame_id("RVA2"), channels},
        {"child ids without terminators", frame_id("CTOC"), cat({{'t', 0, 0, 255}, Bytes(n, 'x')})},
        {"events of 5 bytes each", frame_id("ETCO"), cat({{2}, Bytes(n, 1)})},
        {"adjustments of 4 bytes each", frame_id("EQU2"), cat({{0, 0}, Bytes(n, 1)})},
        {"the most index points, fewer bytes", frame_id("ASPI"), cat({Bytes(8, 0), {0xFF, 0xFF, 16}, Bytes(n, 1)})},
    };
    for (const Hostile &h : hostile) {
        // A steady clock, so a change of the system time during the test cannot distort the
        // result.
        const auto start = std::chrono::steady_clock::now();
        const decoded_frame d = zorid3::decode(raw(h.id, h.data, 4));
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // A wide limit on purpose: it should catch a cost that grows with the square of the
        // length, and not fail on a slow or busy machine.
        EXPECT_LT(s, 5.0) << h.what;
        // However the data ended, the frame must still carry the fields of its kind.
        ASSERT_FALSE(d.fields.empty()) << h.what;
    }
    // The counter is kept as bytes; no digits for a count that long.
    const Bytes big(n, 0xFF);
    const decoded_frame d = zorid3::decode(raw(frame_id("PCNT"), big, 4));
    // A count of ten bytes is written out in digits without damage, but one of a mebibyte is past
    // what is converted, and the flag says that its value was not given.
    EXPECT_TRUE(d.damaged);
    EXPECT_TRUE(d.fields[0].big_number.empty());
    // All bytes are still there, so a caller can work out the count from them if it needs to.
    EXPECT_EQ(d.fields[0].bytes.size(), n);
}

}  // namespace
