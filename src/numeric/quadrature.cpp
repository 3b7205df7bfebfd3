#include "numeric/quadrature.h"

#include <algorithm>
#include <cmath>

#include "common/fortran_format.h"
#include "common/messages.h"

namespace vesk {

namespace {
// Newton converges in a handful of steps from the starting guess; the cap
// only stops an iterate that keeps hopping at the rounding level.
constexpr int kMaxNewton = 100;
}  // namespace

void gausslegcoe(std::span<double> nodes, std::span<double> weights, double x1, double x2, int n) {
    if (n < 1 || nodes.size() < static_cast<std::size_t>(n) || weights.size() < static_cast<std::size_t>(n)) return;
    const double pi = 3.141592653589793;
    const int m = (n + 1) / 2;
    const double xm = (x2 + x1) / 2.0;
    const double xl = (x2 - x1) / 2.0;
    for (int i = 1; i <= m; ++i) {
        double z = std::cos(pi * (i - 0.25) / (n + 0.5));
        double pp = 0.0;
        for (int step = 0; step < kMaxNewton; ++step) {
            double p1 = 1.0, p2 = 0.0;
            for (int j = 1; j <= n; ++j) {
                const double p3 = p2;
                p2 = p1;
                p1 = ((2.0 * j - 1.0) * z * p2 - (j - 1.0) * p3) / j;
            }
            pp = n * (z * p1 - p2) / (z * z - 1.0);
            const double z1 = z;
            z = z1 - p1 / pp;
            if (std::fabs(z - z1) <= 1e-14) break;
        }
        const auto lo = static_cast<std::size_t>(i - 1);
        const auto hi = static_cast<std::size_t>(n - i);
        nodes[lo] = xm - xl * z;
        nodes[hi] = xm + xl * z;
        weights[lo] = 2.0 * xl / ((1.0 - z * z) * pp * pp);
        weights[hi] = weights[lo];
    }
}

void QuadratureG(const std::function<double(double&)>& func, std::span<const double> x, std::span<const double> w,
                 int n, double& result, int verbose) {
    n = static_cast<int>(std::min<long long>(n, static_cast<long long>(std::min(x.size(), w.size()))));
    result = 0.0;
    for (int k = 0; k < n; ++k) {
        double xk = x[static_cast<std::size_t>(k)];
        result = result + func(xk) * w[static_cast<std::size_t>(k)];
    }
    if (verbose == 1) {
        echo_tag("[QuadratureG]");
        echo_kv("integral", ff::tE(result, 25, 6));
        echo_tag("[QuadratureG]");
    }
}

}  // namespace vesk
