/*
 * Cuts file names to their last part and fits texts into fixed-width fields.
 */
#include "products/header_text.h"

#include "common/fortran_format.h"
#include "common/text.h"

namespace vesk {

std::string base_name(std::string_view name) {
    const std::string t = first_word(name);
    // p counts from 1, so substr(p) starts just after the slash.
    for (std::size_t p = t.size(); p >= 2; --p)
        if (t[p - 1] == '/') return t.substr(p);
    return t;
}

std::string text_field(std::string_view s, int w) { return ff::A(pad_right(s, static_cast<std::size_t>(w)), w); }

}  // namespace vesk
