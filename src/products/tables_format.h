#pragma once
// The two run-wide tables as text: the statistics table (one row of 121
// figures per spectrum) and the emission-line table (the flux and
// equivalent width of each of the 51 fitted lines per spectrum), their
// headers and their rows, exactly as they stand in the files.
//
// Every line ends with a line feed. Numbers go through the format kernel:
// rows in fields of 15 in the exponent form 0.12345E+04 (a three-digit
// exponent drops the letter: 0.12345+101), the statistics figures and the
// two real header values rounded to single precision first, the fitted line
// values of columns 85 to 96 and the whole emission-line row from double
// precision. A value that is not finite, or that has no single-precision
// form, is written as -999, as is the largest error of columns 87, 90, 93
// and 96 when none of its three block errors is finite.
//
// The identity of a pair is its header lines 2 to 4 and 9 to 12 (list,
// spectra and output directories, base names of the base list, the
// configuration and the mask, extinction law): a run appends to a pair only
// when they hold its own values.

#include <string>
#include <string_view>
#include <vector>

#include "common/run_state.h"

namespace vesk {

inline constexpr int kStatsHeaderLines = 23;  // header of the statistics table
inline constexpr int kLinesHeaderLines = 78;  // header of the emission-line table
inline constexpr int kIdentityLines = 12;     // lines a pair's identity needs
inline constexpr int kStatsColumns = 121;     // figures of a statistics row

// The eight-character names of the statistics columns, in column order.
const std::vector<std::string>& stats_column_names();

// The 23 and 78 header lines of the two tables.
std::string stats_table_header(const modvariabletype& s);
std::string lines_table_header(const modvariabletype& s);

// The spectrum's row of each table (1865 and 1580 characters and the line
// feed). The statistics row reads the Hα and Hβ rows of the line table
// (41 and 24).
std::string stats_table_row(const modvariabletype& s);
std::string lines_table_row(const modvariabletype& s);
// The name both rows of the spectrum start with: their first field (the
// output base name, cut to 50 characters), without its blanks.
std::string table_row_key(const modvariabletype& s);

// One identity line: its number in the header, its 12-character label and
// the run's value as the header writes it.
struct IdentityField {
    int line;
    std::string label;
    std::string value;
};
std::vector<IdentityField> table_identity(const modvariabletype& s);

// The value of a header line as "(a12,a)" reads it: what follows the label,
// without its surrounding blanks.
std::string header_value(std::string_view line);

}  // namespace vesk
