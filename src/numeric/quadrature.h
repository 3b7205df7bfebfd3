#pragma once
// Gauss-Legendre quadrature: nodes and weights on an interval, and the
// weighted sum of a function at given nodes.
//
// The nodes on [-1, 1] are the roots z of the Legendre polynomial P_n, found
// by Newton's method from z0 = cos(pi (i - 1/4) / (n + 1/2)) with
// P_j(z) = ((2j - 1) z P_{j-1} - (j - 1) P_{j-2}) / j and
// P_n'(z) = n (z P_n - P_{n-1}) / (z^2 - 1); on [x1, x2] they are
// xm -/+ xl z with xm = (x1 + x2) / 2, xl = (x2 - x1) / 2, both weighted
// 2 xl / ((1 - z^2) P_n'(z)^2).

#include <functional>

#include "common/array1.h"

namespace vesk {

// Nodes and weights of n-point Gauss-Legendre quadrature on [x1, x2] into
// elements 1 .. n of the arrays. Nothing is written for n < 1 or when an
// array holds fewer than n elements.
void gausslegcoe(Span1<double> nodes, Span1<double> weights, double x1, double x2, int n);

// result = sum over k = 1 .. n of func(x(k)) w(k), in this order.
void QuadratureG(const std::function<double(double&)>& func, Span1<const double> x, Span1<const double> w, int n,
                 double& result, int verbose = 0);

}  // namespace vesk
