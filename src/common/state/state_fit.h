#pragma once
// Fit results shared between the fit, the line fit, the statistics and the products.
#include <string>

#include "common/array1.h"
#include "common/limits.h"

namespace vesk {

struct StateFit {
    // Best parameter vector of the fit, in the layout of the whole base library
    // (scale, one weight per base element, power-law index when it is on,
    // extinctions, kinematics, filling factor).
    Vec1<double> exploded = Vec1<double>(kMaxBase, 0.0);
    // Flux of each base element at the normalisation wavelength; the base
    // spectra are held divided by it.
    Vec1<double> fluxnorm = Vec1<double>(kMaxBase, 0.0);
    int numparam = 0;       // length of the fit's parameter vector (rows of popx_now hold it)
    int nleffect = 1;       // degrees of freedom of the fit (usable points less free parameters)
    double gextinct = 0.0;  // stellar A_V of the best solution, mag
    // Fits of the spectrum with one base element alone, one slot per base
    // element: flux scale, chi-square, mean absolute deviation (percent), A_V.
    Vec1<double> basepopx = Vec1<double>(kMaxBase, 0.0);
    Vec1<double> basechi2 = Vec1<double>(kMaxBase, 0.0);
    Vec1<double> baseadev = Vec1<double>(kMaxBase, 0.0);
    Vec1<double> basegext = Vec1<double>(kMaxBase, 0.0);
};

}  // namespace vesk
