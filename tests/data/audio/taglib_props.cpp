// TagLib's audio properties of MPEG files, for the truth files: one line of
// JSON per file, in Fast and Accurate reading.  Built by make.py.
#include <taglib/mpegfile.h>
#include <taglib/mpegproperties.h>
#include <taglib/xingheader.h>
#include <cstdio>

int main(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        std::printf("{");
        const char *names[] = {"fast", "accurate"};
        const TagLib::AudioProperties::ReadStyle styles[] = {TagLib::AudioProperties::Fast,
                                                             TagLib::AudioProperties::Accurate};
        for (int s = 0; s < 2; ++s) {
            TagLib::MPEG::File f(argv[i], true, styles[s]);
            const TagLib::MPEG::Properties *p = f.audioProperties();
            if (s) std::printf(", ");
            if (!p) {
                std::printf("\"%s\": null", names[s]);
                continue;
            }
            std::printf("\"%s\": {\"length_ms\": %d, \"bitrate_kbps\": %d, \"sample_rate\": %d, \"channels\": %d, "
                        "\"version\": %d, \"layer\": %d, \"xing\": %s}",
                        names[s], p->lengthInMilliseconds(), p->bitrate(), p->sampleRate(), p->channels(),
                        int(p->version()), p->layer(), p->xingHeader() ? "true" : "false");
        }
        std::printf("}\n");
    }
    return 0;
}
