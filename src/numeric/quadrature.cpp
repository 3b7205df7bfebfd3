/*
 * Builds Gauss-Legendre nodes and weights and applies them to a function. The interval's scale is
 * already contained in the weights, so the summation needs only the two arrays and no further
 * factor.
 */
#include "numeric/quadrature.h"

#include <algorithm>
#include <cmath>

#include "common/constants.h"
#include "common/fortran_format.h"
#include "common/messages.h"

namespace vesk {

namespace {
// Newton converges in a handful of steps from the starting guess; the cap
// only stops an iterate that keeps hopping at the rounding level.
constexpr int kMaxNewton = 100;
}  // namespace

void gausslegcoe(Span1<double> nodes, Span1<double> weights, double x1, double x2, int n) {
    if (n < 1 || nodes.size() < n || weights.size() < n) return;
    const double pi = kPi;
    // The roots are symmetric about zero, so half are computed and mirrored. For n = 5, m is 3 and
    // the third pass writes the middle element twice with the same root.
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
            // After the recurrence p1 holds P_n(z) and p2 holds P_{n-1}(z), which together give
            // the derivative.
            pp = n * (z * p1 - p2) / (z * z - 1.0);
            const double z1 = z;
            z = z1 - p1 / pp;
            if (std::fabs(z - z1) <= 1e-14) break;
        }
        // The largest root comes first, so nodes ascend when x1 < x2. For n = 1 on [0, 4], z is 0,
        // giving node 2 and weight 4.
        nodes(i) = xm - xl * z;
        nodes(n + 1 - i) = xm + xl * z;
        weights(i) = 2.0 * xl / ((1.0 - z * z) * pp * pp);
        weights(n + 1 - i) = weights(i);
    }
}

void QuadratureG(const std::function<double(double&)>& func, Span1<const double> x, Span1<const double> w, int n,
                 double& result, int verbose) {
    n = std::min({n, x.size(), w.size()});
    result = 0.0;
    for (int k = 1; k <= n; ++k) {
        // func takes a modifiable reference, so it gets a copy and the table stays unchanged.
        double xk = x(k);
        result = result + func(xk) * w(k);
    }
    if (verbose == 1) {
        echo_tag("[QuadratureG]");
        echo_kv("integral", ff::tE(result, 25, 6));
        echo_tag("[QuadratureG]");
    }
}

}  // namespace vesk
