// zorid3_read_properties FILE [CAP]: a file's properties by read_properties,
// with zlib as the inflater and CAP bytes (default 64 MiB) as the read cap
// and the inflation budget; prints the number of keys and of value bytes.
// bench/hostile_tag.py runs it under /usr/bin/time -v beside zorid3-dump.
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "zorid3/zlib.hpp"
#include "zorid3tag.hpp"

int main(int argc, char **argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s FILE [CAP]\n", argv[0]);
        return 2;
    }
    const size_t cap = argc == 3 ? size_t(std::strtoull(argv[2], nullptr, 10)) : zorid3::default_tag_cap;
    zorid3::read_options options;
    options.inflate = zorid3::zlib_inflate;
    std::error_code ec;
    const zorid3::properties p = zorid3::read_properties(argv[1], ec, options, cap);
    if (ec) {
        std::fprintf(stderr, "%s: %s\n", argv[1], ec.message().c_str());
        return 1;
    }
    size_t bytes = 0;
    for (const zorid3::property &e : p)
        for (std::string_view v : e.values) bytes += v.size();
    std::printf("%zu keys, %zu bytes of values\n", p.size(), bytes);
    return 0;
}
