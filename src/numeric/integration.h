#pragma once
// Integral of a tabulated function between two limits by one of seven rules.

#include <span>

namespace vesk {

// Rule codes: 0 R (left rectangles), 1 L (right rectangles), 2 T
// (trapezoids), 3 S (pixel sum: each point weighted by the width of the
// interval that starts at it), 4 M (midpoint), 5 I (Simpson), 6 G
// (Gauss-Legendre with min(N_lambda, 200) points); any other code is S.
// Limits that fall between tabulated points get end pieces built from the
// table interpolated linearly. Limits outside the table (or a table of fewer
// than two points) and abscissas not strictly increasing give -999 with a
// problem message and iskeepon = 0; a limit beyond the table end is warned
// about and the integral covers the tabulated part only.
double IntegralALL(std::span<const double> sxvalues, std::span<const double> syvalues, double lambda_i,
                   double lambda_f, int N_lambda, int& iskeepon, int rule, int verbose = 0);

}  // namespace vesk
