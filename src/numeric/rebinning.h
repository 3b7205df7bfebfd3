#pragma once
// Resampling of a spectrum onto another wavelength grid by interpolating its
// cumulative flux at the output bin edges.

#include <span>
#include <string>

namespace vesk {

// Rebins (o_lambda, o_fluxes) onto orlambda, writing orfluxes (as many values
// as orlambda). per_bins 1 conserves flux density (bin contents are divided
// by the output bin widths); any other value resamples bin sums.
// method: 0 bisection index search, 1 linear (LINEAR1_Deg), 2 SPLINE1_Deg,
// 3 Akima, 4 Lagrange of order 10, any other value as 1.
// On bad input a problem block goes to the terminal and to logfile,
// iskeepon is set to 0 and orfluxes is left untouched. verbose 1 echoes a
// header, 2 dumps a table of values.
void ReBin1_Spec(std::span<const double> o_lambda, std::span<const double> o_fluxes,
                 std::span<const double> orlambda, std::span<double> orfluxes, int per_bins, int method,
                 const std::string& logfile, int& iskeepon, int verbose = 0);

}  // namespace vesk
