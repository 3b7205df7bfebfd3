#pragma once
// Small helpers of the result page's drawing code: the coordinates handed to
// the drawing layer are single-precision values taken from the page's
// double-precision arrays.

#include <algorithm>
#include <vector>

#include "common/array1.h"
#include "common/run_state.h"

namespace vesk::page {

inline float f(double v) { return static_cast<float>(v); }

// Elements first .. last of a one-based array (last -1: to its end).
inline std::vector<float> floats(const Vec1<double>& a, int first = 1, int last = -1) {
    if (last < 0) last = a.size();
    std::vector<float> out;
    for (int k = std::max(first, 1); k <= last && k <= a.size(); ++k) out.push_back(f(a(k)));
    return out;
}

// Row i of a two-dimensional array, columns 1 .. n.
inline std::vector<float> row(const Mat1<double>& m, int i, int n) {
    std::vector<float> out;
    for (int k = 1; k <= n && k <= m.cols(); ++k) out.push_back(f(m(i, k)));
    return out;
}

// A copy of a grid array, sized to the model grid (zeros where it is short).
inline Vec1<double> grid_copy(const Vec1<double>& a) {
    Vec1<double> c(static_cast<std::size_t>(std::max(mv.nglambda, 0)), 0.0);
    for (int k = 1; k <= c.size() && k <= a.size(); ++k) c(k) = a(k);
    return c;
}

}  // namespace vesk::page
