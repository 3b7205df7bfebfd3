#pragma once
// Index ranges of an increasing wavelength grid: the pixels inside an
// interval, found by bisection. Ranges are one-based, lo .. hi, empty when
// lo > hi; an interval whose ends are not numbers holds no pixel.

#include <algorithm>
#include <limits>

#include "common/array1.h"

namespace vesk::grid {

struct Range {
    int lo = 1, hi = 0;
    bool empty() const { return lo > hi; }
    int count() const { return empty() ? 0 : hi - lo + 1; }
};

// Pixels with a <= lambda <= b.
inline Range closed(Span1<const double> lam, double a, double b) {
    if (!(a <= b)) return {};
    const double* first = lam.begin();
    return {static_cast<int>(std::lower_bound(first, lam.end(), a) - first) + 1,
            static_cast<int>(std::upper_bound(first, lam.end(), b) - first)};
}

// Pixels with a < lambda < b.
inline Range open(Span1<const double> lam, double a, double b) {
    if (!(a < b)) return {};
    const double* first = lam.begin();
    return {static_cast<int>(std::upper_bound(first, lam.end(), a) - first) + 1,
            static_cast<int>(std::lower_bound(first, lam.end(), b) - first)};
}

// Smallest and largest wavelength of the first n pixels whose value is
// above 0; without such a pixel the largest finite real and its negative.
inline void positive_range(Span1<const double> lam, Span1<const double> values, int n, double& lo, double& hi) {
    lo = std::numeric_limits<double>::max();
    hi = -lo;
    for (int i = 1; i <= n; ++i) {
        if (!(values(i) > 0.0)) continue;
        lo = std::min(lo, lam(i));
        hi = std::max(hi, lam(i));
    }
}

}  // namespace vesk::grid
