// UTF-8 and UTF-16 written independently of the C++ layer, for the tests and
// fuzz targets that check its output against code points they chose.
#ifndef ZT_UTF8_H
#define ZT_UTF8_H

#include <cstdint>
#include <string>
#include <vector>

namespace zt {

inline void put_utf8(std::string &out, uint32_t c) {
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

// A code point as UTF-16 units in the given byte order: a surrogate pair
// above U+FFFF.
inline void put_utf16(std::vector<unsigned char> &out, uint32_t c, bool big) {
    auto unit = [&out, big](uint32_t u) {
        out.push_back(static_cast<unsigned char>(big ? u >> 8 : u & 0xFF));
        out.push_back(static_cast<unsigned char>(big ? u & 0xFF : u >> 8));
    };
    if (c < 0x10000) {
        unit(c);
    } else {
        unit(0xD800 + ((c - 0x10000) >> 10));
        unit(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
}

}  // namespace zt

#endif  // ZT_UTF8_H
