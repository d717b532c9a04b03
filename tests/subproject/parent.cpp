// Parses a small ID3v2.3 tag through the library built as a subproject, with
// the C++ layer that comes with its target.
#include <zorid3tag.hpp>

#include <cstdio>

int main() {
    // "ID3" 3.0, 15 bytes of frames: TIT2 with encoding 0 and "Song".
    static const unsigned char buf[] = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 15,
                                        'T', 'I', 'T', '2', 0, 0, 0, 5, 0, 0, 0, 'S', 'o', 'n', 'g'};
    const zorid3::parse_result r = zorid3::parse(buf, sizeof buf);
    bool ok = r.ok() && r.length() == sizeof buf;
    if (ok) {
        const std::optional<zorid3::frame> title = r.value().find(zorid3::frame_id("TIT2"));
        const std::optional<zorid3::text> text = title ? title->text() : std::nullopt;
        ok = text && text->values.size() == 1 && text->values[0] == "Song";
    }
    std::puts(ok ? "subproject zorid3tag ok" : "subproject parse failed");
    return ok ? 0 : 1;
}
