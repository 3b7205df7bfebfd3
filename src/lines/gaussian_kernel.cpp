#include "lines/gaussian_kernel.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "common/constants.h"
#include "lines/lane_vectors.h"

// Two lanes: the width every x86-64 unit has. No fused multiply-add even
// where the build targets a unit that has it: every width rounds alike.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("fp-contract=off")
#endif
#include "lines/gaussian_lanes.h"

namespace vesk::detail {

// Two pixels side by side: two lanes alone leave the unit idle.
void lanes_kernel_2(const GaussianData& d, int npar, const double* vectors, std::size_t stride, int used,
                    LineLanes* lines, double* values, double* models, std::size_t ld) {
    Lanes<2>::group<2>(d, npar, vectors, stride, used, lines, values, models, ld);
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
    LineLanes stack[kStackLines];
    std::vector<LineLanes> heap;
    LineLanes* lines = stack;
    if (nl > kStackLines) {
        heap.resize(static_cast<std::size_t>(nl));
        lines = heap.data();
    }
    for (int j0 = 0; j0 < count;) {
        int width = 2;
        const LanesKernel kernel = kernel_for(count - j0, width);
        const int used = std::min(width, count - j0);
        kernel(d, npar, vectors + static_cast<std::size_t>(j0) * stride, stride, used, lines, values + j0,
               models == nullptr ? nullptr : models + j0, ld);
        j0 += used;
    }
}

}  // namespace vesk::detail
