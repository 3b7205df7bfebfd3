#pragma once
// The published results of a fitted line: three estimates (the best member,
// the mean and the median of the optimiser's final population) of centre,
// amplitude, width, velocity, offset, flux and equivalent width, each with
// an error. Layout of one line's 21 values: block b (1 best, 2 mean,
// 3 median) holds them at 7 (b - 1) + 1 .. 7 (b - 1) + 7.

#include "common/array1.h"
#include "lines/group_fit.h"
#include "lines/line_optimizer.h"

namespace vesk {

// Offsets within a block.
namespace off {
inline constexpr int lambda = 1, amp = 2, sigma = 3, vel = 4, shift = 5, flux = 6, ew = 7;
}
// Position of block b, offset m, of row k in paramfit and paramerr.
inline int line_pos(int k, int b, int m) { return 21 * (k - 1) + 7 * (b - 1) + m; }

// The spectrum a line fit works on: the grid, the line spectrum, the
// weights (inverse variances) and the continuum under the lines.
struct LineSpectrum {
    Span1<const double> grid, flux, weight, continuum;
    int n = 0;
};

// Median of the values above the threshold (-999 when there is none):
// sort_choice 1 sorts with the Shell sort, 0 with the quicksort.
double medianarray(Span1<const double> values, double threshold, int sort_choice);

// The terms of a flux error. Not measured: -999 (counts 0).
struct FluxErrorTerms {
    int n_line = 0, n_blue = 0, n_red = 0;  // positive-weight points in the windows
    double S = -999.0;          // data error in the line window
    double noise = -999.0;      // mean rms of the two side windows
    double sigma_model = -999.0;  // scatter of the members' curves about the data
    double T = -999.0;          // data error over the line's width
    double sigma_pop = -999.0, sigma_prop = -999.0, sigma_rel = -999.0;
    double sigma_flux = -999.0, sigma_ew = -999.0;
};

// One block of one line (values lambda, A, sigma, velocity, offset, flux,
// equivalent width as in the block; ew -999 when not measured, C the
// continuum at lambda) against the final population: the terms of its
// flux error and the errors of flux and equivalent width. Over the grid
// points of positive weight in the line window [lambda -+ 3 sigma] (n_line)
// and the side windows out to 6 sigma (n_blue, n_red):
//   S = sqrt(sum 1/w), noise = (rms_blue + rms_red) / 2,
//   sigma_model^2 = sum over members and fitted points in the line window of
//                   (curve - y)^2 / (30 (n_line - 1)),
//   T = S sqrt(n_line + EW / w_inst), w_inst = resolved / 2.35482 (FWHM
//       given) or lambda / resolved,
//   sigma_pop^2 = sum (c A_m s_m - F)^2 / 29,
//   sigma_prop = c sqrt(s^2 var_A + A^2 var_s + 2 |A| |s| |cov|),
//   sigma_rel = |F| sqrt(var_A / A^2 + var_s / s^2),
//   sigma_F = sqrt(noise^2 + T^2 + max(pop, prop, rel)^2 + sigma_model^2),
//   sigma_EW = EW sqrt((sigma_F / F)^2 + (S / (C n_line))^2),
// with c = sqrt(2 pi); an empty window leaves both errors -999, a fit term
// that is not finite loses, and an error that is not finite is -999.
FluxErrorTerms flux_error_terms(const double block[7], double C, int jA, int jsig, const Mat1<double>& popxbest,
                                const GroupFit& g, const LineSpectrum& s, double resolved, int rsorfwhm);

// The equivalent width of a line of centre lambda, width sigma and flux F
// (-999 when not measured); C receives the continuum at lambda (-999 when
// not taken). A failure of the interpolation clears iskeepon.
double equivalent_width(const LineSpectrum& s, double lambda, double sigma, double F, double& C, int& iskeepon);

// Stores the 21 values and errors of the j-th line of the fitted group into
// fit and err (21 elements each: one row of paramfit and paramerr).
void calculastats(const ReadHeader& rh, const GroupFit& g, int j, const LineSpectrum& s, double resolved,
                  int rsorfwhm, int& iskeepon, Span1<double> fit, Span1<double> err);

}  // namespace vesk
