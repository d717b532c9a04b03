// The folder walk for -r: files in name order, links to files taken like
// files, links to folders not followed (no cycles), and only files with an
// audio ending unless --all is given.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "dump.h"

namespace fs = std::filesystem;

namespace dump {

namespace {

// Endings in lower case, at most four letters.
constexpr std::array<std::string_view, 23> audio_endings{
    "mp3", "mp2", "mp1", "mpga", "mpa", "id3", "aac", "m4a", "wav",  "aif", "aiff", "aifc",
    "flac", "ogg", "oga", "opus", "ape", "wv", "mpc", "tta", "dsf", "dff", "wma"};
static_assert(std::all_of(audio_endings.begin(), audio_endings.end(), [](std::string_view e) {
    return !e.empty() && e.size() <= 4 &&
           std::all_of(e.begin(), e.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}));

void folder_line(std::string &errors, const std::string &dir, std::string_view what) {
    put(errors, prog, ": ");
    put_terminal(errors, dir);
    put(errors, ": ", what, "\n");
}

}  // namespace

bool audio_name(std::string_view name) noexcept {
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string_view ext = name.substr(dot + 1);
    if (ext.empty() || ext.size() > 4) return false;
    char low[4];
    for (size_t i = 0; i < ext.size(); ++i) {
        const char c = ext[i];
        low[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    const std::string_view lower(low, ext.size());
    return std::find(audio_endings.begin(), audio_endings.end(), lower) != audio_endings.end();
}

bool walk(const std::string &dir, const options &opt, std::vector<std::string> &files, std::string &errors,
          const std::function<void()> &folder_done) {
    // What a folder holds, by the type its listing gives: only links (and
    // file systems that give no type) cost a stat.
    enum class kind { file, folder, other };
    struct entry {
        std::string path;
        size_t name;  // where the name starts in `path`
        kind what;
    };
    std::vector<entry> entries;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry &e = *it;
        std::error_code tec;
        const bool link = e.is_symlink(tec);
        const kind what = !link && e.is_directory(tec) ? kind::folder
                          : e.is_regular_file(tec)     ? kind::file
                                                       : kind::other;
        if (what == kind::other) continue;
        const std::string &path = e.path().native();
        entries.push_back({path, path.rfind('/') + 1, what});  // dir / name: the name holds no '/'
    }
    if (ec) {
        folder_line(errors, dir, "cannot open folder: " + errno_label(ec.value()) + " (" + std::strerror(ec.value()) + ")");
        return false;
    }
    std::sort(entries.begin(), entries.end(), [](const entry &a, const entry &b) {
        return std::string_view(a.path).substr(a.name) < std::string_view(b.path).substr(b.name);
    });
    bool ok = true;
    for (entry &e : entries) {
        if (e.what == kind::folder) ok &= walk(e.path, opt, files, errors, folder_done);
        else if (opt.all_files || audio_name(std::string_view(e.path).substr(e.name))) files.push_back(std::move(e.path));
    }
    folder_done();
    return ok;
}

bool collect(char **args, int count, const options &opt, std::vector<std::string> &files, std::string &errors,
             const std::function<void()> &folder_done) {
    bool ok = true;
    for (int i = 0; i < count; ++i) {
        std::error_code ec;
        if (opt.recursive && fs::is_directory(args[i], ec)) {
            const size_t before = files.size();
            ok &= walk(args[i], opt, files, errors, folder_done);
            if (files.size() == before) {
                folder_line(errors, args[i],
                            opt.all_files ? "no audio files in this folder"
                                          : "no audio files in this folder (--all takes every file)");
                ok = false;
            }
        } else {
            files.emplace_back(args[i]);
        }
    }
    folder_done();
    return ok;
}

}  // namespace dump
