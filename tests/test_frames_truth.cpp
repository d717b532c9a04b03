// Every frame of every corpus file, read with read_id3v2 and decoded by its
// kind, against mutagen's reading of it (NAME.frames.json), and against the
// tag header and frame headers mutagen's walk met (NAME.truth.json: no file
// loses a frame, and its texts and pictures read alike).
//
// The decoded frames are written under mutagen's field names by a writer that
// walks the kinds' descriptions, as the tool's JSON does, and then merged as
// mutagen merges the frames it loads (below); the result must equal mutagen's
// list but for the departures, each named with its reason:
// - mutagen merges frames of the same kind and key into one (two TPE1 frames
//   give one with both values); here every frame is given on its own.  The
//   merge is done before comparing, so it needs no entry per file.
// - mutagen keeps only the first RVA2 channel and computes a peak as its
//   value left-aligned to 32 bits over 2^31 - 1; here every channel is given,
//   with the peak over its full scale.  The first channel is compared, its
//   peak to 1e-6.
// - mutagen reads the group identifier byte as the encoding byte; here it is
//   passed over (frames with a group byte: only their identifier is compared).
// - mutagen reads an iTunes WFED (a text with an encoding byte) as an empty
//   URL; here it is a text.
// - The frames mutagen has no kind for (its unknown_frames) are not in its
//   list: as many of ours as it counts are of the unknown kind.
// Departures found in particular files are in `departures`, with the reason.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "corpus_walk.h"
#include "sha256.h"
#include "zorid3tag.hpp"

#if ZORID3_HAVE_ZLIB
#include <zorid3/zlib.hpp>
#endif

namespace {

using namespace zt;
using zorid3::decoded_frame;
using zorid3::field_form;
using zorid3::field_holder;
using zorid3::field_value;

std::string base64(zorid3::byte_view b) {
    static const char abc[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string s;
    size_t i = 0;
    for (; i + 3 <= b.size(); i += 3) {
        const uint32_t v = uint32_t(b[i]) << 16 | uint32_t(b[i + 1]) << 8 | b[i + 2];
        for (int k = 18; k >= 0; k -= 6) s += abc[(v >> k) & 63];
    }
    if (i < b.size()) {
        const uint32_t v = uint32_t(b[i]) << 16 | (i + 1 < b.size() ? uint32_t(b[i + 1]) << 8 : 0);
        s += abc[(v >> 18) & 63];
        s += abc[(v >> 12) & 63];
        s += i + 1 < b.size() ? abc[(v >> 6) & 63] : '=';
        s += '=';
    }
    return s;
}

// Our field names under mutagen's.
const std::map<std::string, std::string> mutagen_names{
    {"description", "desc"},        {"picture_type", "type"},       {"content_type", "type"},
    {"child_ids", "child_element_ids"}, {"frames", "sub_frames"},  {"lines", "text"},
    {"toc_flags", "flags"},         {"frames_between", "frames"},   {"received_as", "format"},
    {"interpolation", "method"},    {"buffer_size", "size"},        {"group_symbol", "group"},
    {"start", "S"},                 {"length", "L"},                {"points", "N"},
    {"fractions", "Fi"},
};

// A decoded frame as mutagen's frames file writes it, by walking the fields
// of its kind.
json mutagen_view(const decoded_frame &d) {
    json o;
    o["id"] = d.frame.id.str();
    for (const field_value &f : d.fields) {
        if (!f.present) continue;
        const auto renamed = mutagen_names.find(f.field->name);
        std::string name = renamed != mutagen_names.end() ? renamed->second : f.field->name;
        if (d.kind->kind == zorid3::frame_kind::seek_index && name == "bits") name = "b";
        const field_form form = f.field->form;
        switch (zorid3::holder_of(form)) {
        case field_holder::texts:
            if (form == field_form::text_values || form == field_form::child_ids)
                o[name] = f.texts;
            else
                o[name] = f.texts.empty() ? std::string() : f.texts[0];
            break;
        case field_holder::number:
        case field_holder::counter:
            o[name] = f.number;
            break;
        case field_holder::bytes:
            o[name] = json{{"base64", base64(f.bytes)}};
            break;
        case field_holder::people: {
            json p = json::array();
            for (const auto &pair : f.people) p.push_back({pair.first, pair.second});
            o[name] = p;
            break;
        }
        case field_holder::channels:
            // mutagen keeps the first channel only.
            if (!f.channels.empty()) {
                o["channel"] = f.channels[0].type;
                o["gain"] = f.channels[0].gain;
                o["peak"] = f.channels[0].peak;
            }
            break;
        case field_holder::lines: {
            json l = json::array();
            for (const auto &line : f.lines) l.push_back({line.text, line.time});
            o[name] = l;
            break;
        }
        case field_holder::numbers:
            o[form == field_form::volume_values ? "adjustments" : name] = f.numbers;
            break;
        case field_holder::events: {
            json e = json::array();
            for (const auto &ev : f.events) e.push_back({ev.type, ev.time});
            o[name] = e;
            break;
        }
        case field_holder::adjustments: {
            json a = json::array();
            for (const auto &adj : f.adjustments) a.push_back({adj.frequency, adj.gain});
            o[name] = a;
            break;
        }
        case field_holder::frames: {
            json sub = json::array();
            for (const decoded_frame &e : f.frames) sub.push_back(mutagen_view(e));
            o[name] = sub;
            break;
        }
        }
    }
    return o;
}

// mutagen's key for a frame: frames of the same key are merged into one.
std::string hash_key(const json &f) {
    const std::string id = f["id"];
    auto s = [&f](const char *k) { return f.contains(k) && f[k].is_string() ? f[k].get<std::string>() : ""; };
    if (id == "TXXX" || id == "WXXX" || id == "APIC" || id == "GEOB" || id == "RVA2") return id + ":" + s("desc");
    if (id == "COMM" || id == "USLT" || id == "SYLT") return id + ":" + s("desc") + ":" + s("lang");
    if (id == "UFID") return id + ":" + s("owner");
    if (id == "PRIV") return id + ":" + s("owner") + ":" + (f.contains("data") ? f["data"].dump() : "");
    if (id == "POPM") return id + ":" + s("email");
    if (id == "CHAP" || id == "CTOC") return id + ":" + s("element_id");
    if (id[0] == 'W') return id + ":" + s("url");
    return id;
}

// Whether mutagen merges values (its text frames) or keeps the later frame.
bool merges_values(const std::string &id) {
    return (id[0] == 'T' && id != "TIPL" && id != "TMCL") || id == "COMM";
}

// The frames as mutagen's loading leaves them: each key once, where it was
// first met; text frames gain the values of later ones they do not hold;
// a later picture of the same key gets a space behind its description.
std::vector<json> merged(const std::vector<json> &frames) {
    std::vector<json> out;
    std::map<std::string, size_t> at;
    for (json f : frames) {
        std::string key = hash_key(f);
        while (at.count(key) != 0) {
            json &old = out[at[key]];
            const std::string id = f["id"];
            if (merges_values(id) && old.contains("text") && f.contains("text")) {
                for (const json &v : f["text"]) {
                    if (std::find(old["text"].begin(), old["text"].end(), v) == old["text"].end()) {
                        old["text"].push_back(v);
                        old["encoding"] = std::max(old["encoding"].get<int>(), f["encoding"].get<int>());
                    }
                }
                key.clear();
                break;
            }
            if (id == "APIC") {
                f["desc"] = f["desc"].get<std::string>() + " ";
                key = hash_key(f);
                continue;
            }
            old = f;
            key.clear();
            break;
        }
        if (!key.empty()) {
            at[key] = out.size();
            out.push_back(f);
        }
    }
    return out;
}

// Equal as mutagen's reading, peaks to 1e-6.
bool same(const json &ours, const json &theirs) {
    if (ours.is_object() && theirs.is_object()) {
        if (ours.size() != theirs.size()) return false;
        for (auto it = theirs.begin(); it != theirs.end(); ++it) {
            if (!ours.contains(it.key())) return false;
            if (it.key() == "peak" || it.key() == "gain") {
                if (std::fabs(ours[it.key()].get<double>() - it.value().get<double>()) > 1e-6) return false;
            } else if (!same(ours[it.key()], it.value())) {
                return false;
            }
        }
        return true;
    }
    if (ours.is_array() && theirs.is_array()) {
        if (ours.size() != theirs.size()) return false;
        for (size_t i = 0; i < ours.size(); ++i) {
            if (!same(ours[i], theirs[i])) return false;
        }
        return true;
    }
    return ours == theirs;
}

struct Departure {
    const char *file;
    const char *frame;  // mutagen's key for the frame in NAME.frames.json, ID@offset of its header in
                        // NAME.truth.json, or "tag" for the tag's header
    const char *reason;
};

// Frames of particular files read differently from mutagen on purpose.
const std::vector<Departure> departures{
    {"pub-taglib-extended-header", "tag",
     "mutagen reads the tag's size in bytes behind the ID3v2.4 extended header, so it reads 12 bytes past the "
     "tag and calls it truncated; the file holds the whole tag"},
    {"pub-taglib-compressed_id3_frame_invalid", "APIC@10",
     "the compressed picture announces 155 bytes and inflates to 86,414: no frame is inflated beyond its announced "
     "size (a bound on memory), so it is given as stored, damaged; mutagen inflates it whole"},
    {"hand-v22-kinds", "ETCO",
     "mutagen reads an event type as a signed byte, 0xFD (audio end) as -3; here it is the byte as stored, 253"},
    {"mutagen-v24-allframes", "TDRC",
     "mutagen parses timestamp frames and writes them back with a space between date and time "
     "(\"2001-02-03 04:05:06\"); the text is given as stored (\"2001-02-03T04:05:06\")"},
};

const Departure *departure_for(const std::string &file, const std::string &frame) {
    for (const Departure &d : departures) {
        if (file == d.file && frame == d.frame) return &d;
    }
    return nullptr;
}

// Each departure of a file the test read was seen there (or its frame was
// not compared, being compressed in a build without zlib).
void expect_departures_seen(const std::set<std::string> &files, const std::set<std::string> &seen,
                            const std::set<std::string> &not_compared) {
    for (const Departure &d : departures) {
        const std::string key = std::string(d.file) + " " + d.frame;
        if (files.count(d.file) != 0 && not_compared.count(key) == 0) {
            EXPECT_EQ(seen.count(key), 1u) << key << ": not met";
        }
    }
}

zorid3::read_options reader_options() {
    zorid3::read_options o;
#if ZORID3_HAVE_ZLIB
    o.inflate = zorid3::zlib_inflate;
#endif
    return o;
}

struct Tally {
    size_t files = 0;
    size_t frames = 0;     // mutagen's frames compared
    size_t departed = 0;   // frames read differently by a named departure
    size_t headers = 0;    // frame headers of the truth found among the reader's frames
    size_t decoded = 0;    // of those, texts and pictures compared with the truth's
    size_t not_inflated = 0;  // compressed frames not compared: a build without zlib
    std::set<std::string> not_compared;  // "file ID@offset" of those
    std::set<std::string> names;
    std::set<std::string> departures_seen;
};

struct Read {
    std::vector<zorid3::id3v2_tag> tags;
    std::vector<decoded_frame> frames;  // of the first tag; they view `tags`
};

void read(const Bytes &file, Read &out) {
    std::error_code ec;
    out.tags = zorid3::read_id3v2(zorid3::byte_view(file.data(), file.size()), ec, reader_options());
    if (out.tags.empty()) return;
    for (const zorid3::owned_frame &f : out.tags[0].frames) out.frames.push_back(zorid3::decode(f, reader_options()));
}

// mutagen's frames file against the decoded frames.
void check_frames(const std::string &name, const Read &r, const json &truth, Tally &tally) {
    ASSERT_FALSE(r.tags.empty()) << name << ": mutagen read a tag, the reader none";
    std::vector<json> ours;
    std::vector<json> dropped;
    size_t unknown = 0;
    std::set<std::string> theirs_ids;
    for (const json &f : truth["frames"]) theirs_ids.insert(f["id"].get<std::string>());
    for (const decoded_frame &d : r.frames) {
        const std::string id = d.frame.id.str();
        if (d.frame.pack == zorid3::packing::no_inflater) {
            // A build without zlib: compressed frames stay as stored.
            ours.push_back({{"id", id}, {"not_inflated", true}});
            continue;
        }
        if (d.kind->kind == zorid3::frame_kind::unknown && theirs_ids.count(id) == 0) {
            ++unknown;
            continue;
        }
        if (d.kind->kind == zorid3::frame_kind::encrypted_meta) {
            dropped.push_back(mutagen_view(d));  // mutagen decodes it, then drops it: compared below
            continue;
        }
        json v = mutagen_view(d);
        if (d.frame.group >= 0) {
            v["frame_group"] = d.frame.group;  // compared by identifier only, below
        }
        if (id == "WFED" && d.kind->kind == zorid3::frame_kind::text) v["itunes"] = true;
        ours.push_back(std::move(v));
    }
    EXPECT_EQ(unknown, truth["unknown_frames"].get<size_t>()) << name << ": frames of no kind mutagen knows";
    const json theirs_dropped = truth.value("dropped_frames", json::array());
    ASSERT_EQ(dropped.size(), theirs_dropped.size()) << name << ": ID3v2.2 frames mutagen decodes and drops";
    for (size_t i = 0; i < dropped.size(); ++i) {
        ++tally.frames;
        EXPECT_TRUE(same(dropped[i], theirs_dropped[i]))
            << name << " dropped frame " << i << "\n ours:    " << dropped[i].dump() << "\n mutagen: " << theirs_dropped[i].dump();
    }
    const std::vector<json> mine = merged(ours);
    ASSERT_EQ(mine.size(), truth["frames"].size()) << name;
    for (size_t i = 0; i < mine.size(); ++i) {
        const json &t = truth["frames"][i];
        const json &o = mine[i];
        EXPECT_EQ(o["id"], t["id"]) << name << " frame " << i;
        if (o.contains("not_inflated")) {
            ++tally.not_inflated;
            continue;
        }
        ++tally.frames;
        if (o.contains("frame_group")) {
            ++tally.departed;
            tally.departures_seen.insert("group byte");
            continue;
        }
        if (o.contains("itunes")) {
            EXPECT_EQ(t.value("url", "?"), "") << name << ": mutagen reads an iTunes WFED as an empty URL";
            ++tally.departed;
            tally.departures_seen.insert("iTunes WFED");
            continue;
        }
        const std::string key = hash_key(t);
        const Departure *dep = departure_for(name, key);
        if (dep != nullptr) {
            EXPECT_FALSE(same(o, t)) << name << " " << key << ": the departure is no longer seen";
            ++tally.departed;
            tally.departures_seen.insert(std::string(dep->file) + " " + dep->frame);
            continue;
        }
        EXPECT_TRUE(same(o, t)) << name << " frame " << i << "\n ours:    " << o.dump() << "\n mutagen: " << t.dump();
    }
}

// Every frame header of size above 0 that mutagen's walk met is given, at
// the same offset, with the identifier as stored; the texts and pictures it
// decoded are read alike (TXXX: description first; TIPL and TMCL: their flat
// list; pictures: MIME type, type, description, length and SHA-256).
void check_headers(const std::string &name, const Read &r, const json &v2, Tally &tally) {
    std::map<std::pair<size_t, std::string>, const decoded_frame *> given;
    for (const decoded_frame &d : r.frames) {
        given[{d.frame.offset, d.frame.stored_id.str()}] = &d;
    }
    for (const zorid3::id3v2_tag &t : r.tags) {
        if (&t == &r.tags[0]) continue;
        for (const zorid3::owned_frame &f : t.frames) given[{f.offset, f.stored_id.str()}] = nullptr;
    }
    for (const json &f : v2["frames"]) {
        if (f["size"].get<size_t>() == 0) continue;
        const std::pair<size_t, std::string> want{f["offset"].get<size_t>(), f["id"].get<std::string>()};
        const auto it = given.find(want);
        ++tally.headers;
        if (it == given.end()) {
            ADD_FAILURE() << name << ": " << want.second << "@" << want.first << " is lost";
            continue;
        }
        const decoded_frame *d = it->second;
        const std::string kind = f["kind"];
        if (d == nullptr || (kind != "text" && kind != "picture")) continue;
        if (d->frame.pack == zorid3::packing::no_inflater) {
            ++tally.not_inflated;
            tally.not_compared.insert(name + " " + want.second + "@" + std::to_string(want.first));
            continue;
        }
        const std::string where = name + " " + want.second + "@" + std::to_string(want.first);
        if (d->frame.group >= 0) {
            tally.departures_seen.insert("group byte");
            continue;
        }
        // The truth's fields, and ours under the same names.
        json theirs;
        json mine;
        const json ours = mutagen_view(*d);
        if (kind == "text") {
            json texts = json::array();
            if (ours.contains("desc")) texts.push_back(ours["desc"]);
            for (const json &v : ours.value("text", json::array())) texts.push_back(v);
            for (const json &pair : ours.value("people", json::array())) {
                texts.push_back(pair[0]);
                texts.push_back(pair[1]);
            }
            mine = {{"texts", texts}};
            theirs = {{"texts", f["texts"]}};
        } else {
            const field_value *data = d->field("data");
            const zorid3::byte_view bytes = data != nullptr ? data->bytes : zorid3::byte_view();
            mine = {{"mime", ours.value("mime", "?")}, {"type", ours.value("type", -1)}, {"desc", ours.value("desc", "?")},
                    {"length", bytes.size()}, {"sha256", sha256_hex(bytes.data(), bytes.size())}};
            for (const char *k : {"mime", "type", "desc", "length", "sha256"}) theirs[k] = f[k];
        }
        const Departure *dep = departure_for(name, want.second + "@" + std::to_string(want.first));
        if (dep != nullptr) {
            EXPECT_NE(mine, theirs) << where << ": the departure is no longer seen";
            tally.departures_seen.insert(std::string(dep->file) + " " + dep->frame);
            ++tally.departed;
        } else {
            EXPECT_EQ(mine, theirs) << where;
        }
        ++tally.decoded;
    }
}

// The first tag's header as mutagen read it.
void check_tag(const std::string &name, const std::vector<zorid3::id3v2_tag> &tags, const json &v2, Tally &tally) {
    ASSERT_FALSE(tags.empty()) << name << ": mutagen read a tag, the reader none";
    const zorid3::tag_info &t = tags[0].info;
    const json ours = {{"version", {2, t.stored_major, t.revision}}, {"flags", t.flags}, {"tag_size", t.length},
                       {"extended_header", t.extended_header}, {"unsynchronised", t.unsynchronised},
                       {"truncated", t.truncated}};
    json theirs;
    for (auto it = ours.begin(); it != ours.end(); ++it) theirs[it.key()] = v2[it.key()];
    const Departure *dep = departure_for(name, "tag");
    if (dep != nullptr) {
        EXPECT_NE(ours, theirs) << name << ": the departure is no longer seen";
        tally.departures_seen.insert(std::string(dep->file) + " tag");
        ++tally.departed;
    } else {
        EXPECT_EQ(ours, theirs) << name;
    }
}

void check_file(const fs::path &dir, const std::string &name, Tally &tally) {
    SCOPED_TRACE(name);
    const json truth = read_json(dir / (name + ".truth.json"));
    const Bytes file = read_file(dir / truth["file"].get<std::string>());
    Read r;
    read(file, r);
    ++tally.files;
    tally.names.insert(name);
    if (truth["id3v2"].is_null()) {
        EXPECT_TRUE(r.tags.empty()) << "no ID3v2 tag, yet the reader read one";
        return;
    }
    check_tag(name, r.tags, truth["id3v2"], tally);
    check_headers(name, r, truth["id3v2"], tally);
    const fs::path frames = dir / (name + ".frames.json");
    if (fs::exists(frames)) check_frames(name, r, read_json(frames), tally);
}

void report(const char *what, const Tally &t) {
    std::printf("%s: %zu files, %zu of mutagen's frames compared (%zu by a departure), %zu frame headers found "
                "(%zu texts and pictures compared)\n",
                what, t.files, t.frames, t.departed, t.headers, t.decoded);
    for (const std::string &d : t.departures_seen) std::printf("  departure: %s\n", d.c_str());
    if (t.not_inflated > 0) std::printf("  %zu compressed frames not compared: no zlib in this build\n", t.not_inflated);
}

TEST(FramesTruth, RepositoryCorpus) {
    Tally tally;
    for (const std::string &name : corpus_names(local_corpus, "")) check_file(local_corpus, name, tally);
    EXPECT_GT(tally.frames, 0u);
    expect_departures_seen(tally.names, tally.departures_seen, tally.not_compared);
    report("repository corpus", tally);
}

// Tags mutagen's writer wrote with a frame of each kind the corpus lacks
// (tests/data/kinds/make_kinds.py, make_rare_kinds.py), and an ID3v2.2 tag
// of each ID3v2.2 form laid out by hand, against mutagen's reading of them.
TEST(FramesTruth, KindsMutagenWrote) {
    Tally tally;
    const fs::path dir = fs::path(ZORID3_TEST_DATA) / "kinds";
    for (const auto &e : fs::directory_iterator(dir)) {
        const std::string f = e.path().filename().string();
        if (!f.ends_with(".frames.json")) continue;
        const std::string name = f.substr(0, f.size() - std::string(".frames.json").size());
        SCOPED_TRACE(name);
        const json truth = read_json(e.path());
        Read r;
        read(read_file(dir / truth["file"].get<std::string>()), r);
        ++tally.files;
        tally.names.insert(name);
        check_frames(name, r, truth, tally);
    }
    EXPECT_EQ(tally.files, 5u);
    expect_departures_seen(tally.names, tally.departures_seen, tally.not_compared);
    report("tags mutagen wrote with every kind", tally);
}

TEST(FramesTruth, SharedCorpus) {
    if (!fs::is_directory(shared_corpus)) GTEST_SKIP() << "no shared corpus beside the checkout";
    Tally tally;
    const auto local = corpus_names(local_corpus, "");
    const std::set<std::string> in_repo(local.begin(), local.end());
    for (const std::string &name : corpus_names(shared_corpus, "")) {
        if (in_repo.count(name) == 0) check_file(shared_corpus, name, tally);
    }
    expect_departures_seen(tally.names, tally.departures_seen, tally.not_compared);
    report("shared corpus (files not in the repository)", tally);
}

}  // namespace
