// describe_names.hpp: the members describe_frame writes of a frame beside
// its fields, which kinds.cpp checks no field is named as.  Not installed.
#ifndef ZORID3_SRC_DESCRIBE_NAMES_HPP
#define ZORID3_SRC_DESCRIBE_NAMES_HPP

#include <string_view>

namespace zorid3 {
namespace detail {

// The members describe_frame writes before the fields, and those
// describe_field adds: no field of any kind is named as one of them.
inline constexpr std::string_view frame_members[] = {
    "id",      "stored_id", "flags",    "size",     "unsynchronised",    "packing",        "group",     "encryption_method",
    "data_length", "cut_short", "damaged", "findings", "picture_type_name", "picture_length", "image_format",
    "top_level", "ordered"};

}  // namespace detail
}  // namespace zorid3

#endif  // ZORID3_SRC_DESCRIBE_NAMES_HPP
