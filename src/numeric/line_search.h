#pragma once
// Minimisation of a function of one variable: BracketingM walks downhill
// from two starting points (golden-ratio expansion with parabolic
// extrapolation) until the middle of a triple has the lowest value;
// GoldenSlumbers narrows such a triple by golden-section steps to a relative
// tolerance. Each stops after 101 steps with a warning.

#include <functional>

namespace vesk {

// The function to minimise; it takes its argument by reference, as every
// routine that receives a function does, and reads the rest of its data from
// its own context.
using LineFunction = std::function<double(double&)>;

void BracketingM(double& ax, double& bx, double& cx, double& fa, double& fb, double& fc, const LineFunction& f);

// Returns f(xmin).
double GoldenSlumbers(double ax, double bx, double cx, double tol, double& xmin, const LineFunction& f);

}  // namespace vesk
