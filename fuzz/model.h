// An independent model of what a parse must produce, written from the format
// rules rather than from the library's code, and the checks that compare a
// parsed tree with it.  Shared by both fuzz targets.
//
// The model also counts allocation calls the way the library makes them, so
// that with "allocation k fails" it predicts the exact result: -12 where a
// record cannot be had, -9 where a text field cannot, a dropped frame where a
// picture's fields cannot.
#ifndef ZORID3_FUZZ_MODEL_H
#define ZORID3_FUZZ_MODEL_H

#include <zorid3slab.h>
#include <zorid3tag.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// Prints and aborts, which a fuzzer records as a crash. Unlike assert it stays active under
// NDEBUG, and the do/while makes it one statement, usable behind an if without braces.
#define FZ_CHECK(cond)                                                                   \
    do {                                                                                 \
        if (!(cond)) {                                                                   \
            std::fprintf(stderr, "check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
            std::abort();                                                                \
        }                                                                                \
    } while (0)

namespace fz {

// Packs characters big-endian, the way be() reads them from a tag, so both can be compared: "TIT2"
// is 0x54495432. Beyond four characters the first ones would be shifted out.
constexpr uint32_t pack(std::string_view s) {
    uint32_t v = 0;
    // The cast stops a negative char from setting all the higher bits.
    for (char c : s) v = (v << 8) | static_cast<uint8_t>(c);
    return v;
}

inline uint32_t be(const uint8_t *p, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

// The top bit of each byte is ignored, not refused: 80 00 00 05 reads as 5. Tag headers with such
// a bit are turned away earlier by v2_sig; frame sizes are not.
inline uint32_t synchsafe(const uint8_t *p) {
    return (uint32_t(p[0] & 0x7F) << 21) | (uint32_t(p[1] & 0x7F) << 14) |
           (uint32_t(p[2] & 0x7F) << 7) | uint32_t(p[3] & 0x7F);
}

// Frames decoded as one string field.
inline bool is_text_id(uint32_t id) {
    static constexpr std::string_view ids =
        "TALB TBPM TCOM TCON TDAT TDRC TENC TEXT TIPL TIT1 TIT2 TIT3 TLEN TMCL TMOO TOAL TOLY "
        "TOPE TORY TPE1 TPE2 TPE3 TPE4 TPOS TPRO TPUB TRCK TRDA TRSN TRSO TSRC TSST TXXX TYER";
    // Entries are five characters apart, four and a space. The last has no space behind it, so the
    // bound asks for k + 4 only. An entry of another width would misalign all that follow.
    for (size_t k = 0; k + 4 <= ids.size(); k += 5) {
        if (pack(ids.substr(k, 4)) == id) return true;
    }
    return false;
}

// Three-character identifiers of ID3v2.0 to ID3v2.2 and their four-character
// counterparts; anything else keeps its value.
inline uint32_t convert_v22(uint32_t id3) {
    static constexpr std::string_view rows =
        "BUF RBUF CNT PCNT COM COMM CRA AENC EQU EQUA ETC ETCO GEO GEOB IPL IPLS LNK LINK "
        "MCI MCDI MLL MLLT PIC APIC POP POPM REV RVRB RVA RVAD SLT SYLT STC SYTC TAL TALB "
        "TBP TBPM TCM TCOM TCO TCON TCR TCOP TDA TDAT TDY TDLY TEN TENC TFT TFLT TIM TIME "
        "TKE TKEY TLA TLAN TLE TLEN TMT TMED TOA TOPE TOF TOFN TOL TOLY TOR TORY TOT TOAL "
        "TP1 TPE1 TP2 TPE2 TP3 TPE3 TP4 TPE4 TPA TPOS TPB TPUB TRC TSRC TRD TRDA TRK TRCK "
        "TSI TSIZ TSS TSSE TT1 TIT1 TT2 TIT2 TT3 TIT3 TXT TEXT TXX TXXX TYE TYER UFI UFID "
        "ULT USLT WAF WOAF WAR WOAR WAS WOAS WCM WCOM WCP WCOP WPB WPUB WXX WXXX";
    // A row takes nine characters: three, a space, four, a space. The pieces of the literal must
    // each end in a space, except the last, to keep this step.
    for (size_t k = 0; k + 8 <= rows.size(); k += 9) {
        if (pack(rows.substr(k, 3)) == id3) return pack(rows.substr(k + 4, 4));
    }
    return id3;
}

// The type tells which members count. A string's payload excludes the encoding byte, which is held
// in `encoding`, and the terminator the library adds.
struct ExpField {
    uint32_t type = 0;
    uint32_t encoding = 0;  // strings
    uint32_t value = 0;     // numbers
    std::vector<uint8_t> payload;
};

struct ExpFrame {
    // The size is the one announced in the frame header, so it also covers bytes that no field
    // keeps, such as the encoding byte.
    uint32_t id = 0, flags = 0, size = 0;
    std::vector<ExpField> fields;  // list order
};

struct Expect {
    // Negative is an error, 0 means no tag, and a positive value is the number of bytes taken.
    // After a failure `frames` may hold what was built so far; it counts only when `tag` is true.
    int rc = 0;
    bool tag = false;  // a tag is handed back
    uint32_t version = 0, flags = 0, header_size = 0;
    int32_t length = 0;
    std::vector<ExpFrame> frames;  // read order (the tree lists them reversed)
};

// Allocation calls as the library makes them; the call numbered `fail_at`
// (from 1) fails.
struct Allocs {
    // 0 lets every call succeed, because the count starts at 1. Only the one numbered call fails;
    // later ones succeed again.
    unsigned long fail_at = 0;
    unsigned long made = 0;
    bool next() { return ++made != fail_at; }
};

inline ExpField string_field(uint32_t encoding, const uint8_t *p, size_t n) {
    ExpField f;
    f.type = ID3_FIELD_STRING;
    f.encoding = encoding;
    f.payload.assign(p, p + n);
    return f;
}

inline ExpField number_field(uint32_t value) {
    ExpField f;
    f.type = ID3_FIELD_UINT;
    f.value = value;
    return f;
}

// The frame walk behind an ID3v2 header.  `version`, `length` and
// `header_size` as the tag record holds them.
inline int model_walk(const uint8_t *in, size_t n, uint32_t version, int32_t length,
                      uint32_t header_size, const uint32_t *filter, Allocs &a,
                      std::vector<ExpFrame> &out) {
    // Only these six versions have a frame layout here; model_parse lets no others through.
    const bool v34 = version == 0x00020300 || version == 0x00020400;
    const bool v22 = version == 0x00020000 || version == 0x00020100 || version == 0x00020200;
    size_t pos = 0;
    // True while a frame record is allocated but unused. A skipped or dropped frame leaves it for
    // the next one, so three filtered frames in a row cost one allocation call, not three. Getting
    // this wrong would shift every later predicted failure.
    bool spare = false;
    for (;;) {
        // pos never passes n, so the subtraction cannot wrap. Fewer than ten bytes end the walk
        // even for the old versions, whose frame header needs only six.
        if (n - pos <= 9) return int(pos);
        // An exact match only: a frame that crosses the announced end does not stop the walk,
        // which then goes on to the end of the buffer.
        if (int64_t(pos) == int64_t(length) - int64_t(header_size)) return int(pos);
        // Asked for before the header is looked at, so even a walk that stops at padding has made
        // this call.
        if (!spare) {
            if (!a.next()) return -12;
            spare = true;
        }
        const uint8_t *h = in + pos;
        uint32_t id = 0, size = 0, flags = 0;
        size_t hl = 0;
        auto id_ok = [](const uint8_t *p, int chars) {
            for (int i = 0; i < chars; ++i) {
                if (!((p[i] >= 'A' && p[i] <= 'Z') || (p[i] >= '0' && p[i] <= '9'))) return false;
            }
            return true;
        };
        if (v34) {
            if (!id_ok(h, 4)) return int(pos);
            id = be(h, 4);
            // ID3v2.3 sizes are plain and ID3v2.4 sizes synchsafe: 00 00 01 00 is 256 in the first
            // and 128 in the second.
            size = version == 0x00020300 ? be(h + 4, 4) : synchsafe(h + 4);
            flags = be(h + 8, 2);
            hl = 10;
        } else if (v22) {
            if (!id_ok(h, 3)) return int(pos);
            id = convert_v22(be(h, 3));
            size = be(h + 3, 3);
            hl = 6;
        } else {
            return -9;
        }
        const size_t rest = n - pos;
        // Skipped whole, without using the spare record and before the checks for zero and
        // oversized frames. The sum is made in 64 bits so that a size near the 32-bit limit cannot
        // wrap.
        if (flags & 0x000E) {
            if (uint64_t(hl) + size > rest) return -9;
            pos += hl + size;
            continue;
        }
        // `rest` still includes the frame header. With 20 bytes left and a ten-byte header, size
        // 21 ends the walk with the frames found so far, while 11 to 20 pass here and give -9
        // below.
        if (size > rest) return int(pos);
        pos += hl;
        // Refusing zero also makes d[0] readable below. The limit is 512 KiB, and it holds for
        // frames the filter would leave out too.
        if (size == 0 || size > 524288) return -34;
        if (size > n - pos) return -9;
        const uint8_t *d = in + pos;
        bool listed = filter == nullptr;
        // The filter ends at a zero identifier. A null filter admits every frame; one with no
        // entries admits none.
        for (const uint32_t *f = filter; f != nullptr && *f != 0; ++f) listed = listed || *f == id;
        if (listed && is_text_id(id)) {
            // The field is asked for before the encoding is checked, so a text frame with a bad
            // encoding still costs a call, although it is dropped and the spare record kept.
            if (!a.next()) return -9;
            if (d[0] <= 3) {
                out.push_back({id, flags, size, {string_field(d[0], d + 1, size - 1)}});
                spare = false;
            }
        } else if (listed && id == pack("APIC")) {
            // MIME type (ID3v2.2: a three-letter format), picture type,
            // description, data.  A UTF-16 description ends at an aligned
            // 00 00 pair, any other at a zero byte.
            size_t m = 0, t = 0;
            bool ok = true;
            if (v22) {
                // Byte 0 is the encoding, 1 to 3 the format and 4 the picture type. A frame too
                // short for these fails the length test below before d[t] is read.
                m = 3;
                t = 4;
            } else {
                // For "image/png" the zero byte is at 10, so m is 9 and the picture type is at t =
                // 11. Without a zero byte `ok` is false and t, then past the end, is not used.
                size_t i = 1;
                while (i < size && d[i] != 0) ++i;
                ok = i < size;
                m = i - 1;
                t = i + 1;
            }
            // Staying at `size` means that no terminator was found. A terminator at the very end
            // gives the same value, so a picture without data is dropped as well.
            size_t j = size;
            if (ok && t + 1 < size) {
                if (d[0] == 1 || d[0] == 2) {
                    // Pairs are counted from the start of the description. In FF FE 64 00 00 00
                    // the terminator is the third pair; a search at every byte would stop one byte
                    // early.
                    for (size_t k = t + 1; k + 1 < size; k += 2) {
                        if (d[k] == 0 && d[k + 1] == 0) {
                            j = k + 2;
                            break;
                        }
                    }
                } else {
                    for (size_t k = t + 1; k < size; ++k) {
                        if (d[k] == 0) {
                            j = k + 1;
                            break;
                        }
                    }
                }
            }
            if (ok && j < size) {
                // All three are asked for, whichever fails.
                const bool s1 = a.next(), s2 = a.next(), s3 = a.next();
                const bool got = s1 && s2 && s3;
                // A failure here loses only this picture; the walk goes on with the spare record
                // still in hand.
                if (got) {
                    ExpField blob;
                    blob.type = ID3_FIELD_BLOB;
                    blob.payload.assign(d + j, d + size);
                    out.push_back({id, flags, size,
                                   {string_field(0, d + 1, m), number_field(d[t]), blob}});
                    spare = false;
                }
            }
        }
        pos += size;
    }
}

inline bool v1_sig(const uint8_t *b, size_t n) {
    return n >= 3 && b[0] == 'T' && b[1] == 'A' && b[2] == 'G';
}

// FF in a version byte or a high bit in a size byte means that this is no tag at all, which
// model_parse answers with -74, not -9.
inline bool v2_sig(const uint8_t *b, size_t n) {
    return n >= 10 && b[0] == 'I' && b[1] == 'D' && b[2] == '3' && b[3] != 0xFF && b[4] != 0xFF &&
           ((b[6] | b[7] | b[8] | b[9]) & 0x80) == 0;
}

// The ID3v1 body behind "TAG": returns 125, 0 or -12.
inline int model_v1_body(const uint8_t *b, size_t n, Allocs &a, std::vector<ExpFrame> &out) {
    // The whole block is 128 bytes, 3 of them the signature. Offsets below count from behind it.
    if (n < 125) return 0;
    struct Row {
        const char *id;
        size_t at, width;
    };
    static constexpr Row rows[] = {
        {"TIT2", 0, 30}, {"TPE1", 30, 30}, {"TALB", 60, 30}, {"TDRC", 90, 4}, {"COMM", 94, 30}};
    // Both calls are counted even when the first fails; a short-circuit && would leave the count
    // one behind.
    auto frame_new = [&a]() {  // the frame, then the field, whichever fails
        const bool frame = a.next(), field = a.next();
        return frame && field;
    };
    // Fields keep their full width, padding included: "Title" still gives a payload of 30 bytes.
    for (const Row &r : rows) {
        if (!frame_new()) return -12;
        out.push_back({pack(r.id), 0, uint32_t(r.width), {string_field(0, b + r.at, r.width)}});
    }
    // ID3v1.1 puts the track number in the comment's last byte, behind a zero. COMM above keeps
    // all 30 bytes either way.
    if (b[122] == 0 && b[123] != 0) {
        if (!frame_new()) return -12;
        out.push_back({pack("TRCK"), 0, 1, {number_field(b[123])}});
    }
    // 125 is the highest genre given a name here; above it there is no TCON frame, and the body
    // still counts as read.
    if (b[124] > 125) return 125;
    const char *name = zorid3_genre_description(b[124]);
    FZ_CHECK(name != nullptr);
    const size_t len = std::strlen(name);
    if (!frame_new()) return -12;
    out.push_back({pack("TCON"), 0, uint32_t(len),
                   {string_field(0, reinterpret_cast<const uint8_t *>(name), len)}});
    // The number is a third call, made after the frame and the name, but its field stands before
    // the name in the list.
    if (!a.next()) return -12;
    auto &f = out.back().fields;
    f.insert(f.begin(), number_field(b[124]));
    return 125;
}

// zorid3_tag_parse.
inline Expect model_parse(const uint8_t *buf, size_t len, const uint32_t *filter,
                          unsigned long fail_at) {
    Expect e;
    // Refused before anything is allocated, so a planned failure of the first call has no effect
    // here.
    if (len < 10) {
        e.rc = -22;
        return e;
    }
    Allocs a{fail_at};
    if (!a.next()) {
        e.rc = -12;
        return e;
    }
    int hdr = 0, body = 0;
    if (v1_sig(buf, len)) {
        e.version = 0x00010000;
        e.header_size = 3;
        e.length = 128;
        hdr = 3;
        body = model_v1_body(buf + 3, len - 3, a, e.frames);
        if (body <= 0) {
            e.rc = body;
            return e;
        }
    } else if (v2_sig(buf, len)) {
        // The signature is known but the input is too short to go on: 0 and no tag, although the
        // tag record was already asked for.
        if (len < 14) {
            e.rc = 0;
            return e;
        }
        e.flags = buf[5];
        e.version = 0x00020000 | (uint32_t(buf[3]) << 8) | buf[4];
        if (buf[3] > 4 || buf[4] != 0) {
            e.rc = -9;
            return e;
        }
        // At most 268435455 + 20, which fits in 31 bits.
        e.length = int32_t(10 + synchsafe(buf + 6) + ((buf[5] & 0x10) ? 10 : 0));
        e.header_size = 10;
        hdr = 10;
        body = model_walk(buf + 10, len - 10, e.version, e.length, 10, filter, a, e.frames);
        if (body < 0) {
            e.rc = body;
            return e;
        }
    } else {
        e.rc = -74;
        return e;
    }
    e.tag = true;
    const int consumed = hdr + body;
    // With length 70 and 26 bytes consumed, an input of 99 bytes gives 70, which steps over the
    // padding. An input of exactly 70 gives 26, because the comparison is strict.
    e.rc = (consumed < e.length && uint64_t(uint32_t(e.length)) < len) ? e.length : consumed;
    return e;
}

// zorid3_tag_query.
inline int model_query(const uint8_t *buf, size_t len) {
    if (len <= 2) return 0;
    // 128 is returned from the signature alone, even when the buffer holds only those three bytes.
    if (v1_sig(buf, len)) return 128;
    if (len <= 13 || !v2_sig(buf, len)) return 0;
    if (buf[3] > 4 || buf[4] != 0) return 0;
    return int(10 + synchsafe(buf + 6) + ((buf[5] & 0x10) ? 10 : 0));
}

// ---- Conversion -------------------------------------------------------------

// zorid3_field_to_iso8859 on a payload; `ok` false where the result is null.
inline std::string model_convert(uint32_t encoding, const uint8_t *d, size_t n, bool &ok) {
    std::string out;
    // Stays false for ISO-8859-1 and unknown encodings, for which a null result is expected.
    ok = false;
    if (encoding == 3) {
        for (size_t i = 0; i < n; ++i) {
            const uint32_t b = d[i];
            if (b < 0x80) {
                out.push_back(char(b));
                continue;
            }
            // C3 A9 becomes (03 << 6) | 29 = E9. A stray continuation byte or a lead byte at the
            // very end makes the whole result null. E2 82 AC first gives 7B for E2 82, then fails
            // on AC.
            if ((b & 0xC0) != 0xC0 || i + 2 > n) return {};
            const uint32_t c = ((b & 0x3F) << 6) | (d[i + 1] & 0x7F);
            ++i;
            out.push_back(char(c < 0x100 ? c : 0x7B));
        }
        ok = true;
    } else if (encoding == 1 || encoding == 2) {
        if (n <= 1) return {};
        // Without a mark the units are read as big-endian, for both UTF-16 encodings; a mark is
        // obeyed in both and not converted.
        bool little = false;
        size_t p = 0;
        if (d[0] == 0xFF && d[1] == 0xFE) {
            little = true;
            p = 2;
        } else if (d[0] == 0xFE && d[1] == 0xFF) {
            p = 2;
        }
        for (; p + 1 < n; p += 2) {
            const uint32_t u = little ? d[p] | (uint32_t(d[p + 1]) << 8) : (uint32_t(d[p]) << 8) | d[p + 1];
            // Each half of a surrogate pair is dropped, so such a character leaves nothing behind,
            // while others above U+00FF become B7. An odd last byte is ignored.
            if (u >= 0xD800 && u <= 0xDFFF) continue;
            out.push_back(char(u > 0xFF ? 0xB7 : u));
        }
        ok = true;
    }
    // The caller sees a C string: it ends at the first zero byte.
    const size_t z = out.find('\0');
    if (z != std::string::npos) out.resize(z);
    return out;
}

// Convert one string field and compare; with `fail_too`, first make the
// converter's allocation fail and check that nothing is returned or left.
inline void check_convert(const id3_field *field, bool fail_too) {
    bool ok = false;
    const std::string want =
        model_convert(field->string.encoding, reinterpret_cast<const uint8_t *>(field->string.data),
                      field->string.length, ok);
    if (fail_too) {
        // The live count is taken before the failure is armed and compared after it is disarmed;
        // slab_fail_nth(0) must come before the normal conversion below, which is expected to
        // succeed.
        const size_t live = slab_live_blocks();
        slab_fail_nth(1);
        char *s = zorid3_field_to_iso8859(field);
        slab_fail_nth(0);
        FZ_CHECK(s == nullptr);
        FZ_CHECK(slab_live_blocks() == live);
    }
    char *s = zorid3_field_to_iso8859(field);
    FZ_CHECK((s != nullptr) == ok);
    if (s != nullptr) {
        FZ_CHECK(want == s);
        // The string belongs to the caller and goes back to the slab allocator; kept, it would
        // show in later live-block counts.
        slab_cbcontext_free(s, "fuzz", __LINE__);
    }
}

// ---- Tree ---------------------------------------------------------------------

// Every field and its payload, against the model.  Reading each payload byte
// lets AddressSanitizer see that it lies inside the field's allocation.
inline void check_field(const id3_field *got, const ExpField &want) {
    FZ_CHECK(got->type == want.type);
    // A field and its payload are one allocation: the data must start directly behind the record,
    // which the pointer comparisons below require.
    const auto *behind = reinterpret_cast<const unsigned char *>(got) + sizeof *got;
    switch (got->type) {
        case ID3_FIELD_STRING:
            FZ_CHECK(reinterpret_cast<const unsigned char *>(got->string.data) == behind);
            FZ_CHECK(got->string.encoding == want.encoding);
            FZ_CHECK(got->string.length == want.payload.size());
            FZ_CHECK(std::equal(want.payload.begin(), want.payload.end(), got->string.data,
                                [](uint8_t a, char b) { return a == uint8_t(b); }));
            // The terminator lies one past the length and is not counted in it.
            FZ_CHECK(got->string.data[got->string.length] == '\0');
            break;
        case ID3_FIELD_BLOB:
            FZ_CHECK(got->blob.data == behind);
            FZ_CHECK(got->blob.length == want.payload.size());
            FZ_CHECK(std::equal(want.payload.begin(), want.payload.end(), got->blob.data));
            break;
        case ID3_FIELD_UINT: FZ_CHECK(got->number.value == want.value); break;
        default: FZ_CHECK(false);
    }
}

inline void check_tree(const zorid3_tag *tag, const Expect &e) {
    FZ_CHECK(tag->version == e.version);
    FZ_CHECK(tag->flags == e.flags);
    FZ_CHECK(tag->length == e.length);
    FZ_CHECK(tag->header_size == e.header_size);
    // Counts down because the list runs from the last frame read to the first. The check inside
    // the loop catches extra frames, and k == 0 at the end catches missing ones.
    size_t k = e.frames.size();
    for (const id3_frame *f = tag->frames; f != nullptr; f = f->next) {
        FZ_CHECK(k > 0);
        const ExpFrame &w = e.frames[--k];
        FZ_CHECK(f->id == w.id);
        FZ_CHECK(f->flags == w.flags);
        FZ_CHECK(f->size == w.size);
        size_t i = 0;
        for (const id3_field *d = f->fields; d != nullptr; d = d->next, ++i) {
            FZ_CHECK(i < w.fields.size());
            check_field(d, w.fields[i]);
        }
        // The loop refuses surplus fields; this refuses missing ones.
        FZ_CHECK(i == w.fields.size());
    }
    FZ_CHECK(k == 0);
}

// Dump into memory: it must write the tag line first, and one frame line per
// frame (a frame line starts "frame: "; payload text may hold anything, so
// only a lower bound is counted).
inline void check_print(const zorid3_tag *tag) {
    char *text = nullptr;
    size_t size = 0;
    FILE *mem = open_memstream(&text, &size);
    FZ_CHECK(mem != nullptr);
    zorid3_tag_print(mem, tag);
    // Must come before the text is read: closing flushes the stream and sets `text` and `size` for
    // good. The buffer is then ours to free.
    std::fclose(mem);
    char head[96];
    std::snprintf(head, sizeof head, "TAG version %u.%u.%u, length %05d, flags %08x\n",
                  (tag->version >> 16) & 0xFF, (tag->version >> 8) & 0xFF, tag->version & 0xFF,
                  int(tag->length), tag->flags);
    const std::string out(text, size);
    std::free(text);
    FZ_CHECK(out.compare(0, std::strlen(head), head) == 0);
    size_t frames = 0, lines = 0;
    for (const id3_frame *f = tag->frames; f != nullptr; f = f->next) {
        ++frames;
        for (const id3_field *d = f->fields; d != nullptr; d = d->next) ++lines;
    }
    size_t seen = 0;
    // The search includes the preceding newline, which the first frame line gets from the tag
    // line. Stepping by one from each match finds them all.
    for (size_t p = out.find("\nframe: "); p != std::string::npos; p = out.find("\nframe: ", p + 1))
        ++seen;
    FZ_CHECK(seen >= frames);
    // One newline at least for the tag line, each frame and each field; newlines inside payload
    // text can only raise the count.
    FZ_CHECK(size_t(std::count(out.begin(), out.end(), '\n')) >= 1 + frames + lines);
}

}  // namespace fz

#endif
