#pragma once
// Texts that the headers of the FITS images, the run-wide tables and the
// text report share: the base name of a file name, and a text in a field of
// fixed width.

#include <string>
#include <string_view>

namespace vesk {

// The part of a file name after its last "/", the name taken up to its
// first blank. Positions L .. 2 are searched from the right (L the length),
// so a name of one character, or whose only "/" is its first character
// ("/list.txt"), stays whole, and a name ending in "/" gives an empty text.
std::string base_name(std::string_view name);

// A text in a field of w characters as a blank-padded text stands there:
// cut to its first w characters, or padded with blanks on the right.
std::string text_field(std::string_view s, int w);

}  // namespace vesk
