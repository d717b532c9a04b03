// zorid3/records.hpp: the library's records: owned tags, frames in file order, pictures, parse
// and query results.
// Part of the C++ layer of zorid3tag (zorid3tag.hpp includes every header of
// this folder); the bodies are in the layer's library (src/records.cpp).
#ifndef ZORID3_RECORDS_HPP
#define ZORID3_RECORDS_HPP

#include "zorid3tag.h"
#include "bytes.hpp"
#include "zorid3/tables.hpp"
#include "text.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace zorid3 {

// ---- Pictures --------------------------------------------------------------------

// The name of an APIC picture type, null above 20.
const char *picture_type_name(uint32_t type) noexcept;

// The MIME type of an ID3v2.2 image format ("JPG" or "PNG", in any case);
// empty for any other.
std::string_view image_format_mime(std::string_view format) noexcept;

struct picture {
    std::string_view mime;  // MIME type, or the three-letter image format of an ID3v2.2 PIC
    uint32_t type = 0;      // picture type byte
    byte_view data;         // the picture, no copy
    const char *type_name() const noexcept { return picture_type_name(type); }
};

// ---- Frames ------------------------------------------------------------------------

namespace detail {
constexpr uint32_t family_id3v1 = 1;

// The major version the text rules use: 1 for ID3v1, 2 for ID3v2.0 to 2.2
// (laid out alike), 3 and 4.
constexpr unsigned text_major(uint32_t version) noexcept {
    if ((version >> 16) == family_id3v1) return major_id3v1;
    const unsigned m = (version >> 8) & 0xFFu;
    return m < 2 ? 2u : m;
}
static_assert(text_major(0x00010000) == 1 && text_major(0x00020100) == 2 && text_major(0x00020300) == 3);

const id3_field *first_of(const id3_frame *f, uint32_t type) noexcept;
}  // namespace detail

// A view of one frame of a tag; valid while the tag lives.
class frame {
public:
    frame(const id3_frame *f, uint32_t tag_version) noexcept : f_(f), version_(tag_version) {}
    const id3_frame *get() const noexcept { return f_; }
    frame_id id() const noexcept { return frame_id(f_->id); }
    uint32_t flags() const noexcept { return f_->flags; }
    uint32_t size() const noexcept { return f_->size; }
    const char *description() const noexcept { return zorid3_field_description(f_->id); }
    // The major version its text is read by: 1 for ID3v1, 2 for ID3v2.0 to 2.2, 3, 4.
    unsigned major() const noexcept { return detail::text_major(version_); }
    bool compressed() const noexcept {
        return (major() == 3 && (f_->flags & tables::frame_flag::v23_compressed)) ||
               (major() == 4 && (f_->flags & tables::frame_flag::v24_compressed));
    }
    bool encrypted() const noexcept {
        return (major() == 3 && (f_->flags & tables::frame_flag::v23_encrypted)) ||
               (major() == 4 && (f_->flags & tables::frame_flag::v24_encrypted));
    }
    // Bytes of stored() that the frame flags put before the frame's content:
    // ID3v2.3 decompressed size, encryption method, group; ID3v2.4 group,
    // encryption method, data length.
    size_t content_offset() const noexcept;
    // The text of a frame with a string field (every one but APIC; for an
    // ID3v1 genre, its name); nullopt for other frames and for compressed or
    // encrypted ones.
    std::optional<zorid3::text> text() const;
    // The same into `out`, reusing its strings (for scans of many frames);
    // false, and `out` as it was, when text() would be nullopt.
    bool text(zorid3::text &out) const {
        uint32_t encoding = 0;
        byte_view raw;
        if (!text_bytes(encoding, raw)) return false;
        decode_text(id(), encoding, raw, major(), out);
        return true;
    }
    // An APIC (or ID3v2.2 PIC) frame's picture.
    std::optional<zorid3::picture> picture() const;
    // The first number field (ID3v1 track and genre).
    std::optional<uint32_t> number() const {
        const id3_field *d = detail::first_of(f_, ID3_FIELD_UINT);
        if (d == nullptr) return std::nullopt;
        return d->number.value;
    }
    // A text frame's data as in the file: the encoding byte, then the payload
    // (for a compressed frame: its decompressed size and the zlib stream).
    // Empty for frames whose first field is not a string, and for APIC.
    std::vector<unsigned char> stored() const;

private:
    // The encoding byte and the text behind it, past the bytes the flags put
    // before the data; false when the frame has no text to decode.
    bool text_bytes(uint32_t &encoding, byte_view &raw) const noexcept;

    const id3_frame *f_;
    uint32_t version_;
};

// ---- Tags ------------------------------------------------------------------------

struct tag_deleter {
    void operator()(zorid3_tag *t) const noexcept { zorid3_tag_free(t); }
};
using tag_ptr = std::unique_ptr<zorid3_tag, tag_deleter>;

// An owned tag: move-only, released with the library's zorid3_tag_free.
class tag {
public:
    tag() noexcept = default;
    explicit tag(zorid3_tag *owned) noexcept : p_(owned) {}
    tag(tag &&other) noexcept : p_(other.p_) { other.p_ = nullptr; }
    tag &operator=(tag &&other) noexcept;
    tag(const tag &) = delete;
    tag &operator=(const tag &) = delete;
    ~tag();
    explicit operator bool() const noexcept { return p_ != nullptr; }
    const zorid3_tag *get() const noexcept { return p_; }
    zorid3_tag *release() noexcept;
    uint32_t version() const noexcept { return p_ ? p_->version : 0; }
    // 1 for ID3v1, else the ID3v2 major version (0 to 4).
    unsigned major() const noexcept {
        if (!p_) return 0;
        return is_id3v1() ? detail::major_id3v1 : (p_->version >> 8) & 0xFFu;
    }
    bool is_id3v1() const noexcept { return p_ && (p_->version >> 16) == detail::family_id3v1; }
    uint32_t flags() const noexcept { return p_ ? p_->flags : 0; }
    int32_t length() const noexcept { return p_ ? p_->length : 0; }
    bool unsynchronised() const noexcept { return p_ && !is_id3v1() && (p_->flags & tables::tag_flag::unsynchronised) != 0; }

    // The frames in file order (the first frame read first).
    std::vector<frame> frames() const;
    // The same into `out`, reusing its storage (for scans of many tags).
    void frames(std::vector<frame> &out) const;
    // The frames in list order, as the C list runs (the last frame read first).
    std::vector<frame> list() const;
    // The first frame with this identifier in file order.
    std::optional<frame> find(frame_id id) const;

private:
    zorid3_tag *p_ = nullptr;  // owned (zorid3_tag_free)
};

// ---- Results -----------------------------------------------------------------------

enum class parse_status { parsed, cut_short, failed };

class parse_result {
public:
    // Not run: failed, as for a buffer that holds no tag (EBADMSG).
    parse_result() noexcept = default;
    // From the result of zorid3_tag_parse and the tag it gave.
    parse_result(int code, zorid3::tag t) noexcept : code_(code), tag_(std::move(t)) {
        status_ = code > 0 && tag_ ? parse_status::parsed : code == 0 ? parse_status::cut_short : parse_status::failed;
        if (status_ != parse_status::parsed) tag_ = zorid3::tag();
    }
    parse_status status() const noexcept { return status_; }
    bool ok() const noexcept { return status_ == parse_status::parsed; }
    explicit operator bool() const noexcept { return ok(); }
    bool cut_short() const noexcept { return status_ == parse_status::cut_short; }
    std::error_code error() const noexcept;
    int code() const noexcept { return code_; }
    size_t length() const noexcept { return ok() ? size_t(code_) : 0; }
    const zorid3::tag &value() const & noexcept { return tag_; }
    zorid3::tag &value() & noexcept { return tag_; }
    // Not on a temporary result: its tag would go with it, and every frame
    // view into it.  Keep the result, or take() the tag.
    void value() && = delete;
    zorid3::tag take() noexcept { return std::move(tag_); }

private:
    parse_status status_ = parse_status::failed;
    int code_ = -EBADMSG;
    zorid3::tag tag_;
};

// Parses the tag that starts the bytes; a null filter keeps every frame.
parse_result parse(const void *data, size_t size, const frame_filter *filter = nullptr);

parse_result parse(byte_view bytes, const frame_filter *filter = nullptr);

#if ZORID3_HAS_SPAN
inline parse_result parse(std::span<const std::byte> bytes, const frame_filter *filter = nullptr) {
    return parse(bytes.data(), bytes.size(), filter);
}
#endif

class query_result {
public:
    query_result() noexcept = default;
    explicit query_result(int code) noexcept : code_(code) {}
    bool found() const noexcept { return code_ > 0; }
    size_t length() const noexcept { return code_ > 0 ? size_t(code_) : 0; }
    std::error_code error() const noexcept {
        return code_ < 0 ? std::error_code(-code_, std::generic_category()) : std::error_code();
    }
    int code() const noexcept { return code_; }

private:
    int code_ = 0;
};

// The length of the tag that starts the bytes (14 bytes suffice for ID3v2).
query_result query(const void *data, size_t size) noexcept;

}  // namespace zorid3

#endif  // ZORID3_RECORDS_HPP
