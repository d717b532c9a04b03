// The benchmark workloads, built in memory, each with the plan of the records
// a parse of it must build: which frames are kept, and for each of their
// fields the size of its allocation and the bytes copied into it.  The plan
// is written down by whoever builds the workload (a frame added with text()
// or picture() is kept, one added with other() is passed over), never read
// back from the library, so the floor and the allocation test can check the
// library against it.
#ifndef ZORID3_BENCH_WORKLOADS_H
#define ZORID3_BENCH_WORKLOADS_H

#include <zorid3tag.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "../tests/support/builder.h"

namespace zb {

using zt::Bytes;

// One field of a kept frame.  `src` is the offset of its first copied byte
// (or, for a number, of the byte holding the number) inside the frame data.
struct FieldPlan {
    uint32_t type;   // ID3_FIELD_*
    uint32_t alloc;  // bytes of the allocation: header + payload (+ terminator)
    uint32_t src;
    uint32_t len;    // bytes copied
    uint32_t encoding;
};

inline constexpr uint32_t from_genre = UINT32_MAX;

struct FramePlan {
    uint32_t index;  // position of the frame in the tag, from 0
    uint32_t id;     // identifier as stored in the record
    uint32_t flags;
    uint32_t first_field;
    uint32_t fields;
    uint32_t size = 0;  // ID3v1: the frame's size (an ID3v2 frame header gives it)
};

struct Workload {
    std::string name;
    Bytes bytes;
    std::vector<uint32_t> filter;  // empty: no filter; else zero-terminated
    uint8_t major = 0;             // 1 for an ID3v1 block
    uint32_t frames = 0;           // frame headers in the tag
    size_t parsed = 0;             // what the parse returns: the end of the last frame
    std::vector<FramePlan> kept;   // in tag order
    std::vector<FieldPlan> fields;
    const char *genre_name = nullptr;  // ID3v1: source of the field with src == from_genre

    const uint32_t *filter_ptr() const { return filter.empty() ? nullptr : filter.data(); }

    // What the records of a parse weigh, by the plan.
    size_t records() const { return 1 + kept.size() + fields.size(); }
    size_t record_bytes() const {
        size_t n = sizeof(zorid3_tag) + kept.size() * sizeof(id3_frame);
        for (const FieldPlan &f : fields) n += f.alloc;
        return n;
    }
};

// An ID3v2 tag built frame by frame, with its plan.
class V2Builder {
public:
    explicit V2Builder(uint8_t major, std::vector<std::string_view> filter = {})
        : tag_(major), major_(major) {
        for (std::string_view f : filter) filter_.push_back(zt::id(f));
        if (!filter.empty()) filter_.push_back(0);
    }

    // A text frame the parse keeps (unless the filter drops it): one string
    // field holding everything behind the encoding byte.  `as` is the
    // identifier the record carries (the ID3v2.3 one for an ID3v2.2 frame).
    V2Builder &text(std::string_view fid, uint8_t enc, const Bytes &s, std::string_view as = {}) {
        const Bytes d = zt::text(enc, s);
        if (keeps(as.empty() ? fid : as)) {
            begin_kept(as.empty() ? fid : as);
            field({ID3_FIELD_STRING, uint32_t(sizeof(id3_field) + d.size()), 1,
                   uint32_t(d.size() - 1), enc});
        }
        return add(fid, d);
    }
    V2Builder &text(std::string_view fid, uint8_t enc, std::string_view s, std::string_view as = {}) {
        return text(fid, enc, zt::str(s), as);
    }

    // An attached picture (ID3v2.3/2.4 layout): MIME type, picture type and
    // data kept; `desc` ends with its terminator.
    V2Builder &picture(std::string_view mime, uint8_t type, const Bytes &desc, const Bytes &data) {
        const Bytes d = zt::apic(0, mime, type, desc, data);
        if (keeps("APIC")) {
            const auto m = uint32_t(mime.size());
            const auto t = m + 2;
            const auto j = uint32_t(t + 1 + desc.size());
            begin_kept("APIC");
            field({ID3_FIELD_STRING, uint32_t(sizeof(id3_field) + m + 1), 1, m, ID3_ENC_ISO8859});
            field({ID3_FIELD_UINT, uint32_t(sizeof(id3_field)), t, 0, 0});
            field({ID3_FIELD_BLOB, uint32_t(sizeof(id3_field) + data.size()), j,
                   uint32_t(data.size()), 0});
        }
        return add("APIC", d);
    }

    // A frame the parse passes over.
    V2Builder &other(std::string_view fid, const Bytes &d) { return add(fid, d); }

    V2Builder &padding(size_t n) {
        tag_.padding(n);
        return *this;
    }

    Workload done(std::string name) {
        w_.name = std::move(name);
        w_.bytes = tag_.bytes();
        w_.filter = filter_;
        w_.major = major_;
        w_.frames = frames_;
        w_.parsed = frames_end_;
        return std::move(w_);
    }

private:
    bool keeps(std::string_view fid) const {
        return filter_.empty() || std::find(filter_.begin(), filter_.end(), zt::id(fid)) != filter_.end();
    }
    void begin_kept(std::string_view fid) {
        w_.kept.push_back({frames_, zt::id(fid), 0, uint32_t(w_.fields.size()), 0});
    }
    void field(const FieldPlan &f) {
        w_.fields.push_back(f);
        ++w_.kept.back().fields;
    }
    V2Builder &add(std::string_view fid, const Bytes &d) {
        tag_.frame(fid, d);
        ++frames_;
        frames_end_ = 10 + tag_.body_size();
        return *this;
    }

    zt::Tag tag_;
    uint8_t major_;
    std::vector<uint32_t> filter_;
    uint32_t frames_ = 0;
    size_t frames_end_ = 10;
    Workload w_;
};

// Text in UTF-16 with a little-endian byte order mark.
inline Bytes utf16(std::string_view s) {
    Bytes b{0xFF, 0xFE};
    for (char c : s) {
        b.push_back(static_cast<uint8_t>(c));
        b.push_back(0);
    }
    return b;
}

// The identifiers of text frames the parse decodes, cycled through by the
// many-frame workloads.
inline constexpr std::string_view many_ids[] = {"TIT2", "TPE1", "TALB", "TRCK", "TCON", "TYER",
                                                "TPE2", "TCOM", "TENC", "TPOS", "TBPM", "TLEN",
                                                "TPUB", "TSRC", "TIT1", "TIT3", "TEXT", "TOPE"};

inline Workload typical_v23() {
    V2Builder b(3);
    b.text("TIT2", 1, utf16("A Typical Song Title"))
        .text("TPE1", 1, utf16("The Performing Artist"))
        .text("TALB", 1, utf16("An Album Name, Deluxe Edition"))
        .text("TPE2", 0, "Various Artists")
        .text("TCOM", 1, utf16("Some Composer"))
        .text("TCON", 0, "(17)Rock")
        .text("TRCK", 0, "7/12")
        .text("TPOS", 0, "1/2")
        .text("TYER", 0, "2009")
        .text("TENC", 0, "an encoder 1.2")
        .text("TBPM", 0, "120")
        .text("TLEN", 0, "245000")
        .text("TPUB", 1, utf16("A Record Label"))
        .text("TSRC", 0, "GBAAA0900123")
        .text("TIT3", 1, utf16("Radio Edit"))
        .text("TXXX", 0, zt::cat({zt::str("replaygain_track_gain"), {0}, zt::str("-6.20 dB")}))
        .other("COMM", zt::cat({{1}, zt::str("eng"), utf16(""), {0, 0}, utf16("A comment on the track")}))
        .other("PRIV", zt::cat({zt::str("WM/MediaClassPrimaryID"), {0}, Bytes(16, 0xA5)}))
        .padding(2048);
    return b.done("typical_v23");
}

inline Workload picture_v24() {
    V2Builder b(4);
    for (int i = 0; i < 10; ++i)
        b.text(many_ids[i], 3, std::string("Text frame value number ") + std::to_string(i));
    Bytes data(200 * 1024);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
    b.picture("image/jpeg", 3, zt::cat({zt::str("Cover"), {0}}), data);
    return b.done("picture_v24");
}

inline Workload many_v24(std::vector<std::string_view> filter, std::string name) {
    V2Builder b(4, std::move(filter));
    for (int i = 0; i < 5000; ++i)
        b.text(many_ids[i % std::size(many_ids)], 0, std::to_string(i));
    return b.done(std::move(name));
}

inline Workload skipped_v23() {
    static constexpr std::string_view ids[] = {"PRIV", "TCOP", "WXXX", "COMM", "TSSE",
                                               "USLT", "UFID", "TKEY", "POPM", "TDEN"};
    V2Builder b(3);
    for (int i = 0; i < 2000; ++i) {
        Bytes d(12 + i % 9, 0x41);
        d[0] = 0;
        b.other(ids[i % std::size(ids)], d);
    }
    return b.done("skipped_v23");
}

inline Workload v22() {
    V2Builder b(2);
    b.text("TT2", 0, "A Title", "TIT2")
        .text("TP1", 0, "An Artist", "TPE1")
        .text("TAL", 0, "An Album", "TALB")
        .text("TYE", 0, "1998", "TYER")
        .text("TRK", 0, "3/11", "TRCK")
        .text("TCO", 0, "(13)", "TCON")
        .text("TEN", 0, "an encoder", "TENC")
        .text("TP2", 0, "Band", "TPE2")
        .text("TCM", 0, "Composer", "TCOM")
        .text("TPA", 0, "1/1", "TPOS")
        .other("COM", zt::cat({{0}, zt::str("eng"), {0}, zt::str("a comment")}))
        .text("TBP", 0, "96", "TBPM")
        .text("TLE", 0, "180000", "TLEN")
        .text("TXX", 0, zt::cat({zt::str("key"), {0}, zt::str("value")}), "TXXX");
    return b.done("v22");
}

inline Workload big_text_v24() {
    V2Builder b(4);
    for (int i = 0; i < 8; ++i) {
        Bytes s(512000 - 1);
        for (size_t k = 0; k < s.size(); ++k) s[k] = static_cast<uint8_t>('a' + (k + i) % 26);
        b.text(many_ids[i], 0, s);
    }
    return b.done("big_text_v24");
}

// An ID3v1.1 block with a track number and a genre: five text frames, TRCK
// and TCON (number and name).
inline Workload v11() {
    Workload w;
    w.name = "v11";
    w.bytes = zt::V1{"A Title", "An Artist", "An Album", "2001", "A comment", 5, 17}.bytes();
    w.major = 1;
    w.parsed = w.bytes.size();
    const auto text = [&w](const char *fid, uint32_t off, uint32_t width) {
        w.kept.push_back({w.frames++, zt::id(fid), 0, uint32_t(w.fields.size()), 1, width});
        w.fields.push_back({ID3_FIELD_STRING, uint32_t(sizeof(id3_field) + width + 1), off, width, 0});
    };
    text("TIT2", 3, 30);
    text("TPE1", 33, 30);
    text("TALB", 63, 30);
    text("TDRC", 93, 4);
    text("COMM", 97, 30);
    w.kept.push_back({w.frames++, zt::id("TRCK"), 0, uint32_t(w.fields.size()), 1, 1});
    w.fields.push_back({ID3_FIELD_UINT, uint32_t(sizeof(id3_field) + 2), 126, 0, 0});
    w.genre_name = zorid3_genre_description(17);
    const auto name_len = uint32_t(std::char_traits<char>::length(w.genre_name));
    w.kept.push_back({w.frames++, zt::id("TCON"), 0, uint32_t(w.fields.size()), 2, name_len});
    w.fields.push_back({ID3_FIELD_UINT, uint32_t(sizeof(id3_field)), 127, 0, 0});
    w.fields.push_back({ID3_FIELD_STRING, uint32_t(sizeof(id3_field) + name_len + 1), from_genre, name_len, 0});
    return w;
}

inline std::vector<Workload> all_workloads() {
    std::vector<Workload> w;
    w.push_back(typical_v23());
    w.push_back(picture_v24());
    w.push_back(v11());
    w.push_back(many_v24({}, "many_v24"));
    w.push_back(skipped_v23());
    w.push_back(many_v24({"TIT2", "TALB"}, "filtered_v24"));
    w.push_back(v22());
    w.push_back(big_text_v24());
    return w;
}

}  // namespace zb

#endif
