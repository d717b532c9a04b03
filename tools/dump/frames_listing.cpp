// The listing from the complete reader: each file's name, each tag's version
// and length, then one line a frame in file order, "    ID Description:
// value", with the frames that CHAP and CTOC embed indented below them.
//
// A frame's value is its fields in the order of its kind's description,
// shown by their forms: a description comes before the value it names
// ("description = value"), a language in brackets, a number with its label,
// bytes as their count.  Only the labels below are written per field name.
#include <algorithm>
#include <array>
#include <cstdio>

#include "dump.h"

namespace dump {

namespace {

// How the listing names a number field; `all_ones_unset` marks a field whose
// value of all ones means "not given" (CHAP's byte offsets).
struct label {
    std::string_view field;
    std::string_view shown;
    std::string_view unit;
    bool all_ones_unset;
};
constexpr std::array<label, 9> labels{{
    {"picture_type", "type ", "", false},
    {"rating", "rating ", "/255", false},
    {"count", "count ", "", false},
    {"start_time", "from ", " ms", false},
    {"end_time", "to ", " ms", false},
    {"start_offset", "from byte ", "", true},
    {"end_offset", "to byte ", "", true},
    {"format", "time format ", "", false},
    {"content_type", "content type ", "", false},
}};
// Each label is a word or two and a space before the number.
static_assert(std::all_of(labels.begin(), labels.end(),
                          [](const label &l) { return !l.field.empty() && l.shown.size() > 1 && l.shown.back() == ' '; }));

const label *label_of(std::string_view field) {
    for (const label &l : labels)
        if (l.field == field) return &l;
    return nullptr;
}

// Joins the parts of a value with ", "; after a language, with a space.
struct parts {
    std::string &out;
    bool any = false;
    bool spaced = false;
    void next() {
        if (any) out += ", ";
        else if (spaced) out += ' ';
        any = true;
        spaced = false;
    }
};

void put_frame(std::string &out, const zorid3::decoded_frame &d, unsigned depth, scratch &s);

// The values of a list, joined by " | "; a line break in one starts an
// indented line.
// With `s`, a long list is written out as it goes.
void put_values(std::string &out, const zorid3::text_list &values, unsigned breaks, scratch *s = nullptr) {
    if (s != nullptr && long_list(values)) {
        for (size_t k = 0; k < values.size(); ++k) {
            if (k > 0) out += " | ";
            put_terminal(out, values[k], *s, breaks);
        }
        return;
    }
    for (size_t k = 0; k < values.size(); ++k) {
        if (k > 0) out += " | ";
        put_terminal(out, values[k], breaks);
    }
}

// TCON by the layer's genre rules: the genres its values name, joined by
// ", ", then the values as stored in brackets ("Rock [(17)]", "Dance
// [(3)Dance]").  False, with nothing written, when the names are the values
// themselves ("Rock"): those show as stored.
bool put_genres(std::string &out, const zorid3::text_list &values, scratch &s) {
    zorid3::text_list &names = s.genres;
    names.clear();
    for (std::string_view v : values) zorid3::props::genres_of(v, names);
    bool same = names.size() == values.size();
    for (size_t k = 0; same && k < names.size(); ++k) same = names[k] == values[k];
    if (same) return false;
    for (size_t k = 0; k < names.size(); ++k) {
        if (k > 0) out += ", ";
        put_terminal(out, names[k]);
    }
    out += names.empty() ? "[" : " [";
    put_values(out, values, 0);
    out += ']';
    return true;
}

// Bytes that read as text as they are: printable ASCII, at least one.
bool printable(zorid3::byte_view b) {
    return !b.empty() && std::all_of(b.begin(), b.end(), [](unsigned char c) { return c >= 0x20 && c < 0x7F; });
}

// The lists of records that the kinds of few frames hold (ETCO, EQU2, ASPI).
[[gnu::noinline]] void put_records(parts &p, std::string &below, const zorid3::field_value &v, unsigned depth) {
    using zorid3::field_form;
    std::string &out = p.out;
    switch (v.field->form) {
        case field_form::index_points:
            p.next();
            put(out, v.numbers.size(), ' ', v.field->name);
            break;
        case field_form::events:
            p.next();
            put(out, v.events.size(), v.events.size() == 1 ? " event" : " events");
            for (const zorid3::event &e : v.events) {
                below.append(4 + 2 * (depth + 1), ' ');
                put(below, '[', e.time, "] event type ", unsigned(e.type), '\n');
            }
            break;
        case field_form::adjustments:
            for (const zorid3::adjustment &a : v.adjustments) {
                p.next();
                char buf[64];
                std::snprintf(buf, sizeof buf, "%g Hz: %+.2f dB", a.frequency, a.gain);
                out += buf;
            }
            break;
        default: break;
    }
}

// The value part of a frame's line; sub-lines (synchronised lyrics, the
// records of a list) are gathered in `below`, and the frames a chapter
// embeds (its last field) are left in `embedded` for put_frame to write
// once the line is out.
void put_fields(std::string &out, std::string &below, const zorid3::decoded_frame &d, unsigned depth,
                scratch &s, const zorid3::embedded_frames *&embedded) {
    using zorid3::field_form;
    parts p{out};
    const unsigned breaks = 4 + 2 * depth + 4;  // further lines of a value: indented under the frame's line
    const std::vector<zorid3::field_value> &fields = d.fields;
    for (size_t i = 0; i < fields.size(); ++i) {
        const zorid3::field_value &v = fields[i];
        if (v.field == nullptr || !v.present) continue;
        const char *const name = v.field->name;  // read only where a label needs it
        const std::string_view first = v.texts.empty() ? std::string_view() : v.texts.front();
        switch (v.field->form) {
            case field_form::encoding: break;
            case field_form::text:
            case field_form::latin1:
            case field_form::fixed_latin1:
            case field_form::frame_ref:
                if (v.field->form == field_form::fixed_latin1 && name[0] == 'l' && std::string_view(name) == "lang") {
                    if (first.empty()) break;  // written without its language
                    p.next();
                    out += '[';
                    put_terminal(out, first);
                    out += ']';
                    p.any = false;  // "[eng] value"
                    p.spaced = true;
                } else if (v.field->has(zorid3::describes_next)) {
                    // "description = value"
                    if (!first.empty()) {
                        p.next();
                        put_terminal(out, first);
                        out += " = ";
                        p.any = false;
                    }
                } else if (!first.empty()) {
                    p.next();
                    put_terminal(out, first);
                }
                break;
            case field_form::text_values:
            case field_form::child_ids:
                if (v.texts.empty() || (v.texts.size() == 1 && v.texts[0].empty())) break;  // nothing to show
                p.next();
                if (v.field->form == field_form::child_ids) out += "children ";
                if (d.frame.id == zorid3::frame_id("TCON") && put_genres(out, v.texts, s)) break;
                put_values(out, v.texts, breaks, &s);
                break;
            case field_form::text_to_end:
            case field_form::latin1_to_end:
                p.next();
                put_terminal(out, first, s, breaks);
                break;
            case field_form::integer:
            case field_form::counter: {
                const std::string_view field_name = name;
                const label *l = label_of(field_name);
                if (l != nullptr && l->all_ones_unset && v.number == 0xFFFFFFFFu) break;
                p.next();
                if (l != nullptr) out += l->shown;
                else put(out, name, ' ');
                if (!v.big_number.empty()) out += v.big_number;
                else put(out, v.number);
                if (field_name == "picture_type") {
                    const char *n = zorid3::picture_type_name(uint32_t(v.number));
                    put(out, " (", n != nullptr ? n : "unknown", ')');
                }
                if (l != nullptr) out += l->unit;
                break;
            }
            case field_form::bytes:
                if (d.frame.id == zorid3::frame_id("UFID") && printable(v.bytes)) {
                    // A file identifier that is text (a MusicBrainz track id):
                    // "owner = identifier".
                    if (p.any) out += " = ";
                    else p.next();
                    out.append(reinterpret_cast<const char *>(v.bytes.data()), v.bytes.size());
                    break;
                }
                p.next();
                put(out, v.bytes.size(), " bytes");
                break;
            case field_form::toc_flags:
                if (v.number & 0x02) {
                    p.next();
                    out += "top-level";
                }
                if (v.number & 0x01) {
                    p.next();
                    out += "ordered";
                }
                break;
            case field_form::people:
                p.next();
                for (size_t k = 0; k < v.people.size(); ++k) {
                    if (k > 0) out += " | ";
                    put_terminal(out, v.people[k].first);
                    out += " = ";
                    put_terminal(out, v.people[k].second);
                }
                break;
            case field_form::channels:
                for (const zorid3::channel &c : v.channels) {
                    p.next();
                    char buf[64];
                    std::snprintf(buf, sizeof buf, "channel %u: %+.2f dB, peak %.6g", unsigned(c.type), c.gain,
                                  c.peak);
                    out += buf;
                }
                break;
            case field_form::sync_lines:
                p.next();
                put(out, v.lines.size(), v.lines.size() == 1 ? " line" : " lines");
                for (const zorid3::sync_line &l : v.lines) {
                    below.append(4 + 2 * (depth + 1), ' ');
                    put(below, '[', l.time, "] ");
                    put_terminal(below, l.text);
                    below += '\n';
                }
                break;
            case field_form::volume_values:
                p.next();
                out += name;
                for (uint64_t n : v.numbers) put(out, ' ', n);
                break;
            case field_form::index_points:
            case field_form::events:
            case field_form::adjustments:
                put_records(p, below, v, depth);
                break;
            case field_form::frames:
                embedded = &v.frames;
                break;
        }
    }
}

// What the walk undid or found, when it keeps the value from showing.
void put_notes(std::string &out, const zorid3::decoded_frame &d, size_t cap) {
    const zorid3::raw_frame &f = d.frame;
    if (f.encryption_method >= 0) put(out, " [encrypted, method ", f.encryption_method, "]");
    switch (f.pack) {
        case zorid3::packing::damaged: out += " [damaged compressed frame]"; break;
        case zorid3::packing::no_inflater: out += " [compressed, not inflated]"; break;
        case zorid3::packing::over_cap:
            if (f.data_length >= 0 && uint64_t(f.data_length) < cap)
                put(out, " [compressed, inflates past the ", f.data_length, " bytes it announces]");
            else if (cap % (size_t(1) << 20) == 0)
                put(out, " [compressed, inflates past the ", cap >> 20, " MiB cap]");
            else
                put(out, " [compressed, inflates past the ", cap, "-byte cap]");
            break;
        case zorid3::packing::over_budget: out += " [compressed, over the inflation budget]"; break;
        default: break;
    }
    if (f.cut_short) out += " [cut short]";
    if (d.damaged && zorid3::decodable(f) && !f.cut_short) out += " [damaged]";
}

// "    TIT2 Title/songname/content description:", indented by depth.
void put_line_start(std::string &out, const zorid3::raw_frame &f, unsigned depth) {
    out.append(4 + 2 * depth, ' ');
    if (f.valid_id || f.id != f.stored_id) {
        put_chars(out, f.id);
    } else {
        // An identifier with characters outside A-Z and 0-9, as stored.
        const unsigned n = f.major <= 2 ? 3 : 4;
        std::string raw;
        for (unsigned i = n; i-- > 0;) raw += static_cast<char>(f.stored_id.value() >> (8 * i));
        put_terminal(out, raw);
    }
    if (const std::string_view desc = zorid3::frame_description(f.id); !desc.empty()) put(out, ' ', desc);
    out += ':';
}

void put_frame(std::string &out, const zorid3::decoded_frame &d, unsigned depth, scratch &s) {
    const zorid3::raw_frame &f = d.frame;
    if (depth == 0 && f.valid_id) {
        // The same few identifiers again and again: their line starts are kept.
        out += s.line_start(f.id, [&](std::string &start) { put_line_start(start, f, 0); });
    } else {
        put_line_start(out, f, depth);
    }
    std::string below;
    const zorid3::embedded_frames *embedded = nullptr;
    const size_t at = out.size();
    const size_t spilled = s.spilled;
    out += ' ';
    const bool undecoded = d.fields.empty() && (d.damaged || d.kind == nullptr || d.kind->count == 0);
    if (undecoded) put(out, f.data.size(), " bytes");
    else put_fields(out, below, d, depth, s, embedded);
    if (s.spilled == spilled && out.size() == at + 1) out.resize(at);  // nothing to show: no trailing space
    put_notes(out, d, s.frame_cap);
    out += '\n';
    out += below;
    // A chapter's frames below its line, written out as they go, as a tag's
    // are: a chapter of many frames is never held whole.
    if (embedded != nullptr) {
        for (const zorid3::decoded_frame &e : *embedded) {
            put_frame(out, e, depth + 1, s);
            spill_output(out, s);
        }
    }
}

void put_tag_line(std::string &out, const zorid3::tag_info &t) {
    put(out, "  ID3v2.", t.stored_major, '.', t.revision, ", ", t.length, " bytes");
    if (t.extended_header > 0) put(out, ", extended header of ", t.extended_header, " bytes");
    if (t.unsynchronised) out += ", unsynchronised";
    if (t.major == 4 && t.sizes == zorid3::frame_sizes::plain) out += ", frame sizes as plain integers";
    if (t.truncated) out += ", cut short by the end of the file";
    // Why a tag shows no frames (compressed, of an unknown version, its
    // header damaged), as the ID3v1 line gives its findings; being cut
    // short is said above.
    t.findings.each([&](zorid3::finding x) {
        if (x != zorid3::finding::tag_cut_short) put(out, "; ", zorid3::finding_name(x));
    });
    out += '\n';
}

class listing_sink final : public frame_sink {
public:
    listing_sink(std::string &out, std::string_view path, scratch &s) : out_(out), path_(path), s_(s) {}

    void tag_start(const zorid3::tag_info &t, unsigned) override {
        head();
        put_tag_line(out_, t);
    }
    void frame(const zorid3::decoded_frame &f) override {
        put_frame(out_, f, 0, s_);
        spill_output(out_, s_);
    }
    void tag_end(const zorid3::tag_info &t, unsigned) override {
        if (t.capped) out_ += "    [the rest of the tag is not read: above --max-tag-size]\n";
    }
    // The file's name, before its first tag.
    void head() {
        if (headed_) return;
        headed_ = true;
        put_terminal(out_, path_);
        out_ += ":\n";
    }
    bool headed() const noexcept { return headed_; }

private:
    std::string &out_;
    std::string_view path_;
    scratch &s_;
    bool headed_ = false;
};

}  // namespace

void put_complete_listing(std::string &out, complete_report &rep, const options &opt, scratch &s) {
    if (rep.error) return;
    listing_sink sink(out, rep.path, s);
    rep.v2_error = walk_frames(rep.v2, rep.tags.id3v2_capped, opt, s, sink, &rep.cut);
    const zorid3::file_tags &t = rep.tags;
    // The audio comes where it lies: behind the ID3v2 tags, before ID3v1.
    if (rep.audio) {
        sink.head();
        put_audio_line(out, *rep.audio, s.audio_line);
    }
    if (const std::optional<zorid3::id3v1_block> v1 = zorid3::read_id3v1(v1_bytes(t))) {
        sink.head();
        put_id3v1_listing(out, *v1, opt, s);
    }
    if (sink.headed()) out += '\n';
}

}  // namespace dump
