// Print title, artist, album, track and cover size of each file given, from
// its ID3v2 tag, or from its ID3v1 block where the ID3v2 tag has no such frame.
#include <zorid3tag.hpp>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

// The first value of a text frame, or nothing.
std::optional<std::string> first_value(const zorid3::tag &tag, zorid3::frame_id id) {
    if (!tag) return std::nullopt;
    const std::optional<zorid3::frame> f = tag.find(id);
    if (!f) return std::nullopt;
    if (const std::optional<zorid3::text> t = f->text(); t && !t->values.empty() && !t->values[0].empty())
        return t->values[0];
    if (const std::optional<uint32_t> n = f->number()) return std::to_string(*n);  // ID3v1.1 track
    return std::nullopt;
}

// The front cover, else the first picture.
std::optional<zorid3::picture> cover(const zorid3::tag &tag) {
    std::optional<zorid3::picture> any;
    for (const zorid3::frame &f : tag.frames()) {
        std::optional<zorid3::picture> p = f.picture();
        if (p && p->type == 3) return p;
        if (p && !any) any = p;
    }
    return any;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE...\n", argv[0]);
        return 2;
    }
    int status = 0;
    std::vector<unsigned char> scratch;  // one buffer for every file
    for (int i = 1; i < argc; ++i) {
        std::error_code ec;
        const zorid3::file_tags tags = zorid3::read_tags(argv[i], scratch, ec);
        if (ec) {
            std::fprintf(stderr, "%s: %s\n", argv[i], ec.message().c_str());
            status = 1;
            continue;
        }
        const zorid3::tag &v2 = tags.id3v2.value();
        const zorid3::tag &v1 = tags.id3v1.value();
        std::printf("%s\n", argv[i]);
        const struct {
            const char *label;
            zorid3::frame_id id;
        } rows[] = {{"title", "TIT2"}, {"artist", "TPE1"}, {"album", "TALB"}, {"track", "TRCK"}};
        for (const auto &row : rows) {
            std::optional<std::string> value = first_value(v2, row.id);
            if (!value) value = first_value(v1, row.id);
            std::printf("  %-7s %s\n", row.label, value ? value->c_str() : "-");
        }
        const std::optional<zorid3::picture> pic = v2 ? cover(v2) : std::nullopt;
        if (pic) {
            std::printf("  %-7s %zu bytes, %.*s\n", "cover", pic->data.size(), int(pic->mime.size()), pic->mime.data());
        } else {
            std::printf("  %-7s -\n", "cover");
        }
    }
    return status;
}
