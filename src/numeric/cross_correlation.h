#pragma once
// Residual screen, the first stage of a cross-correlation: the strong narrow
// features of a spectrum (points farther than six robust sigmas from a copy
// smoothed with 200 km/s, with ten neighbours on each side) are kept, the
// rest of the residual is set to zero, and so are the features within 20 Å
// of the ends of the range with positive flux. One line per point is printed.

#include <span>
#include <string>

namespace vesk {

// The robust scale of the residual: the biweight scale around the median,
// the plain standard deviation when the median absolute deviation is 0 or
// the biweight window holds too few points.
double sigmarobust(std::span<const double> r);

// screened (n values, when given) receives the screened residual. The three
// results are set to -999; redshift and arq_outs are not read.
void CrossCorrelation(std::span<const double> o_lambda, std::span<const double> o_fluxes,
                      const std::string& redshift, double& xc_value1, double& xc_value2, int n, int& xc_count,
                      const std::string& arq_outs, int iskeepon, int verbose, std::span<double> screened = {});

}  // namespace vesk
