#pragma once
// Value of a tabulated function at one abscissa: linear interpolation with a
// remembered interval (LINEAR1_Deg), linear interpolation by a downward
// search (SPLINE1_Deg), Akima's local cubic (AkimaInterp) and a Lagrange
// polynomial over a window of table points (LagrangeInt).
//
// Abscissae outside the table give 0.0 (SPLINE1_Deg extrapolates below its
// first point). Problem lines are printed only when the echo flag is 1.
// Tables are one-based views (element i is table(i)), except SPLINE1_Deg's,
// whose formula counts from 0; the count arguments are clamped to the points
// the views hold, and a table shorter than a routine's minimum gives 0.0.
//
// Linear interpolation between table points k and k + 1:
//   y(x) = (1 - f) y(k) + f y(k + 1),  f = (x - x(k)) / (x(k+1) - x(k)).
// Akima: on [x(L), x(L+1)] the cubic with end slopes d(L), d(L+1), where
//   d(i) = (|m(i+1) - m(i)| m(i-1) + |m(i-1) - m(i-2)| m(i))
//          / (|m(i+1) - m(i)| + |m(i-1) - m(i-2)|)
// (the mean of m(i-1) and m(i) when both weights vanish), m(k) the slope of
// interval k, extended by two intervals at each end: m(0) = 2 m(1) - m(2),
// m(-1) = 2 m(0) - m(1), and alike beyond n - 1.
// Lagrange: y(x) = sum_i y(i) prod_{k != i} (x - x(k)) / (x(i) - x(k)) over
// Np_order consecutive points around x.

#include <span>

#include "common/array1.h"

namespace vesk {

// Linear interpolation over the first n points. The search starts from the
// interval of the last successful call (one index for the whole program);
// ilastval < 1 restarts it at the table head. On return ilastval holds the
// kept index as it stood at entry.
void LINEAR1_Deg(double nx_value, double& ny_value, Span1<const double> xold_vec, Span1<const double> yold_vec,
                 int n, int& ilastval, int verbose = 0);

// The kept interval index of LINEAR1_Deg (for tests and diagnostics).
int linear1_kept_index();

// Linear interpolation over t(0..n), y(0..n) (n + 1 points; t[0] is t(0)).
// Above t(n) the result is 0.0; below t(0) it is extrapolated.
double SPLINE1_Deg(int n, std::span<const double> t, std::span<const double> y, double x, int verbose = 0);

// Akima interpolation over the first n (>= 3) points. status 1 when
// interpolated; 0 (and New_yval 0.0) for an abscissa of exactly 0.0, below
// the first or at or above the last table abscissa.
void AkimaInterp(int n, double New_xval, double& New_yval, Span1<const double> oxvector,
                 Span1<const double> oyvector, int& status, int verbose = 0);

// Lagrange polynomial through Np_order points around x (Np_order above 50 is
// set to 50 in the caller's variable). 0.0 when x is at or outside the
// table ends, or when the table holds fewer than Np_order points.
double LagrangeInt(double x, Span1<const double> xv, Span1<const double> yv, int n, int& Np_order,
                   int verbose = 0);

}  // namespace vesk
