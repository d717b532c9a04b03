// Parses a small ID3v2.3 tag through the library built as a subproject.
#include <zorid3tag.h>

#include <cstdio>

int main() {
    // "ID3" 3.0, 15 bytes of frames: TIT2 with encoding 0 and "Song".
    static const unsigned char buf[] = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 15,
                                        'T', 'I', 'T', '2', 0, 0, 0, 5, 0, 0, 0, 'S', 'o', 'n', 'g'};
    zorid3_tag *tag = nullptr;
    const int n = zorid3_tag_parse(buf, sizeof buf, &tag, nullptr);
    const bool ok = n == 25 && tag->frames != nullptr && tag->frames->fields != nullptr &&
                    tag->frames->fields->string.length == 4;
    zorid3_tag_free(tag);
    std::puts(ok ? "subproject zorid3tag ok" : "subproject parse failed");
    return ok ? 0 : 1;
}
