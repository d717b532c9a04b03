// zorid3/records.hpp: the library's records: owned tags, frames in file order, pictures, parse
// and query results.
// Part of the header-only C++ layer of zorid3tag (zorid3tag.hpp includes every
// header of this folder).
#ifndef ZORID3_RECORDS_HPP
#define ZORID3_RECORDS_HPP

#include "zorid3tag.h"
#include "bytes.hpp"
#include "zorid3/tables.hpp"
#include "text.hpp"

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace zorid3 {

// ---- Pictures --------------------------------------------------------------------

namespace detail {
constexpr std::array<const char *, 21> picture_types{
    "Other",
    "32x32 pixels 'file icon' (PNG only)",
    "Other file icon",
    "Cover (front)",
    "Cover (back)",
    "Leaflet page",
    "Media (e.g. label side of CD)",
    "Lead artist/lead performer/soloist",
    "Artist/performer",
    "Conductor",
    "Band/Orchestra",
    "Composer",
    "Lyricist/text writer",
    "Recording Location",
    "During recording",
    "During performance",
    "Movie/video screen capture",
    "A bright coloured fish",
    "Illustration",
    "Band/artist logotype",
    "Publisher/Studio logotype",
};
}  // namespace detail

// The name of an APIC picture type, null above 20.
inline const char *picture_type_name(uint32_t type) noexcept {
    return type < detail::picture_types.size() ? detail::picture_types[type] : nullptr;
}

// The MIME types of the image formats an ID3v2.2 PIC names.
namespace detail {
struct format_mime {
    std::string_view format;  // upper case
    std::string_view mime;
};
inline constexpr std::array<format_mime, 2> image_formats{{{"JPG", "image/jpeg"}, {"PNG", "image/png"}}};
}  // namespace detail

// The MIME type of an ID3v2.2 image format ("JPG" or "PNG", in any case);
// empty for any other.
constexpr std::string_view image_format_mime(std::string_view format) noexcept {
    for (const detail::format_mime &f : detail::image_formats) {
        bool same = format.size() == f.format.size();
        for (size_t i = 0; same && i < format.size(); ++i) {
            const char c = format[i] >= 'a' && format[i] <= 'z' ? char(format[i] - 'a' + 'A') : format[i];
            same = c == f.format[i];
        }
        if (same) return f.mime;
    }
    return std::string_view();
}
static_assert(image_format_mime("JPG") == "image/jpeg" && image_format_mime("png") == "image/png" &&
                  image_format_mime("GIF").empty() && image_format_mime("JP").empty(),
              "JPG and PNG have MIME types, in either case");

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

inline const id3_field *first_of(const id3_frame *f, uint32_t type) noexcept {
    for (const id3_field *d = f->fields; d != nullptr; d = d->next) {
        if (d->type == type) return d;
    }
    return nullptr;
}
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
    size_t content_offset() const noexcept {
        const uint32_t fl = f_->flags;
        size_t n = 0;
        if (major() == 3) {
            if (fl & tables::frame_flag::v23_compressed) n += tables::decompressed_size_bytes;
            if (fl & tables::frame_flag::v23_encrypted) n += tables::method_bytes;
            if (fl & tables::frame_flag::v23_grouped) n += tables::group_bytes;
        } else if (major() == 4) {
            if (fl & tables::frame_flag::v24_grouped) n += tables::group_bytes;
            if (fl & tables::frame_flag::v24_encrypted) n += tables::method_bytes;
            if (fl & (tables::frame_flag::v24_data_length | tables::frame_flag::v24_compressed)) n += tables::data_length_bytes;
        }
        return n;
    }
    // The text of a frame with a string field (every one but APIC; for an
    // ID3v1 genre, its name); nullopt for other frames and for compressed or
    // encrypted ones.
    std::optional<zorid3::text> text() const {
        std::optional<zorid3::text> t;
        uint32_t encoding = 0;
        byte_view raw;
        if (text_bytes(encoding, raw)) {
            t.emplace();
            decode_text(id(), encoding, raw, major(), *t);
        }
        return t;
    }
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
    std::optional<zorid3::picture> picture() const {
        if (id() != frame_id("APIC")) return std::nullopt;
        const id3_field *mime = f_->fields;
        const id3_field *type = mime != nullptr ? mime->next : nullptr;
        const id3_field *blob = type != nullptr ? type->next : nullptr;
        if (mime == nullptr || type == nullptr || blob == nullptr || mime->type != ID3_FIELD_STRING ||
            type->type != ID3_FIELD_UINT || blob->type != ID3_FIELD_BLOB)
            return std::nullopt;
        zorid3::picture p;
        p.mime = std::string_view(mime->string.data != nullptr ? mime->string.data : "", mime->string.length);
        p.type = type->number.value;
        p.data = byte_view(blob->blob.data, blob->blob.length);
        return p;
    }
    // The first number field (ID3v1 track and genre).
    std::optional<uint32_t> number() const {
        const id3_field *d = detail::first_of(f_, ID3_FIELD_UINT);
        if (d == nullptr) return std::nullopt;
        return d->number.value;
    }
    // A text frame's data as in the file: the encoding byte, then the payload
    // (for a compressed frame: its decompressed size and the zlib stream).
    // Empty for frames whose first field is not a string, and for APIC.
    std::vector<unsigned char> stored() const {
        std::vector<unsigned char> out;
        const id3_field *s = f_->fields;
        if (s == nullptr || s->type != ID3_FIELD_STRING || id() == frame_id("APIC")) return out;
        out.reserve(size_t(s->string.length) + 1);
        out.push_back(static_cast<unsigned char>(s->string.encoding));
        const auto *p = reinterpret_cast<const unsigned char *>(s->string.data);
        if (p != nullptr) out.insert(out.end(), p, p + s->string.length);
        return out;
    }

private:
    // The encoding byte and the text behind it, past the bytes the flags put
    // before the data; false when the frame has no text to decode.
    bool text_bytes(uint32_t &encoding, byte_view &raw) const noexcept {
        if (f_->id == frame_id("APIC").value() || (f_->flags != 0 && (compressed() || encrypted()))) return false;
        const id3_field *s = detail::first_of(f_, ID3_FIELD_STRING);
        if (s == nullptr || s->string.data == nullptr) return false;
        const byte_view payload(reinterpret_cast<const unsigned char *>(s->string.data), s->string.length);
        encoding = s->string.encoding;
        raw = payload;
        if (const size_t skip = f_->flags != 0 ? content_offset() : 0; skip > 0) {
            // stored() is the encoding field and then the payload: its byte
            // `skip` is payload[skip - 1].
            encoding = skip <= payload.size() ? payload[skip - 1] : 0;
            raw = payload.subview(skip);
        }
        return true;
    }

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
    explicit operator bool() const noexcept { return p_ != nullptr; }
    const zorid3_tag *get() const noexcept { return p_.get(); }
    zorid3_tag *release() noexcept { return p_.release(); }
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
    std::vector<frame> frames() const {
        std::vector<frame> v;
        frames(v);
        return v;
    }
    // The same into `out`, reusing its storage (for scans of many tags).
    void frames(std::vector<frame> &out) const {
        out.clear();
        if (!p_) return;
        size_t n = 0;
        for (const id3_frame *f = p_->frames; f != nullptr; f = f->next) ++n;
        out.reserve(n);
        for (const id3_frame *f = p_->frames; f != nullptr; f = f->next) out.emplace_back(f, p_->version);
        for (size_t i = 0, j = out.size(); i + 1 < j; ++i, --j) std::swap(out[i], out[j - 1]);
    }
    // The frames in list order, as the C list runs (the last frame read first).
    std::vector<frame> list() const {
        std::vector<frame> v;
        if (!p_) return v;
        size_t n = 0;
        for (const id3_frame *f = p_->frames; f != nullptr; f = f->next) ++n;
        v.reserve(n);
        for (const id3_frame *f = p_->frames; f != nullptr; f = f->next) v.emplace_back(f, p_->version);
        return v;
    }
    // The first frame with this identifier in file order.
    std::optional<frame> find(frame_id id) const {
        std::optional<frame> found;
        if (!p_) return found;
        for (const id3_frame *f = p_->frames; f != nullptr; f = f->next) {
            if (f->id == id.value()) found.emplace(f, p_->version);
        }
        return found;
    }

private:
    tag_ptr p_;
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
    std::error_code error() const noexcept {
        if (status_ != parse_status::failed) return {};
        return std::error_code(code_ < 0 ? -code_ : EBADMSG, std::generic_category());
    }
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
inline parse_result parse(const void *data, size_t size, const frame_filter *filter = nullptr) {
    zorid3_tag *out = nullptr;
    const int r = zorid3_tag_parse(static_cast<const unsigned char *>(data), size, &out,
                                   filter != nullptr ? filter->get() : nullptr);
    return parse_result(r, zorid3::tag(r > 0 ? out : nullptr));
}

inline parse_result parse(byte_view bytes, const frame_filter *filter = nullptr) {
    return parse(bytes.data(), bytes.size(), filter);
}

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
inline query_result query(const void *data, size_t size) noexcept {
    return query_result(zorid3_tag_query(static_cast<const unsigned char *>(data), size));
}

}  // namespace zorid3

#endif  // ZORID3_RECORDS_HPP
