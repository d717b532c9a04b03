// Print what a player shows of each file given: title, artist, album, track,
// date, genres and cover, from the file's properties (its ID3v2 tags, with
// its ID3v1 block filling what they lack), then every key and value.
#include <zorid3tag.hpp>

#include <cstdio>
#include <string>
#include <string_view>

namespace {

void row(const char *label, std::string_view value) {
    if (value.empty()) value = "-";
    std::printf("  %-7s %.*s\n", label, int(value.size()), value.data());
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE...\n", argv[0]);
        return 2;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        std::error_code ec;
        const zorid3::properties p = zorid3::read_properties(argv[i], ec);
        if (ec) {
            std::fprintf(stderr, "%s: %s\n", argv[i], ec.message().c_str());
            status = 1;
            continue;
        }
        std::printf("%s\n", argv[i]);
        row("title", p.title());
        row("artist", p.artist());
        row("album", p.album());
        const zorid3::number_pair track = p.track();  // "3/12": 3 of 12
        std::string t = track.number ? std::to_string(*track.number) : std::string();
        if (track.number && track.total) t += " of " + std::to_string(*track.total);
        row("track", t);
        const std::optional<zorid3::date_parts> date = p.date();
        row("year", date ? std::to_string(date->year) : std::string());
        std::string genres;
        for (std::string_view g : p.genres()) genres.append(genres.empty() ? "" : ", ").append(g);  // "(17)" reads Rock
        row("genre", genres);
        if (const std::optional<zorid3::cover> c = p.cover()) {
            std::printf("  %-7s %zu bytes, %.*s\n", "cover", c->data.size(), int(c->mime.size()), c->mime.data());
        } else {
            row("cover", "");
        }
        for (const zorid3::property &e : p)  // every key, sorted, one line per value
            for (std::string_view v : e.values) std::printf("    %s=%.*s\n", e.key.c_str(), int(v.size()), v.data());
    }
    return status;
}
