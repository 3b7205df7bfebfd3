/*
 * Reads one flux off a tabulated spectrum: the count is cut to what the arrays hold, the grid and
 * the wavelength are checked, and LINEAR1_Deg then interpolates.
 */
#include "numeric/stats_renorm.h"

#include <algorithm>

#include "common/fortran_format.h"
#include "common/messages.h"
#include "numeric/clearing.h"
#include "numeric/interpolation.h"

namespace vesk {

void StatsReNorm(Span1<const double> s_lambda, Span1<const double> fluxes, double lambda, double& result, int n,
                 int& iskeepon, int verbose) {
    // The cut also moves the upper limit: with n = 100 but 80 fluxes, a lambda above x(80) is
    // refused.
    n = std::min({n, s_lambda.size(), fluxes.size()});
    const Span1<const double> x = s_lambda;
    // Only records the failure; the code calling it must return, or the interpolation would
    // overwrite the -999.
    auto fail = [&](const char* message) {
        problem_terminal(Banner::FIT, {message});
        result = -999.0;
        iskeepon = 0;
    };

    // Equal neighbours are refused too, since they would leave an interval of zero width.
    for (int i = 1; i <= n - 1; ++i) {
        if (x(i) >= x(i + 1)) {
            fail("[StatsReNorm] λ is not in increasing @");
            return;
        }
    }
    // Fewer than two points hold no interval to interpolate in; a wavelength
    // that is not a number lies in no range either.
    if (n < 2 || !(x(1) <= lambda && lambda <= x(n))) {
        fail("[StatsReNorm] λ is out of range @@@@@@");
        return;
    }

    CleanRClear(result);
    int ilast = -999;
    LINEAR1_Deg(lambda, result, s_lambda.head(static_cast<std::size_t>(n)), fluxes.head(static_cast<std::size_t>(n)),
                n, ilast, 0);
    if (verbose == 1) {
        say_blank();
        echo_tag("[StatsReNorm]");
        echo_kv("llow_lim", ff::tF(x(1), 25, 4));
        echo_kv("lupp_lim", ff::tF(x(n), 25, 4));
        echo_kv("S_ReNorm", ff::tE(result, 25, 4));
        echo_tag("[StatsReNorm]");
    }
}

}  // namespace vesk
