#pragma once
// Small text rules shared by every subsystem.
//
// Texts of the run state are std::string held without trailing blanks.
// Widths that the messages and tables count are counted in characters
// (UTF-8 code points), not bytes: "λ", "Å" and the banner frame character
// are one character each.

#include <string>
#include <string_view>

namespace vesk {

std::string trim(std::string_view s);   // leading and trailing blanks and tabs removed
std::string rtrim(std::string_view s);  // trailing blanks removed
std::string ltrim(std::string_view s);  // leading blanks removed
// A file name or word of a text field is used up to its first blank.
std::string first_word(std::string_view s);
// Number of characters (UTF-8 code points) of s.
std::size_t char_count(std::string_view s);
// s padded on the right with `fill` up to `width` characters; longer texts unchanged.
std::string pad_right(std::string_view s, std::size_t width, char fill = ' ');
// s padded on the left with blanks up to `width` characters.
std::string pad_left(std::string_view s, std::size_t width, char fill = ' ');
// A message text of the problem blocks: padded with "@" to 38 characters.
std::string msg38(std::string_view s);
// "NONE" (after trimming, any case as written) names no file.
bool is_none(std::string_view s);
std::string to_upper(std::string_view s);
std::string to_lower(std::string_view s);

}  // namespace vesk
