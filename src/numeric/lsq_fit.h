#pragma once
// Least-squares fit of a sum of components (amplitude, centre, width each)
// by the Levenberg-Marquardt solver lmder1 of MINPACK. Centres outside the
// abscissa range are put back into its middle and components without
// amplitude get a starting one; then the solver runs Numtries times in a
// row, each run starting where the previous one ended. Component g holds
// its amplitude, centre and width in pararray(3g - 2), (3g - 1), (3g).

#include <functional>

#include "common/array1.h"

namespace vesk {

// MINPACK's residual form for lmder: with iflag = 1 fill fvec(1..m) at x,
// with iflag = 2 the Jacobian fjac (column-major, leading dimension ldfjac).
// Setting iflag negative stops the solver.
using LsqResidual =
    std::function<void(int m, int n, const double* x, double* fvec, double* fjac, int ldfjac, int& iflag)>;

// converged is set to 1 when the last run ends with info = 1 (relative
// error in the sum of squares at most the tolerance), else left alone.
// Returns the last run's info (-999 when no run took place or the input was
// refused).
int FitFunction(const LsqResidual& fcn, Span1<const double> x__array, Span1<const double> ordinates, int m,
                Span1<double> pararray, int n, int Numtries, int& converged, int verbose);

}  // namespace vesk
