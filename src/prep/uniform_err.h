#pragma once
// Uniform error level of a spectrum from the scatter of its fluxes.

#include "common/array1.h"

namespace vesk {

// Mean and sample standard deviation (divisor m - 1) of the m values of x,
// as sqrt((sum d^2 - (sum d)^2 / m) / (m - 1)) with d the deviations from the
// mean. m >= 2.
void avevar(Span1<const double> x, int m, double& mean, double& sigma);

// Median of the values of x above 0 (-999 when none) and the same scatter
// as avevar about the median.
void medvar(Span1<const double> x, int m, double& median, double& sigma_med);

// The fluxes of the first n points whose wavelength lies in
// [llow_win, lupp_win] (ends included) and whose weight is above 0: their
// mean, median, standard deviation sigma and scatter about the median.
// All four are 0 when fewer than two points qualify.
void stats4sn(int n, Span1<const double> o_lambda, Span1<const double> o_fluxes, Span1<const double> o_weight,
              double llow_win, double lupp_win, double& mean, double& median, double& sigma, double& sigma_med);

// Noise level sigma of the usable fluxes (weight above 0) in the window
// [llow_win, lupp_win]. When sigma is not above 0 the window is widened to
// the whole spectrum (written into llow_win and lupp_win) and measured
// again. On success every o_errors(i) = sigma and sn = mean / sigma; when
// sigma is still not above 0, sn and every o_errors(i) are 0 and iskeepon
// is 0 (nothing printed but the report). verbose 1 prints the report.
void Uniform_Err(Span1<const double> o_lambda, Span1<const double> o_fluxes, Span1<const double> o_weight,
                 Span1<double> o_errors, double& llow_win, double& lupp_win, double& sn, int n, int& iskeepon,
                 int verbose);

}  // namespace vesk
