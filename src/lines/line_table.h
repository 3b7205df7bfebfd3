#pragma once
// The table of the 51 emission lines the line fit knows: name, rest
// wavelength, fitting group and mark of each row. Row numbers index every
// per-line array of the line fit (paramfit, paramerr, physical, em_lines).

#include <string>

#include "common/array1.h"
#include "common/state/state_lines.h"

namespace vesk {

inline constexpr int kLastLineGroup = 29;   // groups 0 .. 29 are fitted
inline constexpr int kUnfittedGroup = 100;  // a row no group takes

// Marks: members of the two tied doublets, hydrogen recombination lines.
inline constexpr int kMarkDoublet = 1;
inline constexpr int kMarkHydrogen = -1;

// Rows the checks and diagnostics name.
namespace row {
inline constexpr int H12 = 4, H11 = 5, H10 = 6, H9 = 7, H8HeI = 9, Hepsilon = 11;
inline constexpr int SII4069 = 13, SII4076 = 14, Hdelta = 15, Hgamma = 16, OIII4363 = 17;
inline constexpr int Hbeta = 24, OIII4959 = 26, OIII5007 = 28, NII5755 = 34;
inline constexpr int NII6548 = 40, Halpha = 41, NII6584 = 42, SII6716 = 44, SII6731 = 45;
}  // namespace row

struct LineTable {
    Vec1<std::string> names;    // plain names, no wavelength
    Vec1<double> paramlbd;      // rest wavelengths, Angstrom
    Vec1<int> hierarchy;        // fitting group; 100: never fitted
    Vec1<int> par_flag;         // 1 doublet member, -1 hydrogen line, 0 otherwise
    Vec1<double> tie_weight;    // 1 for [NII] 6548, 3 for [NII] 6583.5, else 0
    Vec1<int> indexado;         // 1 .. 51
};

LineTable build_line_table();

}  // namespace vesk
