#pragma once
// The plot font file: the program carries the Hershey stroke font and writes
// it as a stroke-font description ("grfont.txt"), which PGPLOT_PACK packs into
// the binary font file that the plotting library reads ("grfont.dat").

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

// Writes the stroke-font description under `filename` (trailing blanks are
// not part of the name): records of up to seven groups "(2X,2I4)", for each
// character in ascending order of number a header record (number, count of
// values, five frame values) and its coordinate records, seven pairs to a
// record. Written only when the file is missing or holds anything else (an
// existing file is then replaced whole, in one step). Returns 0, or the
// system's error number when the file could not be written; the caller
// says so.
int Create_FONT(const std::string& filename);

// The description Create_FONT writes, as one text.
std::string font_description();

// The binary font file packed from a description (`name` names it in the
// messages), as PGPLOT_PACK writes it; empty when the cell store runs full
// (said on the terminal). The echo (verbose == 1) is PGPLOT_PACK's. A
// malformed description ends the run with an error status.
std::string pack_font(std::string_view description, const std::string& name, int verbose);

// Packs the description `filename` into the binary font file `out_name`,
// which must not exist yet: one unformatted record (66020 bytes) with the
// index range 1..3000, the cells used, the 3000 index entries and the 27000
// 16-bit cells. Characters numbered 1000-1999, below 1 or above 2999 are read
// and dropped. The echo (verbose == 1) shows the characters defined and the
// cells used. A full cell store is reported and no file is written; a
// malformed description or an unwritable file ends the run with an error
// status, leaving no binary file behind.
void PGPLOT_PACK(const std::string& filename, const std::string& out_name, int verbose);

// The records of the description, in order, without line ends.
const std::vector<std::string>& font_records();

// Size of the cell store and of the character index of the binary file.
inline constexpr int kFontCells = 27000;
inline constexpr int kFontIndex = 3000;
inline constexpr int kFontMaxValues = 400;

}  // namespace vesk
