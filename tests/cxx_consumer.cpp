// The public header as strict C++: it must compile with -pedantic -Werror
// and give the same record layouts as the C view.
#include "layout_check.h"
#include "zorid3tag.h"

int main() {
    id3_field field{};
    field.type = ID3_FIELD_UINT;
    field.number.value = 7;
    return zorid3_field_to_utf8(&field) == nullptr && zorid3_tags_join(nullptr, nullptr) == -1 ? 0 : 1;
}
