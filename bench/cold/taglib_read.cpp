// taglib_read: the TagLib reader of the cold-cache benchmark.
// Reads each path named on standard input (one a line) as a scanner does,
// its PropertyMap with its audio properties, and prints one line a file:
// its title, its number of keys and the audio's length in ms.
//
//   taglib_read < paths
#include <cstdio>
#include <iostream>
#include <string>

#include <taglib/audioproperties.h>
#include <taglib/fileref.h>
#include <taglib/tpropertymap.h>

int main() {
    std::ios::sync_with_stdio(false);
    std::string path;
    int failed = 0;
    while (std::getline(std::cin, path)) {
        if (path.empty()) continue;
        TagLib::FileRef f(path.c_str(), true, TagLib::AudioProperties::Average);
        if (f.isNull()) {
            std::printf("%s\terror: not read\n", path.c_str());
            failed = 1;
            continue;
        }
        TagLib::PropertyMap props = f.file()->properties();
        TagLib::String title = props.contains("TITLE") ? props["TITLE"].toString() : TagLib::String();
        long ms = f.audioProperties() ? long(f.audioProperties()->lengthInMilliseconds()) : -1;
        std::printf("%s\t%s\t%u\t%ld\n", path.c_str(), title.toCString(true), props.size(), ms);
    }
    return failed;
}
