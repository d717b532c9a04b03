// Reading a file's tags (the C++ layer's read_tags), what a frame shows once
// its packing is undone, and the verdict on each file.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dump.h"

namespace dump {

namespace {

uint32_t be32(zorid3::byte_view b) {
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
}

// A compressed ID3v2.3 text frame: the library keeps its data as stored (the
// "encoding byte" it read is the first byte of the decompressed size), so
// the data is had back whole, the bytes its flags put first are passed over,
// and the zlib stream behind them is inflated by the layer's rule, as the
// complete reader inflates it, and decoded as frame data.
void inflate_text(const zorid3::frame &f, content &c, scratch &s) {
    const std::vector<unsigned char> stored = f.stored();
    const zorid3::byte_view data(stored.data(), stored.size());
    const size_t skip = f.content_offset();  // decompressed size, group byte
    if (data.size() < skip) {
        c.pack = zorid3::packing::damaged;
        return;
    }
    c.announced = be32(data);
    // The complete reader's cap and budget: all of the file's frames
    // together inflate to no more than --max-tag-size.
    c.pack = zorid3::inflate_data(data.subview(skip), c.announced, s.records_inflate, s.inflated);
    if (c.pack != zorid3::packing::inflated) return;
    c.inflated = s.inflated.size();
    const zorid3::byte_view data_inflated(s.inflated.data(), s.inflated.size());
    zorid3::decode_text(f.id(), data_inflated.empty() ? 0 : data_inflated[0], data_inflated.subview(1), f.major(),
                        s.text);
    c.text = &s.text;
}

}  // namespace

content content_of(const zorid3::frame &f, scratch &s) {
    content c;
    if (f.encrypted()) {
        c.pack = zorid3::packing::encrypted;
        return c;
    }
    if (f.compressed()) {
        // A picture's records keep no description, so its stream cannot be
        // had back whole: it stays compressed.
        if (f.major() == 3 && !f.picture() && !f.stored().empty()) inflate_text(f, c, s);
        else c.pack = zorid3::packing::no_inflater;
        return c;
    }
    if (auto p = f.picture()) {
        c.picture = p;
        c.mime = zorid3::to_utf8(*f.get()->fields, f.major());
        return c;
    }
    if (f.text(s.text)) c.text = &s.text;
    if (c.text && f.major() != 1) return c;  // an ID3v2 text frame holds its text alone
    c.number = f.number();
    for (const id3_field *g = f.get()->fields; g != nullptr; g = g->next) {
        if (g->type == ID3_FIELD_BLOB && !c.has_blob) {
            c.has_blob = true;
            c.blob = g->blob.length;
        }
    }
    // ID3v1 text in the collection's code page; the genre name is the
    // library's own text, not the file's.
    if (c.text && f.major() == 1 && s.v1.is_open() && f.id() != zorid3::frame_id("TCON") &&
        !c.text->values.empty()) {
        // The same bytes the layer reads as ISO-8859-1.
        s.text.values.front() = s.v1.to_utf8(zorid3::id3v1_text(s.text.raw));
    }
    return c;
}

std::string errno_label(int e) {
    const char *n = strerrorname_np(e);
    return n != nullptr ? std::string(n) : "errno " + std::to_string(e);
}

std::string result_label(const zorid3::parse_result &r, size_t bytes) {
    const int code = r.code();
    const char *meaning = "unexpected result";
    switch (code) {
        case 0: meaning = "the tag is cut short"; break;
        case -EINVAL: meaning = bytes == 0 ? "empty file" : "too short to hold a tag"; break;
        case -ENOMEM: meaning = "out of memory"; break;
        case -EBADMSG: meaning = "no tag signature"; break;
        case -EBADF: meaning = "unsupported version or damaged frames"; break;
        case -ERANGE: meaning = "a frame of size 0 or above 524288 bytes"; break;
        default: break;
    }
    std::string s = std::to_string(code);
    if (code < 0) {
        s += ' ';
        s += errno_label(-code);
    }
    s += " (";
    s += meaning;
    s += ")";
    return s;
}

report read_file(const std::string &path, const options &opt, scratch &s) {
    report rep;
    rep.path = path;
    rep.tags = zorid3::read_tags(path.c_str(), s.tag_bytes, rep.error, opt.filtered ? &opt.filter : nullptr,
                                 opt.max_tag_size);
    return rep;
}

namespace {

void error_line(rendered &r, std::string_view path, std::string_view what) {
    r.err += prog;
    r.err += ": ";
    put_terminal(r.err, path);
    r.err += ": ";
    r.err += what;
    r.err += '\n';
}

// Judges the file and writes its stderr lines: unreadable, no tag, damaged tag.
bool judge(const report &rep, rendered &r) {
    if (rep.error) {
        const int e = rep.error.value();
        if (e == EISDIR) error_line(r, rep.path, "is a folder");
        else if (e == EINVAL) error_line(r, rep.path, "not a regular file");
        else error_line(r, rep.path, "cannot read: " + errno_label(e) + " (" + std::strerror(e) + ")");
        return false;
    }
    const zorid3::file_tags &t = rep.tags;
    bool ok = true;
    const bool v2 = t.id3v2.ok();
    const bool v1 = t.id3v1_read && t.id3v1.ok();
    const int c2 = t.id3v2.code();
    const bool v2_absent = c2 == -EBADMSG || (c2 == -EINVAL && t.id3v2_bytes < 10);
    if (!v2 && !v2_absent) {
        error_line(r, rep.path, "damaged ID3v2 tag: " + result_label(t.id3v2, t.id3v2_bytes));
        ok = false;
    }
    if (t.id3v1_read && !v1 && t.id3v1.code() != -EBADMSG) {
        error_line(r, rep.path, "damaged ID3v1 block: " + result_label(t.id3v1, 128));
        ok = false;
    }
    if (ok && !v2 && !v1) {
        error_line(r, rep.path, "no ID3 tag: " + result_label(t.id3v2, t.id3v2_bytes));
        ok = false;
    }
    return ok;
}

// The library's own dump of the records, as zorid3_tag_print writes it.
void put_dump(std::string &out, const report &rep) {
    const zorid3::file_tags &t = rep.tags;
    const zorid3_tag *v2 = t.id3v2.ok() ? t.id3v2.value().get() : nullptr;
    const zorid3_tag *v1 = t.id3v1_read && t.id3v1.ok() ? t.id3v1.value().get() : nullptr;
    if (v2 == nullptr && v1 == nullptr) return;
    out += "==> ";
    out += rep.path;
    out += " <==\n";
    char *buf = nullptr;
    size_t len = 0;
    if (FILE *mem = open_memstream(&buf, &len)) {
        zorid3_tag_print(mem, v2);
        zorid3_tag_print(mem, v1);
        fclose(mem);
        out.append(buf, len);
    }
    free(buf);
    out += '\n';
}

}  // namespace

void render_file(const std::string &path, const options &opt, scratch &s, rendered &r) {
    if (!opt.records && opt.out != mode::dump) {
        render_complete(path, opt, s, r);
        return;
    }
    const record_scope records(s.records);  // outlives the tags of `rep`
    s.records_inflate = reader_options(false, opt.max_tag_size);
    s.inflate_spent = 0;
    s.records_inflate.budget_spent = &s.inflate_spent;
    s.frame_cap = zorid3::frame_inflate_cap(s.records_inflate);
    report rep = read_file(path, opt, s);
    rep.ok = judge(rep, r);
    r.ok = rep.ok;
    switch (opt.out) {
        case mode::json: put_json(r.out, rep, opt, s); break;
        case mode::human: put_listing(r.out, rep, opt, s); break;
        case mode::dump: put_dump(r.out, rep); break;
    }
}

}  // namespace dump
