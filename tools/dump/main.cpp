// zorid3-dump: print the ID3 tags of audio files, for people or as JSON.
//
// For each file it reads the ID3v2 tag at the start and the ID3v1 block in
// the last 128 bytes (zorid3::read_tags reads only those bytes), and prints
// what the library kept, with the C++ layer's decoding of the text.  With
// --jobs, several threads read and render files while this one writes their
// output in the order of the files, so that nothing but the time changes.
#include <getopt.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

#include "dump.h"
#include "zorid3tag_version.h"  // the library's version is the tool's

namespace dump {
namespace {

double now_seconds() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The progress line on stderr: files done, total, files per second.
struct progress {
    bool enabled = false;
    bool shown = false;
    size_t total = 0;
    double start = 0, last = 0;

    void clear() {
        if (shown) {
            fputs("\r\033[K", stderr);
            shown = false;
        }
    }
    void tick(size_t done) {
        if (!enabled) return;
        if ((done & 15) != 0 && done != 1 && done != total) return;
        const double t = now_seconds();
        if (done != 1 && done != total && t - last < 0.1) return;
        last = t;
        const double rate = t > start ? static_cast<double>(done) / (t - start) : 0.0;
        fprintf(stderr, "\r\033[K%zu/%zu files, %.0f files/s", done, total, rate);
        fflush(stderr);
        shown = true;
    }
};

// Writes one file's output: its stderr lines, then its stdout.
struct writer {
    progress prog;
    bool stdout_tty = false;
    bool failed = false;
    size_t done = 0;

    // Output of a file still being rendered (scratch::spill).
    void put_out(const std::string &out) {
        if (stdout_tty) prog.clear();
        fwrite(out.data(), 1, out.size(), stdout);
    }
    void put(const rendered &r) {
        if (!r.err.empty()) {
            prog.clear();
            fwrite(r.err.data(), 1, r.err.size(), stderr);
        }
        if (!r.out.empty()) {
            if (stdout_tty) prog.clear();
            fwrite(r.out.data(), 1, r.out.size(), stdout);
        }
        failed |= !r.ok;
        prog.tick(++done);
    }
    // The progress line, once the number of files is known.
    void start_progress(const options &opt, size_t total, double started) {
        prog.enabled = !opt.quiet && total >= 50 && isatty(STDERR_FILENO) != 0;
        prog.total = total;
        prog.start = started;
        prog.last = now_seconds();
        prog.tick(done);
    }
};

// A file's output in the --jobs ring, once written, keeps its storage for a
// later file unless one large file made it large: the ring holds 4 * 32
// outputs for each thread, and would keep the largest each one ever held.
constexpr size_t kept_output = size_t(64) << 10;

void release_large(rendered &r) {
    if (r.out.capacity() > kept_output) std::string().swap(r.out);
    if (r.err.capacity() > kept_output) std::string().swap(r.err);
}

bool open_codepage(const options &opt, scratch &s) {
    return opt.v1_encoding.empty() || s.v1.open(opt.v1_encoding);
}

void run_serial(const std::vector<std::string> &files, const options &opt, writer &w) {
    scratch s;
    open_codepage(opt, s);
    s.spill = [&w](std::string &out) { w.put_out(out); };
    rendered r;
    for (const std::string &path : files) {
        r.clear();
        render_file(path, opt, s, r);
        w.put(r);
    }
}

// The list of files, filled by the walk while other threads read them.
class feed {
public:
    // Publishes the files found since the last call (moved out of `found`).
    void publish(std::vector<std::string> &found) {
        {
            std::lock_guard<std::mutex> lock(m_);
            for (; taken_ < found.size(); ++taken_) files_.push_back(std::move(found[taken_]));
        }
        cv_.notify_all();
    }
    void finish(std::string errors, bool ok) {
        {
            std::lock_guard<std::mutex> lock(m_);
            done_ = true;
            errors_ = std::move(errors);
            ok_ = ok;
        }
        cv_.notify_all();
    }
    // Moves out the paths [first, first + n), waiting for the walk to find
    // them; fewer (none past the end) once the walk is done.
    void take(size_t first, size_t n, std::vector<std::string> &paths) {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [&] { return done_ || files_.size() >= first + n; });
        paths.clear();
        for (size_t i = first; i < first + n && i < files_.size(); ++i) paths.push_back(std::move(files_[i]));
    }
    bool done() {
        std::lock_guard<std::mutex> lock(m_);
        return done_;
    }
    // Waits for the walk; its stderr lines and whether it went well.
    size_t wait_done(std::string &errors, bool &ok) {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [&] { return done_; });
        errors = std::move(errors_);
        ok = ok_;
        return files_.size();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::string> files_;
    size_t taken_ = 0;  // of the walker's list
    bool done_ = false;
    bool ok_ = true;
    std::string errors_;
};

// Files go out in chunks: a thread takes the next chunk, renders its files
// into one of `window` slots, and this thread writes the slots in order.  A
// thread waits when it runs `window` chunks ahead of the writer, so memory
// stays bounded whatever the number of files.  Another thread walks the
// folders meanwhile; the walk's stderr lines come first, as with --jobs=1,
// so a file's stderr lines wait for the walk to end.  False, with nothing
// done, when no thread could be started.
bool run_parallel(char **args, int count, const options &opt, unsigned jobs, writer &w) {
    constexpr size_t chunk = 32;
    const size_t window = size_t(jobs) * 4;
    enum : int { empty, ready, end };
    struct slot {
        std::vector<rendered> files;
        std::vector<std::string> paths;
        std::atomic<int> state{empty};
    };
    std::vector<slot> ring(window);
    std::atomic<size_t> next{0};
    std::atomic<size_t> written{0};  // chunks written out
    feed list;
    const double started = now_seconds();

    const auto walk_all = [&] {
        std::vector<std::string> found;
        std::string errors;
        const bool ok = collect(args, count, opt, found, errors, [&] { list.publish(found); });
        list.finish(std::move(errors), ok);
    };
    const auto work = [&] {
        scratch s;
        open_codepage(opt, s);
        for (;;) {
            const size_t c = next.fetch_add(1, std::memory_order_relaxed);
            for (size_t seen = written.load(std::memory_order_acquire); c >= seen + window;
                 seen = written.load(std::memory_order_acquire))
                written.wait(seen, std::memory_order_acquire);
            slot &sl = ring[c % window];
            list.take(c * chunk, chunk, sl.paths);
            if (sl.paths.empty()) {
                sl.state.store(end, std::memory_order_release);
                sl.state.notify_one();
                return;
            }
            sl.files.resize(sl.paths.size());
            for (size_t i = 0; i < sl.paths.size(); ++i) {
                sl.files[i].clear();
                render_file(sl.paths[i], opt, s, sl.files[i]);
            }
            sl.state.store(ready, std::memory_order_release);
            sl.state.notify_one();
        }
    };
    // As many readers as the system lets start (none: the caller reads on
    // its own), and the walk on a thread of its own, else on this one
    // before the writing starts.
    std::vector<std::thread> threads;
    threads.reserve(jobs);
    try {
        for (unsigned t = 0; t < jobs; ++t) threads.emplace_back(work);
    } catch (const std::system_error &) {
        if (threads.empty()) return false;
    }
    std::thread walker;
    try {
        walker = std::thread(walk_all);
    } catch (const std::system_error &) {
        walk_all();
    }

    bool walked = false;
    const auto finish_walk = [&] {
        if (walked) return;
        walked = true;
        std::string errors;
        bool ok = true;
        const size_t total = list.wait_done(errors, ok);
        if (!errors.empty()) fwrite(errors.data(), 1, errors.size(), stderr);
        w.failed |= !ok;
        w.start_progress(opt, total, started);
    };
    for (size_t c = 0;; ++c) {
        slot &sl = ring[c % window];
        sl.state.wait(empty, std::memory_order_acquire);
        if (sl.state.load(std::memory_order_acquire) == end) break;
        if (!walked && list.done()) finish_walk();
        for (rendered &r : sl.files) {
            if (!r.err.empty()) finish_walk();
            w.put(r);
            release_large(r);
        }
        sl.state.store(empty, std::memory_order_relaxed);
        written.store(c + 1, std::memory_order_release);
        written.notify_all();
    }
    finish_walk();
    // Threads still waiting for room find the list at its end.
    written.store(size_t(-1) / 2, std::memory_order_release);
    written.notify_all();
    for (std::thread &t : threads) t.join();
    if (walker.joinable()) walker.join();
    return true;
}

void usage(FILE *to) {
    fprintf(to,
            "Usage: %s [OPTION]... PATH...\n"
            "Print every frame of the ID3v2 tags at the start and the ID3v1 block at the end\n"
            "of each file.  A folder is walked, with the folders below it, taking the files\n"
            "with audio endings (.mp3, .mp2, .aac, .flac, .wav, .aiff, .ogg, .id3, ...).\n"
            "\n"
            "  -r, --recursive       accepted; changes nothing (folders are always walked)\n"
            "  -a, --all             in folders, take every file, whatever its ending\n"
            "  -j, --json            one JSON object a line per file, for scripts\n"
            "  -f, --frames=LIST     keep only these frames, e.g. TIT2,TPE1,COMM (or tit2)\n"
            "      --records         the library's records instead: its text frames and\n"
            "                        pictures, and its verdicts (listing, or JSON with -j)\n"
            "  -d, --dump            the library's own dump of each tag's records\n"
            "  -p, --properties      the tags as KEY=value lines (TITLE, TRACKNUMBER, GENRE,\n"
            "                        ...), one per value, in place of the frames; with -j,\n"
            "                        \"properties\" and \"typed\" objects beside the frames\n"
            "      --extract-cover=DIR  write each file's cover (the front cover, else the\n"
            "                        first picture) below DIR, named as the file below the\n"
            "                        PATH it was found under, with the picture's extension;\n"
            "                        an existing file is never overwritten\n"
            "      --exact-length    count every frame of a VBR file that has no frame count\n"
            "                        header, for its exact length (reads the whole audio)\n"
            "      --no-audio        do not read the audio (no audio line, no \"audio\" object)\n"
            "      --max-tag-size=BYTES  read at most BYTES of ID3v2 tags a file (K, M, G for\n"
            "                        KiB, MiB, GiB; default %zuM)\n"
            "      --v1-encoding=CS  read ID3v1 text in character set CS (any iconv knows)\n"
            "                        (CP1251, CP1252, UTF-8, ...); default ISO-8859-1\n"
            "      --jobs=N          read and parse on N threads (0: one per online CPU);\n"
            "                        default 1, best for spinning disks\n"
            "  -q, --quiet           no progress line and no notes on stderr (a file without\n"
            "                        a tag, a tag cut short by the end of the file)\n"
            "  -h, --help            show this help and exit\n"
            "  -V, --version         show the version and exit\n"
            "\n"
            "Frames are listed in file order, every tag of a row of tags, with their\n"
            "identifier, description and value, text as the tag holds it, in UTF-8: the\n"
            "values of a list are joined by ' | ', a description comes before its value as\n"
            "'description = value', a language in brackets ('[eng] text'), a genre as the\n"
            "names it stands for ('Rock [(17)]'), binary data as its size (a file identifier\n"
            "that is text as text), frames inside a chapter indented below it, a value's\n"
            "further lines indented below its first, and control characters as \\xNN (C1\n"
            "controls, U+0080 to U+009F, as \\u0080 to \\u009F).\n"
            "The MPEG audio between the tags gets a line of its own: format, sample rate,\n"
            "channels, bitrate and its mode, encoder and header, and the length as a gapless\n"
            "player plays it ('about' when estimated from parts of a VBR file without a\n"
            "frame count header); with -j, an \"audio\" object (null for no audio).\n"
            "Unsynchronisation is undone and compressed frames are inflated, each to at most\n"
            "%zu MiB or a quarter of a smaller --max-tag-size, all of a file's together to\n"
            "at most --max-tag-size; damaged, encrypted and cut-short frames are shown with\n"
            "a note.  With many files and stderr a terminal, a progress line (files done,\n"
            "total, files per second) is shown on stderr unless -q is given.  The output of\n"
            "--jobs=N is that of --jobs=1, in the same order.\n"
            "\n"
            "Exit status: 0 when every file was read (a file without a tag only gets a note\n"
            "on stderr), 1 when some could not be (unreadable, or starting with an ID3v2 tag\n"
            "that cannot be read at all: an unknown version, a compressed ID3v2.2 tag), or\n"
            "when --extract-cover could not write a cover it found; 2 for wrong usage.  With\n"
            "--records, a file without a tag or with a tag the library rejects counts as not\n"
            "read too.\n",
            prog, default_max_tag_size >> 20, inflate_cap >> 20);
}

bool parse_filter(const char *arg, zorid3::frame_filter &filter) {
    std::string_view s(arg);
    for (;;) {
        const size_t comma = s.find(',');
        const std::string_view item = s.substr(0, comma);
        if (item.size() != 4) return false;
        uint32_t id = 0;
        for (char c : item) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');  // tit2 is TIT2
            if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
            id = (id << 8) | static_cast<unsigned char>(c);
        }
        filter.add(zorid3::frame_id(id));
        if (comma == std::string_view::npos) return true;
        s.remove_prefix(comma + 1);
    }
}

bool parse_jobs(const char *arg, unsigned &jobs) {
    const char *end = arg + std::strlen(arg);
    auto [p, ec] = std::from_chars(arg, end, jobs);
    return ec == std::errc() && p == end && p != arg && jobs <= 4096;
}

int usage_error(const char *fmt, const char *arg) {
    fprintf(stderr, "%s: ", prog);
    fprintf(stderr, fmt, arg);
    fprintf(stderr, "\nTry '%s --help' for more information.\n", prog);
    return 2;
}

// A size in bytes, with an optional K, M or G (binary multiples): at least a
// tag header's 10 bytes, at most what size_t holds.
bool parse_size(const char *arg, size_t &size) {
    const char *end = arg + std::strlen(arg);
    uint64_t n = 0;
    auto [p, ec] = std::from_chars(arg, end, n);
    if (ec != std::errc() || p == arg) return false;
    unsigned shift = 0;
    if (p != end) {
        switch (*p++) {
            case 'k': case 'K': shift = 10; break;
            case 'm': case 'M': shift = 20; break;
            case 'g': case 'G': shift = 30; break;
            default: return false;
        }
    }
    if (p != end || n > (uint64_t(SIZE_MAX) >> shift)) return false;
    size = size_t(n << shift);
    return size >= 10;
}

// Options that have no short form.
enum long_only { opt_v1_encoding = 256, opt_jobs, opt_records, opt_max_tag_size, opt_extract_cover, opt_exact_length,
                 opt_no_audio };

}  // namespace
}  // namespace dump

int main(int argc, char **argv) {
    using namespace dump;
    options opt;
    static const struct option longopts[] = {
        {"recursive", no_argument, nullptr, 'r'},
        {"all", no_argument, nullptr, 'a'},
        {"json", no_argument, nullptr, 'j'},
        {"dump", no_argument, nullptr, 'd'},
        {"frames", required_argument, nullptr, 'f'},
        {"v1-encoding", required_argument, nullptr, opt_v1_encoding},
        {"jobs", required_argument, nullptr, opt_jobs},
        {"records", no_argument, nullptr, opt_records},
        {"max-tag-size", required_argument, nullptr, opt_max_tag_size},
        {"properties", no_argument, nullptr, 'p'},
        {"extract-cover", required_argument, nullptr, opt_extract_cover},
        {"exact-length", no_argument, nullptr, opt_exact_length},
        {"no-audio", no_argument, nullptr, opt_no_audio},
        {"quiet", no_argument, nullptr, 'q'},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0}};
    bool json = false, dump_records = false;
    // getopt begins its own messages (an unknown option, a missing argument)
    // with argv[0]: the tool's name, as every other message has it, not the
    // path it was started by.
    if (argc > 0) argv[0] = const_cast<char *>(prog);
    int c;
    while ((c = getopt_long(argc, argv, "rajdf:pqhV", longopts, nullptr)) != -1) {
        switch (c) {
            case 'r': break;  // folders are walked anyway; -r is kept for the habit
            case 'a': opt.all_files = true; break;
            case 'j': json = true; break;
            case 'd': dump_records = true; break;
            case 'f':
                if (!parse_filter(optarg, opt.filter))
                    return usage_error("--frames wants four-character frame identifiers separated by commas, "
                                       "e.g. TIT2,TALB; got '%s'",
                                       optarg);
                opt.filtered = true;
                break;
            case opt_v1_encoding: {
                scratch probe;
                if (!probe.v1.open(optarg))
                    return usage_error("--v1-encoding: iconv knows no character set '%s' (see iconv -l)", optarg);
                opt.v1_encoding = optarg;
                break;
            }
            case opt_jobs:
                if (!parse_jobs(optarg, opt.jobs))
                    return usage_error("--jobs wants a number of threads from 0 (one per online CPU) to 4096; got '%s'",
                                       optarg);
                break;
            case opt_records: opt.records = true; break;
            case opt_exact_length: opt.exact_length = true; break;
            case opt_no_audio: opt.audio = false; break;
            case 'p': opt.properties = true; break;
            case opt_extract_cover:
                if (*optarg == '\0') return usage_error("--extract-cover wants a folder%s", "");
                opt.cover_dir = optarg;
                break;
            case opt_max_tag_size:
                if (!parse_size(optarg, opt.max_tag_size))
                    return usage_error("--max-tag-size wants a number of bytes from 10 up, with K, M or G for "
                                       "KiB, MiB or GiB; got '%s'",
                                       optarg);
                break;
            case 'q': opt.quiet = true; break;
            case 'h': usage(stdout); return 0;
            case 'V':
                printf("%s %s (%s%s)\n", prog, ZORID3TAG_VERSION_STRING, can_inflate() ? "zlib " : "without zlib",
                       can_inflate() ? zlib_version_text() : "");
                return 0;
            default: fprintf(stderr, "Try '%s --help' for more information.\n", prog); return 2;
        }
    }
    if (json && dump_records) {
        fprintf(stderr, "%s: --json and --dump exclude each other\n", prog);
        return 2;
    }
    if ((opt.properties || !opt.cover_dir.empty()) && (opt.records || dump_records)) {
        fprintf(stderr, "%s: --properties and --extract-cover read the complete tags, not --records or --dump\n", prog);
        return 2;
    }
    if (optind >= argc) {
        fprintf(stderr, "%s: no PATH given\nTry '%s --help' for more information.\n", prog, prog);
        return 2;
    }
    opt.out = json ? mode::json : dump_records ? mode::dump : mode::human;
    opt.arguments.assign(argv + optind, argv + argc);
    if (opt.jobs == 0) {
        const long n = sysconf(_SC_NPROCESSORS_ONLN);
        opt.jobs = n > 0 ? static_cast<unsigned>(n) : 1;
    }

    writer w;
    w.stdout_tty = isatty(STDOUT_FILENO) != 0;
    static char outbuf[1 << 16];
    if (!w.stdout_tty) setvbuf(stdout, outbuf, _IOFBF, sizeof outbuf);

    if (opt.jobs <= 1 || !run_parallel(argv + optind, argc - optind, opt, opt.jobs, w)) {
        std::vector<std::string> files;
        std::string errors;
        w.failed |= !collect(argv + optind, argc - optind, opt, files, errors, [] {});
        fputs(errors.c_str(), stderr);
        w.start_progress(opt, files.size(), now_seconds());
        run_serial(files, opt, w);
    }

    w.prog.clear();
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fprintf(stderr, "%s: write error: %s\n", prog, std::strerror(errno));
        return 1;
    }
    return w.failed ? 1 : 0;
}
