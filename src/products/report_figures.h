#pragma once
// The figures the text report computes for itself: pixel weights,
// signal-to-noise ratios of two windows, the effective number of points,
// the light-to-mass conversion of a solution and the sum of its stellar
// light fractions. Nothing here keeps state or touches the run state.
//
// Symbols: n grid points; N base components (stellar first, then the
// nebular continuum when isnebcon = 1, then the power law when
// isnebcpl = 1); Ns = N - isnebcon - isnebcpl stellar components; x a
// parameter vector (x(1) flux scale, x(1 + j) light fraction of component j).

#include "common/array1.h"

namespace vesk {

inline constexpr double kReportMissing = -999.0;  // a figure that cannot be formed

// o_weight(k) = 1 / errors(k) where errors(k) > 0 and masked(k) = 0, else 0.
void report_weights(Span1<const double> errors, Span1<const double> masked, int n, Span1<double> o_weight);

// Signal-to-noise figures of a window [l1, l2] over the usable pixels
// (o_weight > 0): with F and sigma_F the mean and sample deviation of the
// fluxes and E the mean of the errors (stats4sn),
//   the S/N window:           sn = F / sigma_F,  err = E / F;
//   the normalisation window: sn = 1 / sigma_F, err = E;
// each -999 when its divisor is not positive (and err also when E is not).
// A window not wholly inside the grid is measured over the whole grid at
// once; a window inside it whose two figures are not both positive is
// measured again over the whole grid.
struct WindowFigures {
    double sn = kReportMissing;
    double err = kReportMissing;
};
enum class WindowKind { SignalToNoise, Normalisation };
WindowFigures window_figures(WindowKind kind, int n, Span1<const double> lambda, Span1<const double> fluxes,
                             Span1<const double> errors, Span1<const double> o_weight, double l1, double l2);

// (points with errors > 0) - numparam + 1, at least 1.
int effective_points(Span1<const double> errors, int n, int numparam);

// Sum of |x(k)| for k = 2 .. ns + 1 (0 when ns < 1).
double sumationpop(Span1<const double> x, int ns);

// Light to mass for the vector x with extinction av, q = qlbdnorm and
// g = galsnorm: C = 10^(0.4 av q); K(j) = x(j + 1) x(1) g C for every
// component; L(j) = K(j) / fluxnorm(j) and M(j) = L(j) mst_base(j) for the
// stellar components with fluxnorm(j) > 0, else 0. flux_tot = sum K,
// mini_tot = sum L, mcor_tot = sum M. When both mass totals are positive
// the fractions are L(j) / mini_tot and M(j) / mcor_tot for j <= Ns and 0
// beyond; otherwise every element of both fraction arrays is -999.
void convert_ltom(int N, Span1<const double> x, double av, double q, double g, Span1<const double> fluxnorm,
                  int isnebcon, int isnebcpl, Span1<const double> mst_base, double& flux_tot, double& mini_tot,
                  double& mcor_tot, Span1<double> mini_frac, Span1<double> mcor_frac);

}  // namespace vesk
