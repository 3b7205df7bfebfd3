#pragma once
// Resampling of a spectrum onto another wavelength grid by interpolating its
// cumulative flux at the output bin edges.
//
// Bins: each point sits in the middle of its bin. For a grid l(1..n) with
// half-spacings h(k) = (l(k) - l(k-1)) / 2 (k >= 2) and h(1) = h(2), the
// edges are e(k) = l(k) - h(k) for k = 1..n and e(n+1) = l(n) + h(n-1); the
// widths are w(k) = e(k+1) - e(k).
// Cumulative flux at the input edges: S(1) = 0 and
//   S(k+1) = S(k) + c(k),  c(k) = w(k) f(k) (per_bins 1) or f(k) (otherwise).
// C(j) = S interpolated at the output edge E(j) (by the chosen method; 0
// outside the input edges), and the output value of bin j is
//   g(j) = (C(j+1) - C(j)) / W(j)  (per_bins 1),  C(j+1) - C(j)  (otherwise),
// so that per_bins 1 conserves the flux density and any other value the sum.
// g(j) = 0 where the output wavelength L(j) lies outside [l(1), l(n)], where
// L(j) >= trunc(min(l_f, l(k* - 1))) (l_f the last wavelength with a
// non-zero flux, k* the last k > 1 whose bin still adds to S by 2.2e-16 of
// the total), and where |S(n) - C(j)| / |S(n)| < 2.2e-16.

#include <string>

#include "common/array1.h"

namespace vesk {

// Rebins (o_lambda, o_fluxes) onto orlambda, writing orfluxes (as many values
// as orlambda). per_bins 1 conserves flux density (bin contents are divided
// by the output bin widths); any other value resamples bin sums.
// method: 0 bisection index search, 1 linear (LINEAR1_Deg), 2 SPLINE1_Deg,
// 3 Akima, 4 Lagrange of order 10, any other value as 1.
// On bad input a problem block goes to the terminal and to logfile,
// iskeepon is set to 0 and orfluxes is left untouched. verbose 1 echoes a
// header, 2 dumps a table of values.
void ReBin1_Spec(Span1<const double> o_lambda, Span1<const double> o_fluxes, Span1<const double> orlambda,
                 Span1<double> orfluxes, int per_bins, int method, const std::string& logfile, int& iskeepon,
                 int verbose = 0);

}  // namespace vesk
