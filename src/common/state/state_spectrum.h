#pragma once
// The observed spectrum on its own grid and its per-spectrum switches.
#include <string>

#include "common/array1.h"

namespace vesk {

struct StateSpectrum {
    // The observed spectrum as the readers deliver it (capacity kMaxObserved
    // while reading; a point exists where its wavelength is positive).
    Vec1<double> g_lambda, g_fluxes, g_errors, g_masked;
    int n_lambda = 0;
};

}  // namespace vesk
