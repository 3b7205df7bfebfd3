#pragma once
// Values of the result page: the colour map of the metallicities and the
// nebular share of the fit that the page measures. The page writes nothing
// else of the run state (it draws from copies).
#include "common/array1.h"

namespace vesk {

struct StatePage {
    // Colour index of each metallicity (entries 1 .. num_mets: the ramp),
    // then of the first six metallicity blocks of the population panels
    // (num_mets + 1 .. num_mets + 6: 110 .. 115); cleared and set by each page.
    Vec1<int> metallicity_colours = Vec1<int>(500, 0);
    // The nebular continuum and the best fit integrated over their common
    // positive range (rule integration_rule of IntegralALL), and their
    // quotient; nebular_share is -999 when it cannot be formed.
    double nebular_integral = 0.0, fit_integral = 0.0, nebular_share = -999.0;
    int integration_rule = 3;
};

}  // namespace vesk
