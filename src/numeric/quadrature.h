#pragma once
// Gauss-Legendre quadrature: nodes and weights on an interval, and the
// weighted sum of a function at given nodes.

#include <functional>
#include <span>

namespace vesk {

// Nodes and weights of n-point Gauss-Legendre quadrature on [x1, x2] into
// elements 1 .. n of the arrays (nodes[0] .. nodes[n-1]). Nothing is written
// for n < 1 or when an array holds fewer than n elements.
void gausslegcoe(std::span<double> nodes, std::span<double> weights, double x1, double x2, int n);

// result = sum over k = 1 .. n of func(x(k)) w(k), in this order.
void QuadratureG(const std::function<double(double&)>& func, std::span<const double> x, std::span<const double> w,
                 int n, double& result, int verbose = 0);

}  // namespace vesk
