// The corpus files and the frame walk's rules, shared by the corpus tests:
// which corpus files there are, and which frames of a truth file's ID3v2 tag
// the library's walk keeps (expect_walk), by the walk's own rules.
#ifndef ZORID3_TEST_CORPUS_WALK_H
#define ZORID3_TEST_CORPUS_WALK_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "builder.h"

namespace zt {

namespace fs = std::filesystem;
using json = nlohmann::json;

inline const fs::path local_corpus = fs::path(ZORID3_TEST_DATA) / "corpus";
inline const fs::path shared_corpus = fs::path(ZORID3_SHARED_CORPUS);

inline Bytes read_file(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline json read_json(const fs::path &p) {
    std::ifstream in(p);
    return json::parse(in);
}

// Media files with a truth file beside them, by name.
inline std::vector<std::string> corpus_names(const fs::path &dir, std::string_view prefix) {
    std::vector<std::string> names;
    if (!fs::is_directory(dir)) return names;
    for (const auto &e : fs::directory_iterator(dir)) {
        const std::string f = e.path().filename().string();
        const std::string suffix = ".truth.json";
        if (f.size() > suffix.size() && f.ends_with(suffix) && f.starts_with(prefix)) {
            names.push_back(f.substr(0, f.size() - suffix.size()));
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// ---- The walk's rules -----------------------------------------------------------

inline const std::set<std::string> text_ids{"TALB", "TBPM", "TCOM", "TCON", "TDAT", "TDRC", "TENC", "TEXT", "TIPL",
                                     "TIT1", "TIT2", "TIT3", "TLEN", "TMCL", "TMOO", "TOAL", "TOLY", "TOPE",
                                     "TORY", "TPE1", "TPE2", "TPE3", "TPE4", "TPOS", "TPRO", "TPUB", "TRCK",
                                     "TRDA", "TRSN", "TRSO", "TSRC", "TSST", "TXXX", "TYER"};

// ID3v2.2 identifiers of the frames that are decoded.
inline const std::map<std::string, std::string> v22_decoded{
    {"TAL", "TALB"}, {"TBP", "TBPM"}, {"TCM", "TCOM"}, {"TCO", "TCON"}, {"TDA", "TDAT"}, {"TEN", "TENC"},
    {"TXT", "TEXT"}, {"TT1", "TIT1"}, {"TT2", "TIT2"}, {"TT3", "TIT3"}, {"TLE", "TLEN"}, {"TOT", "TOAL"},
    {"TOL", "TOLY"}, {"TOA", "TOPE"}, {"TOR", "TORY"}, {"TP1", "TPE1"}, {"TP2", "TPE2"}, {"TP3", "TPE3"},
    {"TP4", "TPE4"}, {"TPA", "TPOS"}, {"TPB", "TPUB"}, {"TRK", "TRCK"}, {"TRD", "TRDA"}, {"TRC", "TSRC"},
    {"TXX", "TXXX"}, {"TYE", "TYER"}, {"PIC", "APIC"}};

inline bool id_chars_ok(const Bytes &file, size_t at, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const uint8_t c = file[at + i];
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

inline uint32_t header_size_field(const Bytes &file, size_t at, int major) {
    if (major <= 2) return uint32_t(file[at + 3]) << 16 | file[at + 4] << 8 | file[at + 5];
    if (major == 3) return uint32_t(file[at + 4]) << 24 | file[at + 5] << 16 | file[at + 6] << 8 | file[at + 7];
    return uint32_t(file[at + 4] & 0x7F) << 21 | (file[at + 5] & 0x7F) << 14 | (file[at + 6] & 0x7F) << 7 |
           (file[at + 7] & 0x7F);
}

struct Kept {
    std::string id;  // four characters
    size_t data_at;  // offset of the frame data in the file
    uint32_t size;
    bool plain;         // data as the truth decoded it (no compression, grouping, ...)
    const json *truth;  // the truth's frame
    bool optional = false;
};

struct Expectation {
    std::vector<Kept> kept;     // file order
    std::optional<int> result;  // none once the walk is out of step with the truth
    bool in_step = true;
    std::vector<std::string> notes;  // which frames were excluded and why
};

// Map from offsets in the de-unsynchronised tag to offsets in the file.
inline std::vector<size_t> stored_offsets(const Bytes &file, size_t tag_end, bool unsynchronised) {
    std::vector<size_t> map;
    for (size_t i = 0; i < std::min(tag_end, file.size()); ++i) {
        map.push_back(i);
        if (unsynchronised && i >= 10 && file[i] == 0xFF && i + 1 < file.size() && file[i + 1] == 0) ++i;
    }
    return map;
}

inline Expectation expect_walk(const Bytes &file, const json &v2) {
    Expectation ex;
    const int major = v2["version"][1].get<int>();
    const size_t h = major <= 2 ? 6 : 10;
    const size_t idlen = major <= 2 ? 3 : 4;
    // The tag's extent as the header gives it: 10 + size, and a footer.
    const int64_t length = v2["tag_size"].get<int64_t>() + ((v2["flags"].get<uint32_t>() & 0x10) ? 10 : 0);
    const int64_t area = length - 10;
    const size_t in_len = file.size() - 10;
    const bool unsync = v2["unsynchronised"].get<bool>();
    const std::vector<size_t> map = stored_offsets(file, v2["tag_size"].get<size_t>() + 16, unsync);
    auto stored = [&](size_t off) { return off < map.size() ? map[off] : map.back() + (off - (map.size() - 1)); };

    size_t pos = 0;  // the walk's position, relative to the end of the header
    int err = 0;
    bool stopped = false;
    // The checks made before a frame header is read (room for a header, the
    // end of the frame area, the identifier's characters): true when the
    // walk stops at `p`.
    auto stops_at = [&](size_t p) {
        if (in_len - p <= 9) return ex.notes.push_back("stop: fewer than 10 bytes left"), true;
        if (int64_t(p) == area) return ex.notes.push_back("stop: end of the frame area"), true;
        if (!id_chars_ok(file, 10 + p, idlen)) {
            std::ostringstream s;
            s << "stop: no identifier at " << 10 + p;
            return ex.notes.push_back(s.str()), true;
        }
        return false;
    };

    for (const json &fr : v2["frames"]) {
        const std::string tid = fr["id"].get<std::string>();
        const size_t off = fr["offset"].get<size_t>();
        const uint32_t size = fr["size"].get<uint32_t>();
        const uint32_t flags = fr["flags"].get<uint32_t>();
        const size_t at = stored(off);
        const bool intact = at == off && stored(off + h + size) == off + h + size;
        if (10 + pos != at) {
            // Something the truth does not list as a frame stands here (an
            // extended header, or stored bytes out of step with the truth).
            if (!stops_at(pos)) {
                ex.in_step = false;
                ex.notes.push_back("out of step with the truth at " + std::to_string(10 + pos) +
                                   ": not compared further");
            }
            stopped = true;
            break;
        }
        if (stops_at(pos)) {
            stopped = true;
            break;
        }
        EXPECT_EQ(std::string(file.begin() + long(at), file.begin() + long(at + idlen)), tid);
        EXPECT_EQ(header_size_field(file, at, major), size) << tid << " at " << off;
        const std::string fid = major <= 2 ? (v22_decoded.count(tid) ? v22_decoded.at(tid) : tid) : tid;
        const std::string where = tid + "@" + std::to_string(off);
        if (flags & 0x000E) {
            if (h + size > in_len - pos) {
                err = -9;
                stopped = true;
                ex.notes.push_back(where + ": format-flagged frame past the end: -9");
                break;
            }
            pos += h + size;
            ex.notes.push_back(where + ": format flags, passed over");
            continue;
        }
        if (size > in_len - pos) {
            stopped = true;
            ex.notes.push_back(where + ": longer than the rest, stop");
            break;
        }
        pos += h;
        if (size == 0 || size > 524288) {
            err = -34;
            stopped = true;
            ex.notes.push_back(where + ": size " + std::to_string(size) + ": -34");
            break;
        }
        if (size > in_len - pos) {
            err = -9;
            stopped = true;
            ex.notes.push_back(where + ": data past the end: -9");
            break;
        }
        const bool plain = intact && (major == 3 ? (flags & 0x00E0) == 0 : (flags & 0x004F) == 0);
        if (text_ids.count(fid)) {
            if (file[10 + pos] <= 3)
                ex.kept.push_back({fid, 10 + pos, size, plain, &fr});
            else
                ex.notes.push_back(where + ": encoding byte above 3, dropped");
        } else if (fid == "APIC") {
            if (!plain) {
                // Compressed or unsynchronised data: whether the decoder
                // finds its layout in the stored bytes is not known here.
                ex.kept.push_back({fid, 10 + pos, size, plain, &fr, true});
                ex.notes.push_back(where + ": picture not as the truth read it, may be kept");
            } else if (fr["length"].get<size_t>() > 0) {
                ex.kept.push_back({fid, 10 + pos, size, plain, &fr});
            } else {
                ex.notes.push_back(where + ": picture without data, dropped");
            }
        } else {
            ex.notes.push_back(where + ": not decoded");
        }
        pos += size;
        if (!intact) {
            // The next frame header is not where the truth has it.
            ex.notes.push_back(where + ": holds unsynchronisation bytes, read as stored");
        }
    }
    if (!stopped && ex.in_step && !stops_at(pos)) {
        ex.in_step = false;
        ex.notes.push_back("an identifier the truth does not list at " + std::to_string(10 + pos));
    }
    if (!ex.in_step) return ex;
    if (err != 0) {
        ex.result = err;
    } else {
        const int consumed = int(10 + pos);
        ex.result = (consumed < length && uint64_t(length) < file.size()) ? int(length) : consumed;
    }
    return ex;
}

// ---- Comparison -----------------------------------------------------------------

inline std::string summary(const std::string &name, const Expectation &ex, int result) {
    std::ostringstream s;
    s << name << ": result " << result << ", compared";
    for (const Kept &k : ex.kept) s << ' ' << k.id << (k.optional ? "(maybe)" : k.plain ? "" : "(bytes)");
    for (const std::string &n : ex.notes) s << "; " << n;
    return s.str();
}

// A test name from a corpus file name.
inline std::string test_name(std::string s) {
    std::replace_if(
        s.begin(), s.end(), [](char c) { return !std::isalnum(uint8_t(c)); }, '_');
    return s;
}

}  // namespace zt

#endif
