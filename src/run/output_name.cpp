/*
 * Builds the stem of the product names from the first word of the spectrum name and of the suffix:
 * "gal.txt." with suffix "run1_" gives "gal.txt.run1".
 */
#include "run/output_name.h"

#include "common/text.h"

namespace vesk {

std::string normalised_suffix(const std::string& suffix) {
    std::string s = first_word(suffix);
    // Returned without a leading dot, so output_base_name can still recognise both cases.
    if (s.empty() || s == "NONE") return s;
    char last = s.back();
    if (last == '_' || last == '.') {
        if (s.size() == 1) s = ".VESK";
        else s.pop_back();
    }
    if (s.front() != '_' && s.front() != '.') s = "." + s;
    return s;
}

std::string output_base_name(const std::string& arq_gals, const std::string& suffix) {
    std::string base = first_word(arq_gals);
    if (!base.empty() && (base.back() == '_' || base.back() == '.')) base.pop_back();
    std::string suf = normalised_suffix(suffix);
    if (suf.empty() || suf == "NONE") return base + ".VESK";
    return base + suf;
}

}  // namespace vesk
