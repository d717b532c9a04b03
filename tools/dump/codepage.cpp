// ID3v1 text in the collection's code page, through iconv.
#include <iconv.h>

#include <cerrno>

#include "dump.h"

namespace dump {

namespace {
iconv_t handle(void *cd) { return static_cast<iconv_t>(cd); }
constexpr std::string_view replacement = "\xEF\xBF\xBD";  // U+FFFD
}  // namespace

codepage::~codepage() {
    if (cd_ != nullptr) iconv_close(handle(cd_));
}

bool codepage::open(const std::string &name) {
    iconv_t cd = iconv_open("UTF-8", name.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    if (cd_ != nullptr) iconv_close(handle(cd_));
    cd_ = cd;
    return true;
}

std::string codepage::to_utf8(zorid3::byte_view bytes) {
    std::string out;
    if (cd_ == nullptr) return out;
    iconv(handle(cd_), nullptr, nullptr, nullptr, nullptr);  // a fresh start
    // iconv takes a non-const input pointer but does not write through it.
    char *in = const_cast<char *>(reinterpret_cast<const char *>(bytes.data()));
    size_t in_left = bytes.size();
    char buf[256];
    while (in_left > 0) {
        char *o = buf;
        size_t o_left = sizeof buf;
        size_t r = iconv(handle(cd_), &in, &in_left, &o, &o_left);
        out.append(buf, static_cast<size_t>(o - buf));
        if (r != static_cast<size_t>(-1)) continue;
        if (errno == E2BIG) continue;
        out += replacement;
        if (errno == EINVAL) break;  // the last character is cut short
        // EILSEQ: a byte that is no text in this character set.
        ++in;
        --in_left;
        iconv(handle(cd_), nullptr, nullptr, nullptr, nullptr);
    }
    char *o = buf;
    size_t o_left = sizeof buf;
    iconv(handle(cd_), nullptr, nullptr, &o, &o_left);  // a stateful set's closing bytes
    out.append(buf, static_cast<size_t>(o - buf));
    return out;
}

}  // namespace dump
