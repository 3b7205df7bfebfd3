#include "lines/gaussian_kernel.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "common/constants.h"

// Two lanes: the width every x86-64 unit has. No fused multiply-add even
// where the build targets a unit that has it: every width rounds alike.
#pragma GCC optimize("fp-contract=off")
#include "lines/gaussian_lanes.h"

namespace vesk::detail {

void lanes_kernel_2(const GaussianData& d, const LineLanes* lines, int nl, const double* offset, double* chi2,
                    double* model, std::size_t ld, int count) {
    Lanes<2>::run(d, lines, nl, offset, chi2, model, ld, count);
}

double exp_negative(double t) { return Lanes<2>::exp_neg(Lanes<2>::splat(t))[0]; }

namespace {

int supported_lanes() {
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return 8;
    if (__builtin_cpu_supports("avx2")) return 4;
#endif
    return 2;
}

int& active_lanes() {
    static int lanes = supported_lanes();
    return lanes;
}

// The kernel of the narrowest width that holds count lanes, up to the active one.
LanesKernel kernel_for(int count, int& width) {
    const int active = active_lanes();
    width = count <= 2 ? 2 : count <= 4 ? std::min(active, 4) : active;
    return width == 8 ? lanes_kernel_8 : width == 4 ? lanes_kernel_4 : lanes_kernel_2;
}

constexpr int kStackLines = 4;  // lines of a group vector (npar <= 14)

}  // namespace

int gaussian_lanes() { return active_lanes(); }

int use_gaussian_lanes(int lanes) {
    const int s = supported_lanes();
    active_lanes() = lanes >= 8 && s >= 8 ? 8 : lanes >= 4 && s >= 4 ? 4 : 2;
    return active_lanes();
}

GaussianData gaussian_data(Span1<const double> x, Span1<const double> y, Span1<const double> w, int n) {
    GaussianData d;
    d.x = x.data();
    d.y = y.data();
    d.w = w.data();
    d.n = std::max(n, 0);
    for (int i = 1; i < d.n; ++i) d.ascending = d.ascending && d.x[i - 1] <= d.x[i];
    return d;
}

void gaussian_values(const GaussianData& d, int npar, const double* vectors, std::size_t stride, int count,
                     double* values, double* models, std::size_t ld) {
    if (count <= 0) return;
    const int nl = (npar - 3) / 3 + 1;
    constexpr double inf = std::numeric_limits<double>::infinity();
    LineLanes stack[kStackLines];
    std::vector<LineLanes> heap;
    LineLanes* lines = stack;
    if (nl > kStackLines) {
        heap.resize(static_cast<std::size_t>(nl));
        lines = heap.data();
    }
    alignas(64) double offset[kMaxLanes];
    double chi2[kMaxLanes];
    for (int j0 = 0; j0 < count;) {
        int width = 2;
        const LanesKernel kernel = kernel_for(count - j0, width);
        const int used = std::min(width, count - j0);
        // Lanes beyond the vectors repeat the last one.
        for (int l = 0; l < width; ++l) {
            const double* v = vectors + static_cast<std::size_t>(j0 + std::min(l, used - 1)) * stride;
            offset[l] = v[npar - 2];
            const double shift = 1.0 + kInvClightLines * v[npar - 1];
            for (int k = 0; k < nl; ++k) {
                LineLanes& ln = lines[k];
                const double centre = v[3 * k] * shift;
                const double sigma = v[3 * k + 2];
                const double reach = 6.0 * sigma;
                ln.centre[l] = centre;
                ln.amp[l] = v[3 * k + 1];
                ln.reach[l] = reach;
                ln.inv_scale[l] = 1.0 / (sigma * std::sqrt(2.0));
                ln.lo[l] = d.ascending ? centre - reach : -inf;
                ln.hi[l] = d.ascending ? centre + reach : inf;
            }
        }
        // The pixels some lane's stretch holds: from the first not below the
        // lowest start to the last not above the highest end.
        for (int k = 0; k < nl; ++k) {
            LineLanes& ln = lines[k];
            ln.begin = 0;
            ln.end = d.n;
            if (!d.ascending) continue;
            double lo = inf, hi = -inf;
            for (int l = 0; l < width; ++l) {
                lo = std::isnan(ln.lo[l]) ? -inf : std::min(lo, ln.lo[l]);
                hi = std::isnan(ln.hi[l]) ? inf : std::max(hi, ln.hi[l]);
            }
            ln.begin = static_cast<int>(std::lower_bound(d.x, d.x + d.n, lo) - d.x);
            ln.end = static_cast<int>(std::upper_bound(d.x + ln.begin, d.x + d.n, hi) - d.x);
        }
        kernel(d, lines, nl, offset, chi2, models == nullptr ? nullptr : models + j0, ld, used);
        std::copy_n(chi2, used, values + j0);
        j0 += used;
    }
}

}  // namespace vesk::detail
