#include "lines/gaussian_kernel.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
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

void chain_kernel_2(const EvenGrid& g, int npar, const double* vectors, std::size_t stride, int used, LineChain* lines,
                    double* values, double* models, std::size_t ld) {
    Lanes<2>::chain_any(g, npar, vectors, stride, used, lines, values, models, ld);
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
constexpr int kStackLines = 4;  // lines of a group vector (npar <= 14)

// The narrowest width that holds count vectors, up to the active one.
int width_for(int count) {
    const int active = active_lanes();
    return count <= 2 ? 2 : count <= 4 ? std::min(active, 4) : active;
}

// The vectors in turn, each call of a kernel of the width width_for gives
// taking up to vectors_per_width times that many of them; the lines' state
// on the stack for a group vector, on the heap for longer vectors.
template <class Lines, class Kernel, class Data>
void in_kernels(const Data& data, int npar, const double* vectors, std::size_t stride, int count, double* values,
                double* models, std::size_t ld, const Kernel (&kernels)[3], int vectors_per_width) {
    const int nl = (npar - 3) / 3 + 1;
    Lines stack[kStackLines];
    std::vector<Lines> heap;
    Lines* lines = stack;
    if (nl > kStackLines) {
        heap.resize(static_cast<std::size_t>(nl));
        lines = heap.data();
    }
    for (int j0 = 0; j0 < count;) {
        const int width = width_for(count - j0);
        const int used = std::min(vectors_per_width * width, count - j0);
        kernels[width / 4](data, npar, vectors + static_cast<std::size_t>(j0) * stride, stride, used, lines,
                           values + j0, models == nullptr ? nullptr : models + j0, ld);
        j0 += used;
    }
}

// Whether the points rise by whole numbers of one step: the step is the
// smallest difference, each point's number of steps from the first the
// nearest whole number, the step then refined over the whole span, and
// every point must lie within a billionth of a step of its place. A grid
// that would be more than four times the points (and 64) long is not
// filled. When points are missing the complete grid is made.
void find_even_steps(GaussianData& d) {
    const int n = d.n;
    if (!d.ascending || n < 2) return;
    double smallest = std::numeric_limits<double>::infinity();
    for (int i = 1; i < n; ++i) {
        if (!std::isfinite(d.x[i - 1]) || !std::isfinite(d.x[i])) return;
        smallest = std::min(smallest, d.x[i] - d.x[i - 1]);
    }
    if (!(smallest > 0.0)) return;
    const double x0 = d.x[0];
    const double span = (d.x[n - 1] - x0) / smallest;
    if (!(span < 4.0 * n + 64.0)) return;
    const auto steps = static_cast<long>(std::llround(span));
    const double step = (d.x[n - 1] - x0) / static_cast<double>(steps);
    std::vector<long> place(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        place[i] = std::llround((d.x[i] - x0) / step);
        if (std::fabs(d.x[i] - (x0 + static_cast<double>(place[i]) * step)) > 1e-9 * step) return;
        if (i > 0 && place[i] <= place[i - 1]) return;
    }
    d.even = true;
    d.step = step;
    if (steps == n - 1) return;
    const auto filled = static_cast<std::size_t>(steps + 1);
    d.filled_x.assign(filled, 0.0);
    d.filled_y.assign(filled, 0.0);
    d.filled_w.assign(filled, 0.0);
    d.filled_index.assign(filled, -1);
    for (std::size_t p = 0; p < filled; ++p) d.filled_x[p] = x0 + static_cast<double>(p) * step;
    for (int i = 0; i < n; ++i) {
        const auto p = static_cast<std::size_t>(place[i]);
        d.filled_x[p] = d.x[i];
        d.filled_y[p] = d.y[i];
        d.filled_w[p] = d.w[i];
        d.filled_index[p] = i;
    }
}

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
    find_even_steps(d);
    return d;
}

void gaussian_values(const GaussianData& d, int npar, const double* vectors, std::size_t stride, int count,
                     double* values, double* models, std::size_t ld) {
    if (count <= 0) return;
    if (d.even) {
        EvenGrid g;
        const bool filled = !d.filled_index.empty();
        g.x = filled ? d.filled_x.data() : d.x;
        g.y = filled ? d.filled_y.data() : d.y;
        g.w = filled ? d.filled_w.data() : d.w;
        g.data_index = filled ? d.filled_index.data() : nullptr;
        g.n = filled ? static_cast<int>(d.filled_index.size()) : d.n;
        g.step = d.step;
        // Widths 2, 4, 8, by width / 4; four vectors of lanes a call.
        static constexpr ChainKernel kChains[3] = {chain_kernel_2, chain_kernel_4, chain_kernel_8};
        in_kernels<LineChain>(g, npar, vectors, stride, count, values, models, ld, kChains, 4);
        return;
    }
    static constexpr LanesKernel kLanes[3] = {lanes_kernel_2, lanes_kernel_4, lanes_kernel_8};
    in_kernels<LineLanes>(d, npar, vectors, stride, count, values, models, ld, kLanes, 1);
}

}  // namespace vesk::detail
