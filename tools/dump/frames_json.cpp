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
    put_json_tag(out, rep.tags, true, opt, s, id3v1_findings(rep.tags, s));
    if (opt.audio) put_audio_json(out, rep.audio);
    if (opt.properties) put_properties_json(out, rep, s);
    out += ",\"error\":";
    if (const char *e = complete_error(rep)) put_string(out, e);
    else out += "null";
    out += "}\n";
}

}  // namespace dump
