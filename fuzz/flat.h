// A properties map as one string, a line for each key: KEY=value=value...
// Two maps are the same when their strings are.
#ifndef ZORID3_FUZZ_FLAT_H
#define ZORID3_FUZZ_FLAT_H

#include <string>
#include <string_view>

#include "zorid3/properties.hpp"

inline std::string flat(const zorid3::properties &p) {
    std::string out;
    for (const zorid3::property &e : p) {
        out += e.key;
        for (std::string_view v : e.values) (out += '=') += v;
        out += '\n';
    }
    return out;
}

#endif  // ZORID3_FUZZ_FLAT_H
