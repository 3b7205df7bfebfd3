#pragma once
// The run-wide tables and the text report: the stamp of the table block, the
// report's name and power-law exponent, and the fit results only these
// writers read so far.
#include <string>

#include "common/array1.h"

namespace vesk {

struct StateProductsTables {
    std::string original;    // date stamp taken when the table block of a spectrum starts
    std::string file_out;    // name of the product being written (the text report)
    double alpha_pl = -9.0;  // exponent of the power law of the best solution; -9 without it

    // Single-component fits, one slot per base element: flux scale,
    // chi-square, mean absolute deviation (percent) and A_V of the fit of
    // the spectrum with that element alone. Held here until the fit
    // driver's group declares them.
    Vec1<double> basepopx = Vec1<double>(2000, 0.0);
    Vec1<double> basechi2 = Vec1<double>(2000, 0.0);
    Vec1<double> baseadev = Vec1<double>(2000, 0.0);
    Vec1<double> basegext = Vec1<double>(2000, 0.0);

    // Number of ages of the base library for each metallicity (1..num_mets),
    // until the base reader's group declares it.
    Vec1<int> numbages = Vec1<int>(2000, 0);
};

}  // namespace vesk
