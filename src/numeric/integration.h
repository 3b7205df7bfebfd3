#pragma once
// Integral of a tabulated function y(x), x(1..N) strictly increasing,
// between two limits lo and up by one of seven rules.
//
// Rule codes: 0 R (left rectangles), 1 L (right rectangles), 2 T
// (trapezoids), 3 S (pixel sum), 4 M (midpoint), 5 I (Simpson), 6 G
// (Gauss-Legendre); any other code is S. With d(i) = x(i+1) - x(i), the
// points inside [lo, up] contribute
//   R  sum w(i) y(i),                 w(i) = d(i)
//   L  sum w(j) y(j),                 w(j) = x(j) - x(j-1)
//   T  sum w(i) (y(i) + y(i+1)) / 2,  w(i) = d(i)
//   S  sum w(i) y(i),                 w(i) = d(i) (the last point: the interval before it)
//   M  sum d(i) Lin(x(i) + d(i) / 2)                 over intervals inside the limits
//   I  sum d(i) / 6 (y(i) + 4 Lin(x(i) + d(i) / 2) + y(i+1))   likewise
//   G  sum w(k) Lin(z(k)),  z, w the min(N, 200)-point Gauss-Legendre nodes
//      and weights on [lo, up]
// where Lin is the table interpolated linearly (0 outside it). The interval
// that crosses the upper limit gets no weight in R, T and S. A limit that
// falls between points xF (first above lo) or xB (last below up) and the
// limit adds an end piece of the same rule over [lo, xF] or [xB, up], its
// missing ordinates taken from Lin; in S the point xB covers [xB, up] and
// no more, so that stretch is counted once.
//
// Limits outside the table (or a table of fewer than two points) and
// abscissas not strictly increasing give -999 with a problem message and
// iskeepon = 0; a limit beyond the table end is warned about and the
// integral covers the tabulated part only. verbose 1 echoes the rule, the
// counts of points on and beyond the limits, the end pieces and the result.

#include "common/array1.h"

namespace vesk {

double IntegralALL(Span1<const double> sxvalues, Span1<const double> syvalues, double lambda_i, double lambda_f,
                   int N_lambda, int& iskeepon, int rule, int verbose = 0);

}  // namespace vesk
