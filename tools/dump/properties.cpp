// --properties (-p) and --extract-cover: a file's tags as the C++ layer's
// properties (zorid3/properties.hpp) give them, keys and values, and its
// cover written beside a copy of the collection's folders.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <vector>

#include "dump.h"

namespace dump {

// Builds the file's properties at the first call and keeps them in rep.props, so the listing, the
// JSON and the cover extraction of one report share a single walk over its tags. The reference
// points into rep and lasts no longer than it. The first call also fills rep.cut and rep.v2_error,
// which hold nothing from this walk before it.
const zorid3::properties &properties_of(complete_report &rep, scratch &s) {
    if (rep.props) return *rep.props;
    const zorid3::read_options ro = reader_options(rep.tags.id3v2_capped, rep.tags.cap);  // the budget: --max-tag-size
    zorid3::frame_walk walk(rep.v2, s.reader, ro);
    zorid3::properties_builder b(walk.options());  // embedded frames count against the walk's budget
    zorid3::raw_frame f;
    // A tag's frames go to the builder before the tag itself. When several tags are truncated,
    // rep.cut ends up with the last of them.
    while (walk.next_tag()) {
        while (walk.next_frame(f)) b.add(f);
        b.add_tag(walk.tag());
        if (walk.tag().truncated) rep.cut = walk.tag();
    }
    const zorid3::file_tags &t = rep.tags;
    if (t.id3v1_read) {
        const zorid3::byte_view block(t.id3v1_block.data(), t.id3v1_block.size());
        if (s.v1.is_open())  // --v1-encoding
            b.add_id3v1(block, [&s](zorid3::byte_view text, std::string &out) { out = s.v1.to_utf8(text); });
        else
            b.add_id3v1(block);
    }
    // Read only now that the loop has run to its end. A report that already carries an error keeps
    // its v2_error as it was.
    if (!rep.error) rep.v2_error = walk.error();
    rep.props = b.done();
    // The audio is attached to the finished properties, since b.done() is what yields them;
    // put_properties_json reads it back through p.audio().
    rep.props->set_audio(rep.audio);
    return *rep.props;
}

void put_properties_listing(std::string &out, complete_report &rep, scratch &s) {
    if (rep.error) return;
    const zorid3::properties &p = properties_of(rep, s);
    // A file without properties still gets its name line, as every file read.
    put_terminal(out, rep.path);
    out += ":\n";
    for (const zorid3::property &e : p) {
        for (std::string_view v : e.values) {
            out += "  ";
            put_terminal(out, e.key);
            out += '=';
            put_terminal(out, v, s, 6);  // further lines of a value indented under its key
            out += '\n';
        }
        if (e.values.empty()) {  // a key with no value (PCST)
            out += "  ";
            put_terminal(out, e.key);
            out += "=\n";
        }
        spill_output(out, s);
    }
    out += '\n';
}

namespace {

// An empty text counts as absent: a missing title and an empty one both become null.
void put_text_or_null(std::string &out, std::string_view s) {
    if (s.empty()) out += "null";
    else put_string(out, s);
}

// Writes the number with to_chars, which ignores the locale, so a fraction has a point and not a
// comma, as JSON needs. The 32 bytes hold a 64-bit integer (20 characters at most) or the shortest
// form of a double (24). No terminator is written, hence the append up to r.ptr.
template <typename N>
void put_number_or_null(std::string &out, const std::optional<N> &n) {
    if (!n) {
        out += "null";
        return;
    }
    char buf[32];
    const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, *n);
    out.append(buf, r.ptr);
}

// ,"findings":[...] when there are any: what the properties could not give.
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

// Both keys are written whichever half is known: track 3 without a total gives
// {"number":3,"total":null}.
void put_pair(std::string &out, const zorid3::number_pair &p) {
    out += "{\"number\":";
    put_number_or_null(out, p.number);
    out += ",\"total\":";
    put_number_or_null(out, p.total);
    out += '}';
}

}  // namespace

void put_properties_json(std::string &out, complete_report &rep, scratch &s) {
    const zorid3::properties &p = properties_of(rep, s);
    out += ",\"properties\":{";
    bool first = true;
    for (const zorid3::property &e : p) {
        if (!first) out += ',';
        first = false;
        put_string(out, e.key);
        out += ":[";
        for (size_t i = 0; i < e.values.size(); ++i) {
            if (i > 0) out += ',';
            put_string(out, e.values[i], s);
        }
        out += ']';
        spill_output(out, s);
    }
    out += "},\"typed\":{\"title\":";
    put_text_or_null(out, p.title());
    out += ",\"artist\":";
    put_text_or_null(out, p.artist());
    out += ",\"album\":";
    put_text_or_null(out, p.album());
    out += ",\"album_artist\":";
    put_text_or_null(out, p.album_artist());
    out += ",\"track\":";
    put_pair(out, p.track());
    out += ",\"disc\":";
    put_pair(out, p.disc());
    out += ",\"date\":";
    if (const std::optional<zorid3::date_parts> d = p.date()) {
        put(out, "{\"year\":", d->year, ",\"month\":");
        put_number_or_null(out, d->month);
        out += ",\"day\":";
        put_number_or_null(out, d->day);
        out += '}';
    } else {
        out += "null";
    }
    out += ",\"genres\":[";
    for (size_t i = 0; i < p.genres().size(); ++i) {
        if (i > 0) out += ',';
        put_string(out, p.genres()[i]);
    }
    out += "],\"comment\":";
    put_text_or_null(out, p.comment());
    out += ",\"lyrics\":";
    put_text_or_null(out, p.lyrics());
    out += ",\"compilation\":";
    out += p.compilation() ? "true" : "false";
    const zorid3::replay_gain g = p.gain();
    out += ",\"replay_gain\":{\"track_gain\":";
    put_number_or_null(out, g.track_gain);
    out += ",\"track_peak\":";
    put_number_or_null(out, g.track_peak);
    out += ",\"album_gain\":";
    put_number_or_null(out, g.album_gain);
    out += ",\"album_peak\":";
    put_number_or_null(out, g.album_peak);
    out += "},\"rating\":";
    if (const std::optional<zorid3::rating> &r = p.rating()) {
        put(out, "{\"value\":", r->value, ",\"email\":");
        put_string(out, r->email);
        put(out, ",\"stars\":", r->stars, '}');
    } else {
        out += "null";
    }
    out += ",\"cover\":";
    if (const std::optional<zorid3::cover> c = p.cover()) {
        out += "{\"mime\":";
        put_string(out, c->mime);
        if (!c->format.empty()) {
            out += ",\"format\":";
            put_string(out, c->format);
        }
        put(out, ",\"type\":", c->type, ",\"description\":");
        put_string(out, c->description);
        put(out, ",\"size\":", c->data.size(), '}');
    } else {
        out += "null";
    }
    out += ",\"chapters\":[";
    for (size_t i = 0; i < p.chapters().size(); ++i) {
        const zorid3::chapter &c = p.chapters()[i];
        if (i > 0) out += ',';
        out += "{\"element_id\":";
        put_string(out, c.element_id);
        put(out, ",\"start\":", c.start, ",\"end\":", c.end, ",\"title\":");
        put_string(out, c.title, s);  // a long title goes out as it is escaped
        put_findings(out, c.findings);
        out += '}';
        spill_output(out, s);
    }
    out += "],\"cut_short\":";
    out += p.cut_short() ? "true" : "false";
    put_findings(out, p.findings());
    out += ",\"length_seconds\":";
    if (const std::optional<zorid3::audio_properties> &a = p.audio()) {
        char buf[32];
        const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, a->length_seconds());
        out.append(buf, r.ptr);
        put(out, ",\"bitrate\":", a->bitrate, ",\"sample_rate\":", a->sample_rate, ",\"channels\":", a->channels);
    } else {
        out += "null,\"bitrate\":null,\"sample_rate\":null,\"channels\":null";
    }
    out += '}';
}

// ---- --extract-cover ----------------------------------------------------------------

namespace {

// An empty magic marks a kind that is found by its mime alone.
struct image_kind {
    std::string_view mime;   // as a tag writes it, lower case ("jpg" for an ID3v2.2 format)
    std::string_view magic;  // the first bytes of such a file
    std::string_view ext;
};

// By MIME type (or ID3v2.2 format) first, else by the picture's first bytes.
constexpr std::array<image_kind, 10> image_kinds{{
    {"image/jpeg", "\xFF\xD8\xFF", "jpg"},
    {"image/jpg", "", "jpg"},
    {"jpg", "", "jpg"},
    {"image/png", "\x89PNG", "png"},
    {"png", "", "png"},
    {"image/gif", "GIF8", "gif"},
    {"gif", "", "gif"},
    {"image/bmp", "BM", "bmp"},
    {"image/webp", "", "webp"},
    {"image/tiff", "", "tif"},
}};

// The declared type wins over the data: a picture marked "IMAGE/PNG" gets "png" even if its bytes
// start like a JPEG. The bytes count only when no entry equals the whole lower-cased type.
std::string_view extension_of(const zorid3::cover &c) {
    std::string mime(c.mime);
    for (char &ch : mime)
        if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
    for (const image_kind &k : image_kinds)
        if (mime == k.mime) return k.ext;
    const std::string_view head(reinterpret_cast<const char *>(c.data.data()), c.data.size());
    // Without the check for an empty magic, the first such entry would match every picture. A
    // picture shorter than the magic just compares unequal.
    for (const image_kind &k : image_kinds)
        if (!k.magic.empty() && head.substr(0, k.magic.size()) == k.magic) return k.ext;
    // WebP needs two looks, as bytes 4 to 7 hold a size that varies, and "RIFF" alone also starts
    // WAV files. The length check comes first because substr(8) throws on fewer than 8 bytes.
    if (head.size() >= 12 && head.substr(0, 4) == "RIFF" && head.substr(8, 4) == "WEBP") return "webp";
    return "bin";
}

// The file's path below the argument it was found under: a file found in a
// folder given on the command line, relative to that folder; a file named
// itself, as named, without a leading "/", "." or "..".  Either way the
// cover lands inside DIR.
std::string relative_name(std::string_view path, const options &opt) {
    // The longest matching argument wins: with "music" and "music/rock" both given,
    // "music/rock/a.mp3" becomes "a.mp3"; with "music" alone it becomes "rock/a.mp3".
    std::string_view best;
    for (const std::string &arg : opt.arguments) {
        std::string_view a(arg);
        while (a.size() > 1 && a.back() == '/') a.remove_suffix(1);
        // The match must end at a slash, so "mus" does not claim "music/a.mp3"; the argument "/"
        // ends in one itself. A file named on the command line is no longer than its argument, so
        // it does not match itself.
        if (path.size() > a.size() && path.substr(0, a.size()) == a && (a.back() == '/' || path[a.size()] == '/') &&
            a.size() > best.size())
            best = a;
    }
    std::string_view rel = best.empty() ? path : path.substr(best.size());
    std::string out;
    // Parts are dropped, not resolved: "../x//a.mp3" becomes "x/a.mp3", and "a/../b" becomes
    // "a/b".
    while (!rel.empty()) {
        const size_t slash = rel.find('/');
        const std::string_view part = rel.substr(0, slash);
        if (!part.empty() && part != "." && part != "..") {
            if (!out.empty()) out += '/';
            out.append(part);
        }
        if (slash == std::string_view::npos) break;
        rel.remove_prefix(slash + 1);
    }
    return out;
}

void note(rendered &r, std::string_view path, std::string_view what) {
    put(r.err, prog, ": ");
    put_terminal(r.err, path);
    put(r.err, ": ", what, '\n');
}

// Whether the file at `path` is a regular file that holds exactly `data`.
bool holds(const std::filesystem::path &path, zorid3::byte_view data) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    const zorid3::detail::fd_closer closer(fd);
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) != data.size()) return false;
    std::vector<unsigned char> buf(size_t(64) << 10);
    for (size_t at = 0; at < data.size();) {
        const ssize_t n = ::read(fd, buf.data(), std::min(buf.size(), data.size() - at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || std::memcmp(buf.data(), data.data() + at, size_t(n)) != 0) return false;
        at += size_t(n);
    }
    return true;
}

}  // namespace

void extract_cover(complete_report &rep, const options &opt, scratch &s, rendered &r) {
    if (rep.error) return;
    const zorid3::properties &p = properties_of(rep, s);
    const std::optional<zorid3::cover> c = p.cover();
    // No cover, and an empty picture, leave nothing to write: a note, not a
    // failure.  A cover that is not written fails the run.
    if (!c) {
        // A picture the end of the file cut gives no cover.
        note(r, rep.path, p.cut_short() ? "no cover to extract (the tag is cut short by the end of the file)"
                                        : "no cover to extract");
        return;
    }
    if (c->data.empty()) {
        note(r, rep.path, "cover not written: the picture is empty");
        return;
    }
    std::string name = relative_name(rep.path, opt);
    const size_t slash = name.rfind('/');
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name.resize(dot);
    std::filesystem::path target = std::filesystem::path(opt.cover_dir) / name;
    target += '.';
    target += std::string(extension_of(*c));
    std::error_code ec;
    std::filesystem::create_directories(target.parent_path(), ec);  // when it fails, open says why
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int e = errno;
        if (e == EEXIST && holds(target, c->data)) {
            // Written by an earlier run, or by a file of the same name and cover.
            note(r, rep.path, "cover not written: " + target.string() + " is there already");
            return;
        }
        note(r, rep.path,
             e == EEXIST ? "cover not written: " + target.string() + " is there already, and is not this cover"
                         : "cover not written to " + target.string() + ": " + errno_label(e) + " (" + std::strerror(e) + ")");
        r.ok = false;
        return;
    }
    size_t done = 0;
    int err = 0;
    while (done < c->data.size()) {
        const ssize_t n = ::write(fd, c->data.data() + done, c->data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            err = n < 0 ? errno : EIO;
            break;
        }
        done += size_t(n);
    }
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err != 0) {
        ::unlink(target.c_str());
        note(r, rep.path, "cover not written to " + target.string() + ": " + errno_label(err) + " (" + std::strerror(err) + ")");
        r.ok = false;
    }
}

}  // namespace dump
