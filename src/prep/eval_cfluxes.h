#pragma once
// Continuum flux at a central wavelength from two side windows.

#include "common/array1.h"

namespace vesk {

// Each window [bilambda, bflambda] (blue) and [rilambda, rflambda] (red) is
// summarised by the median of its usable fluxes: wavelength inside the window
// (ends included), mask value exactly 0, flux strictly above Sgreater; a
// window with fewer than two usable points stands at Sgreater. The result is
// the straight line through the blue level at the blue centre and the red
// level at the red centre, evaluated at lambda_c; windows with the same
// centre give the blue level. Only the first n points are used and the
// inputs are left unchanged; sort_method is handed to StatsVector (1
// quicksort, other Shell sort) and does not change the result.
//
// When the window statistics fail (arrays of fewer than two points, two
// equal wavelengths at or above the lower limit) their problem lines are
// printed, the result is -999 and iskeepon is set to 0; on success iskeepon
// is left as it was. verbose 1 prints the report after a success.
double EvalCFluxes(Span1<const double> o_lambda, Span1<const double> o_fluxes, Span1<const double> o_masked,
                   double lambda_c, double bilambda, double bflambda, double rilambda, double rflambda,
                   double Sgreater, int n, int sort_method, int& iskeepon, int verbose = 0);

}  // namespace vesk
