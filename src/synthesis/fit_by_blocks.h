#pragma once
// A piecewise single-component model of an observed spectrum: the range is
// cut into blocks of about a thousand usable points (flux > 0 and error > 0),
// and in each block every base column j < num_base, with the last column
// added to it in proportion to j's ionising photons,
//   u_k = b(k, j) + b(k, num_base) fluxnorm(num_base) qhc_base(j) / fluxnorm(j),
// is fitted alone with its own extinction and scale (synthesis/fit_component.h,
// weights w = 1/error, so each squared residual counts 1/error^2); the block
// keeps the component of the smallest chi-square (the earlier one on a tie).
// The assembled model, 0 outside every block, is broadened by a Gaussian of
// 400 km/s (LOSVDSmooth, no shift, 201 kernel points) into `model`.

#include <utility>
#include <vector>

#include "common/array1.h"

namespace vesk {

// The blocks [start, end] that are fitted: with U usable points there are
// U/1000 + 1 of them; each scan starts at the previous block's end (so
// neighbours share their boundary point), takes the first usable point it
// meets as the start and ends at the 1000th usable point after it (or the
// last one it meets); the first block starts at point 1 and the last ends
// at point n. A block whose start is not before its end is left out.
std::vector<std::pair<int, int>> FitBlocks(Span1<const double> o_fluxes, Span1<const double> o_errors, int n);

// A column j with fluxnorm(j) <= 0 is not fitted (its light cannot be
// scaled); fewer than two columns leave the model 0. The extinction of each
// fit lies in [gext_low, gext_upp]. iskeepon is handed to the broadening
// (not 1: the model is 0). verbose 1 prints "[FitByBlocks]", one line per
// fitted component and the tag again. Arrays shorter than the counts: a
// problem block, iskeepon 0, model untouched.
void FitByBlocks(Span1<const double> o_lambda, const Mat1<double>& b_fluxes, Span1<const double> o_fluxes,
                 Span1<const double> o_errors, Span1<const double> red_term, Span1<double> model,
                 Span1<const double> fluxnorm, Span1<const double> qhc_base, double gext_low, double gext_upp, int n,
                 int num_base, int& iskeepon, int verbose = 0);

}  // namespace vesk
