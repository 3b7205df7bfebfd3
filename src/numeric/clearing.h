#pragma once
// The clearing family (every element to 0, or to -999 when option is 1,
// echoed when verbose is 1) and small array helpers.

#include <complex>

#include "common/array1.h"

namespace vesk {

void CleanAClear(Span1<double> a, int option = 0, int verbose = 0);
void CleanCClear(Span1<std::complex<double>> a, int option = 0, int verbose = 0);
void CleanIClear(int& a, int option = 0, int verbose = 0);
void CleanLClear(Span1<int> a, int option = 0, int verbose = 0);
void CleanMClear(Mat1<double>& a, int option = 0, int verbose = 0);
void CleanRClear(double& a, int option = 0, int verbose = 0);
void CleanTClear(Cube1<double>& a, int option = 0, int verbose = 0);

// True when value - value == 0 (false for infinities and NaN).
bool IsValFinite(double value, int verbose = 0);
// target(i) = source(i) where source(i) >= threshold; elsewhere fill(i)
// when fill is given, else target(i) is kept.
void replace_ima(const double* source, double* target, double threshold, int n, const double* fill = nullptr);
// Distinct values (within tol, both bounds included) in order of first
// appearance; distinct must have room for as many values as values holds.
void RemoveDuplo(Span1<const double> values, Span1<double> distinct, int& count, double tol, int verbose);

}  // namespace vesk
