// taglib_properties: prints TagLib's PropertyMap of each file as one JSON
// object, the truth that tests/test_properties.cpp compares zorid3::properties
// against.  TagLib makes the truth; it is no dependency of the tests, and this
// program is not built by them.  Build and run it by hand:
//
//   g++ -std=c++17 -O1 tests/data/corpus/tools/taglib_properties.cpp \
//       $(pkg-config --cflags --libs taglib) -o /tmp/taglib_properties
//   for f in tests/data/corpus/*.mp3; do
//       /tmp/taglib_properties "$f" > "${f%.mp3}.properties.json"; done
//
// Fields: "reader" (TagLib's version), "properties" (what the file gives:
// TagLib shows the first tag that is not empty, ID3v2 before ID3v1),
// "unsupported" (the frames it could not map), and "id3v2" and "id3v1" (each
// tag's own map, null when the file has none).
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/taglib.h>
#include <taglib/tpropertymap.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

namespace {

nlohmann::json map_json(const TagLib::PropertyMap &map) {
    nlohmann::json out = nlohmann::json::object();
    for (const auto &entry : map) {
        nlohmann::json values = nlohmann::json::array();
        for (const TagLib::String &v : entry.second) values.push_back(v.to8Bit(true));
        out[entry.first.to8Bit(true)] = values;
    }
    return out;
}

nlohmann::json list_json(const TagLib::StringList &list) {
    nlohmann::json out = nlohmann::json::array();
    for (const TagLib::String &v : list) out.push_back(v.to8Bit(true));
    return out;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    TagLib::MPEG::File file(argv[1], false);
    if (!file.isValid()) {
        std::fprintf(stderr, "%s: TagLib cannot open it\n", argv[1]);
        return 1;
    }
    nlohmann::json out;
    std::string path = argv[1];
    out["file"] = path.substr(path.find_last_of('/') + 1);
    out["reader"] = "TagLib " + std::to_string(TAGLIB_MAJOR_VERSION) + "." + std::to_string(TAGLIB_MINOR_VERSION);
    const TagLib::PropertyMap props = file.properties();
    out["properties"] = map_json(props);
    out["unsupported"] = list_json(props.unsupportedData());
    out["id3v2"] = file.hasID3v2Tag() ? map_json(file.ID3v2Tag()->properties()) : nlohmann::json();
    out["id3v1"] = file.hasID3v1Tag() ? map_json(file.ID3v1Tag()->properties()) : nlohmann::json();
    std::printf("%s\n", out.dump(1).c_str());
    return 0;
}
