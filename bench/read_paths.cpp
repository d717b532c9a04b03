// The C++ layer's read_properties from paths, for bench/python_bench.py to
// set the Python package beside: reads every path given on standard input
// (one a line) ROUNDS times, with zlib, and prints the seconds per file.
//
//   zorid3_read_paths ROUNDS < paths
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "zorid3tag.hpp"
#include "zorid3/zlib.hpp"

int main(int argc, char **argv) {
    const long rounds = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1;
    std::vector<std::string> paths;
    for (std::string line; std::getline(std::cin, line);)
        if (!line.empty()) paths.push_back(line);
    if (rounds < 1 || paths.empty()) {
        std::fprintf(stderr, "usage: zorid3_read_paths ROUNDS < paths\n");
        return 2;
    }
    zorid3::read_options options;
    options.inflate = zorid3::zlib_inflate;
    size_t keys = 0;
    const auto start = std::chrono::steady_clock::now();
    for (long r = 0; r < rounds; ++r) {
        for (const std::string &p : paths) {
            std::error_code ec;
            const zorid3::properties props = zorid3::read_properties(p.c_str(), ec, options);
            keys += props.size();
        }
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%.9g %zu\n", took.count() / double(rounds * long(paths.size())), keys);
    return 0;
}
