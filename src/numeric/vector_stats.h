#pragma once
// Vector statistics: windowed mean/median/variance of a flux vector, summary
// of a plain array, median above a floor, and the mean absolute relative
// deviation between an observed and a model spectrum.
//
// Arrays are one-based views; element i of the formulas is a(i).
//
// Moments of the selected values f(i), N of them (N >= 2):
//   mean = sum f / N,  var = (sum d^2 - (sum d)^2 / N) / (N - 1),  d = f - mean,
//   sig = sqrt(|var|); the median is the middle value of the sorted
// selection (the mean of the two middle values for an even count).

#include "common/array1.h"

namespace vesk {

// Mean, median, variance and standard deviation of the fluxes whose
// wavelength lies in [llow_lim, lupp_lim], whose flux is strictly above
// Sgreater and whose mask value is exactly 0. The three spans must have the
// same length (else a problem is reported, iskeepon = 0, outputs 0).
// Wavelengths may come in any order. Fewer than two qualifying points give
// Sgreater in all four outputs. sort_method 1 sorts with quicksort, any other
// value with Shell sort.
void StatsVector(Span1<const double> wavelengths, Span1<const double> fluxes, Span1<const double> mask,
                 double llow_lim, double lupp_lim, double Sgreater, double& faux_ave, double& faux_med,
                 double& faux_var, double& faux_sig, int sort_method, int& iskeepon, int verbose = 0);

// Minimum, maximum, mean, standard deviation, variance and sum of the first
// n elements of array. Variance and deviation are -999 for n < 2.
void Stats_Array(Span1<const double> array, double& minarray, double& maxarray, double& avearray,
                 double& stdarray, double& vararray, double& sumarray, int n, int verbose);

// Median of the elements among the first n of somedian that lie strictly
// above Sgreater; -999 when there are none. somedian is left unchanged.
// sort_method 0 sorts with quicksort, any other value with Shell sort.
void Med1_Vector(Span1<const double> somedian, double Sgreater, double& Saux_med, int n, int sort_method,
                 int verbose = 0);

// 100 * sum_{i<=n, o>0, s>0, w>0} |(o(i) - s(i)) / o(i)| / m.
double ave_abs_dev(Span1<const double> o_fluxes, Span1<const double> synthesy, Span1<const double> o_weight, int n,
                   int m);

}  // namespace vesk
