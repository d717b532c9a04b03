// JSON from the complete reader: one object a line per file, every frame of
// every tag in file order.  A frame's members come from its kind's
// description: each field under its own name, written by its form, so that
// no kind has a writer of its own.
#include <cerrno>
#include <charconv>
#include <cmath>

#include "dump.h"

namespace dump {

namespace {

// Integers beyond 2^53 lose digits as JSON numbers in most readers.
constexpr uint64_t exact_in_double = uint64_t(1) << 53;

void put_bool(std::string &out, bool b) { out += b ? "true" : "false"; }

void put_double(std::string &out, double d) {
    if (!std::isfinite(d)) {
        out += "null";
        return;
    }
    char buf[32];
    const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, d);
    out.append(buf, r.ptr);
}

void put_key(std::string &out, std::string_view name) {
    out += ",\"";
    out += name;
    out += "\":";
}

// An identifier as stored: four characters (three for ID3v2.2), Latin-1.
void put_id(std::string &out, zorid3::frame_id id, unsigned major) {
    std::string s;
    const int n = major <= 2 ? 3 : 4;
    for (int i = n - 1; i >= 0; --i) {
        const unsigned char b = static_cast<unsigned char>(id.value() >> (8 * i));
        if (b < 0x80) {
            s += static_cast<char>(b);
        } else {
            s += static_cast<char>(0xC0 | (b >> 6));
            s += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    put_string(out, s);
}

void put_frame(std::string &out, const zorid3::decoded_frame &d, scratch &s);

// The members put_frame writes before the fields, and those put_field adds:
// no field of any kind is named as one of them.
constexpr std::string_view frame_members[] = {"id", "stored_id", "flags", "size", "unsynchronised", "packing",
                                              "group", "encryption_method", "data_length", "cut_short", "damaged",
                                              "findings", "picture_type_name", "picture_length", "top_level",
                                              "ordered"};
constexpr bool names_apart() {
    for (const zorid3::kind_row &r : zorid3::kind_rows) {
        for (const zorid3::kind_spec *k : {&r.spec, &r.v22}) {
            for (size_t i = 0; i < k->count; ++i) {
                for (std::string_view m : frame_members)
                    if (m == k->fields[i].name) return false;
            }
        }
    }
    return true;
}
static_assert(names_apart(), "a field's JSON name is not one of the frame's own members");

// ,"findings":[...] when there are any.
void put_findings(std::string &out, zorid3::finding_set findings) {
    if (findings.empty()) return;
    out += ",\"findings\":[";
    bool first = true;
    findings.each([&](zorid3::finding f) {
        if (!first) out += ',';
        first = false;
        put_string(out, zorid3::finding_name(f));
    });
    out += ']';
}

void put_texts(std::string &out, const zorid3::text_list &texts, scratch &s) {
    out += '[';
    const bool spilled = long_list(texts);  // written out as it goes
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out += ',';
        if (spilled) put_string(out, texts[i], s);
        else put_string(out, texts[i]);
    }
    out += ']';
}

void put_counter(std::string &out, const zorid3::field_value &v) {
    if (!v.big_number.empty()) {
        put_string(out, v.big_number);
    } else if (v.number > exact_in_double) {
        out += '"';
        put(out, v.number);
        out += '"';
    } else {
        put(out, v.number);
    }
}

// The fields that hold lists of records, by their form.
[[gnu::noinline]] void put_list_field(std::string &out, const zorid3::field_value &v, scratch &s) {
    using zorid3::field_form;
    const std::string_view name = v.field->name;
    switch (v.field->form) {
        case field_form::toc_flags:
            put_key(out, "top_level");
            put_bool(out, (v.number & 0x02) != 0);
            put_key(out, "ordered");
            put_bool(out, (v.number & 0x01) != 0);
            break;
        case field_form::people:
            put_key(out, name);
            out += '[';
            for (size_t i = 0; i < v.people.size(); ++i) {
                if (i > 0) out += ',';
                out += '[';
                put_string(out, v.people[i].first);
                out += ',';
                put_string(out, v.people[i].second);
                out += ']';
            }
            out += ']';
            break;
        case field_form::channels:
            put_key(out, name);
            out += '[';
            for (size_t i = 0; i < v.channels.size(); ++i) {
                const zorid3::channel &c = v.channels[i];
                put(out, i > 0 ? "," : "", "{\"type\":", unsigned(c.type), ",\"gain\":");
                put_double(out, c.gain);
                out += ",\"peak\":";
                put_double(out, c.peak);
                out += '}';
            }
            out += ']';
            break;
        case field_form::sync_lines:
            put_key(out, name);
            out += '[';
            for (size_t i = 0; i < v.lines.size(); ++i) {
                put(out, i > 0 ? "," : "", "{\"text\":");
                put_string(out, v.lines[i].text);
                put(out, ",\"time\":", v.lines[i].time, '}');
            }
            out += ']';
            break;
        case field_form::volume_values:
        case field_form::index_points:
            put_key(out, name);
            out += '[';
            for (size_t i = 0; i < v.numbers.size(); ++i) put(out, i > 0 ? "," : "", v.numbers[i]);
            out += ']';
            break;
        case field_form::events:
            put_key(out, name);
            out += '[';
            for (size_t i = 0; i < v.events.size(); ++i) {
                put(out, i > 0 ? "," : "", "{\"type\":", unsigned(v.events[i].type), ",\"time\":", v.events[i].time, '}');
            }
            out += ']';
            break;
        case field_form::adjustments:
            put_key(out, name);
            out += '[';
            for (size_t i = 0; i < v.adjustments.size(); ++i) {
                put(out, i > 0 ? "," : "", "{\"frequency\":");
                put_double(out, v.adjustments[i].frequency);
                out += ",\"gain\":";
                put_double(out, v.adjustments[i].gain);
                out += '}';
            }
            out += ']';
            break;
        case field_form::frames:
            put_key(out, name);
            out += '[';
            for (size_t i = 0; i < v.frames.size(); ++i) {
                if (i > 0) out += ',';
                put_frame(out, v.frames[i], s);
            }
            out += ']';
            break;
        default: break;
    }
}

// One field, by its form, under its description's name.
void put_field(std::string &out, const zorid3::decoded_frame &d, const zorid3::field_value &v, scratch &s) {
    using zorid3::field_form;
    if (v.field == nullptr || !v.present) return;
    const std::string_view name = v.field->name;
    const std::string_view first = v.texts.empty() ? std::string_view() : v.texts.front();
    switch (v.field->form) {
        case field_form::encoding:
        case field_form::integer:
            put_key(out, name);
            put(out, v.number);
            if (name == "picture_type") {
                if (const char *n = zorid3::picture_type_name(uint32_t(v.number))) {
                    put_key(out, "picture_type_name");
                    put_string(out, n);
                }
            }
            break;
        case field_form::text:
        case field_form::text_to_end:
        case field_form::latin1:
        case field_form::latin1_to_end:
        case field_form::fixed_latin1:
            put_key(out, name);
            put_string(out, first, s);
            break;
        case field_form::text_values:
        case field_form::child_ids:
            put_key(out, name);
            put_texts(out, v.texts, s);
            break;
        case field_form::counter:
            put_key(out, name);
            put_counter(out, v);
            break;
        case field_form::bytes:
            // A picture's size, not its bytes; other data in base64.
            if (d.kind != nullptr && d.kind->kind == zorid3::frame_kind::picture) {
                put_key(out, "picture_length");
                put(out, v.bytes.size());
            } else {
                put_key(out, name);
                put_base64(out, v.bytes);
            }
            break;
        case field_form::toc_flags:
        case field_form::people:
        case field_form::channels:
        case field_form::sync_lines:
        case field_form::volume_values:
        case field_form::index_points:
        case field_form::events:
        case field_form::adjustments:
        case field_form::frames:
            put_list_field(out, v, s);
            break;
    }
}

void put_frame(std::string &out, const zorid3::decoded_frame &d, scratch &s) {
    const zorid3::raw_frame &f = d.frame;
    out += "{\"id\":";
    put_id(out, f.id, f.id == f.stored_id ? f.major : 4);
    if (f.id != f.stored_id) {
        out += ",\"stored_id\":";
        put_id(out, f.stored_id, f.major);
    }
    put(out, ",\"flags\":", f.flags, ",\"size\":", f.size);
    if (f.unsynchronised) out += ",\"unsynchronised\":true";
    if (const char *p = packing_name(f.pack)) put(out, ",\"packing\":\"", p, '"');
    if (f.group >= 0) put(out, ",\"group\":", f.group);
    if (f.encryption_method >= 0) put(out, ",\"encryption_method\":", f.encryption_method);
    if (f.data_length >= 0) put(out, ",\"data_length\":", f.data_length);
    if (f.cut_short) out += ",\"cut_short\":true";
    if (d.damaged) out += ",\"damaged\":true";
    put_findings(out, f.findings);
    for (const zorid3::field_value &v : d.fields) put_field(out, d, v, s);
    // What could not be decoded keeps its bytes.
    if (d.fields.empty() && (d.damaged || d.kind == nullptr || d.kind->count == 0)) {
        out += ",\"data\":";
        put_base64(out, f.data);
    }
    out += '}';
}

const char *sizes_name(zorid3::frame_sizes s) { return s == zorid3::frame_sizes::plain ? "plain" : "synchsafe"; }

// Writes the tag objects as the walk meets them: the first as "id3v2", the
// rest in "id3v2_following".
class json_sink final : public frame_sink {
public:
    json_sink(std::string &out, scratch &s) : out_(out), s_(s) {}

    void tag_start(const zorid3::tag_info &t, unsigned index) override {
        if (index == 0) out_ += ",\"id3v2\":{";
        else put(out_, following_ ? ",{" : ",\"id3v2_following\":[{");
        following_ |= index > 0;
        put(out_, "\"version\":\"2.", t.stored_major, '.', t.revision, "\",\"flags\":", unsigned(t.flags), ",\"length\":",
            t.length, ",\"truncated\":");
        put_bool(out_, t.truncated);
        put(out_, ",\"extended_header\":", t.extended_header, ",\"unsynchronised\":");
        put_bool(out_, t.unsynchronised);
        put(out_, ",\"sizes\":\"", sizes_name(t.sizes), '"');
        put_findings(out_, t.findings);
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
        put_bool(out_, t.capped);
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
        out += ",\"size\":null,\"id3v2\":null,\"id3v2_following\":[],\"records\":null,\"id3v1\":null,\"error\":\"";
        out += e == EINVAL ? "not a regular file" : errno_label(e);
        out += "\"}\n";
        return;
    }
    put(out, ",\"size\":", rep.tags.size);
    json_sink sink(out, s);
    rep.v2_error = walk_frames(rep.v2, rep.tags.id3v2_capped, opt, s, sink);
    sink.finish();
    const zorid3::parse_result &r = rep.tags.id3v2;
    put(out, ",\"records\":{\"result\":", r.code());
    if (r.code() < 0) put(out, ",\"errno\":\"", errno_label(-r.code()), "\"");
    out += "},\"id3v1\":";
    put_json_tag(out, rep.tags, true, opt, s);
    if (opt.properties) put_properties_json(out, rep, s);
    out += ",\"error\":";
    if (const char *e = complete_error(rep)) put_string(out, e);
    else out += "null";
    out += "}\n";
}

}  // namespace dump
