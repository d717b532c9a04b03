// One JSON object a line per file.  Strings are UTF-8 with every control
// character escaped; a path that is not UTF-8 goes out as base64 under a key
// of its own, so that the name can be had back.
#include <resolv.h>

#include <cerrno>

#include "dump.h"

namespace dump {

namespace {

// Builds each object by appending to one string owned by the caller, with the commas written by
// hand. put_json writes the path, then either the error form or the size and the two tags;
// put_json_tag walks a tag's frames and put_frame writes each wanted one. put_json_tag also serves
// the complete reader for its ID3v1 member. The frame list lives in the scratch object that is
// passed down the whole way.
constexpr char hex[] = "0123456789abcdef";

void put_u00(std::string &out, unsigned c) {
    out += "\\u00";
    out += hex[(c >> 4) & 15];
    out += hex[c & 15];
}

// Steps by the length utf8_sequence reports, where 0 means no valid sequence starts at i. An empty
// string passes, so an empty path is written under "path".
bool valid_utf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const size_t n = utf8_sequence(s, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

}  // namespace

// Valid UTF-8 (the layer's text, a checked path) as a JSON string literal.
void put_string(std::string &out, std::string_view s) {
    out += '"';
    put_string_body(out, s);
    out += '"';
}

void put_long_string(std::string &out, std::string_view text, scratch &s) {
    out += '"';
    // put_string_body keeps no state between calls, so a piece handed to it must not end between
    // 0xC2 and its second byte: that character would go out unescaped.
    put_spilled(out, text, s, [](std::string &o, std::string_view t) { put_string_body(o, t); });
    out += '"';
}

// The string's characters, escaped, without the quotes.
void put_string_body(std::string &out, std::string_view s) {
    // Start of the bytes not yet copied. Plain stretches are appended whole: for a"b, the a is
    // copied at the quote, run becomes 2, and the b follows after the loop.
    size_t run = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        // U+0080 to U+009F are stored as C2 80 to C2 9F; C2 A0 and above are ordinary text. The
        // length test keeps a final 0xC2 from reading past the end.
        const bool c1 = b == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) < 0xA0;
        if (b >= 0x20 && b != '"' && b != '\\' && b != 0x7F && !c1) continue;
        out.append(s.substr(run, i - run));
        switch (b) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (c1) put_u00(out, static_cast<unsigned char>(s[++i]));  // U+0080 to U+009F
                else put_u00(out, b);                                       // C0 controls, DEL
        }
        run = i + 1;
    }
    out.append(s.substr(run));
}

void put_base64(std::string &out, zorid3::byte_view bytes) {
    // b64_ntop writes the digits and a terminating zero in place.
    const size_t at = out.size();
    // Four digits for every three bytes, rounded up, plus the opening quote, the terminating zero
    // and one spare. Five bytes give 8 digits and 11 added characters.
    out.resize(at + 4 * ((bytes.size() + 2) / 3) + 3);
    out[at] = '"';
    const int n = b64_ntop(bytes.data(), bytes.size(), out.data() + at + 1, out.size() - at - 1);
    // Drops the zero and the spare. If b64_ntop fails with -1, only the opening quote is kept and
    // the value becomes an empty string.
    out.resize(at + 1 + (n > 0 ? static_cast<size_t>(n) : 0));
    out += '"';
}

void put_path(std::string &out, std::string_view path) {
    if (valid_utf8(path)) {
        out += "\"path\":";
        put_string(out, path);
        return;
    }
    out += "\"path_bytes\":";
    put_base64(out, zorid3::byte_view(reinterpret_cast<const unsigned char *>(path.data()), path.size()));
}

namespace {

void put_texts(std::string &out, const zorid3::text &t) {
    put(out, ",\"encoding\":", t.encoding);
    if (t.user_defined) {
        out += ",\"description\":";
        put_string(out, t.description);
    }
    out += ",\"texts\":[";
    for (size_t i = 0; i < t.values.size(); ++i) {
        if (i > 0) out += ',';
        put_string(out, t.values[i]);
    }
    out += ']';
}

void put_frame(std::string &out, const zorid3::frame &f, scratch &s) {
    out += "{\"id\":\"";
    put_chars(out, f.id());
    put(out, "\",\"flags\":", f.flags(), ",\"size\":", f.size());
    const content c = content_of(f, s);
    if (const char *p = packing_name(c.pack)) {
        out += ",\"packing\":\"";
        out += p;
        out += '"';
        if (c.pack == zorid3::packing::inflated || c.pack == zorid3::packing::damaged ||
            c.pack == zorid3::packing::over_cap)
            put(out, ",\"announced\":", c.announced);
        if (c.pack == zorid3::packing::inflated) put(out, ",\"inflated\":", c.inflated);
    }
    if (c.picture) {
        out += ",\"mime\":";
        put_string(out, c.mime);
        put(out, ",\"picture_type\":", c.picture->type);
        if (const char *name = c.picture->type_name()) {
            out += ",\"picture_type_name\":";
            put_string(out, name);
        }
        put(out, ",\"picture_length\":", c.picture->data.size());
    } else {
        if (c.number) put(out, ",\"number\":", *c.number);
        if (c.has_blob) put(out, ",\"blob_length\":", c.blob);
        if (c.text) put_texts(out, *c.text);
    }
    out += '}';
}

}  // namespace

void put_json_tag(std::string &out, const zorid3::file_tags &t, bool v1, const options &opt, scratch &s,
                  zorid3::finding_set findings) {
    if (v1 && !t.id3v1_read) {
        out += "null";
        return;
    }
    const zorid3::parse_result &r = v1 ? t.id3v1 : t.id3v2;
    put(out, "{\"result\":", r.code());
    if (r.code() < 0) put(out, ",\"errno\":\"", errno_label(-r.code()), "\"");
    if (r.ok()) {
        const zorid3::tag &tag = r.value();
        out += ",\"version\":\"";
        put_version(out, tag.version());
        out += '"';
        if (v1 && zorid3::is_id3v1_1(v1_bytes(t))) out += ",\"v1_1\":true";
        put(out, ",\"flags\":", tag.flags(), ",\"length\":", tag.length());
        if (!v1) put(out, ",\"truncated\":", t.id3v2_truncated ? "true" : "false");
        out += ",\"frames\":[";
        bool first = true;
        tag.frames(s.frames);
        for (const zorid3::frame &f : s.frames) {
            if (!frame_wanted(opt, f)) continue;
            if (!first) out += ',';
            first = false;
            put_frame(out, f, s);
        }
        out += ']';
    }
    if (!findings.empty()) {
        out += ',';
        json_writer w(out);
        zorid3::detail::describe_findings(w, findings);
    }
    out += '}';
}

void put_json(std::string &out, const report &rep, const options &opt, scratch &s) {
    out += '{';
    put_path(out, rep.path);
    if (rep.error) {
        const int e = rep.error.value();
        // Keeps the members of the normal form, as nulls, so that a consumer finds the same keys.
        out += ",\"size\":null,\"id3v2\":null,\"id3v1\":null,\"error\":\"";
        out += e == EINVAL ? "not a regular file" : errno_label(e);
        out += "\"}\n";
        return;
    }
    put(out, ",\"size\":", rep.tags.size, ",\"id3v2\":");
    put_json_tag(out, rep.tags, false, opt, s);
    out += ",\"id3v1\":";
    put_json_tag(out, rep.tags, true, opt, s);
    out += rep.ok ? ",\"error\":null}\n" : ",\"error\":\"not read\"}\n";
}

}  // namespace dump
