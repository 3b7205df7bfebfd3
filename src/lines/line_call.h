#pragma once
// The state of one call of the line fit, shared by its driver, its checks,
// its diagnostics and its listings: the line table, views of the caller's
// result arrays and the working values that live for the call.

#include <string>

#include "common/array1.h"
#include "lines/line_table.h"

namespace vesk {

// The six class probabilities, percentages (0 when not computed).
struct ClassProbabilities {
    double psf = 0.0, sf = 0.0, com = 0.0, kew = 0.0, lin = 0.0, sey = 0.0;
};

// The diagnostic ratios, one value per result block; -999 when not formed.
struct RatioViews {
    Span1<double> n2halpha, log_n2ha, e___n2ha, elogn2ha;
    Span1<double> o3_hbeta, log_o3hb, e___o3hb, elogo3hb;
};

struct LineFitCall {
    LineTable table;
    Span1<double> paramfit, paramerr;   // 1071 each
    Span1<int> physical;                // 51
    RatioViews ratios;
    ClassProbabilities prob;            // copied to the caller at the end
    int isuccess = 1;
    int flag_bpt = -999;
    bool verbose = false;

    // Tolerances of the comparisons, as the last check set them.
    double siglow = 0.0, sigupp = 0.0, vellow = 0.0, velupp = 0.0;
    int fwhmdone = 0;
    int group0ok = 0, group1ok = 0;
    // The [OIII] 4363 check of the loop ran in this call.
    bool o4363_checked = false;

    // Value m (1 .. 7) of block b (1 .. 3) of row k.
    double& fit(int k, int b, int m) const { return paramfit(21 * (k - 1) + 7 * (b - 1) + m); }
    double& err(int k, int b, int m) const { return paramerr(21 * (k - 1) + 7 * (b - 1) + m); }
};

}  // namespace vesk
