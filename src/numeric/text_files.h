#pragma once
// Text and file helpers: stripping and substituting characters, existence,
// removal, byte comparison and copy of files, plot labels with powers of
// ten, and the terminal progress bar.

#include <string>
#include <string_view>

namespace vesk {

// Removes from text every character that occurs in set (blanks included
// when the set holds blanks).
void strip(std::string& text, std::string_view set);
// Replaces characters of text position by position of the two sets; the
// replacements chain (search "ab", replacement "bc": a becomes c).
void substitute(std::string& text, std::string_view search, std::string_view replacement);
// True when a file or directory of that name exists.
bool Ver_Dir_Arc(const std::string& name, int verbose = 0);
// Deletes the named file when it exists.
void Remove_File(const std::string& name, int verbose = 0);
// True when the two files hold the same bytes (files of different length differ).
bool CompareFile(const std::string& first, const std::string& second, int verbose);
// The target becomes a byte copy of the source (written under a temporary
// name and renamed, so a reader never sees half a copy).
void CopyToFiles(const std::string& source, const std::string& target, int verbose);
// Plot label of a value with the plotting library's superscript escapes
// (1234.5678, 5 digits: "1.2346x10\u3\d"). digits outside 1..24 becomes 5.
std::string Convert2P10(double value, int& digits, int verbose);
// Draws "    ****  50.00 %\r"; a step that is not positive becomes 2.
void ProgressBar(int total, int current, double& step);

}  // namespace vesk
