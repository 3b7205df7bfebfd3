#pragma once
// Flux of a tabulated spectrum at one wavelength.

#include "common/array1.h"

namespace vesk {

// result = the flux at lambda by linear interpolation over the first n
// points. The wavelengths must increase strictly and hold lambda (end points
// included); otherwise a problem is printed, result is -999 and iskeepon 0.
// iskeepon is never set to 1.
void StatsReNorm(Span1<const double> s_lambda, Span1<const double> fluxes, double lambda, double& result, int n,
                 int& iskeepon, int verbose = 0);

}  // namespace vesk
