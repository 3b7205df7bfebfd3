/*
 * Trims, pads and measures text, returning new strings and leaving the arguments untouched. The
 * trimming functions and the word splitter share one notion of a blank, while padding measures its
 * input by code points rather than bytes.
 */
#include "common/text.h"

#include <cctype>

namespace vesk {

namespace {
// NUL counts as a blank too, so a zero-filled tail is trimmed like spaces.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0'; }
}  // namespace

std::string ltrim(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && blank(s[i])) ++i;
    return std::string(s.substr(i));
}

std::string rtrim(std::string_view s) {
    std::size_t n = s.size();
    while (n > 0 && blank(s[n - 1])) --n;
    return std::string(s.substr(0, n));
}

std::string trim(std::string_view s) { return ltrim(rtrim(s)); }

std::string first_word(std::string_view s) {
    std::string t = ltrim(s);
    std::size_t k = 0;
    while (k < t.size() && !blank(t[k])) ++k;
    return t.substr(0, k);
}

std::size_t char_count(std::string_view s) {
    std::size_t n = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped: "Å", bytes C3 85, counts
    // once.
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

std::string pad_right(std::string_view s, std::size_t width, char fill) {
    std::string r(s);
    std::size_t n = char_count(s);
    if (n < width) r.append(width - n, fill);
    return r;
}

std::string pad_left(std::string_view s, std::size_t width, char fill) {
    std::size_t n = char_count(s);
    // Returning here also keeps the unsigned width - n below from wrapping round.
    if (n >= width) return std::string(s);
    return std::string(width - n, fill) + std::string(s);
}

std::string msg38(std::string_view s) { return pad_right(s, 38, '@'); }

bool is_none(std::string_view s) { return trim(s) == "NONE"; }

std::string to_upper(std::string_view s) {
    std::string r(s);
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

std::string to_lower(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

}  // namespace vesk
