#pragma once
// Results of the emission-line fit, read by the masking, the fit driver, the
// statistics, the products and the result page.
#include <string>

#include "common/array1.h"

namespace vesk {

inline constexpr int kLineRows = 51;   // rows of the line table
inline constexpr int kLineValues = 21; // values per line: three blocks of seven

struct StateLines {
    // 21 values per line in table-row order: three blocks (best member, mean,
    // median of the final population) of centre, amplitude, sigma, velocity,
    // offset, flux, equivalent width; -999 marks a value not measured.
    Vec1<double> paramfit = Vec1<double>(kLineRows * kLineValues, -999.0);
    Vec1<double> paramerr = Vec1<double>(kLineRows * kLineValues, -999.0);
    Vec1<double> parampre = Vec1<double>(kLineRows * kLineValues, 0.0);  // never filled
    // Per-line flags: 1 usable, 0 rejected, -999 not fitted in this call.
    Vec1<int> physical = Vec1<int>(kLineRows, -999);
    Vec1<std::string> em_lines = Vec1<std::string>(kLineRows);
    int flag_bpt = -999;  // diagnostic class of the spectrum

    // Diagnostic ratios, one value per result block, not corrected for
    // extinction: [NII] 6584/Halpha and [OIII] 5007/Hbeta, their log10 and
    // the errors of both; -999 when not formed.
    Vec1<double> n2halpha = Vec1<double>(3, -999.0), log_n2ha = Vec1<double>(3, -999.0),
                 e___n2ha = Vec1<double>(3, -999.0), elogn2ha = Vec1<double>(3, -999.0);
    Vec1<double> o3_hbeta = Vec1<double>(3, -999.0), log_o3hb = Vec1<double>(3, -999.0),
                 e___o3hb = Vec1<double>(3, -999.0), elogo3hb = Vec1<double>(3, -999.0);
    // Class probabilities of the diagnostic diagram, percent (0: not computed):
    // pure star-forming, star-forming, composite, above the maximum-starburst
    // line, and its LINER and Seyfert parts.
    double prob_psf = 0.0, prob__sf = 0.0, prob_com = 0.0, prob_kew = 0.0, prob_lin = 0.0, prob_sey = 0.0;

    // Switches and success flag of a line-fit call (both callers set
    // type_fit 1, isuccess 1 and underlin 0 before calling).
    int isuccess = 1;   // success flag of the last group of the last call
    int type_fit = 1;   // line-fit mode; changes nothing
    int icorrect = 0;   // accepted; changes nothing
    int underlin = 0;   // 0: the hydrogen lines are fitted without their mark
};

}  // namespace vesk
