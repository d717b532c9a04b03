// Frame descriptions, ID3v1 genre names, and the unsupported tag join.
#include "zorid3_private.h"
#include "zorid3/descriptions.hpp"

namespace zorid3 {
namespace {

struct Description {
    uint32_t id;
    const char *text;
};

// Every ID3v2.4 frame except WXXX, sorted by identifier: the rows of the
// description table shared with the C++ layer (zorid3/descriptions.hpp)
// that the library answers for.  The layer describes more identifiers; only
// these are built into the library.
constexpr auto descriptions = [] {
    std::array<Description, tables::rows_described_by(tables::described_by::library)> rows{};
    size_t n = 0;
    for (const tables::description_row &r : tables::descriptions) {
        if (r.by == tables::described_by::library) rows[n++] = {r.id, r.text};
    }
    return rows;
}();
static_assert(descriptions.size() == 82, "the library describes 82 frames");
static_assert(sorted_by_id(descriptions), "descriptions must stay sorted by identifier");

// ID3v1 genres, indexed by the genre byte: the first names of the genre table
// shared with the C++ layer (zorid3/tables.hpp), which goes on past them.
// Only those names are built into the library.
constexpr auto genres = [] {
    std::array<const char *, tables::id3v1_genres> names{};
    for (size_t i = 0; i < names.size(); ++i) names[i] = tables::genres[i];
    return names;
}();
static_assert(genres.size() == 126, "ID3v1 names 126 genres");

}  // namespace
}  // namespace zorid3

using namespace zorid3;

extern "C" {

ZORID3_API const char *zorid3_field_description(uint32_t id) {
    const Description *row = find_by_id(descriptions, id);
    return row != nullptr ? row->text : nullptr;
}

ZORID3_API const char *zorid3_genre_description(unsigned int genre) {
    return genre < genres.size() ? genres[genre] : nullptr;
}

ZORID3_API int zorid3_tags_join(zorid3_tag *, const zorid3_tag *) { return -1; }

}  // extern "C"
