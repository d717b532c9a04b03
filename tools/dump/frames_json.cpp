// JSON from the complete reader: one object a line per file, every frame of
// every tag in file order.  A frame's members come from zorid3/describe.hpp,
// which walks its kind's description (each field under its own name, by its
// form), so that no kind has a writer of its own and the Python package's
// objects have the same members.
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

#include "dump.h"

namespace dump {

namespace {

// zorid3::describe_frame's objects as JSON text.
class json_writer {
public:
    // With `s`, the output is written out as it goes (long text in pieces).
    explicit json_writer(std::string &out, scratch *s = nullptr) : out_(out), s_(s) {}

    // ,"name": in one append (names need no escapes: describe.hpp).
    void key(std::string_view name) {
        char buf[64];
        size_t n = 0;
        if (sep_) buf[n++] = ',';
        if (name.size() > sizeof buf - 4) name = name.substr(0, sizeof buf - 4);
        buf[n++] = '"';
        std::memcpy(buf + n, name.data(), name.size());
        n += name.size();
        buf[n++] = '"';
        buf[n++] = ':';
        out_.append(buf, n);
        sep_ = false;  // the value follows its key directly
    }
    void text(std::string_view s) {
        separate();
        if (s_ != nullptr) put_string(out_, s, *s_);
        else put_string(out_, s);
    }
    void number(uint64_t n) {
        separate();
        put(out_, n);
    }
    void real(double d) {
        separate();
        if (!std::isfinite(d)) {
            out_ += "null";
            return;
        }
        char buf[32];
        const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, d);
        out_.append(buf, r.ptr);
    }
    void boolean(bool b) {
        separate();
        out_ += b ? "true" : "false";
    }
    void bytes(zorid3::byte_view b) {
        separate();
        put_base64(out_, b);
    }
    void begin_array() { open('['); }
    void end_array() { close(']'); }
    void begin_object() { open('{'); }
    void end_object() { close('}'); }

private:
    // A value behind another in the same array is behind a comma.
    void separate() {
        if (sep_) out_ += ',';
        sep_ = true;
    }
    void open(char c) {
        separate();
        out_ += c;
        sep_ = false;
    }
    void close(char c) {
        out_ += c;
        sep_ = true;
    }

    std::string &out_;
    scratch *s_;
    bool sep_ = false;  // a comma goes before the next key or value
};

void put_frame(std::string &out, const zorid3::decoded_frame &d, scratch &s) {
    json_writer w(out, &s);
    zorid3::describe_frame(w, d);
}

// Writes the tag objects as the walk meets them: the first as "id3v2", the
// rest in "id3v2_following".
class json_sink final : public frame_sink {
public:
    json_sink(std::string &out, scratch &s) : out_(out), s_(s) {}

    void tag_start(const zorid3::tag_info &t, unsigned index) override {
        if (index == 0) out_ += ",\"id3v2\":{";
        else put(out_, following_ ? ",{" : ",\"id3v2_following\":[{");
        following_ |= index > 0;
        json_writer w(out_);
        zorid3::describe_tag(w, t);
        out_ += ",\"frames\":[";
        first_ = true;
        any_ = true;
    }
    void frame(const zorid3::decoded_frame &f) override {
        if (!first_) out_ += ',';
        first_ = false;
        put_frame(out_, f, s_);
        spill_output(out_, s_);
    }
    void tag_end(const zorid3::tag_info &t, unsigned) override {
        out_ += "],\"capped\":";
        out_ += t.capped ? "true" : "false";
        out_ += '}';
    }
    // Closes what the walk left open.
    void finish() {
        if (!any_) out_ += ",\"id3v2\":null";
        out_ += following_ ? "]" : ",\"id3v2_following\":[]";
    }

private:
    std::string &out_;
    scratch &s_;
    bool first_ = true;
    bool any_ = false;
    bool following_ = false;
};

}  // namespace

void put_complete_json(std::string &out, complete_report &rep, const options &opt, scratch &s) {
    out += '{';
    put_path(out, rep.path);
    if (rep.error) {
        const int e = rep.error.value();
        out += ",\"size\":null,\"id3v2\":null,\"id3v2_following\":[],\"records\":null,\"id3v1\":null";
        if (opt.audio) out += ",\"audio\":null";
        out += ",\"error\":\"";
        out += e == EINVAL ? "not a regular file" : errno_label(e);
        out += "\"}\n";
        return;
    }
    put(out, ",\"size\":", rep.tags.size);
    json_sink sink(out, s);
    rep.v2_error = walk_frames(rep.v2, rep.tags.id3v2_capped, opt, s, sink, &rep.cut);
    sink.finish();
    const zorid3::parse_result &r = rep.tags.id3v2;
    put(out, ",\"records\":{\"result\":", r.code());
    if (r.code() < 0) put(out, ",\"errno\":\"", errno_label(-r.code()), "\"");
    out += "},\"id3v1\":";
    put_json_tag(out, rep.tags, true, opt, s);
    if (opt.audio) put_audio_json(out, rep.audio);
    if (opt.properties) put_properties_json(out, rep, s);
    out += ",\"error\":";
    if (const char *e = complete_error(rep)) put_string(out, e);
    else out += "null";
    out += "}\n";
}

}  // namespace dump
