// The folder walk: files in name order, links to files taken like
// files, links to folders not followed (no cycles), and only files with an
// audio ending unless --all is given.
//
// Folders are listed with opendir/readdir: each entry comes with its type,
// and only links (and file systems that give no type) cost a stat.  The
// walk of std::filesystem builds and splits a path object for every entry,
// a seventh of the tool's instructions in a scan of small files; the
// arguments are classified with it, where that costs nothing.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "dump.h"

namespace fs = std::filesystem;

namespace dump {

namespace {

void folder_line(std::string &errors, const std::string &dir, std::string_view what) {
    put(errors, prog, ": ");
    put_terminal(errors, dir);
    put(errors, ": ", what, "\n");
}

enum class kind { file, folder, other };

// What an entry is, by the type the listing gives; a link counts as the
// file it leads to, and never as a folder.
kind kind_of(const struct dirent &e, const std::string &path) {
    struct stat st;
    switch (e.d_type) {
        case DT_REG: return kind::file;
        case DT_DIR: return kind::folder;
        case DT_UNKNOWN:
            if (lstat(path.c_str(), &st) != 0) return kind::other;
            if (S_ISDIR(st.st_mode)) return kind::folder;
            if (S_ISREG(st.st_mode)) return kind::file;
            if (!S_ISLNK(st.st_mode)) return kind::other;
            [[fallthrough]];
        case DT_LNK: return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? kind::file : kind::other;
        default: return kind::other;
    }
}

struct closer {
    void operator()(DIR *d) const noexcept { closedir(d); }
};

}  // namespace

bool walk(const std::string &dir, const options &opt, std::vector<std::string> &files, std::string &errors,
          const std::function<void()> &folder_done) {
    const std::unique_ptr<DIR, closer> d(opendir(dir.c_str()));
    if (!d) {
        const int e = errno;
        folder_line(errors, dir, "cannot open folder: " + errno_label(e) + " (" + std::strerror(e) + ")");
        return false;
    }
    const std::string base = !dir.empty() && dir.back() == '/' ? dir : dir + '/';
    struct entry {
        std::string path;
        kind what;
    };
    std::vector<entry> entries;
    while (const struct dirent *e = readdir(d.get())) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        std::string path = base + e->d_name;
        const kind what = kind_of(*e, path);
        if (what != kind::other) entries.push_back({std::move(path), what});
    }
    // Entries share `base`: their paths sort as their names do.
    std::sort(entries.begin(), entries.end(), [](const entry &a, const entry &b) { return a.path < b.path; });
    bool ok = true;
    for (entry &e : entries) {
        if (e.what == kind::folder) ok &= walk(e.path, opt, files, errors, folder_done);
        else if (opt.all_files || zorid3::audio_name(std::string_view(e.path).substr(base.size())))
            files.push_back(std::move(e.path));
    }
    folder_done();
    return ok;
}

bool collect(char **args, int count, const options &opt, std::vector<std::string> &files, std::string &errors,
             const std::function<void()> &folder_done) {
    bool ok = true;
    for (int i = 0; i < count; ++i) {
        std::error_code ec;
        if (fs::is_directory(args[i], ec)) {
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
