/*
 * Checks and repairs an observed spectrum held in 1-based arrays of wavelength, flux, error and
 * flag, and measures its range and sampling. A wavelength of zero or less marks an empty slot,
 * which the check skips and the compaction drops. The error repair sets flags that usable_range
 * then leaves out of its limits, so it has to run first for them to count.
 */
#include "run/observed_prep.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace vesk {

BadPoint first_bad_point(Span1<const double> lambda, Span1<const double> fluxes, Span1<const double> errors) {
    int previous = 0;
    for (int i = 1; i <= lambda.size(); ++i) {
        const double w = lambda(i);
        if (!std::isfinite(w)) return {BadPoint::LambdaNotFinite, i, previous};
        if (!(w > 0.0)) continue;
        // Compared with the last positive wavelength, not the neighbour: 5000, 0, 5000 is reported
        // at point 3 with previous 1, since a repeat counts as not increasing.
        if (previous > 0 && !(w > lambda(previous))) return {BadPoint::LambdaNotIncreasing, i, previous};
        if (i <= fluxes.size() && !std::isfinite(fluxes(i))) return {BadPoint::FluxNotFinite, i, previous};
        if (i <= errors.size() && !std::isfinite(errors(i))) return {BadPoint::ErrorNotFinite, i, previous};
        previous = i;
    }
    return {};
}

int count_positive(const Vec1<double>& a) {
    int n = 0;
    for (double v : a)
        if (v > 0.0) ++n;
    return n;
}

void repair_zero_errors(Vec1<double>& errors, Vec1<double>& flags, int n) {
    int first = 0, last = 0;  // the open run, 0 when none
    for (int i = 1; i <= n; ++i) {
        double e = errors(i);
        if (e == 0.0) {
            flags(i) = 5.0;
            if (first == 0) first = i;
            last = i;
        } else if (e > 0.0 && first != 0) {
            // Errors 2, 0, 0, 4 become 2, 3, 3, 4; a run starting at point 1 has no left side and
            // takes e alone.
            double fill = first == 1 ? e : 0.5 * (e + errors(first - 1));
            for (int k = first; k <= last; ++k) errors(k) = fill;
            first = last = 0;
        }
    }
    // A run reaching the end copies the error before it. With first at 1 no positive error was
    // found, so there is nothing to copy.
    if (first > 1) {
        double fill = errors(first - 1);
        for (int k = first; k <= last; ++k) errors(k) = fill;
    }
}

void usable_range(const Vec1<double>& lambda, Vec1<double>& fluxes, Vec1<double>& errors, const Vec1<double>& flags,
                  int n, double& lamb_min, double& lamb_max) {
    lamb_min = std::numeric_limits<double>::max();
    lamb_max = -std::numeric_limits<double>::max();
    for (int i = 1; i <= n; ++i) {
        if (flags(i) != 0.0) continue;
        lamb_min = std::min(lamb_min, lambda(i));
        lamb_max = std::max(lamb_max, lambda(i));
    }
    // With no point of flag 0 the limits keep their extreme start values and neither block below
    // runs. Otherwise the limit points are zeroed too: wavelengths 1 to 5 with only point 1
    // flagged lose flux and error at 1, 2 and 5.
    if (n < 1) return;
    if (lamb_min > 0.0 && lambda(n) > lamb_min) {
        for (int i = 1; i <= n; ++i)
            if (lambda(i) <= lamb_min) fluxes(i) = errors(i) = 0.0;
    }
    if (lamb_max > 0.0 && lamb_max > lambda(1)) {
        for (int i = 1; i <= n; ++i)
            if (lambda(i) >= lamb_max) fluxes(i) = errors(i) = 0.0;
    }
}

double resolution_from_sampling(const Vec1<double>& lambda, int n, CoverageGap* gap) {
    if (gap != nullptr) *gap = CoverageGap{};
    std::vector<double> steps;
    for (int i = 2; i <= n; ++i) steps.push_back(std::fabs(lambda(i) - lambda(i - 1)));
    if (steps.empty()) return 0.0;
    // Sorted as a copy, because steps must keep its order: step k starts at point k + 1, which
    // locates the gap.
    std::vector<double> sorted = steps;
    const auto mid = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2);
    std::nth_element(sorted.begin(), mid, sorted.end());
    // Without a positive median there is no sampling to compare with.
    const double limit = *mid > 0.0 ? kGapSteps * *mid : std::numeric_limits<double>::infinity();
    double widest = 0.0;
    for (std::size_t k = 0; k < steps.size(); ++k) {
        if (steps[k] <= limit) {
            widest = std::max(widest, steps[k]);
        } else if (gap != nullptr && steps[k] > gap->width) {
            *gap = CoverageGap{steps[k], lambda(static_cast<int>(k) + 1)};
        }
    }
    return 2.0 * widest;
}

void compact_observed(Vec1<double>& lambda, Vec1<double>& fluxes, Vec1<double>& errors, Vec1<double>& flags) {
    std::vector<double> l, f, e, m;
    for (int i = 1; i <= lambda.size(); ++i) {
        if (!(lambda(i) > 0.0)) continue;
        l.push_back(lambda(i));
        f.push_back(i <= fluxes.size() ? fluxes(i) : 0.0);
        e.push_back(i <= errors.size() ? errors(i) : 0.0);
        m.push_back(i <= flags.size() ? flags(i) : 0.0);
    }
    lambda = Vec1<double>(std::move(l));
    fluxes = Vec1<double>(std::move(f));
    errors = Vec1<double>(std::move(e));
    flags = Vec1<double>(std::move(m));
}

}  // namespace vesk
