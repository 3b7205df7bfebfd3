#pragma once
// Vector statistics: windowed mean/median/variance of a flux vector, summary
// of a plain array, median above a floor, and the mean absolute relative
// deviation between an observed and a model spectrum.
//
// Arrays are passed as spans; element i of the formulas is span[i-1].

#include <span>

namespace vesk {

// Mean, median, variance and standard deviation of the fluxes whose
// wavelength lies in [llow_lim, lupp_lim], whose flux is strictly above
// Sgreater and whose mask value is exactly 0. The three spans must have the
// same length (else a problem is reported, iskeepon = 0, outputs 0).
// Wavelengths may come in any order. Fewer than two qualifying points give
// Sgreater in all four outputs. sort_method 1 sorts with quicksort, any other
// value with Shell sort.
void StatsVector(std::span<const double> wavelengths, std::span<const double> fluxes, std::span<const double> mask,
                 double llow_lim, double lupp_lim, double Sgreater, double& faux_ave, double& faux_med,
                 double& faux_var, double& faux_sig, int sort_method, int& iskeepon, int verbose = 0);

// Minimum, maximum, mean, standard deviation, variance and sum of the first
// n elements of array. Variance and deviation are -999 for n < 2.
void Stats_Array(std::span<const double> array, double& minarray, double& maxarray, double& avearray,
                 double& stdarray, double& vararray, double& sumarray, int n, int verbose);

// Median of the elements among the first n of somedian that lie strictly
// above Sgreater; -999 when there are none. somedian is left unchanged.
// sort_method 0 sorts with quicksort, any other value with Shell sort.
void Med1_Vector(std::span<const double> somedian, double Sgreater, double& Saux_med, int n, int sort_method,
                 int verbose = 0);

// 100 * sum_{i<=n, o>0, s>0, w>0} |(o(i) - s(i)) / o(i)| / m.
double ave_abs_dev(std::span<const double> o_fluxes, std::span<const double> synthesy,
                   std::span<const double> o_weight, int n, int m);

}  // namespace vesk
