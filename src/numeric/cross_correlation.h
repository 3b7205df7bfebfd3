#pragma once
// Residual screen, the first stage of a cross-correlation: the strong narrow
// features of a spectrum (points farther than six robust sigmas from a copy
// smoothed with 200 km/s, with ten neighbours on each side) are kept, the
// rest of the residual is set to zero, and so are the features within 20 Å
// of the ends of the range with positive flux. One line per point is printed.

#include <string>

#include "common/array1.h"

namespace vesk {

// The robust scale of the residual: the biweight scale around the median,
//   s = sqrt(n' sum (r - M)^2 (1 - u^2)^4 / (D (D - 1))),
//   D = sum (1 - u^2)(1 - 5 u^2),  u = (r - M) / (6 MAD / 0.6745),
// both sums over |u| <= 1 (n' of them), M the median; the plain standard
// deviation when the median absolute deviation MAD is 0 or the biweight
// window holds too few points.
double sigmarobust(Span1<const double> r);

// screened (n values, when given) receives the screened residual. The three
// results are set to -999; redshift and arq_outs are not read.
void CrossCorrelation(Span1<const double> o_lambda, Span1<const double> o_fluxes, const std::string& redshift,
                      double& xc_value1, double& xc_value2, int n, int& xc_count, const std::string& arq_outs,
                      int iskeepon, int verbose, Span1<double> screened = {});

}  // namespace vesk
