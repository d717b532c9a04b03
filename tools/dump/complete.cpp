// The default output: every frame of every ID3v2 tag at the start of a file,
// from the C++ layer's complete reader, and the file's verdict.
//
// The library still parses the first tag (its result is reported beside the
// frames) and the ID3v1 block, which shows as the records view has it.
#include <cerrno>
#include <cstring>

#include "dump.h"

namespace dump {

std::error_code walk_frames(zorid3::byte_view bytes, bool capped, const options &opt, scratch &s, frame_sink &sink,
                            zorid3::tag_info *cut) {
    const zorid3::read_options ro = reader_options(capped, opt.max_tag_size);
    s.frame_cap = zorid3::frame_inflate_cap(ro);
    zorid3::frame_walk walk(bytes, s.reader, ro);
    zorid3::raw_frame f;
    unsigned index = 0;
    // A tag no one can read (a compressed ID3v2.2 tag, an unknown version)
    // shows as its header, with no frames, and the caller says why when it
    // starts the bytes; the tags behind it are read.
    for (; walk.next_tag(); ++index) {
        // The sink hears of a tag at its first frame, when the walk has read
        // what that frame tells of the tag (the form of its sizes), or at its
        // end when it holds none.
        bool open = false;
        while (walk.next_frame(f)) {
            if (!open) sink.tag_start(walk.tag(), index);
            open = true;
            if (opt.filtered && !opt.filter.holds(f.id)) continue;
            zorid3::decode(f, s.decoded, walk.options());  // embedded frames count against the walk's budget
            sink.frame(s.decoded);
            // A large frame's storage goes back once it is written (its data
            // is what it inflated to, when it was inflated).
            if (f.data.size() > kept_frame) {
                s.decoded = zorid3::decoded_frame();
                std::vector<unsigned char>().swap(s.reader.inflated);
            }
        }
        if (!open) sink.tag_start(walk.tag(), index);
        sink.tag_end(walk.tag(), index);
        if (cut != nullptr && walk.tag().truncated) *cut = walk.tag();
    }
    return walk.error();
}

namespace {

void error_line(rendered &r, std::string_view path, std::string_view what) {
    put(r.err, prog, ": ");
    put_terminal(r.err, path);
    put(r.err, ": ", what, '\n');
}

// Why a tag that starts the bytes cannot be read at all.
std::string unreadable(zorid3::byte_view v2, std::error_code ec) {
    std::string s = "unreadable ID3v2 tag: ";
    const std::string why = zorid3::unreadable_reason(v2, ec);
    if (why.empty()) put(s, "-", ec.value(), ' ', errno_label(ec.value()));
    else s += why;
    return s;
}

// Why a file that was read holds no tag, in words.
std::string no_tag(const complete_report &rep) {
    const zorid3::byte_view b = rep.v2;
    if (rep.tags.size == 0) return "no ID3 tag: the file is empty";
    if (b.size() >= 3 && b[0] == 'I' && b[1] == 'D' && b[2] == '3') {
        if (rep.tags.size < zorid3::tables::tag_header_size) return "no ID3 tag: the file ends inside an ID3v2 header";
        return "no ID3 tag: the ID3v2 header at its start is damaged";
    }
    return "no ID3 tag: neither an ID3v2 tag at its start nor an ID3v1 block at its end";
}

}  // namespace

void render_complete(const std::string &path, const options &opt, scratch &s, rendered &r) {
    const record_scope records(s.records);  // outlives the tags of `rep`
    complete_report rep;
    rep.path = path;
    // The listing shows nothing of the library's records of the ID3v2 tag:
    // its parse keeps no frame there (an empty filter), which costs a walk
    // over the frame headers and no more.
    static const zorid3::frame_filter none;
    const zorid3::frame_filter *filter = opt.out != mode::json ? &none : opt.filtered ? &opt.filter : nullptr;
    {
        const int fd = zorid3::detail::open_file(path.c_str());
        if (fd < 0) {
            rep.error = std::error_code(errno, std::generic_category());
        } else {
            const zorid3::detail::fd_closer closer(fd);
            rep.tags = zorid3::read_tags(fd, s.tag_bytes, rep.error, filter, opt.max_tag_size);
            // The audio behind the tags, from the same descriptor.
            if (!rep.error && opt.audio)
                zorid3::read_audio(fd, rep.tags, s.audio, rep.error, {opt.exact_length}, rep.audio);
        }
    }
    // The reader's bytes: the row of tags, or, when the library's query found
    // no tag length (a cut-short header, an unknown version), the first
    // bytes, so that the reader says what starts the file.
    const size_t run = rep.tags.id3v2_run_bytes != 0 ? rep.tags.id3v2_run_bytes : rep.tags.id3v2_bytes;
    rep.v2 = zorid3::byte_view(s.tag_bytes.data(), rep.error ? 0 : run);

    if (opt.out == mode::json) put_complete_json(r.out, rep, opt, s);
    else if (opt.properties) put_properties_listing(r.out, rep, s);
    else put_complete_listing(r.out, rep, opt, s);
    if (!opt.cover_dir.empty()) extract_cover(rep, opt, s, r);
    if (id3v1_findings(rep.tags, s).has(zorid3::finding::v1_text_utf8) && !opt.quiet)
        error_line(r, path, "the ID3v1 text is UTF-8, shown as ISO-8859-1 as the format says: try --v1-encoding=UTF-8");
    if (rep.cut.truncated && !opt.quiet) {
        // A note, not a failure: what the file holds was read.
        error_line(r, path, "cut short by the end of the file: " + std::to_string(rep.v2.size() - rep.cut.offset) + " of " +
                                std::to_string(rep.cut.length) + " bytes");
    }

    // The verdict, once the walk has said what it found.
    if (rep.error) {
        const int e = rep.error.value();
        if (e == EISDIR) error_line(r, path, "is a folder");
        else if (e == EINVAL) error_line(r, path, "not a regular file");
        else error_line(r, path, "cannot read: " + errno_label(e) + " (" + std::strerror(e) + ")");
        r.ok = false;
        return;
    }
    const zorid3::file_tags &t = rep.tags;
    const bool v1 = t.id3v1_read && t.id3v1.ok();
    if (rep.v2_error && rep.v2_error != std::errc::bad_message) {
        error_line(r, path, unreadable(rep.v2, rep.v2_error));
        r.ok = false;
    } else if (t.id3v1_read && !v1 && t.id3v1.code() != -EBADMSG) {
        error_line(r, path, "damaged ID3v1 block: " + result_label(t.id3v1, 128));
        r.ok = false;
    } else if (rep.v2_error && !v1 && !opt.quiet) {
        // A note for people, not a failure: -q silences it.
        error_line(r, path, no_tag(rep));
    }
}

zorid3::finding_set id3v1_findings(const zorid3::file_tags &t, const scratch &s) {
    if (s.v1.is_open()) return {};
    const std::optional<zorid3::id3v1_block> v1 = zorid3::read_id3v1(v1_bytes(t));
    return v1 ? v1->findings : zorid3::finding_set();
}

// The JSON "error" of a file the default output has read, null when none.
const char *complete_error(const complete_report &rep) {
    if (rep.v2_error && rep.v2_error != std::errc::bad_message) return "unreadable ID3v2 tag";
    const zorid3::file_tags &t = rep.tags;
    if (t.id3v1_read && !t.id3v1.ok() && t.id3v1.code() != -EBADMSG) return "damaged ID3v1 block";
    return nullptr;
}

}  // namespace dump
