// Byte builders that make test fixtures read like the format:
//   tag_v23().frame("TIT2", text(0, "Title")).padding(20).bytes()
#ifndef ZORID3_TEST_BUILDER_H
#define ZORID3_TEST_BUILDER_H

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zt {

using Bytes = std::vector<uint8_t>;

inline Bytes bytes(std::initializer_list<int> v) {
    Bytes b;
    for (int x : v) b.push_back(static_cast<uint8_t>(x));
    return b;
}

inline Bytes str(std::string_view s) { return Bytes(s.begin(), s.end()); }

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline uint32_t id(std::string_view s) {
    uint32_t v = 0;
    for (char c : s) v = (v << 8) | static_cast<uint8_t>(c);
    return v;
}

inline void put_be(Bytes &b, uint32_t v, int width) {
    for (int i = width - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

inline void put_synchsafe(Bytes &b, uint32_t v) {
    for (int i = 3; i >= 0; --i) b.push_back(static_cast<uint8_t>((v >> (7 * i)) & 0x7F));
}

// Text frame data: the encoding byte, then the bytes as given.
inline Bytes text(uint8_t encoding, std::string_view s) { return cat({{encoding}, str(s)}); }
inline Bytes text(uint8_t encoding, const Bytes &s) { return cat({{encoding}, s}); }

// Attached picture data (ID3v2.3/2.4 layout).
inline Bytes apic(uint8_t encoding, std::string_view mime, uint8_t type, const Bytes &desc_with_terminator,
                  const Bytes &data) {
    return cat({{encoding}, str(mime), {0}, {type}, desc_with_terminator, data});
}

// An ID3v2 tag: header, frames and padding; the size field covers what was
// added unless size() overrides it.
class Tag {
public:
    explicit Tag(uint8_t major, uint8_t revision = 0) : major_(major), revision_(revision) {}

    Tag &flags(uint8_t f) { flags_ = f; return *this; }
    Tag &size(uint32_t s) { size_ = s; return *this; }

    // A frame with its header in this version's layout.  `size` overrides the
    // announced size (for broken frames).
    Tag &frame(std::string_view fid, const Bytes &data, uint16_t frame_flags = 0,
               std::optional<uint32_t> size = std::nullopt) {
        const uint32_t n = size.value_or(static_cast<uint32_t>(data.size()));
        body_.insert(body_.end(), fid.begin(), fid.end());
        if (major_ <= 2) {
            put_be(body_, n, 3);
        } else {
            if (major_ == 4) put_synchsafe(body_, n);
            else put_be(body_, n, 4);
            put_be(body_, frame_flags, 2);
        }
        body_.insert(body_.end(), data.begin(), data.end());
        return *this;
    }

    Tag &raw(const Bytes &b) { body_.insert(body_.end(), b.begin(), b.end()); return *this; }
    Tag &padding(size_t n) { body_.insert(body_.end(), n, 0); return *this; }

    size_t body_size() const { return body_.size(); }

    Bytes bytes() const {
        Bytes out = str("ID3");
        out.push_back(major_);
        out.push_back(revision_);
        out.push_back(flags_);
        put_synchsafe(out, size_.value_or(static_cast<uint32_t>(body_.size())));
        out.insert(out.end(), body_.begin(), body_.end());
        return out;
    }

private:
    uint8_t major_;
    uint8_t revision_;
    uint8_t flags_ = 0;
    std::optional<uint32_t> size_;
    Bytes body_;
};

inline Tag tag_v22() { return Tag(2); }
inline Tag tag_v23() { return Tag(3); }
inline Tag tag_v24() { return Tag(4); }

// A 128-byte ID3v1 block.  A track of 0 leaves the ID3v1.1 bytes to the
// comment (pass a 30-byte comment for plain ID3v1).
struct V1 {
    std::string title, artist, album, year, comment;
    int track = 0;
    int genre = 255;
    bool v11 = true;  // byte 122 zero (the comment is at most 28 bytes)

    Bytes bytes() const {
        Bytes out = str("TAG");
        auto field = [&out](const std::string &s, size_t width) {
            for (size_t i = 0; i < width; ++i) out.push_back(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
        };
        field(title, 30);
        field(artist, 30);
        field(album, 30);
        field(year, 4);
        field(comment, 30);
        if (v11) {
            out[3 + 122] = 0;
            out[3 + 123] = static_cast<uint8_t>(track);
        }
        out.push_back(static_cast<uint8_t>(genre));
        return out;
    }
};

}  // namespace zt

#endif
