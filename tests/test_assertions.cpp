// Preconditions of the exported low-level steps stop the process through the
// C library's assertion handler, naming the expression, the unit and the
// function.
#include <gtest/gtest.h>
#include <zorid3tag.h>

#include <string>

namespace {

// The remaining 125 bytes are zero. Tests that pass a shorter length still point at the full
// array, so only the stated length breaks the precondition.
const unsigned char block[128] = {'T', 'A', 'G'};

// Builds the regular expression that EXPECT_DEATH searches for in the child's stderr. The line
// number is matched as any digits, so edits to the unit do not break the tests.
std::string message(const char *unit, const char *function, const char *expr) {
    // glibc: "prog: unit:line: function: Assertion `expr' failed."
    std::string re = std::string(unit) + ":[0-9]+: " + function + ": Assertion `";
    for (const char *p = expr; *p; ++p) {
        // Without the backslash, the + in "id3v2_header_size+id3v2_extheader_size" would act as a
        // repetition and the literal text would not match.
        if (std::string("+*.()[]").find(*p) != std::string::npos) re.push_back('\\');
        re.push_back(*p);
    }
    return re + "' failed";
}

// Each EXPECT_DEATH statement runs in a child process, so the aborts are independent of each other
// and tag stays unchanged here. GoogleTest runs suites whose names end in DeathTest before the
// others.
TEST(PreconditionDeathTest, V1Steps) {
    zorid3_tag tag{};
    EXPECT_DEATH(id3_match_v1(nullptr, 128), message("zorid3_v1.cpp", "id3_match_v1", "buf != NULL"));
    EXPECT_DEATH(id3_match_v1(block, 2), message("zorid3_v1.cpp", "id3_match_v1", "buf_len >= 3"));
    EXPECT_DEATH(id3_parse_v1_header(block, 128, nullptr),
                 message("zorid3_v1.cpp", "id3_parse_v1_header", "tag != NULL"));
    EXPECT_DEATH(id3_parse_v1_header(nullptr, 128, &tag),
                 message("zorid3_v1.cpp", "id3_parse_v1_header", "buf != NULL"));
    EXPECT_DEATH(id3_parse_v1_header(block, 2, &tag),
                 message("zorid3_v1.cpp", "id3_parse_v1_header", "buf_len >= id3v1_header_size"));
}

TEST(PreconditionDeathTest, V2Steps) {
    zorid3_tag tag{};
    EXPECT_DEATH(id3_match_v2x(nullptr, 10), message("zorid3_v2.cpp", "id3_match_v2x", "buf != NULL"));
    EXPECT_DEATH(id3_match_v2x(block, 9), message("zorid3_v2.cpp", "id3_match_v2x", "buf_len >= 10"));
    // Checked in this order: the tag first.
    EXPECT_DEATH(id3_parse_v2x_header(nullptr, 0, nullptr),
                 message("zorid3_v2.cpp", "id3_parse_v2x_header", "tag != NULL"));
    EXPECT_DEATH(id3_parse_v2x_header(nullptr, 0, &tag),
                 message("zorid3_v2.cpp", "id3_parse_v2x_header", "buf != NULL"));
    // Thirteen bytes would satisfy the matcher's minimum of 10, but this step also requires room
    // for the extended header.
    EXPECT_DEATH(id3_parse_v2x_header(block, 13, &tag),
                 message("zorid3_v2.cpp", "id3_parse_v2x_header",
                         "buf_len >= id3v2_header_size+id3v2_extheader_size"));
    // Unlike the header step, the body step checks the buffer before the tag, so with both null
    // the buffer is named.
    EXPECT_DEATH(id3_parse_v2x_body(nullptr, 0, nullptr, nullptr),
                 message("zorid3_v2.cpp", "id3_parse_v2x_body", "inbuf != NULL"));
    EXPECT_DEATH(id3_parse_v2x_body(block, 0, nullptr, nullptr),
                 message("zorid3_v2.cpp", "id3_parse_v2x_body", "tag != NULL"));
}

TEST(PreconditionDeathTest, ConverterAndDump) {
    id3_field utf8{};
    utf8.type = ID3_FIELD_STRING;
    utf8.string.encoding = ID3_ENC_UTF8;
    // The braces leave string.data null. The UTF-8 encoding leads to the converter helper, so the
    // message names utf8_to_8859_15 and not the function called here.
    EXPECT_DEATH(zorid3_field_to_iso8859(&utf8),
                 message("zorid3_convert.cpp", "utf8_to_8859_15", "utf8 != NULL"));

    id3_field odd{};
    // A type the printer has no case for, which ends in an assertion whose expression is the
    // literal 0. The records are linked by hand on the stack, so they must not go to
    // zorid3_tag_free.
    odd.type = 7;
    id3_frame frame{};
    frame.id = 0x54495432;
    frame.fields = &odd;
    zorid3_tag tag{};
    tag.frames = &frame;
    EXPECT_DEATH(zorid3_tag_print(stdout, &tag), message("zorid3_print.cpp", "id3_field_print", "0"));
}

}  // namespace
