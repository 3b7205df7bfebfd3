#pragma once
// The fit of one group of neighbouring emission lines: the pixels around the
// group, the bounds of its parameter vector (centre, amplitude and width per
// line, then a common offset and a common velocity) and three chained passes
// of the line optimiser, the last with the doublet widths tied to the
// strongest line of the group.

#include "common/array1.h"
#include "common/constants.h"
#include "lines/line_optimizer.h"
#include "lines/line_table.h"

namespace vesk {

// Bounds of a line's Gaussian sigma in a group fit: from this fraction of
// the grid step to this many Angstrom.
inline constexpr double kLineSigmaMinSteps = 0.75;
inline constexpr double kLineSigmaMax = 10.0;

// Factors of a shift by 600 km/s down and up: 1 -+ 600 / c.
inline constexpr double kShrink600 = 0.9979986154288111;
inline constexpr double kWiden600 = 1.0020013845711888;

// The objective of a group, for the vector (lambda_k, A_k, sigma_k per line,
// offset, v): on every point of positive weight
//   model(i) = offset + sum_k A_k exp(-((x(i) - l_k) / (sigma_k sqrt 2))^2),
// l_k = lambda_k (1 + v / c), a line counting only where |x(i) - l_k| <= 6
// sigma_k; elsewhere model(i) = 0; value = sum of w (y - model)^2 over the
// points of positive weight.
void gaussian(Span1<const double> vector, Span1<const double> x, Span1<const double> y, Span1<const double> w,
              Span1<double> model, int n, int npar, double& value);

// One group: its selected lines and, after the fit, its data and the model
// curve of each final member (kept for the results of its lines).
struct GroupFit {
    int ig = 0;                 // group number
    Vec1<double> partofit;      // rest wavelengths of the selected lines, row order
    Vec1<int> flag2fit;         // their marks
    int nl = 0, npar = 0;       // lines, parameters (3 nl + 2)
    int n = 0;                  // pixels fitted
    Vec1<double> x_fitted, y_fitted, w_fitted;
    Mat1<double> curves_f;      // 30 members x n pixels
    int evaluations = 0;        // objective evaluations of the three passes
    int generations[3] = {0, 0, 0};
};

// Pixels of positive weight within 600 km/s + 5 Angstrom of the group's
// first and last line.
void select_group_data(GroupFit& g, Span1<const double> grid, Span1<const double> spectrum,
                       Span1<const double> weight, int nglambda);

// Bounds of the parameters into rh (best_ind, parv_min, parv_max cleared
// first). Returns M, the largest absolute value of the selected data.
double set_group_bounds(GroupFit& g, ReadHeader& rh);

// Before the last pass: the lines marked as doublet members start from the
// width of the strongest line of the group (largest amplitude in best_ind
// among marks >= 0, the first of equal ones) and keep within 0.8 .. 1.2 of it.
void tie_doublet_widths(const GroupFit& g, ReadHeader& rh);

// False when a line of the group (mark >= -1) has no positive amplitude in
// best_ind.
bool amplitudes_positive(const GroupFit& g, const ReadHeader& rh);

// The three passes, popxbest, and the rejection of a line without positive
// amplitude (isuccess = 0).
void executionfit(GroupFit& g, ReadHeader& rh, int& isuccess);

// The whole fit of one group: data, bounds, passes. A group with fewer than
// 11 pixels, or whose data are all zero, is rejected without a fit.
void fit_group(GroupFit& g, Span1<const double> grid, Span1<const double> spectrum, Span1<const double> weight,
               int nglambda, ReadHeader& rh, int& isuccess);

}  // namespace vesk
