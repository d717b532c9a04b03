// The library's records as C++ values (zorid3/records.hpp), and the reads of a
// file that parse them (read_tags, zorid3/file.hpp): the one unit of the layer
// that calls the library.
#include "file_io.hpp"
#include "zorid3/records.hpp"

#include <cerrno>
#include <utility>

namespace zorid3 {

namespace detail {

const id3_field *first_of(const id3_frame *f, uint32_t type) noexcept {
    for (const id3_field *d = f->fields; d != nullptr; d = d->next) {
        if (d->type == type) return d;
    }
    return nullptr;
}

}  // namespace detail

size_t frame::content_offset() const noexcept {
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

std::optional<zorid3::text> frame::text() const {
    std::optional<zorid3::text> t;
    uint32_t encoding = 0;
    byte_view raw;
    if (text_bytes(encoding, raw)) {
        t.emplace();
        decode_text(id(), encoding, raw, major(), *t);
    }
    return t;
}

std::optional<zorid3::picture> frame::picture() const {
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

std::vector<unsigned char> frame::stored() const {
    std::vector<unsigned char> out;
    const id3_field *s = f_->fields;
    if (s == nullptr || s->type != ID3_FIELD_STRING || id() == frame_id("APIC")) return out;
    out.reserve(size_t(s->string.length) + 1);
    out.push_back(static_cast<unsigned char>(s->string.encoding));
    const auto *p = reinterpret_cast<const unsigned char *>(s->string.data);
    if (p != nullptr) out.insert(out.end(), p, p + s->string.length);
    return out;
}

bool frame::text_bytes(uint32_t &encoding, byte_view &raw) const noexcept {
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

tag &tag::operator=(tag &&other) noexcept {
    if (this != &other) {
        zorid3_tag_free(p_);
        p_ = other.p_;
        other.p_ = nullptr;
    }
    return *this;
}

tag::~tag() { zorid3_tag_free(p_); }

zorid3_tag *tag::release() noexcept {
    zorid3_tag *t = p_;
    p_ = nullptr;
    return t;
}

std::vector<frame> tag::frames() const {
    std::vector<frame> v;
    frames(v);
    return v;
}

void tag::frames(std::vector<frame> &out) const {
    out.clear();
    if (!p_) return;
    size_t n = 0;
    for (const id3_frame *f = p_->frames; f != nullptr; f = f->next) ++n;
    out.reserve(n);
    for (const id3_frame *f = p_->frames; f != nullptr; f = f->next) out.emplace_back(f, p_->version);
    for (size_t i = 0, j = out.size(); i + 1 < j; ++i, --j) std::swap(out[i], out[j - 1]);
}

std::vector<frame> tag::list() const {
    std::vector<frame> v;
    if (!p_) return v;
    size_t n = 0;
    for (const id3_frame *f = p_->frames; f != nullptr; f = f->next) ++n;
    v.reserve(n);
    for (const id3_frame *f = p_->frames; f != nullptr; f = f->next) v.emplace_back(f, p_->version);
    return v;
}

std::optional<frame> tag::find(frame_id id) const {
    std::optional<frame> found;
    if (!p_) return found;
    for (const id3_frame *f = p_->frames; f != nullptr; f = f->next) {
        if (f->id == id.value()) found.emplace(f, p_->version);
    }
    return found;
}

std::error_code parse_result::error() const noexcept {
    if (status_ != parse_status::failed) return {};
    return std::error_code(code_ < 0 ? -code_ : EBADMSG, std::generic_category());
}

parse_result parse(const void *data, size_t size, const frame_filter *filter) {
    zorid3_tag *out;
    const int r = zorid3_tag_parse(static_cast<const unsigned char *>(data), size, &out,
                                   filter != nullptr ? filter->get() : nullptr);
    return parse_result(r, zorid3::tag(r > 0 ? out : nullptr));
}

parse_result parse(byte_view bytes, const frame_filter *filter) {
    return parse(bytes.data(), bytes.size(), filter);
}

query_result query(const void *data, size_t size) noexcept {
    return query_result(zorid3_tag_query(static_cast<const unsigned char *>(data), size));
}

// read_tag_bytes, then the library's parses: the first ID3v2 tag's bytes,
// as many as zorid3_tag_query gives (its rule for the footer, which may
// differ from the frame reader's by 10 bytes), and the ID3v1 block.  The
// frame reader takes all of the row (read_id3v2 below).
file_tags read_tags(int fd, std::vector<unsigned char> &scratch, std::error_code &ec,
                           const frame_filter *filter, size_t cap) {
    file_tags out;
    static_cast<tag_bytes &>(out) = read_tag_bytes(fd, scratch, ec, cap);
    if (ec) return out;
    const size_t head = out.size < detail::head_bytes ? size_t(out.size) : detail::head_bytes;
    size_t have = head;
    const int announced = zorid3_tag_query(scratch.data(), head);
    if (announced > 0) {
        const bool truncated = uint64_t(announced) > out.size;
        size_t want = truncated ? size_t(out.size) : size_t(announced);
        bool capped = false;
        if (want > cap) {
            want = cap > head ? cap : head;
            capped = true;
        }
        // As many bytes as the tag takes, but no fewer than its first 14
        // when the file ends right behind it.
        const size_t behind = !truncated && !capped && out.size - want >= 10 && cap - want >= 10 ? 10 : 0;
        if (want + behind > head) have = want;
    }
    if (const int err = detail::hold_bytes(fd, scratch, out, have)) {
        ec = std::error_code(err, std::generic_category());
        return out;
    }
    out.id3v2_bytes = have;
    out.id3v2 = parse(scratch.data(), have, filter);
    if (out.id3v1_read) out.id3v1 = parse(out.id3v1_block.data(), out.id3v1_block.size(), nullptr);
    return out;
}

file_tags read_tags(int fd, std::error_code &ec, const frame_filter *filter,
                           size_t cap) {
    std::vector<unsigned char> scratch;
    return read_tags(fd, scratch, ec, filter, cap);
}

// The same for a path: opened read-only (without blocking on a FIFO or a
// device), closed before the call returns; ec is the errno of open as well.
file_tags read_tags(const char *path, std::vector<unsigned char> &scratch, std::error_code &ec,
                           const frame_filter *filter, size_t cap) {
    const int fd = detail::open_file(path);
    if (fd < 0) {
        ec = std::error_code(errno, std::generic_category());
        return file_tags();
    }
    const detail::fd_closer closer(fd);
    return read_tags(fd, scratch, ec, filter, cap);
}

file_tags read_tags(const char *path, std::error_code &ec, const frame_filter *filter,
                           size_t cap) {
    std::vector<unsigned char> scratch;
    return read_tags(path, scratch, ec, filter, cap);
}


}  // namespace zorid3
