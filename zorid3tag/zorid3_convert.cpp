// Conversion of UTF-8 and UTF-16 string fields to 8-bit text.
#include "zorid3_private.h"

namespace zorid3 {
namespace {

constexpr unsigned char utf8_replacement = 0x7B;   // '{'
constexpr unsigned char utf16_replacement = 0xB7;  // middle dot

// Two bytes are taken for every sequence: U+0080 to U+00FF keep their value,
// U+0100 to U+07FF become '{', and a byte that cannot start a sequence (the
// third byte of a longer one, for instance) rejects the whole text.
char *utf8_to_8859_15(const char *utf8, uint32_t length) {
    ZORID3_ASSERT(utf8 != NULL);
    auto *out = static_cast<unsigned char *>(ZORID3_MALLOC(size_t(length) + 1));
    if (out == nullptr) return nullptr;
    const bytes in = view(reinterpret_cast<const unsigned char *>(utf8), length);
    size_t o = 0;
    for (size_t i = 0; i < in.size(); ++i) {
        const uint32_t b = in[i];
        if (b < 0x80) {
            out[o++] = static_cast<unsigned char>(b);
            continue;
        }
        if ((b & 0xC0) != 0xC0 || i + 2 > in.size()) {
            ZORID3_FREE(out);
            return nullptr;
        }
        const uint32_t c = ((b & 0x3F) << 6) | (in[i + 1] & 0x7F);
        ++i;
        out[o++] = c < 0x100 ? static_cast<unsigned char>(c) : utf8_replacement;
    }
    out[o] = 0;
    return reinterpret_cast<char *>(out);
}

// A byte order mark in the first two bytes decides the order; without one
// the text is big-endian.  Surrogate halves are dropped, units above 0xFF
// become the middle dot, and a trailing odd byte is ignored.
char *utf16_to_8859_1(const char *utf16, uint32_t length) {
    if (utf16 == nullptr || length <= 1) return nullptr;
    auto *out = static_cast<unsigned char *>(ZORID3_MALLOC(size_t(length) / 2 + 1));
    if (out == nullptr) return nullptr;
    const bytes in = view(reinterpret_cast<const unsigned char *>(utf16), length);
    bool little = false;
    size_t p = 0;
    if (in[0] == 0xFF && in[1] == 0xFE) {
        little = true;
        p = 2;
    } else if (in[0] == 0xFE && in[1] == 0xFF) {
        p = 2;
    }
    size_t o = 0;
    for (; p + 1 < in.size(); p += 2) {
        const uint32_t u = little ? (in[p] | (uint32_t(in[p + 1]) << 8))
                                  : ((uint32_t(in[p]) << 8) | in[p + 1]);
        if (u >= 0xD800 && u <= 0xDFFF) continue;
        out[o++] = u > 0xFF ? utf16_replacement : static_cast<unsigned char>(u);
    }
    out[o] = 0;
    return reinterpret_cast<char *>(out);
}

}  // namespace
}  // namespace zorid3

using namespace zorid3;

extern "C" {

ZORID3_API char *zorid3_field_to_iso8859(const id3_field *field) {
    if (field == nullptr || field->type != ID3_FIELD_STRING) return nullptr;
    switch (field->string.encoding) {
        case ID3_ENC_UTF8: return utf8_to_8859_15(field->string.data, field->string.length);
        case ID3_ENC_UTF16:
        case ID3_ENC_UTF16BE: return utf16_to_8859_1(field->string.data, field->string.length);
        default: return nullptr;
    }
}

ZORID3_API char *zorid3_field_to_utf8(const id3_field *) { return nullptr; }

}  // extern "C"
