#pragma once
// Gaussian smoothing of a star-formation history onto a regular log-age grid.

#include "common/array1.h"

namespace vesk {

// history(j), j = 1..n_a, belongs to log age logages(j). Each value is
// spread over grid(1..n_z) by a Gaussian of full width at half maximum
// fwhm(k) (dex) with unit total weight (a value whose weights sum below
// 1e-20 adds nothing); the result is then scaled so that its peak is half
// the largest history value (all 0 when its peak is below 1e-20). smoothed
// is cleared over its whole length first; only smoothed(1..n_z) is filled.
void smooth_sfhs(Span1<const double> history, Span1<const double> logages, Span1<double> smoothed,
                 Span1<const double> grid, Span1<const double> fwhm, int n_a, int n_z);

}  // namespace vesk
